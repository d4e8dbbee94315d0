#pragma once

#include <string>

#include "crypto/secret_bytes.h"

namespace corvane::keys {

// A text that holds a secret (a recovery key written out): its buffer is zeroed whenever it grows
// or is released. Only texts longer than the string's inline buffer (15 bytes) live on the heap,
// so keep secret texts longer than that or reserve room for them first.
using SecretText = std::basic_string<char, std::char_traits<char>, crypto::WipingAllocator<char>>;

}  // namespace corvane::keys
