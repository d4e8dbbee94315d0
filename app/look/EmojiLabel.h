#pragma once
// A label's text from people or the service with its emoji in the colour emoji font. The text
// stays literal: without emoji it is plain text, and with emoji it is escaped mark-up whose only
// tags are the emoji runs' font spans.
#include <QString>

class QLabel;

namespace corvane::app::look {

void setEmojiLabelText(QLabel& label, const QString& text);

}  // namespace corvane::app::look
