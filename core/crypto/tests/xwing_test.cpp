// X-Wing: the draft's known answers, and what happens to input of the wrong shape.
#include "crypto/xwing.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/hex.h"
#include "testing/vectors.h"

namespace corvane::crypto::xwing {
namespace {

using nlohmann::json;
using testing::from_hex;
using testing::to_hex;

// at() throws when the name is absent and get() throws when the value is not a string, so a
// misspelt or missing field fails the test instead of comparing as empty.
Bytes field(const json& entry, const char* name) { return from_hex(entry.at(name).get<std::string>()); }

// The expected value is decoded and encoded again, so the case of the hex digits in the vector
// file makes no difference.
void expect_field(ByteView actual, const json& entry, const char* name) {
  EXPECT_EQ(to_hex(actual), to_hex(field(entry, name))) << "field " << name;
}

TEST(XWingVectors, KeyGenerationEncapsulationDecapsulation) {
  for (const auto& file : testing::vector_files("xwing", "", ".json")) {
    const json entries = testing::read_json(file);
    // An empty file would otherwise pass without a single check.
    ASSERT_FALSE(entries.empty()) << file;
    for (size_t index = 0; index < entries.size(); ++index) {
      const json& entry = entries[index];
      SCOPED_TRACE(file.filename().string() + " entry " + std::to_string(index));
      // The private key is the seed itself.
      expect_field(field(entry, "seed"), entry, "sk");

      // The qualification is needed: the new variable is already in scope in its own initializer
      // and would hide the function.
      const auto public_key = xwing::public_key(field(entry, "seed"));
      ASSERT_TRUE(public_key.has_value()) << public_key.error().message();
      expect_field(*public_key, entry, "pk");

      // The published encapsulation seed replaces fresh randomness, which makes the ciphertext and
      // secret repeatable. The inputs come from the file and not from the step before, so an error
      // in one operation does not spread to the next.
      const auto encapsulation = encapsulate(field(entry, "pk"), field(entry, "eseed"));
      ASSERT_TRUE(encapsulation.has_value()) << encapsulation.error().message();
      expect_field(encapsulation->ciphertext, entry, "ct");
      expect_field(encapsulation->shared_secret.view(), entry, "ss");

      const auto decapsulated = decapsulate(field(entry, "sk"), field(entry, "ct"));
      ASSERT_TRUE(decapsulated.has_value()) << decapsulated.error().message();
      expect_field(decapsulated->view(), entry, "ss");
    }
  }
}

// Gives each test its own key pair, ciphertext and shared secret, made from fixed seeds so that
// every run sees the same bytes. Tests alter copies and keep the members as the good reference.
class XWing : public ::testing::Test {
 protected:
  // The key has to come first because encapsulation needs it. A fatal failure here makes
  // GoogleTest skip the test body, so no test runs on half-filled members.
  void SetUp() override {
    auto key = xwing::public_key(seed_);
    ASSERT_TRUE(key.has_value());
    public_key_ = std::move(*key);
    auto encapsulation = encapsulate(public_key_, eseed_);
    ASSERT_TRUE(encapsulation.has_value());
    ciphertext_ = std::move(encapsulation->ciphertext);
    shared_secret_ = std::move(encapsulation->shared_secret);
  }

  // Shortening keeps the leading bytes and lengthening adds 0x33, so apart from its size the input
  // stays as valid as it was: a 32-byte seed resized to 33 is the same seed plus one byte.
  static Bytes resized(ByteView bytes, size_t size) {
    Bytes out = to_bytes(bytes);
    out.resize(size, 0x33);
    return out;
  }

