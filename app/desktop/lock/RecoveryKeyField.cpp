/*
 * Sets up a plain text edit whose height follows its content: a document change calls
 * updateGeometry, the layout asks for sizeHint again, and that counts the wrapped lines and has
 * heightForLines turn them into pixels.
 */
#include "app/desktop/lock/RecoveryKeyField.h"

#include <QTextBlock>
#include <algorithm>

#include "app/desktop/components/TypeScale.h"

namespace corvane::app::desktop {

namespace {
constexpr int kFewestLines = 2;
constexpr int kMostLines = 6;
}  // namespace

RecoveryKeyField::RecoveryKeyField(QWidget* parent) : QPlainTextEdit(parent) {
  setFont(monospacedFont(look::TextStyle::body));
  setTabChangesFocus(true);
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  // Breaks inside a word where needed, so a long key without spaces still wraps.
  setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
  // Grows downwards with its wrapped lines.
  connect(this, &QPlainTextEdit::blockCountChanged, this, [this] { updateGeometry(); });
  // A line that wraps adds no block, so blockCountChanged alone would miss that growth.
  connect(document(), &QTextDocument::contentsChanged, this, [this] { updateGeometry(); });
}

int RecoveryKeyField::heightForLines(int lines) const {
  const QMargins margins = contentsMargins();
  return fontMetrics().lineSpacing() * lines + 2 * static_cast<int>(document()->documentMargin()) + margins.top() +
         margins.bottom() + 2;
}

QSize RecoveryKeyField::sizeHint() const {
  int lines = 0;
  for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
    // A block not laid out yet can report 0 lines; it counts as one.
    lines += std::max(1, block.layout() != nullptr ? block.layout()->lineCount() : 1);
  }
  // One line still gives the height of two, and nine give that of six.
  return {QPlainTextEdit::sizeHint().width(), heightForLines(std::clamp(lines, kFewestLines, kMostLines))};
}

QSize RecoveryKeyField::minimumSizeHint() const { return {80, heightForLines(kFewestLines)}; }

}  // namespace corvane::app::desktop
