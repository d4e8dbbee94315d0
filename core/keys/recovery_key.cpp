#include "keys/recovery_key.h"

#include <array>
#include <cstdint>

#include "crypto/random.h"
#include "keys/recovery_lock.h"
#include "keys/unicode_text.h"

namespace corvane::keys {
namespace {

constexpr std::string_view kPrefix = "CK1";
constexpr std::string_view kSymbols = "0123456789ABCDEFGHJKMNPQRSTVWXYZ*~$=U";  // digits are the first 32
constexpr size_t kDigitCount = 26;
constexpr size_t kSymbolCount = kDigitCount + 1;
constexpr size_t kGroupSizes[] = {5, 5, 5, 4, 4, 4};
constexpr size_t kTextSize = 36;
// N has 128 bits, the 26 digits 130: N sits in their low bits behind two zero bits.
constexpr size_t kLeadingZeroBits = kDigitCount * 5 - kRecoveryKeySize * 8;

constexpr uint8_t kNotADigit = 0xff;
constexpr std::array<uint8_t, 128> make_digit_values() {
  std::array<uint8_t, 128> table{};
  table.fill(kNotADigit);
  for (uint8_t i = 0; i < 32; ++i) table[static_cast<unsigned char>(kSymbols[i])] = i;
  return table;
}
constexpr std::array<uint8_t, 128> kDigitValues = make_digit_values();

// Bit `index` of the 130-bit digit string, counted from the most significant.
unsigned bit_of(crypto::ByteView bytes, size_t index) {
  if (index < kLeadingZeroBits) return 0;
  const size_t at = index - kLeadingZeroBits;
  return (static_cast<unsigned>(bytes[at / 8]) >> (7 - at % 8)) & 1u;
}

void set_bit(crypto::SecretBytes& bytes, size_t index) {
  const size_t at = index - kLeadingZeroBits;
  bytes[at / 8] = static_cast<uint8_t>(static_cast<unsigned>(bytes[at / 8]) | 1u << (7 - at % 8));
}

char check_symbol(crypto::ByteView bytes) {
  unsigned remainder = 0;
  for (const uint8_t byte : bytes) remainder = (remainder * 256 + byte) % 37;
  return kSymbols[remainder];
}

// What the reader keeps of one upper-cased character: a symbol with the look-alikes read as digits,
// or nothing for "-" and white space.
std::optional<char> symbol_of(char c) {
  switch (c) {
    case ' ':
    case '-': return std::nullopt;
    case 'I':
    case 'L': return '1';
    case 'O': return '0';
    default: return c;
  }
}

// The text upper-cased into ASCII, every white space as a single space. Nothing when the text is not
// UTF-8 or holds a character whose upper case is not ASCII: such a character could never be a symbol.
std::optional<crypto::SecretBytes> ascii_upper_text(std::string_view text) {
  // No mapping is longer than the UTF-8 of its character, so the text's size is enough.
  crypto::SecretBytes out(text.size());
  size_t size = 0;
  for (size_t at = 0; at < text.size();) {
    const auto c = next_code_point(text, at);
    if (!c) return std::nullopt;
    if (is_white_space(*c)) {
      out[size++] = ' ';
      continue;
    }
    const auto upper = ascii_upper_case(*c);
    if (!upper) return std::nullopt;
    for (const char u : *upper) out[size++] = static_cast<uint8_t>(u);
  }
  out.resize(size);
  return out;
}

}  // namespace

NewRecoveryKey new_recovery_key() {
  crypto::SecretBytes bytes = crypto::random_bytes(kRecoveryKeySize);
  SecretText code = *format_recovery_key(bytes.view());  // 16 bytes always format
  return {std::move(bytes), std::move(code)};
}

Result<SecretText> format_recovery_key(crypto::ByteView bytes) {
  if (bytes.size() != kRecoveryKeySize) return std::unexpected(Error::malformed("a recovery key is 16 bytes"));
  SecretText text;
  text.reserve(kTextSize);
  text.append(kPrefix);
  size_t symbol = 0;
  for (const size_t group : kGroupSizes) {
    text.push_back('-');
    for (size_t i = 0; i < group; ++i, ++symbol) {
      if (symbol == kDigitCount) {
        text.push_back(check_symbol(bytes));
        break;
      }
      unsigned digit = 0;
      for (size_t bit = 0; bit < 5; ++bit) digit = digit << 1 | bit_of(bytes, symbol * 5 + bit);
      text.push_back(kSymbols[digit]);
    }
  }
  return text;
}

std::optional<crypto::SecretBytes> parse_recovery_key(std::string_view text) {
  const auto upper = ascii_upper_text(text);
  if (!upper) return std::nullopt;
  const std::string_view chars(reinterpret_cast<const char*>(upper->data()), upper->size());

  size_t at = chars.find_first_not_of(' ');
  if (at == std::string_view::npos) return std::nullopt;
  if (chars.substr(at, kPrefix.size()) == kPrefix) at += kPrefix.size();

  crypto::SecretBytes symbols(kSymbolCount);
  size_t count = 0;
  for (; at < chars.size(); ++at) {
    const auto symbol = symbol_of(chars[at]);
    if (!symbol) continue;
    if (count == kSymbolCount) return std::nullopt;
    symbols[count++] = static_cast<uint8_t>(*symbol);
  }
  if (count != kSymbolCount) return std::nullopt;

  crypto::SecretBytes bytes(kRecoveryKeySize);
  for (size_t i = 0; i < kDigitCount; ++i) {
    const uint8_t c = symbols[i];
    const uint8_t digit = c < kDigitValues.size() ? kDigitValues[c] : kNotADigit;
    if (digit == kNotADigit) return std::nullopt;
    for (size_t bit = 0; bit < 5; ++bit) {
      if ((digit >> (4 - bit) & 1u) == 0) continue;
      const size_t index = i * 5 + bit;
      if (index < kLeadingZeroBits) return std::nullopt;  // beyond 128 bits
      set_bit(bytes, index);
    }
  }
  if (static_cast<char>(symbols[kDigitCount]) != check_symbol(bytes.view())) return std::nullopt;
  return bytes;
}

}  // namespace corvane::keys
