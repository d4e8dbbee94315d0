#pragma once
#include <QString>

namespace corvane::app::look {

// Replaces the clipboard's contents by the text; an empty text leaves the clipboard empty.
void copyToPasteboard(const QString& text);

}  // namespace corvane::app::look
