// Value helpers: b64::decode under the caller's name, and is_classic.
#include <cstddef>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "account/b64.h"
#include "account/key_kind.h"
#include "crypto/bytes.h"

namespace corvane::account {
namespace {

// "QQ" is 010000 010000: the first eight bits give 0x41 and the four left over are zero. "-_8"
// uses both characters peculiar to this alphabet, 62 and 63.
TEST(B64Decode, GivesTheBytesOfCanonicalBase64url) {
  const struct {
    std::string text;
    crypto::Bytes bytes;
  } cases[] = {
      {"QQ", {0x41}},
      {"", {}},
      {"-_8", {0xfb, 0xff}},
      {"AAEC", {0x00, 0x01, 0x02}},
  };
  for (const auto& c : cases) {
    const auto decoded = b64::decode(c.text, "nonce");
    ASSERT_TRUE(decoded.has_value()) << c.text;
    EXPECT_EQ(*decoded, c.bytes) << c.text;
    const auto secret = b64::decode_secret(c.text, "seed");
    ASSERT_TRUE(secret.has_value()) << c.text;
    EXPECT_EQ(secret->expose(), c.bytes) << c.text;
  }
}

TEST(B64Decode, ARefusedTextIsAStateErrorNamingTheValue) {
  // "QR" differs from "QQ" only in a leftover bit, which is 1, so it is refused instead of giving
  // 0x41 a second spelling. A lone "Q" holds six bits, too few for a byte.
  const struct {
    std::string text;
    std::string name;
  } cases[] = {
      {"QR", "nonce"},     // unused bits not zero
      {"Q", "link key"},   // one character over
      {"QQ+/", "sealed"},  // the standard alphabet
      {"Q Q", "challenge"}, {"=QQ", "grant"},
  };
  for (const auto& c : cases) {
    // Both decoders must give this same error, built from the caller's name for the value and not
    // from the refused text.
    const auto expected = AccountError::state(c.name + " isn't base64url");
    const auto decoded = b64::decode(c.text, c.name);
    ASSERT_FALSE(decoded.has_value()) << c.text;
    EXPECT_EQ(decoded.error(), expected) << c.text;
    const auto secret = b64::decode_secret(c.text, c.name);
    ASSERT_FALSE(secret.has_value()) << c.text;
    EXPECT_EQ(secret.error(), expected) << c.text;
  }
  EXPECT_EQ(b64::decode("QR", "nonce").error().message(), "nonce isn't base64url");
}

TEST(IsClassic, ExactlyThirtyTwoBytes) {
  const struct {
    std::size_t size;
    bool classic;
  } cases[] = {{31, false}, {32, true}, {33, false}, {1216, false}, {0, false}};
  // The filler byte is the same throughout, so only the size can decide; 32 is an exact match, not
  // a minimum.
  for (const auto& c : cases) EXPECT_EQ(is_classic(crypto::Bytes(c.size, 0x07)), c.classic) << c.size;
}

}  // namespace
}  // namespace corvane::account
