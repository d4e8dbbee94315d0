// The link QR texts, the link key hash and the older six-digit link code.
#include <string>

#include <gtest/gtest.h>

#include "crypto/hash.h"
#include "keys/base64.h"
#include "keys/link_texts.h"
#include "testing/hex.h"

namespace corvane::keys {
namespace {

using crypto::Bytes;
using testing::from_hex;
using testing::to_hex;

// Rebuilds each link text and hash by hand from length-prefixed frames, SHA-256 and base64url, and
// compares the result with what the link functions return. The two QR forms are also parsed back,
// which ties the writers, the parser and the key hash together. Tables of texts then probe the
// parser's limits, and tables of short digests probe the reduction to digits. The tests share only
// the constant key and its hex form, so they can run in any order.
std::string link_text_hex(std::string_view text) { return to_hex(crypto::as_bytes(text)); }

// 32 bytes encode to 43 base64url characters, which lies inside the 40 to 60 that the older QR
// form accepts.
const Bytes kKey(32, 0xab);
// This must stay below kKey: globals of one file are initialised in the order of their definition,
// and this one reads the key's bytes.
const std::string kKeyHex = to_hex(kKey);

TEST(LinkKeyHash, IsSha256OfTheLabelledFrame) {
  // frame("corvane-chat link key v2", key): 00 00 00 18, 24 label bytes, 00 00 00 20, 32 key bytes.
  const Bytes input = from_hex("00000018" + link_text_hex("corvane-chat link key v2") + "00000020" + kKeyHex);
  EXPECT_EQ(link_key_hash(kKey), crypto::sha256(input));
}

TEST(LinkQr, CurrentFormCarriesTheKeyHash) {
  const std::string text = link_qr_v2("session-01", kKey);
  EXPECT_EQ(text, "ckl2:session-01:" + to_b64url(link_key_hash(kKey)));
  // The sum is the prefix "ckl2:" (5), the session (10), the second colon (1) and the 32-byte hash
  // in unpadded base64url (43), 59 in all.
  EXPECT_EQ(text.size(), 5 + 10 + 1 + 43u);
  const auto parsed = parse_link_qr(text);
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->session, "session-01");
  EXPECT_EQ(parsed->key_hash, link_key_hash(kKey));
  // The key is absent from this form, so names() below has nothing but the hash to decide by.
  EXPECT_FALSE(parsed->public_key.has_value());
  EXPECT_TRUE(parsed->names(kKey));
  EXPECT_FALSE(parsed->names(Bytes(32, 0xac)));
  // An empty key is an ordinary non-match here, not an error.
  EXPECT_FALSE(parsed->names(Bytes{}));
}

TEST(LinkQr, OlderFormCarriesTheKeyItself) {
  const std::string text = link_qr("session-01", kKey);
  EXPECT_EQ(text, "ckl1:session-01:" + to_b64url(kKey));
  const auto parsed = parse_link_qr(text);
  ASSERT_TRUE(parsed.has_value());
  // Comparing the optional with a plain value also fails when it is empty, so this checks that the
  // key is present as well as equal.
  EXPECT_EQ(parsed->public_key, kKey);
  // The text carries no hash in this form. The parser derives it from the key, so key_hash can be
  // used whichever form was scanned.
  EXPECT_EQ(parsed->key_hash, link_key_hash(kKey));
  EXPECT_TRUE(parsed->names(kKey));
}

// One text for the parser. The text is a std::string because most rows are joined from pieces at
// run time, and the name is printed when a row fails.
struct QrCase {
  const char* name;
  std::string text;
  bool accepted;
};

// A session has 8 to 80 characters out of letters, digits, "-" and "_", and the hash has exactly
// 43. White space is dropped around the text but refused within it. The padded hash is 42
// characters plus "=", so its length is right and the alphabet has to refuse it. The 44-character
// hash has a length base64url allows, so there the length rule has to refuse it.
TEST(ParseLinkQr, AcceptsOnlyWellFormedTexts) {
  const std::string hash = to_b64url(link_key_hash(kKey));
  const std::string good = "ckl2:session-01:" + hash;
  const QrCase cases[] = {
      {"as made", good, true},
      {"surrounding spaces", "  " + good + " ", true},
      {"final line feed", good + "\n", true},
      {"Unicode white space around", "\u3000" + good + "\u00a0\u2029", true},
      {"8-character session", "ckl2:abcdefgh:" + hash, true},
      {"80-character session", "ckl2:" + std::string(80, 's') + ":" + hash, true},
      {"session of every allowed kind", "ckl2:AZaz09-_:" + hash, true},
      {"upper-case prefix", "CKL2:session-01:" + hash, false},
      {"other version", "ckl3:session-01:" + hash, false},
      {"no colon after the prefix", "ckl2-session-01:" + hash, false},
      {"prefix alone", "ckl2:", false},
      {"too short", "ckl", false},
      {"no second colon", "ckl2:session-01" + hash, false},
      {"7-character session", "ckl2:abcdefg:" + hash, false},
      {"81-character session", "ckl2:" + std::string(81, 's') + ":" + hash, false},
      {"session holding a dot", "ckl2:session.01:" + hash, false},
      {"session holding a space", "ckl2:session 01:" + hash, false},
      {"42-character hash", "ckl2:session-01:" + hash.substr(0, 42), false},
      {"44-character hash", "ckl2:session-01:" + hash + "A", false},
      {"hash with padding", "ckl2:session-01:" + hash.substr(0, 42) + "=", false},
      {"hash with a colon", "ckl2:session-01:" + hash.substr(0, 42) + ":", false},
      // 43 characters carry 258 bits; the spare two must be zero.
      {"hash with spare bits set", "ckl2:session-01:" + std::string(42, 'A') + "B", false},
      {"white space inside", "ckl2:session-01: " + hash, false},
      {"broken UTF-8 around", good + "\xc3", false},
      {"empty", "", false},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_link_qr(c.text).has_value(), c.accepted) << c.name;
}

// The limits count characters of text, not key bytes: n bytes give 4n/3 characters, rounded up. So
// 30 bytes give 40 and 45 give 60, both accepted, while 46 jump to 62. No key encodes to 61
// characters, which is why that length is tried separately after the loop.
TEST(ParseLinkQr, OlderFormTakesKeyTextsOf40To60Characters) {
  const struct {
    size_t key_bytes;
    size_t text_size;
    bool accepted;
  } cases[] = {
      {29, 39, false},  // 29 bytes give 39 characters
      {30, 40, true},  {32, 43, true}, {45, 60, true}, {46, 62, false},
  };
  for (const auto& c : cases) {
    const Bytes key(c.key_bytes, 0x5c);
    const std::string key_text = to_b64url(key);
    // This checks the table itself, so that a wrong size in a row isn't taken for a fault of the
    // parser.
    ASSERT_EQ(key_text.size(), c.text_size);
    const auto parsed = parse_link_qr("ckl1:session-01:" + key_text);
    ASSERT_EQ(parsed.has_value(), c.accepted) << c.text_size;
    if (parsed) {
      EXPECT_EQ(parsed->public_key, key);
      EXPECT_EQ(parsed->key_hash, link_key_hash(key));
    }
  }
  // 61 characters: one too many (and not valid base64url either way).
  EXPECT_FALSE(parse_link_qr("ckl1:session-01:" + to_b64url(Bytes(45, 0x5c)) + "A").has_value());
}

TEST(LinkCode, IsSixDigitsOfTheLabelledFrame) {
  // frame("corvane-chat link code v1", session, key)
  const Bytes input = from_hex("00000019" + link_text_hex("corvane-chat link code v1") + "0000000a" +
                               link_text_hex("session-01") + "00000020" + kKeyHex);
  const std::string code = link_code("session-01", kKey);
  // Only the bytes that go into the hash are proved here. The step from digest to digits is pinned
  // separately by fixed digests in the LinkDigits test.
  EXPECT_EQ(code, link_digits(crypto::sha256(input)));
  EXPECT_EQ(code.size(), 6u);
}

// The four bytes are read big-endian: ffffffff is 4294967295, whose remainder by 1,000,000 is
// 967295. In the first row 0000002a gives 42, padded to "000042", and the ffffffff after it must
// have no effect.
TEST(LinkDigits, FirstFourBytesModuloAMillionWithLeadingZeros) {
  const struct {
    const char* digest_hex;
    const char* digits;
  } cases[] = {
      {"0000002a"
       "ffffffff",
       "000042"},
      {"ffffffff", "967295"},
      {"000f4240", "000000"},  // exactly 1,000,000
      {"0001869f", "099999"},
      {"00000000", "000000"},
  };
  for (const auto& c : cases) EXPECT_EQ(link_digits(from_hex(c.digest_hex)), c.digits) << c.digest_hex;
}

}  // namespace
}  // namespace corvane::keys
