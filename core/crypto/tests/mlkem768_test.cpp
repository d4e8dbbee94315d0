/*
 * Exercises ML-KEM-768 key generation, encapsulation and decapsulation on fixed inputs, then the
 * modular arithmetic helpers on their own. The fixture builds one key pair and one encapsulation
 * before each test, and the tests copy these and damage the copies. Two outcomes are kept apart: a
 * wrong length or an inconsistent key must return an error, while a changed ciphertext of the
 * right length must return a key, the implicit rejection key. The arithmetic tests need no fixture
 * and compare each helper with its mathematical definition.
 */
#include "crypto/mlkem768.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include "crypto/keccak.h"
#include "crypto/mlkem_poly.h"
#include "testing/hex.h"

namespace corvane::crypto::mlkem768 {
namespace {

using testing::to_hex;

// Serves for d, z and m alike, which all have kSeedPartSize bytes.
std::array<uint8_t, kSeedPartSize> filled(uint8_t value) {
  std::array<uint8_t, kSeedPartSize> out;
  out.fill(value);
  return out;
}

// Holds a key pair and an encapsulation made from the fill bytes 0x11 (d), 0x22 (z) and 0x33 (m).
// The fills differ so that a mix-up of the inputs shows, for instance in the last 32 bytes of the
// decapsulation key. GoogleTest constructs a new fixture for each test, so no change carries over.
class MlKem768Test : public ::testing::Test {
 protected:
  // A fatal assertion here keeps GoogleTest from running the test body, so the tests can use keys_
  // and encapsulation_ without checking them again.
  void SetUp() override {
    auto generated = generate_key_pair(d_, z_);
    ASSERT_TRUE(generated.has_value());
    keys_ = std::move(*generated);
    auto encapsulated = encapsulate(keys_.encapsulation_key, filled(0x33));
    ASSERT_TRUE(encapsulated.has_value());
    encapsulation_ = std::move(*encapsulated);
  }

  // Returns a view into keys_, not a copy; a test that wants to alter the key builds its own Bytes
  // from it.
  ByteView dk() const { return keys_.decapsulation_key.view(); }

