#pragma once
// The conversation security code two people compare: a digest of both people's published
// membership keys, shown as twelve groups of five digits.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/values/DecodeError.h"

namespace corvane::app::model {

// One person's published membership key as the service answers GET "/account/member-key".
struct MemberKey {
  std::string user;
  std::string publicKey;   // opaque text
  std::string signingKey;  // opaque text
  bool operator==(const MemberKey&) const = default;

  // publicKey ":" signingKey: what a verified mark keeps.
  std::string keyText() const { return publicKey + ":" + signingKey; }
};

struct SecurityCode {
  std::string code;     // twelve groups of five digits, one space apart (71 characters)
  std::string keyText;  // the other person's MemberKey::keyText
  bool operator==(const SecurityCode&) const = default;
};

// The bytes of a key text: canonical unpadded base64url (the URL-safe alphabet, no "=", no bits
// left over), as the core writes and reads keys; none for any other text.
std::optional<std::vector<std::uint8_t>> keyTextBytes(std::string_view text);

// All three keys required, the two keys as base64url (so that no ":" of theirs can move the lines
// digested into the code); others ignored.
Decoded<MemberKey> decodeMemberKey(std::string_view text);
// The core's own published key, {"publicKey", "signingKey"}, as a key text.
Decoded<std::string> decodeOwnKeyText(std::string_view text);

// The text that is digested: the label line, the organisation id, then both keys as
// "user:publicKey:signingKey", the smaller user id first (the other person's on a tie), one line
// feed between lines and none at the end.
std::string securityCodeText(std::string_view orgId, const MemberKey& own, const MemberKey& other);
// SHA-512 of the text; each of the first twelve five-byte groups, read big-endian, modulo 100000.
std::string securityCodeDigits(std::string_view text);

// Whether a verified mark stands for the same keys as a fresh key text: both "publicKey:signingKey"
// with each key's bytes equal. A mark of any other shape (one kept before keys were checked,
// or written by hand) stands for no keys.
bool sameKeys(std::string_view mark, std::string_view keyText);

}  // namespace corvane::app::model
