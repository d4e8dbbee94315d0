// Standard padded base64 of saved states: RFC 4648 test vectors and the refusals.
#include <string_view>

#include <gtest/gtest.h>

#include "keys/base64.h"

namespace corvane::keys {
namespace {

using crypto::Bytes;

// Lengths 0 to 6 cover each remainder modulo 3 at least twice: two "=" after 1 and 4 bytes, one
// after 2 and 5, none after 0, 3 and 6.
TEST(Base64, Rfc4648Vectors) {
  const struct {
    std::string_view plain;
    std::string_view encoded;
  } cases[] = {{"", ""},
               {"f", "Zg=="},
               {"fo", "Zm8="},
               {"foo", "Zm9v"},
               {"foob", "Zm9vYg=="},
               {"fooba", "Zm9vYmE="},
               {"foobar", "Zm9vYmFy"}};
  for (const auto& c : cases) {
    const Bytes plain(c.plain.begin(), c.plain.end());
    EXPECT_EQ(to_base64(plain, kBase64Standard), c.encoded);
    EXPECT_EQ(to_base64_secret(plain, kBase64Standard).expose(), Bytes(c.encoded.begin(), c.encoded.end()));
    EXPECT_EQ(from_base64(c.encoded, kBase64Standard), plain) << c.encoded;
    // The secret variants go through the same rows as the plain ones, so the two cannot come to
    // disagree on these texts.
    const auto secret = from_base64_secret(crypto::as_bytes(c.encoded), kBase64Standard);
    ASSERT_TRUE(secret.has_value()) << c.encoded;
    EXPECT_EQ(secret->expose(), plain);
  }
  // The two characters where base64 and base64url differ.
  EXPECT_EQ(to_base64(Bytes{0xfb, 0xff}, kBase64Standard), "+/8=");
  // The bits of fb ff split into 111110, 111111 and 1111 filled up to 111100, which are 62, 63 and
  // 60: "+", "/" and "8".
  EXPECT_EQ(from_base64("+/8=", kBase64Standard), (Bytes{0xfb, 0xff}));
}

TEST(Base64, RefusesNonCanonicalTexts) {
  // "Zh==" and "Zm9=" have the right shape but leave unused bits set: "h" is 100001, where "g" in
  // "Zg==" is 100000. The others fail on padding, alphabet or white space.
  for (const std::string_view text :
       {"Zg", "Zg=", "Zm8", "-_8=", "Zg==Zg==", "Z===", "Zh==", "Zm9=", "Zm 9v", "Zm9v\n", "=Zm9", "Zg=a", "===="}) {
    EXPECT_FALSE(from_base64(text, kBase64Standard).has_value()) << text;
    EXPECT_FALSE(from_base64_secret(crypto::as_bytes(text), kBase64Standard).has_value()) << text;
  }
}

}  // namespace
}  // namespace corvane::keys