  const Bytes seed_ = Bytes(kSeedSize, 0x01);
  const Bytes eseed_ = Bytes(kEncapsulationSeedSize, 0x02);
  Bytes public_key_;
  Bytes ciphertext_;
  SecretBytes shared_secret_;
};

TEST_F(XWing, RoundTrip) {
  const auto decapsulated = decapsulate(seed_, ciphertext_);
  ASSERT_TRUE(decapsulated.has_value());
  EXPECT_EQ(*decapsulated, shared_secret_);
  EXPECT_EQ(public_key_.size(), kPublicKeySize);
  EXPECT_EQ(ciphertext_.size(), kCiphertextSize);
}

TEST_F(XWing, WrongLengthsAreRefused) {
  struct Case {
    std::string name;
    // The three operations return different types; reducing each success to a size lets them share
    // one table.
    Result<size_t> result;  // the size of what came back, or the error
    Error expected;
  };
  const auto size_of_key = [](const Result<Bytes>& r) -> Result<size_t> {
    if (!r) return std::unexpected(r.error());
    return r->size();
  };
  const auto size_of_encapsulation = [](const Result<Encapsulation>& r) -> Result<size_t> {
    if (!r) return std::unexpected(r.error());
    return r->ciphertext.size();
  };
  const auto size_of_secret = [](const Result<SecretBytes>& r) -> Result<size_t> {
    if (!r) return std::unexpected(r.error());
    return r->size();
  };
  // The calls run while the table is built; the loop only inspects results. Wrong-sized seeds and
  // public keys count as bad keys, while wrong-sized ciphertexts and encapsulation seeds count as
  // malformed. The sizes lie one either side of the right ones: 1184 + 32 = 1216 for a public key
  // and 1088 + 32 = 1120 for a ciphertext.
  const Case cases[] = {
      {"seed of 31 bytes", size_of_key(xwing::public_key(resized(seed_, 31))), Error::bad_key()},
      {"seed of 33 bytes", size_of_key(xwing::public_key(resized(seed_, 33))), Error::bad_key()},
      {"empty seed", size_of_key(xwing::public_key({})), Error::bad_key()},
      {"public key of 1215 bytes", size_of_encapsulation(encapsulate(resized(public_key_, 1215), eseed_)),
       Error::bad_key()},
      {"public key of 1217 bytes", size_of_encapsulation(encapsulate(resized(public_key_, 1217), eseed_)),
       Error::bad_key()},
      {"encapsulation seed of 63 bytes", size_of_encapsulation(encapsulate(public_key_, resized(eseed_, 63))),
       Error::malformed()},
      {"encapsulation seed of 65 bytes", size_of_encapsulation(encapsulate(public_key_, resized(eseed_, 65))),
       Error::malformed()},
      {"decapsulation seed of 31 bytes", size_of_secret(decapsulate(resized(seed_, 31), ciphertext_)),
       Error::bad_key()},
      {"ciphertext of 1119 bytes", size_of_secret(decapsulate(seed_, resized(ciphertext_, 1119))), Error::malformed()},
      {"ciphertext of 1121 bytes", size_of_secret(decapsulate(seed_, resized(ciphertext_, 1121))), Error::malformed()},
      {"empty ciphertext", size_of_secret(decapsulate(seed_, {})), Error::malformed()},
  };
  for (const Case& c : cases) {
    ASSERT_FALSE(c.result.has_value()) << c.name;
    EXPECT_EQ(c.result.error(), c.expected) << c.name << ": " << c.result.error().message();
  }
}

// ML-KEM's implicit rejection carries through: an altered ciphertext gives another secret, not an
// error, so a forger learns nothing from the failure's shape.
TEST_F(XWing, AlteredCiphertextsGiveOtherSecrets) {
  // Bytes 0 and 1087 are the ends of the ML-KEM part, and 1088 and 1119 the ends of the X25519
  // part, so both halves are shown to affect the secret.
  for (const size_t position : {size_t{0}, size_t{1087}, size_t{1088}, size_t{1119}}) {
    Bytes altered = ciphertext_;
    // Bit 0x04 stays clear of the top bit of byte 1119, which X25519 ignores when it decodes a
    // point.
    altered[position] ^= 0x04;
    const auto decapsulated = decapsulate(seed_, altered);
    ASSERT_TRUE(decapsulated.has_value()) << "byte " << position;
    EXPECT_NE(*decapsulated, shared_secret_) << "byte " << position;
  }
}

TEST_F(XWing, KeysThatFailTheirChecksAreBadKeys) {
  // Every ML-KEM coefficient 4095, far above the modulus.
  Bytes over_modulus = public_key_;
  // Only the first 1184 bytes, the ML-KEM key, are overwritten. The total stays 1216 bytes, so the
  // length check passes and the coefficient check must refuse it.
  std::fill(over_modulus.begin(), over_modulus.begin() + 1184, 0xff);
  // The all-zero X25519 point, whose shared secret is zero for every scalar.
  Bytes small_order_x25519 = public_key_;
  // The X25519 key fills the last 32 bytes, 1184 to 1215; the ML-KEM part stays valid.
  std::fill(small_order_x25519.begin() + 1184, small_order_x25519.end(), 0);
  for (const Bytes* key : {&over_modulus, &small_order_x25519}) {
    const auto encapsulation = encapsulate(*key, eseed_);
    ASSERT_FALSE(encapsulation.has_value());
    EXPECT_EQ(encapsulation.error(), Error::bad_key());
  }

  Bytes small_order_ciphertext = ciphertext_;
  // Unlike the altered ciphertexts above, this one does give an error: implicit rejection covers
  // only the ML-KEM half, and a zero X25519 result is refused.
  std::fill(small_order_ciphertext.begin() + 1088, small_order_ciphertext.end(), 0);
  const auto decapsulated = decapsulate(seed_, small_order_ciphertext);
  ASSERT_FALSE(decapsulated.has_value());
  EXPECT_EQ(decapsulated.error(), Error::bad_key());
}

}  // namespace
}  // namespace corvane::crypto::xwing
