/*
 * Checks the pieces a PIN check is built from: deriving a hash from a PIN and salt, making salts,
 * comparing hashes, and the base64 text that carries the bytes. Known answers fix the derivation,
 * and a PinCrypto with failing functions shows how errors come back. Failure is reported as an
 * empty optional throughout, so results are tested before they are used.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/lock/PinHashing.h"
#include "app/lock/StrictBase64.h"
#include "testing/hex.h"

namespace corvane::app::lock {
namespace {

// The iterators cannot convert to a byte, so the braces pick the range constructor and copy the
// characters, with no terminating zero.
std::vector<std::uint8_t> bytesOf(std::string_view text) { return {text.begin(), text.end()}; }

TEST(PinHashing, HashesThePinWithTheRecordsDerivation) {
  const std::vector<std::uint8_t> salt = *decodeBase64("AAECAwQFBgcICQoLDA0ODw==");
  ASSERT_EQ(salt.size(), 16u);
  for (std::size_t index = 0; index < salt.size(); ++index) EXPECT_EQ(salt[index], index);
  const std::optional<std::vector<std::uint8_t>> hash = hashPin("845217", salt);
  ASSERT_TRUE(hash);
  // Any change to the derivation's settings changes this text, and hashes stored earlier would
  // then no longer match their PINs.
  EXPECT_EQ(encodeBase64(*hash), "JgOpn6DQ8l1Z2xMN8HEuoQ+zqfSf1Xk2glWGuTTVe2w=");
}

// RFC 7914 section 11: PBKDF2-HMAC-SHA256 test vectors.
TEST(PinHashing, MatchesTheKnownAnswersOfRfc7914) {
  // 64 bytes take two SHA-256 outputs of 32, so this also covers how output blocks are numbered
  // and joined.
  const std::optional<std::vector<std::uint8_t>> first = pbkdf2Sha256("passwd", bytesOf("salt"), 1, 64);
  ASSERT_TRUE(first);
  EXPECT_EQ(corvane::testing::to_hex(*first),
            "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
            "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783");
  // A single round never feeds one result into the next; 80000 rounds do.
  const std::optional<std::vector<std::uint8_t>> second = pbkdf2Sha256("Password", bytesOf("NaCl"), 80000, 64);
  ASSERT_TRUE(second);
  EXPECT_EQ(corvane::testing::to_hex(*second),
            "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
            "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d");
}

TEST(PinHashing, AFailedDerivationOrGeneratorGivesNothing) {
  PinCrypto broken = PinCrypto::system();
  // Only this copy is changed, so the calls below that pass no PinCrypto still get working
  // functions.
  broken.derive = [](auto, auto, unsigned, auto) { return false; };
  broken.random = [](auto) { return false; };
  EXPECT_FALSE(hashPin("845217", std::vector<std::uint8_t>(16), broken));
  EXPECT_FALSE(randomSalt(16, broken));
  const std::optional<std::vector<std::uint8_t>> salt = randomSalt(16);
  ASSERT_TRUE(salt);
  EXPECT_EQ(salt->size(), 16u);
  // Two random 16-byte salts agree by chance once in 2^128, so equal ones mean the generator
  // repeats itself.
  EXPECT_NE(randomSalt(16), salt);
}

TEST(PinHashing, ComparesWholeHashesOfEqualLength) {
  const std::vector<std::uint8_t> hash(32, 7);
  std::vector<std::uint8_t> lastDiffers = hash;
  // A comparison that stopped before the last byte would miss this difference.
  lastDiffers.back() = 8;
  EXPECT_TRUE(sameBytes(hash, hash));
  EXPECT_FALSE(sameBytes(hash, lastDiffers));
  // The first 32 bytes agree, so the length alone must decide.
  EXPECT_FALSE(sameBytes(hash, std::vector<std::uint8_t>(33, 7)));
  EXPECT_FALSE(sameBytes(hash, {}));
}

TEST(StrictBase64, DecodesOnlyPaddedStandardText) {
  struct Case {
    const char* text;
    // Empty optional means the text must be refused; an empty string means it decodes to no bytes.
    std::optional<std::string> bytes;
  };
  const Case cases[] = {
      {"", std::string()},
      {"YQ==", "a"},
      {"YWI=", "ab"},
      {"YWJj", "abc"},
      {"YQ", std::nullopt},         // padding missing
      {"YQ=", std::nullopt},
      {"YWJj\n", std::nullopt},     // a line break
      {" YWJj", std::nullopt},      // white space
      {"-_-_", std::nullopt},       // the URL-safe alphabet
      {"Y===", std::nullopt},
      {"YQ==YWJj", std::nullopt},   // padding before the end
      {"Y=Q=", std::nullopt},
  };
  for (const Case& each : cases) {
    const std::optional<std::vector<std::uint8_t>> decoded = decodeBase64(each.text);
    // Tests the optional, not the string in it, so the empty text goes on to the checks below.
    if (!each.bytes) {
      EXPECT_FALSE(decoded) << each.text;
      continue;
    }
    ASSERT_TRUE(decoded) << each.text;
    EXPECT_EQ(std::string(decoded->begin(), decoded->end()), *each.bytes) << each.text;
    EXPECT_EQ(encodeBase64(*decoded), each.text);
  }
}

}  // namespace
}  // namespace corvane::app::lock
