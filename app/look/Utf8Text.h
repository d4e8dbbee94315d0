#pragma once
// UTF-8 from the model and from other people, read into Qt strings as it is written.
#include <string_view>

#include <QString>

namespace corvane::app::look {

// The text, with invalid bytes read as replacement characters. Unlike QString::fromUtf8 it keeps a
// leading U+FEFF: a message or a name that begins with one still holds it.
QString utf8Text(std::string_view text);

}  // namespace corvane::app::look
