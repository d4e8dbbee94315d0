#include "app/model/values/SecurityCode.h"

#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <stdexcept>

#include "app/model/values/StrictJson.h"

namespace corvane::app::model {

namespace {

// Every client of the service writes the same label.
constexpr std::string_view kSecurityCodeLabel = "corvane-chat security code v1\n";
constexpr std::size_t kSecurityCodeGroups = 12;
constexpr std::size_t kSecurityCodeGroupBytes = 5;

Decoded<MemberKey> readMemberKey(const strict::Json& value) {
  strict::ObjectReader in(value, "member key");
  MemberKey key;
  key.user = in.string("user");
  key.publicKey = in.string("publicKey");
  key.signingKey = in.string("signingKey");
  return in.finish(std::move(key));
}

Decoded<std::string> readOwnKeyText(const strict::Json& value) {
  strict::ObjectReader in(value, "own member key");
  MemberKey key;
  key.publicKey = in.string("publicKey");
  key.signingKey = in.string("signingKey");
  return in.finish(key.keyText());
}

void appendKeyLine(std::string& out, const MemberKey& key) {
  out.append(key.user).append(":").append(key.publicKey).append(":").append(key.signingKey);
}

}  // namespace

Decoded<MemberKey> decodeMemberKey(std::string_view text) { return strict::decodeText<MemberKey>(text, readMemberKey); }

Decoded<std::string> decodeOwnKeyText(std::string_view text) {
  return strict::decodeText<std::string>(text, readOwnKeyText);
}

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
  if (EVP_Digest(text.data(), text.size(), digest.data(), &length, EVP_sha512(), nullptr) != 1 ||
      length != digest.size()) {
    throw std::runtime_error("SHA-512 is unavailable");
  }
  std::string code;
  code.reserve(kSecurityCodeGroups * 6);
  for (std::size_t group = 0; group < kSecurityCodeGroups; ++group) {
    std::uint64_t number = 0;
    for (std::size_t i = 0; i < kSecurityCodeGroupBytes; ++i) {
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
