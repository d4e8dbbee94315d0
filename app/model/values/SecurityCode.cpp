/*
 * Checks published keys and derives the digits two people compare. The decode functions accept a
 * key only if keyTextBytes can read it. securityCodeText joins the organisation id and both
 * MemberKeys into one text in a fixed order, and securityCodeDigits hashes such a text with
 * OpenSSL's SHA-512 and formats it. sameKeys stands apart from this path: it compares two stored
 * key texts by their bytes.
 */
#include "app/model/values/SecurityCode.h"

#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <utility>

#include "app/model/values/StrictJson.h"

namespace corvane::app::model {

namespace {

// Every client of the service writes the same label.
constexpr std::string_view kSecurityCodeLabel = "corvane-chat security code v1\n";
// Twelve groups of five bytes use the first 60 of the 64 digest bytes. Changing either number
// changes every code, so both people would need the same values.
constexpr std::size_t kSecurityCodeGroups = 12;
constexpr std::size_t kSecurityCodeGroupBytes = 5;

// A character's value in the URL-safe base64 alphabet; -1 for any other.
int base64urlValue(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '-') return 62;
  if (c == '_') return 63;
  return -1;
}

// The two keys of a record, read and checked as key texts.
void readKeys(strict::ObjectReader& in, MemberKey& key) {
  key.publicKey = in.string("publicKey");
  key.signingKey = in.string("signingKey");
  // A missing key or one of the wrong type has already failed the record, so its empty text is not
  // judged as base64url.
  if (in.failed()) return;
  if (!keyTextBytes(key.publicKey)) {
    in.fail("publicKey", "is not base64url");
  } else if (!keyTextBytes(key.signingKey)) {
    in.fail("signingKey", "is not base64url");
  }
}

Decoded<MemberKey> readMemberKey(const strict::Json& value) {
  strict::ObjectReader in(value, "member key");
  MemberKey key;
  key.user = in.string("user");
  readKeys(in, key);
  return in.finish(std::move(key));
}

Decoded<std::string> readOwnKeyText(const strict::Json& value) {
  strict::ObjectReader in(value, "own member key");
  MemberKey key;
  readKeys(in, key);
  return in.finish(key.keyText());
}

// The two keys' bytes of "publicKey:signingKey"; none for another shape.
std::optional<std::pair<std::vector<std::uint8_t>, std::vector<std::uint8_t>>> keyPairBytes(std::string_view text) {
  // Splits at the first colon. The base64url alphabet has none, so a further colon ends up in the
  // second part and makes keyTextBytes refuse it.
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::optional<std::vector<std::uint8_t>> publicKey = keyTextBytes(text.substr(0, colon));
  std::optional<std::vector<std::uint8_t>> signingKey = keyTextBytes(text.substr(colon + 1));
  if (!publicKey || !signingKey) return std::nullopt;
  return std::make_pair(std::move(*publicKey), std::move(*signingKey));
}

void appendKeyLine(std::string& out, const MemberKey& key) {
  out.append(key.user).append(":").append(key.publicKey).append(":").append(key.signingKey);
}

}  // namespace

// Collects six bits per character and emits a byte whenever eight are held. "QUI" has the values
// 16, 20 and 8: after two characters 12 bits are held and give byte 65, after the third 10 bits
// are held and give byte 66, with two zero bits left over. "QUJ" would leave the bits 01 and is
// refused.
std::optional<std::vector<std::uint8_t>> keyTextBytes(std::string_view text) {
  // 4n + 1 characters are no encoding of any bytes.
  if (text.empty() || text.size() % 4 == 1) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  bytes.reserve(text.size() * 3 / 4);
  std::uint32_t bits = 0;
  int held = 0;
  for (const char c : text) {
    const int value = base64urlValue(c);
    if (value < 0) return std::nullopt;
    // Bits already emitted move up and fall off the top, which is well defined for an unsigned
    // type; at most the low 12 bits are still needed.
    bits = (bits << 6) | static_cast<std::uint32_t>(value);
    held += 6;
    if (held >= 8) {
      held -= 8;
      bytes.push_back(static_cast<std::uint8_t>((bits >> held) & 0xFF));
    }
  }
  // Canonical: the bits left over after the last byte are zero, so one text stands for one key.
  if ((bits & ((1U << held) - 1)) != 0) return std::nullopt;
  return bytes;
}

bool sameKeys(std::string_view mark, std::string_view keyText) {
  const auto marked = keyPairBytes(mark);
  // The test of marked comes first because two empty optionals compare equal: without it, two
  // malformed texts would count as the same keys.
  return marked && marked == keyPairBytes(keyText);
}

Decoded<MemberKey> decodeMemberKey(std::string_view text) { return strict::decodeText<MemberKey>(text, readMemberKey); }

Decoded<std::string> decodeOwnKeyText(std::string_view text) {
  return strict::decodeText<std::string>(text, readOwnKeyText);
}

// With own user "bob", other user "ann" and organisation "o1", the lines after the label are "o1",
// ann's keys and bob's keys. Swapping the two arguments gives the same text as long as the ids
// differ.
std::string securityCodeText(std::string_view orgId, const MemberKey& own, const MemberKey& other) {
  // Ordered by the records' ids, not by who asks, so both people build the same text.
  const bool ownFirst = own.user < other.user;
  const MemberKey& first = ownFirst ? own : other;
  const MemberKey& second = ownFirst ? other : own;
  std::string text(kSecurityCodeLabel);
  text.append(orgId).append("\n");
  appendKeyLine(text, first);
  text.append("\n");
  appendKeyLine(text, second);
  return text;
}

std::string securityCodeDigits(std::string_view text) {
  std::array<unsigned char, 64> digest{};
  unsigned int length = 0;
  // EVP_Digest returns 1 on success. The length check makes sure that the whole array was filled
  // before the loop reads from it.
  if (EVP_Digest(text.data(), text.size(), digest.data(), &length, EVP_sha512(), nullptr) != 1 ||
      length != digest.size()) {
    throw std::runtime_error("SHA-512 is unavailable");
  }
  std::string code;
  // Six characters per group: five digits and a space. The first group has no space, so 71 of the
  // 72 are used.
  code.reserve(kSecurityCodeGroups * 6);
  for (std::size_t group = 0; group < kSecurityCodeGroups; ++group) {
    std::uint64_t number = 0;
    for (std::size_t i = 0; i < kSecurityCodeGroupBytes; ++i) {
      // Five bytes make 40 bits, more than 32 bits can hold, hence the 64-bit number. The bytes 00
      // 00 01 86 A5 give 100005, which modulo 100000 is 5 and prints as "00005"; the padding keeps
      // each group at five digits.
      number = (number << 8) | digest[group * kSecurityCodeGroupBytes + i];
    }
    std::array<char, 8> digits{};
    std::snprintf(digits.data(), digits.size(), "%05u", static_cast<unsigned>(number % 100000));
    if (group > 0) code.push_back(' ');
    code.append(digits.data());
  }
  return code;
}

}  // namespace corvane::app::model
