/*
 * Percent-encodes text byte by byte: kept picks the bytes that pass unchanged, and query escapes
 * the rest.
 */
#include "account/query.h"

namespace corvane::account::transport {
namespace {

constexpr bool kept(unsigned char byte) noexcept {
  if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9')) return true;
  switch (byte) {
    case '!':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '-':
    case '.':
    case '_':
    case '~': return true;
    default: return false;
  }
}

}  // namespace

std::string query(std::string_view value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(value.size());
  for (const char c : value) {
    // Where char is signed, a byte above 0x7F would be negative and index outside kHex. 0xC3
    // splits into 12 and 3, giving %C3.
    const auto byte = static_cast<unsigned char>(c);
    if (kept(byte)) {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0x0F]);
    }
  }
  return out;
}

}  // namespace corvane::account::transport
