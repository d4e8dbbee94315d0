/*
 * Shows a text as plain or rich text depending on whether it holds emoji, setting the format each
 * time so that a reused label keeps no earlier one.
 */
#include "app/look/EmojiLabel.h"

#include <QLabel>

#include "app/look/EmojiFont.h"
#include "app/look/EmojiRuns.h"

namespace corvane::app::look {

void setEmojiLabelText(QLabel& label, const QString& text) {
  if (!holdsEmoji(text)) {
    label.setTextFormat(Qt::PlainText);
    label.setText(text);
    return;
  }
  label.setTextFormat(Qt::RichText);
  // Without pre-wrap, rich text would collapse line breaks and runs of spaces.
  label.setText(QStringLiteral("<span style=\"white-space:pre-wrap\">%1</span>").arg(escapedEmojiMarkup(text)));
}

}  // namespace corvane::app::look
