/*
 * Builds the window that shows one long text in full: a heading, a read-only view and a Close
 * button. The view comes from a free function, so other callers can have the same view without the
 * dialog.
 */
#include "app/desktop/components/MessageTextDialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/look/EmojiHighlighter.h"
#include "app/look/EmojiLabel.h"

namespace corvane::app::desktop {

QPlainTextEdit* plainTextPreview(const QString& text, QWidget* parent) {
  auto* view = new QPlainTextEdit(parent);
  view->setReadOnly(true);
  // The highlighter is attached before the text goes in, so it sees the text arrive as a document
  // change.
  new look::EmojiHighlighter(view->document());
  view->setPlainText(text);
  view->setAccessibleName(QStringLiteral("Text"));
  return view;
}

MessageTextDialog::MessageTextDialog(const QString& title, const QString& text, QWidget* parent) : QDialog(parent) {
  setWindowModality(Qt::WindowModal);
  setWindowTitle(title);
  setAccessibleName(QStringLiteral("Message text"));
  auto* column = new QVBoxLayout(this);

  auto* heading = new QLabel(this);
  look::setEmojiLabelText(*heading, title);
  heading->setAccessibleName(title);
  column->addWidget(heading);

  view_ = plainTextPreview(text, this);
  // Stretch 1 hands the view the height that the heading and the buttons leave.
  column->addWidget(view_, 1);

  auto* buttons = new QDialogButtonBox(this);
  QPushButton* close = buttons->addButton(QDialogButtonBox::Close);
  close->setAccessibleName(QStringLiteral("Close"));
  // Close has the reject role, so the button box reports it through rejected().
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  column->addWidget(buttons);
  resize(640, 520);
}

}  // namespace corvane::app::desktop