  const std::array<uint8_t, kSeedPartSize> d_ = filled(0x11);
  const std::array<uint8_t, kSeedPartSize> z_ = filled(0x22);
  KeyPair keys_;
  Encapsulation encapsulation_;
};

TEST_F(MlKem768Test, SizesAndKeyLayout) {
  EXPECT_EQ(keys_.encapsulation_key.size(), kEncapsulationKeySize);
  // Fatal, because the subspans below rely on the full length.
  ASSERT_EQ(keys_.decapsulation_key.size(), kDecapsulationKeySize);
  EXPECT_EQ(encapsulation_.ciphertext.size(), kCiphertextSize);
  EXPECT_EQ(encapsulation_.shared_secret.size(), kSharedSecretSize);
  // dk = dk_PKE || ek || H(ek) || z
  EXPECT_EQ(to_hex(dk().subspan(1152, kEncapsulationKeySize)), to_hex(keys_.encapsulation_key));
  // The offsets follow from the part sizes: 1152 + 1184 = 2336 for the hash, and 2336 + 32 = 2368
  // for z, which ends the key at 2400.
  EXPECT_EQ(to_hex(dk().subspan(2336, 32)), to_hex(sha3_256(keys_.encapsulation_key)));
  EXPECT_EQ(to_hex(dk().last(32)), to_hex(z_));
  EXPECT_TRUE(check_encapsulation_key(keys_.encapsulation_key));
  EXPECT_TRUE(check_decapsulation_key(dk()));
}

TEST_F(MlKem768Test, DecapsulationRecoversTheEncapsulatedKey) {
  for (const uint8_t fill : {uint8_t{0x00}, uint8_t{0x33}, uint8_t{0xff}}) {
    const auto encapsulated = encapsulate(keys_.encapsulation_key, filled(fill));
    ASSERT_TRUE(encapsulated.has_value());
    const auto key = decapsulate(dk(), encapsulated->ciphertext);
    ASSERT_TRUE(key.has_value()) << key.error().message();
    EXPECT_EQ(*key, encapsulated->shared_secret) << "m filled with " << int{fill};
    // 0x33 is the m used by the fixture, and equal inputs give equal output, so only the other
    // fills must differ.
    if (fill != 0x33) {
      EXPECT_NE(encapsulated->ciphertext, encapsulation_.ciphertext) << "m filled with " << int{fill};
      EXPECT_NE(encapsulated->shared_secret, encapsulation_.shared_secret) << "m filled with " << int{fill};
    }
  }
}

// A ciphertext that does not re-encrypt to itself gets K-bar = SHAKE256(z || c, 32): a key the
// sender cannot know, instead of an error an attacker could observe.
TEST_F(MlKem768Test, ChangedCiphertextGivesTheImplicitRejectionKey) {
  // The first and last bytes of the u part, the first and last of the v part.
  for (const size_t position : {size_t{0}, size_t{959}, size_t{960}, kCiphertextSize - 1}) {
    // A new copy each round, so exactly one byte differs from the real ciphertext.
    Bytes changed = encapsulation_.ciphertext;
    changed[position] ^= 0x01;
    const auto key = decapsulate(dk(), changed);
    ASSERT_TRUE(key.has_value()) << "byte " << position;

    // The input is z followed by the changed ciphertext, not the original one, so each position
    // yields its own rejection key.
    Bytes rejection_input(z_.begin(), z_.end());
    rejection_input.insert(rejection_input.end(), changed.begin(), changed.end());
    EXPECT_EQ(to_hex(key->view()), to_hex(shake256(rejection_input, 32).view())) << "byte " << position;
    EXPECT_NE(*key, encapsulation_.shared_secret) << "byte " << position;
  }
}

TEST_F(MlKem768Test, InputsOfTheWrongLengthAreRefused) {
  const Bytes& ek = keys_.encapsulation_key;
  const Bytes dk_bytes(dk().begin(), dk().end());
  const Bytes& c = encapsulation_.ciphertext;
  // Needs a non-empty argument, since it steps back from end().
  const auto shorter = [](const Bytes& b) { return Bytes(b.begin(), b.end() - 1); };
  const auto longer = [](const Bytes& b) {
    Bytes out = b;
    out.push_back(0);
    return out;
  };
  // The right-length 32 bytes used as m, and the base for the d, z and m values that are a byte
  // short or long.
  const Bytes seed_part(d_.begin(), d_.end());
  const Bytes seed = [&] {
    Bytes out = seed_part;
    out.insert(out.end(), z_.begin(), z_.end());
    return out;
  }();

  // The call is stored rather than run, so the loop can name the case when it fails. The lambdas
  // capture by reference and must run while the local buffers still exist.
  struct Case {
    std::string what;
    std::function<std::optional<Error>()> call;
    Error expected;
  };
  // Generic because the calls return different result types; an empty optional means the input was
  // accepted.
  const auto error_of = [](const auto& result) -> std::optional<Error> {
    if (result.has_value()) return std::nullopt;
    return result.error();
  };
  // Each row spoils one argument and keeps the others valid, so the error can be traced to it. A
  // key of the wrong length gives bad_key; a wrong d, z, seed, m or c gives malformed.
  const Case cases[] = {
      {"d of 31 bytes", [&] { return error_of(generate_key_pair(shorter(seed_part), z_)); }, Error::malformed()},
      {"d of 33 bytes", [&] { return error_of(generate_key_pair(longer(seed_part), z_)); }, Error::malformed()},
      {"z of 31 bytes", [&] { return error_of(generate_key_pair(d_, shorter(seed_part))); }, Error::malformed()},
      {"empty z", [&] { return error_of(generate_key_pair(d_, Bytes{})); }, Error::malformed()},
      {"seed of 63 bytes", [&] { return error_of(generate_key_pair_from_seed(shorter(seed))); }, Error::malformed()},
      {"seed of 65 bytes", [&] { return error_of(generate_key_pair_from_seed(longer(seed))); }, Error::malformed()},
      {"ek of 1183 bytes", [&] { return error_of(encapsulate(shorter(ek), seed_part)); }, Error::bad_key()},
      {"ek of 1185 bytes", [&] { return error_of(encapsulate(longer(ek), seed_part)); }, Error::bad_key()},
      {"empty ek", [&] { return error_of(encapsulate(Bytes{}, seed_part)); }, Error::bad_key()},
      {"m of 31 bytes", [&] { return error_of(encapsulate(ek, shorter(seed_part))); }, Error::malformed()},
      {"m of 33 bytes", [&] { return error_of(encapsulate(ek, longer(seed_part))); }, Error::malformed()},
      {"dk of 2399 bytes", [&] { return error_of(decapsulate(shorter(dk_bytes), c)); }, Error::bad_key()},
      {"dk of 2401 bytes", [&] { return error_of(decapsulate(longer(dk_bytes), c)); }, Error::bad_key()},
      {"c of 1087 bytes", [&] { return error_of(decapsulate(dk_bytes, shorter(c))); }, Error::malformed()},
      {"c of 1089 bytes", [&] { return error_of(decapsulate(dk_bytes, longer(c))); }, Error::malformed()},
      {"empty c", [&] { return error_of(decapsulate(dk_bytes, Bytes{})); }, Error::malformed()},
  };
  for (const auto& test : cases) {
    const auto error = test.call();
    ASSERT_TRUE(error.has_value()) << test.what << " was accepted";
    EXPECT_EQ(error->message(), test.expected.message()) << test.what;
  }
}

// Sets coefficient `index` of the encoded t-hat in ek to a 12-bit value.
void set_coefficient(Bytes& ek, size_t index, uint16_t value) {
  // Two 12-bit coefficients share three bytes, and the middle byte holds a nibble of each, so the
  // masks below preserve the neighbour. Setting index 1 to 3329 (0xD01) puts 1 in the high nibble
  // of byte 1 and 0xD0 in byte 2. Index 767 ends at byte 1151, the last of t-hat.
  const size_t at = index / 2 * 3;
  if (index % 2 == 0) {
    ek[at] = static_cast<uint8_t>(value);
    ek[at + 1] = static_cast<uint8_t>((ek[at + 1] & 0xf0) | (value >> 8));
  } else {
    ek[at + 1] = static_cast<uint8_t>((ek[at + 1] & 0x0f) | ((value & 0x0f) << 4));
    ek[at + 2] = static_cast<uint8_t>(value >> 4);
  }
}

TEST_F(MlKem768Test, ModulusCheckAcceptsBelowQAndRefusesFromQUp) {
  struct Case {
    size_t index;
    uint16_t value;
    bool accepted;
  };
  // 3328 is q - 1, the largest value allowed, and 4095 the largest that 12 bits can hold. The
  // indices cover both nibble positions, the border between the first two polynomials (255 and
  // 256) and the last coefficient.
  const Case cases[] = {
      {0, 3328, true},    {0, 3329, false},   {1, 3329, false},  {1, 4095, false},
      {255, 3329, false}, {256, 3330, false}, {767, 3328, true}, {767, 4095, false},
  };
  for (const auto& test : cases) {
    Bytes ek = keys_.encapsulation_key;
    set_coefficient(ek, test.index, test.value);
    const std::string what = "coefficient " + std::to_string(test.index) + " = " + std::to_string(test.value);
    EXPECT_EQ(check_encapsulation_key(ek), test.accepted) << what;
    // encapsulate() has to reach the same verdict by itself, without the caller running the check
    // first.
    const auto result = encapsulate(ek, filled(0x33));
    EXPECT_EQ(result.has_value(), test.accepted) << what;
    if (!result.has_value()) {
      EXPECT_EQ(result.error(), Error::bad_key()) << what;
    }
  }
}

TEST_F(MlKem768Test, DecapsulationKeyCheckRefusesAMismatchedHash) {
  // A flipped byte in the stored hash, and one in the embedded ek that the hash no longer matches.
  for (const size_t position : {size_t{2336}, size_t{2367}, size_t{1152}, size_t{2335}}) {
    Bytes changed(dk().begin(), dk().end());
    // 2336 and 2367 are the ends of the stored hash, 1152 and 2335 the ends of the embedded ek.
    // The ciphertext stays intact, so the refusal can only come from the key.
    changed[position] ^= 0x80;
    EXPECT_FALSE(check_decapsulation_key(changed)) << "byte " << position;
    const auto result = decapsulate(changed, encapsulation_.ciphertext);
    ASSERT_FALSE(result.has_value()) << "byte " << position;
    EXPECT_EQ(result.error(), Error::bad_key()) << "byte " << position;
  }
}

TEST_F(MlKem768Test, KeyGenerationIsDeterministicAndZOnlyFillsTheTail) {
  const auto again = generate_key_pair(d_, z_);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->encapsulation_key, keys_.encapsulation_key);
  EXPECT_EQ(again->decapsulation_key, keys_.decapsulation_key);

