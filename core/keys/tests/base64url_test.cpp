/*
 * Pins the URL-safe base64 functions with a table of accepted and refused texts, exact encodings
 * and a round trip that ties encoder and decoder together. The decoder is lenient about how many
 * "=" trail, but strict about unused bits, the alphabet and white space. The encoder is expected
 * to write no padding.
 */
#include "keys/base64.h"

#include <string>

#include <gtest/gtest.h>

#include "testing/hex.h"

namespace corvane::keys {
namespace {

using testing::from_hex;
using testing::to_hex;

struct DecodeCase {
  const char* text;
  const char* hex;  // nullptr: refused
};

TEST(FromB64url, AcceptsCanonicalTextsAndRefusesTheRest) {
  // "QQ" and "QR" differ only in unused bits: "Q" is 010000 and "R" 010001, and only the top two
  // bits of the second character belong to the byte 41. Refusing "QR" leaves one spelling per
  // value, apart from the padding.
  const DecodeCase cases[] = {
      {"QQ==", "41"},
      {"QQ=", "41"},
      {"QQ", "41"},
      {"QR", nullptr},    // non-zero unused bits
      {"Q", nullptr},     // one character over
      {"QQ=A", nullptr},  // "=" that is not trailing
      {"Q+Q", nullptr},   // outside the URL-safe alphabet
      {"", ""},
      {"==", ""},
      {"=", ""},
      {"QUI", "4142"},
      {"QUJ", nullptr},  // 2 unused bits not zero
      {"QUJD", "414243"},
      {"QUJD====", "414243"},
      {"-_8", "fbff"},
      {"+/8", nullptr},    // standard alphabet is refused
      {"QU JD", nullptr},  // whitespace
      {"QUJD\n", nullptr},
      {"QUJDQ", nullptr},  // length mod 4 = 1
      {"QQ==QQ", nullptr},
  };
  for (const auto& c : cases) {
    const auto decoded = from_b64url(c.text);
    if (c.hex == nullptr) {
      EXPECT_FALSE(decoded.has_value()) << '"' << c.text << '"';
    } else {
      ASSERT_TRUE(decoded.has_value()) << '"' << c.text << '"';
      EXPECT_EQ(to_hex(*decoded), c.hex) << '"' << c.text << '"';
    }
  }
}

TEST(ToB64url, WritesUnpaddedUrlSafeText) {
  EXPECT_EQ(to_b64url({}), "");
  EXPECT_EQ(to_b64url(from_hex("41")), "QQ");
  EXPECT_EQ(to_b64url(from_hex("4142")), "QUI");
  EXPECT_EQ(to_b64url(from_hex("414243")), "QUJD");
  EXPECT_EQ(to_b64url(from_hex("fbff")), "-_8");
  // Without padding, n bytes take 4n/3 characters rounded up: 32 give 43 and 64 give 86.
  EXPECT_EQ(to_b64url(crypto::Bytes(32, 0xab)).size(), 43u);
  EXPECT_EQ(to_b64url(crypto::Bytes(64, 0xab)).size(), 86u);
  // 32 bytes leave a remainder of 2 modulo 3, so a padded encoding would end in one "=" here.
  EXPECT_EQ(to_b64url(crypto::Bytes(32, 0xff)).find('='), std::string::npos);
}

TEST(B64url, RoundTripsEveryLengthAndByteValue) {
  crypto::Bytes bytes;
  for (size_t n = 0; n < 300; ++n) {
    const auto decoded = from_b64url(to_b64url(bytes));
    ASSERT_TRUE(decoded.has_value()) << n;
    ASSERT_EQ(*decoded, bytes) << n;
    // Grows the input by one byte after each check, so lengths 0 to 299 are tried. Since 7 is odd,
    // n * 7 + 3 takes each byte value once in 256 steps.
    bytes.push_back(static_cast<uint8_t>(n * 7 + 3));
  }
}

}  // namespace
}  // namespace corvane::keys
