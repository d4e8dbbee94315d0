#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace corvane::crypto {

// Plain (public) bytes. Secrets use SecretBytes instead.
using Bytes = std::vector<uint8_t>;
using ByteView = std::span<const uint8_t>;

// The UTF-8 bytes of a text, without a copy.
inline ByteView as_bytes(std::string_view text) { return {reinterpret_cast<const uint8_t*>(text.data()), text.size()}; }

inline Bytes to_bytes(ByteView view) { return {view.begin(), view.end()}; }

}  // namespace corvane::crypto
