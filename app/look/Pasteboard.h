#pragma once
#include <QClipboard>
#include <QString>

namespace corvane::app::look {

// Replaces the clipboard's contents by the text; an empty text leaves the clipboard empty.
void copyToPasteboard(const QString& text);
// Replaces the clipboard's contents by a secret text (a key, a code), marked for clipboard managers
// as one they keep out of their history ("x-kde-passwordManagerHint": "secret"). `mode` may name
// the primary selection instead, where the desktop has one.
void copySecretToPasteboard(const QString& text, QClipboard::Mode mode = QClipboard::Clipboard);
// Empties the clipboard (or the primary selection) when it holds `secret`, or a part of it marked
// as a secret; anything else there is left alone.
void clearSecretFromPasteboard(const QString& secret, QClipboard::Mode mode = QClipboard::Clipboard);

// The property of a label whose text is secret: the Edit menu copies its selection as a secret.
inline constexpr const char* kSecretTextProperty = "corvaneSecretText";

}  // namespace corvane::app::look