  const auto other_z = generate_key_pair(d_, filled(0x44));
  ASSERT_TRUE(other_z.has_value());
  EXPECT_EQ(other_z->encapsulation_key, keys_.encapsulation_key);
  // The first 2368 bytes are dk_PKE, ek and H(ek), none of which depends on z.
  EXPECT_EQ(to_hex(other_z->decapsulation_key.view().first(2368)), to_hex(dk().first(2368)));
  EXPECT_EQ(to_hex(other_z->decapsulation_key.view().last(32)), to_hex(filled(0x44)));
}

// The arithmetic that replaces divisions and branches, against the definitions, over every input
// that can occur.
namespace poly = detail;

TEST(MlKem768ArithmeticTest, CompressionMatchesTheRoundingDefinition) {
  // 1 bit is used for the message, 10 and 4 for the u and v parts of this parameter set; 11
  // belongs to the largest one.
  for (const unsigned d : {1u, 4u, 10u, 11u}) {
    // Rounding a / b is done in integers as (2a + b) / 2b. For d = 1, x = 832 gives 6657 / 6658 =
    // 0 and x = 833 gives 6661 / 6658 = 1. x = 2497 gives 2, which the final modulus wraps to 0.
    for (uint32_t x = 0; x < 3329; ++x) {
      // round(2^d x / q) mod 2^d, exactly, with q odd so that there are no ties
      const uint32_t expected = ((x << (d + 1)) + 3329) / (2 * 3329) % (1u << d);
      ASSERT_EQ(poly::compress(static_cast<uint16_t>(x), d), expected) << "d " << d << " x " << x;
    }
    for (uint32_t y = 0; y < (1u << d); ++y) {
      // The same rounding with ties going up: d = 1 and y = 1 give 6660 / 4 = 1665 for the exact
      // 1664.5.
      const uint32_t expected = (2 * 3329 * y + (1u << d)) / (1u << (d + 1));  // round(q y / 2^d)
      ASSERT_EQ(poly::decompress(static_cast<uint16_t>(y), d), expected) << "d " << d << " y " << y;
    }
  }
}

TEST(MlKem768ArithmeticTest, ReductionsStayInRangeAndKeepTheResidue) {
  // The counter is wider than the argument, because an int16_t could never exceed 32767 and end
  // the loop.
  for (int32_t a = -32768; a <= 32767; ++a) {
    const int16_t r = poly::barrett_reduce(static_cast<int16_t>(a));
    // C++ remainders take the sign of the dividend, so adding 3329 and reducing again brings
    // negative differences into 0..3328.
    ASSERT_EQ(((a - r) % 3329 + 3329) % 3329, 0) << "barrett " << a;
    // 1664 is (q - 1) / 2, so the result must be the representative closest to zero.
    ASSERT_LE(std::abs(r), 1664) << "barrett " << a;
  }
  // montgomery_reduce(a) = a * 2^-16 mod q, with 2^-16 = 169 mod q, across its input range.
  constexpr int32_t kLimit = 3329 * 32768;
  // The range holds over 218 million values, so the loop samples it in steps of 9973, starting
  // just inside the open lower bound.
  for (int32_t a = -kLimit + 1; a < kLimit; a += 9973) {
    const int16_t r = poly::montgomery_reduce(a);
    // Widened to 64 bits because a * 169 reaches about 18 billion. The factor is right since 2^16
    // mod 3329 = 2285 and 2285 * 169 = 116 * 3329 + 1.
    ASSERT_EQ(((int64_t{r} - int64_t{a} * 169) % 3329 + 3329) % 3329, 0) << "montgomery " << a;
    ASSERT_LT(std::abs(r), 3329) << "montgomery " << a;
  }
}

}  // namespace
}  // namespace corvane::crypto::mlkem768
