// Behaviour of the primitives at their edges: key lengths, error kinds and texts.
#include <gtest/gtest.h>

#include "crypto/aead.h"
#include "crypto/ed25519.h"
#include "crypto/hash.h"
#include "crypto/hkdf.h"
#include "crypto/random.h"

namespace corvane::crypto {
namespace {

// Twelve bytes is the nonce length of the cases that open successfully; AnyChangedByteFailsToOpen
// later passes eight bytes of the same value to show that another length is refused.
const Bytes kNonce(12, 0x24);
const Bytes kAssociated = {'a', 'd'};
const Bytes kPlaintext = {'h', 'e', 'l', 'l', 'o'};

// The texts are compared exactly because the AEAD tests below tell error kinds apart by message
// alone. A provider error puts its detail after a fixed prefix, so "x" comes back as "crypto
// provider error: x".
TEST(ErrorText, EveryKindHasItsDisplayText) {
  EXPECT_EQ(Error::decrypt().message(), "decryption failed");
  EXPECT_EQ(Error::bad_key().message(), "bad key");
  EXPECT_EQ(Error::malformed().message(), "malformed input");
  EXPECT_EQ(Error::provider("x").message(), "crypto provider error: x");
}

TEST(Aead, RoundTripsWithBothKeySizes) {
  for (const size_t key_size : {16u, 32u}) {
    const Bytes key(key_size, 0x11);
    const auto sealed = aead_encrypt(key, kNonce, kAssociated, kPlaintext);
    ASSERT_TRUE(sealed.has_value()) << key_size;
    // Sealing adds a 16-byte tag, so the 5-byte plaintext becomes 21 bytes with either key size.
    EXPECT_EQ(sealed->size(), kPlaintext.size() + 16) << key_size;
    const auto opened = aead_decrypt(key, kNonce, kAssociated, *sealed);
    ASSERT_TRUE(opened.has_value()) << key_size;
    EXPECT_EQ(opened->expose(), kPlaintext) << key_size;
  }
}

TEST(Aead, KeyLengthChoosesTheCipher) {
  // The same key bytes used as AES-128 and (doubled) as AES-256 must give different ciphertexts.
  const auto short_key = aead_encrypt(Bytes(16, 1), kNonce, {}, kPlaintext);
  const auto long_key = aead_encrypt(Bytes(32, 1), kNonce, {}, kPlaintext);
  // A fatal assertion leaves the test here, so the dereferences below never touch a failed result.
  ASSERT_TRUE(short_key && long_key);
  EXPECT_NE(*short_key, *long_key);
}

// A row holds sizes only; the test builds the key and the ciphertext from them, so the outcome
// depends on lengths and not on chosen bytes.
struct AeadErrorCase {
  const char* name;
  size_t key_size;
  size_t ciphertext_size;
  const char* text;
};

// The order of the checks shows where two faults meet: a 15-byte ciphertext with a 20-byte key
// reports "malformed input", so the length is judged first. Sixteen bytes is the shortest input
// that can hold a tag, so it gets as far as the key check, and with a 16-byte key as far as
// authentication, which fails.
TEST(Aead, DecryptChecksLengthBeforeKey) {
  const AeadErrorCase cases[] = {
      {"15-byte ciphertext, good key", 16, 15, "malformed input"},
      {"15-byte ciphertext, bad key", 20, 15, "malformed input"},
      {"16-byte ciphertext, 20-byte key", 20, 16, "bad key"},
      {"16-byte ciphertext, 24-byte key", 24, 16, "bad key"},
      {"16-byte ciphertext, empty key", 0, 16, "bad key"},
      {"16-byte ciphertext, good key", 16, 16, "decryption failed"},
  };
  for (const auto& c : cases) {
    const auto result = aead_decrypt(Bytes(c.key_size, 3), kNonce, {}, Bytes(c.ciphertext_size, 0));
    ASSERT_FALSE(result.has_value()) << c.name;
    EXPECT_EQ(result.error().message(), c.text) << c.name;
  }
}

// 24 bytes would be a valid AES-192 key, yet it is refused like the odd sizes: only the two
// lengths used in the round trip are accepted.
TEST(Aead, EncryptRefusesKeysOtherThan16Or32Bytes) {
  for (const size_t key_size : {0u, 15u, 20u, 24u, 33u}) {
    const auto result = aead_encrypt(Bytes(key_size, 3), kNonce, {}, kPlaintext);
    ASSERT_FALSE(result.has_value()) << key_size;
    EXPECT_EQ(result.error().message(), "bad key") << key_size;
  }
}

TEST(Aead, AnyChangedByteFailsToOpen) {
  const Bytes key(32, 0x42);
  const Bytes sealed = *aead_encrypt(key, kNonce, kAssociated, kPlaintext);
  // Compares the whole error and not just failure, so a change that was reported as malformed
  // input or a bad key would also fail the test.
  const auto fails = [&](const Bytes& nonce, const Bytes& associated, const Bytes& ciphertext) {
    const auto result = aead_decrypt(key, nonce, associated, ciphertext);
    return !result && result.error() == Error::decrypt();
  };
  // Each altered copy differs from the good input in a single bit. In the 21-byte sealed value,
  // index 0 falls in the encrypted text and index 20 in the tag.
  Bytes ciphertext_byte = sealed;
  ciphertext_byte[0] ^= 1;
  Bytes tag_byte = sealed;
  tag_byte.back() ^= 0x80;
  Bytes nonce = kNonce;
  nonce[11] ^= 1;
  Bytes associated = kAssociated;
  associated[0] ^= 1;
  EXPECT_TRUE(fails(kNonce, kAssociated, ciphertext_byte));
  EXPECT_TRUE(fails(kNonce, kAssociated, tag_byte));
  EXPECT_TRUE(fails(nonce, kAssociated, sealed));
  EXPECT_TRUE(fails(kNonce, associated, sealed));
  // Leaving the associated data out must fail just as changing it does.
  EXPECT_TRUE(fails(kNonce, {}, sealed));
  // A nonce of the wrong length gives the same decryption error as a wrong nonce, not a kind of
  // its own.
  EXPECT_TRUE(fails(Bytes(8, 0x24), kAssociated, sealed));
}

// HKDF numbers its output blocks with a single byte, so it can make at most 255 of them: 255 * 32
// = 8160 bytes with SHA-256. Byte 8161 would need block 256.
TEST(Hkdf, ExpandStopsAt255HashLengths) {
  const SecretBytes prk = *hkdf_extract(Bytes{1, 2, 3}, Bytes{4, 5, 6});
  const auto longest = hkdf_expand(prk.view(), {}, 8160);
  ASSERT_TRUE(longest.has_value());
  EXPECT_EQ(longest->size(), 8160u);
  const auto too_long = hkdf_expand(prk.view(), {}, 8161);
  ASSERT_FALSE(too_long.has_value());
  EXPECT_EQ(too_long.error().kind(), Error::Kind::Provider);
  // The wording after the prefix belongs to the provider, so the test asks only that there is
  // some.
  EXPECT_TRUE(too_long.error().message().starts_with("crypto provider error: ")) << too_long.error().message();
  EXPECT_GT(too_long.error().message().size(), std::string("crypto provider error: ").size());
}

// The overload without a hash gives 32 bytes, the SHA-256 length; naming Sha384 gives 48. Empty
// salt and empty key material are valid input to HKDF, not errors.
TEST(Hkdf, ExtractAcceptsEmptyInputs) {
  const auto prk = hkdf_extract({}, {});
  ASSERT_TRUE(prk.has_value());
  EXPECT_EQ(prk->size(), 32u);
  const auto sha384 = hkdf_extract(Hash::Sha384, {}, {});
  ASSERT_TRUE(sha384.has_value());
  EXPECT_EQ(sha384->size(), 48u);
}

TEST(Ed25519, SignsAndVerifies) {
  const SecretBytes seed = ed25519_new_seed();
  ASSERT_EQ(seed.size(), 32u);
  const Bytes public_key = *ed25519_public_key(seed.view());
  const Bytes message = {'m'};
  const Bytes signature = *ed25519_sign(seed.view(), message);
  ASSERT_EQ(signature.size(), 64u);
  EXPECT_TRUE(ed25519_verify(public_key, message, signature));
  EXPECT_FALSE(ed25519_verify(public_key, Bytes{'n'}, signature));
  Bytes altered = signature;
  // Byte 10 lies in the first half of the 64-byte signature, the encoded point R.
  altered[10] ^= 1;
  EXPECT_FALSE(ed25519_verify(public_key, message, altered));
}

// The signature is valid for the empty message, so in the length cases the length alone can make
// verification return false.
TEST(Ed25519, VerifyIsFalseForWrongLengths) {
  const SecretBytes seed = ed25519_new_seed();
  const Bytes public_key = *ed25519_public_key(seed.view());
  const Bytes signature = *ed25519_sign(seed.view(), Bytes{});
  EXPECT_FALSE(ed25519_verify(Bytes(public_key.begin(), public_key.end() - 1), {}, signature));
  EXPECT_FALSE(ed25519_verify(public_key, {}, Bytes(signature.begin(), signature.end() - 1)));
  Bytes longer = signature;
  longer.push_back(0);
  EXPECT_FALSE(ed25519_verify(public_key, {}, longer));
  EXPECT_FALSE(ed25519_verify(Bytes(32, 0), {}, signature));  // not a point: false, no error
}

// 64 bytes is refused too, although some libraries store a seed and its public key together in
// that size. The three entry points that take a seed must agree on the error.
TEST(Ed25519, SeedOfWrongLengthIsABadKey) {
  for (const size_t size : {0u, 31u, 33u, 64u}) {
    EXPECT_EQ(ed25519_sign(Bytes(size, 1), Bytes{}).error(), Error::bad_key()) << size;
    EXPECT_EQ(ed25519_public_key(Bytes(size, 1)).error(), Error::bad_key()) << size;
    EXPECT_EQ(Ed25519SigningKey::from_seed(Bytes(size, 1)).error(), Error::bad_key()) << size;
  }
}

TEST(Random, GivesTheRequestedCount) {
  EXPECT_TRUE(random_bytes(0).empty());
  const SecretBytes many = random_bytes(1000);
  EXPECT_EQ(many.size(), 1000u);
  // 1000 bytes from a working source are not all zero, and every 256-byte request was filled.
  for (size_t chunk = 0; chunk < 1000; chunk += 256) {
    bool nonzero = false;
    // The bound matters for the last chunk: it starts at 768 and holds only 232 bytes, so 768 +
    // 256 would read past the end.
    for (size_t i = chunk; i < std::min<size_t>(chunk + 256, 1000); ++i) nonzero |= many[i] != 0;
    EXPECT_TRUE(nonzero) << "request at " << chunk;
  }
  // Two independent 32-byte draws match with probability 2^-256, so equality here means the source
  // repeats itself.
  EXPECT_FALSE(random_bytes(32) == random_bytes(32));
}

TEST(Sha256, DigestsKnownInputs) {
  // FIPS 180-2 example "abc".
  const Bytes digest = sha256(as_bytes("abc"));
  const Bytes expected = {0xba, 0x78, 0x16, 0xbf, 0x8f, 0x01, 0xcf, 0xea, 0x41, 0x41, 0x40,
                          0xde, 0x5d, 0xae, 0x22, 0x23, 0xb0, 0x03, 0x61, 0xa3, 0x96, 0x17,
                          0x7a, 0x9c, 0xb4, 0x10, 0xff, 0x61, 0xf2, 0x00, 0x15, 0xad};
  EXPECT_EQ(digest, expected);
}

}  // namespace
}  // namespace corvane::crypto
