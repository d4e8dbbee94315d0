#include "app/desktop/conversation/ComposerTextField.h"

#include <algorithm>

#include <QFrame>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>

#include "app/look/Palette.h"

namespace corvane::app::desktop {

namespace {
constexpr int kComposerMaxFieldLines = 8;
constexpr int kComposerFieldPadLeading = 14;
constexpr int kComposerFieldPadVertical = 9;

// The lines `text` takes at `width` as the field wraps it (at words, and inside a word that does
// not fit), counted up to `most`.
int wrappedLines(const QString& text, const QFont& font, int width, int most) {
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  int lines = 0;
  for (const QString& paragraph : text.split(u'\n')) {
    QTextLayout layout(paragraph, font);
    layout.setTextOption(option);
    layout.beginLayout();
    int paragraphLines = 0;
    for (QTextLine line = layout.createLine(); line.isValid() && lines + paragraphLines < most;
         line = layout.createLine()) {
      line.setLineWidth(width);
      ++paragraphLines;
    }
    layout.endLayout();
    lines += std::max(1, paragraphLines);
    if (lines >= most) break;
  }
  return lines;
}
}  // namespace

ComposerTextField::ComposerTextField(const look::CurrentAppearance& appearance, QWidget* parent)
    : LimitedTextEdit(parent), appearance_(appearance) {
  QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  setFrameShape(QFrame::NoFrame);
  setViewportMargins(kComposerFieldPadLeading, kComposerFieldPadVertical, 0, kComposerFieldPadVertical);
  // Colours come from the palette, which restyle() sets: a style sheet's colour would set the
  // placeholder's too, and Qt's wrapped placeholder would show.
  setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; border: none; }"));
  appearance_.follow(this, [this] { restyle(); });
}

int ComposerTextField::heightForWidth(int width) const {
  const QFontMetrics metrics(font());
  const int documentMargin = static_cast<int>(document()->documentMargin());
  const QMargins margins = viewportMargins();
  const int chrome = 2 * documentMargin + 2 * frameWidth();
  const int textWidth =
      std::max(1, width - margins.left() - margins.right() - chrome - verticalScrollBar()->sizeHint().width());
  const int lines = std::clamp(wrappedLines(toPlainText(), font(), textWidth, kComposerMaxFieldLines), 1,
                               kComposerMaxFieldLines);
  // Two points of slack: a document exactly as tall as the viewport still shows a scroll bar.
  return lines * metrics.lineSpacing() + chrome + margins.top() + margins.bottom() + 2;
}

QSize ComposerTextField::sizeHint() const {
  const int width = std::max(this->width(), 200);
  return {width, heightForWidth(width)};
}

QSize ComposerTextField::minimumSizeHint() const { return {60, heightForWidth(1'000'000)}; }

void ComposerTextField::paintEvent(QPaintEvent* event) {
  LimitedTextEdit::paintEvent(event);
  const bool composing = !textCursor().block().layout()->preeditAreaText().isEmpty();
  if (placeholderText().isEmpty() || !document()->isEmpty() || composing) return;
  QPainter painter(viewport());
  const int margin = static_cast<int>(document()->documentMargin());
  const QRect line = viewport()->rect().adjusted(margin, margin, -margin, 0);
  // The text's colour at half its alpha, as Qt's own placeholder would be.
  QColor placeholder = appearance_.resolve(look::Palette::text);
  placeholder.setAlpha((placeholder.alpha() + 1) / 2);
  painter.setPen(placeholder);
  painter.drawText(line, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                   fontMetrics().elidedText(placeholderText(), Qt::ElideRight, line.width()));
}

void ComposerTextField::restyle() {
  QPalette colors = palette();
  colors.setColor(QPalette::Text, appearance_.resolve(look::Palette::text));
  colors.setColor(QPalette::PlaceholderText, Qt::transparent);
  setPalette(colors);
}

}  // namespace corvane::app::desktop
