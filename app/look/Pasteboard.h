#pragma once
#include <QString>

namespace corvane::app::look {

// Replaces the clipboard's contents by the text; an empty text leaves the clipboard empty.
void copyToPasteboard(const QString& text);
// Replaces the clipboard's contents by a secret, marked so that clipboard histories skip it.
void copySecretToPasteboard(const QString& text);

}  // namespace corvane::app::look
