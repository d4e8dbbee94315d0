#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace corvane::mls {

// A 16-bit protocol code (cipher suite, extension type...) as error texts show it: "0x004E".
inline std::string code_text(uint16_t code) {
  constexpr std::string_view kDigits = "0123456789ABCDEF";
  std::string text = "0x";
  for (int shift = 12; shift >= 0; shift -= 4) text += kDigits[(code >> shift) & 0xf];
  return text;
}

template <class Code>
requires(std::is_enum_v<Code> && sizeof(Code) == 2) std::string code_text(Code code) {
  return code_text(static_cast<uint16_t>(code));
}

}  // namespace corvane::mls
