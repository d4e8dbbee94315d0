#pragma once
#include <QString>

namespace corvane::app::look {

// Replaces the clipboard's contents by the text; an empty text leaves the clipboard empty.
void copyToPasteboard(const QString& text);
// Replaces the clipboard's contents by a secret text (a key, a code), marked for clipboard managers
// as one they keep out of their history ("x-kde-passwordManagerHint": "secret").
void copySecretToPasteboard(const QString& text);

}  // namespace corvane::app::look
