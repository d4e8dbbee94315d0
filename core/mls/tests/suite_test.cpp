// The suite table, and the post-quantum suite 0x004E where no interop vectors reach: its X-Wing
// sizes, its key derivation and its labelled HPKE.
#include "mls/schedule/suite.h"

#include <gtest/gtest.h>

#include <string>

#include "crypto/keccak.h"
#include "crypto/random.h"

namespace corvane::mls {
namespace {

constexpr auto kClassic = CipherSuite::X25519Aes128GcmSha256Ed25519;
constexpr auto kPostQuantum = CipherSuite::Mlkem768X25519Aes256GcmSha384Ed25519;

// Callers pass only suites the table holds. A refused code goes to SuiteProvider::of directly, as
// OtherSuitesAreRefused does, because this helper treats a refusal as a test failure.
SuiteProvider provider(CipherSuite suite) {
  auto found = SuiteProvider::of(suite);
  EXPECT_TRUE(found) << found.error().message();
  return *found;
}

TEST(SuiteTable, ParametersOfOurSuites) {
  struct Case {
    CipherSuite suite;
    const char* name;
    size_t nh, nk, public_key, encapsulation;
  };
  // The sizes are bytes: hash output, AEAD key, HPKE public key and HPKE encapsulation. The
  // post-quantum ones are sums of an ML-KEM-768 part and a 32-byte X25519 part: 1184 + 32 = 1216
  // for the key and 1088 + 32 = 1120 for the encapsulation.
  const Case cases[] = {
      {kClassic, "MLS_128_DHKEMX25519_AES128GCM_SHA256_Ed25519", 32, 16, 32, 32},
      {kPostQuantum, "MLS_128_MLKEM768X25519_AES256GCM_SHA384_Ed25519", 48, 32, 1216, 1120},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SuiteProvider suite = provider(c.suite);
    EXPECT_EQ(suite.suite(), c.suite);
    EXPECT_EQ(suite.name(), c.name);
    EXPECT_EQ(suite.kdf().hash_size(), c.nh);
    EXPECT_EQ(suite.kdf().key_size(), c.nk);
    EXPECT_EQ(suite.kdf().nonce_size(), 12u);
    EXPECT_EQ(suite.hpke_public_key_size(), c.public_key);
    EXPECT_EQ(suite.hpke_encapsulation_size(), c.encapsulation);
  }
  // The HPKE suite identifier of 0x004E is "HPKE" 64 7A 00 02 00 02.
  EXPECT_EQ(crypto::hpke::suite_id(provider(kPostQuantum).hpke()),
            (Bytes{'H', 'P', 'K', 'E', 0x64, 0x7A, 0x00, 0x02, 0x00, 0x02}));
}

TEST(SuiteTable, OtherSuitesAreRefused) {
  // 0x004D sits right below the supported 0x004E, so a range check in place of an exact match
  // would show up here. 0x0007 is refused too, although its hash alone is enough for the KDF-only
  // transcript cases: a provider needs the whole suite.
  for (const auto code : {0x0000, 0x0002, 0x0003, 0x0007, 0x004D, 0xF042}) {
    const auto suite = static_cast<CipherSuite>(code);
    EXPECT_FALSE(SuiteProvider::is_supported(suite)) << code;
    auto refused = SuiteProvider::of(suite);
    // Stops here if a provider came back, since the next line reads the error.
    ASSERT_FALSE(refused) << code;
    EXPECT_EQ(refused.error().kind(), ErrorKind::Invalid);
  }
  // The message prints the code as four hex digits with its leading zeros, so 0x4D appears as
  // 0x004D.
  EXPECT_EQ(SuiteProvider::of(static_cast<CipherSuite>(0x004D)).error().message(),
            "cipher suite 0x004D is not supported");
}

// 0x004E's DeriveKeyPair is X-Wing's own: the key pair of the seed SHAKE256(ikm, 32), with the
// 48-byte input a SHA-384 schedule gives it.
TEST(PostQuantumSuite, DeriveKeyPairIsTheXWingSeedDerivation) {
  const SuiteProvider suite = provider(kPostQuantum);
  const Bytes ikm(48, 0x42);
  auto first = suite.derive_key_pair(ikm);
  auto again = suite.derive_key_pair(ikm);
  ASSERT_TRUE(first && again);
  // The private key is kept as the 32-byte seed itself, not as expanded ML-KEM and X25519 keys,
  // which is why it can be compared with the SHAKE256 output directly.
  EXPECT_EQ(first->private_key, crypto::shake256(ikm, 32));
  EXPECT_EQ(first->public_key.size(), 1216u);
  EXPECT_EQ(first->private_key, again->private_key);
  EXPECT_EQ(first->public_key, again->public_key);
  Bytes other = ikm;
  // Flips a bit in the last of the 48 bytes. A derivation that read only the first 32 bytes, the
  // length of a seed, would return the same key pair and fail the check below.
  other[47] ^= 1;
  auto different = suite.derive_key_pair(other);
  ASSERT_TRUE(different);
  EXPECT_NE(different->public_key, first->public_key);
}

TEST(PostQuantumSuite, EncryptWithLabelRoundTrip) {
  const SuiteProvider suite = provider(kPostQuantum);
  auto keys = suite.generate_key_pair();
  ASSERT_TRUE(keys) << keys.error().message();
  const Bytes context = {1, 2, 3};
  const Bytes plaintext(100, 0x77);
  auto sealed = suite.encrypt_with_label(keys->public_key, "UpdatePathNode", context, plaintext);
  ASSERT_TRUE(sealed) << sealed.error().message();
  EXPECT_EQ(sealed->encapsulated_key.size(), 1120u);
  // The ciphertext grows by the 16-byte AES-GCM tag, so 100 bytes of plaintext become 116.
  EXPECT_EQ(sealed->ciphertext.size(), plaintext.size() + 16);
  auto opened = suite.decrypt_with_label(keys->private_key.view(), "UpdatePathNode", context, sealed->encapsulated_key,
                                         sealed->ciphertext);
  ASSERT_TRUE(opened) << opened.error().message();
  EXPECT_EQ(opened->expose(), plaintext);

  // Anything changed fails to open, with the HPKE failure named.
  Bytes tampered = sealed->ciphertext;
  tampered[0] ^= 1;
  auto refused =
      suite.decrypt_with_label(keys->private_key.view(), "UpdatePathNode", context, sealed->encapsulated_key, tampered);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), ErrorKind::Invalid) << refused.error().message();
  // Key, context, encapsulation and ciphertext are all the right ones here. Only the label
  // differs, which shows that a ciphertext sealed for one purpose does not open under another.
  EXPECT_FALSE(suite.decrypt_with_label(keys->private_key.view(), "Welcome", context, sealed->encapsulated_key,
                                        sealed->ciphertext));
  // Drops the last byte, leaving 1119 of 1120, so a truncated encapsulation has to come back as an
  // error.
  const Bytes short_kem_output(sealed->encapsulated_key.begin(), sealed->encapsulated_key.end() - 1);
  EXPECT_FALSE(suite.decrypt_with_label(keys->private_key.view(), "UpdatePathNode", context, short_kem_output,
                                        sealed->ciphertext));
}

// A key of the other suite's length is refused by each suite's HPKE, not misread.
TEST(SuiteHpke, RefusesPublicKeysOfTheOtherSuite) {
  auto classic_keys = provider(kClassic).generate_key_pair();
  auto pq_keys = provider(kPostQuantum).generate_key_pair();
  ASSERT_TRUE(classic_keys && pq_keys);
  EXPECT_EQ(classic_keys->public_key.size(), 32u);
  // The classic key has 32 bytes where this suite needs 1216, and the next line tries the reverse.
  // The label, empty context and one-byte plaintext are filler, so the key length is the only
  // thing wrong.
  EXPECT_FALSE(provider(kPostQuantum).encrypt_with_label(classic_keys->public_key, "x", {}, Bytes{1}));
  EXPECT_FALSE(provider(kClassic).encrypt_with_label(pq_keys->public_key, "x", {}, Bytes{1}));
}

TEST(SuiteAead, SealsWithTheSuiteKeySizeOnly) {
  for (const auto code : {kClassic, kPostQuantum}) {
    const SuiteProvider suite = provider(code);
    SCOPED_TRACE(std::string(suite.name()));
    // Takes the length from the suite, 16 or 32 bytes, so the same body runs for both.
    const crypto::SecretBytes key = crypto::random_bytes(suite.kdf().key_size());
    const Bytes nonce(12, 9);
    const Bytes aad = {'a'};
    const Bytes plaintext = {'h', 'i'};
    auto sealed = suite.aead_seal(key.view(), nonce, aad, plaintext);
    ASSERT_TRUE(sealed) << sealed.error().message();
    auto opened = suite.aead_open(key.view(), nonce, aad, *sealed);
    ASSERT_TRUE(opened) << opened.error().message();
    EXPECT_EQ(opened->expose(), plaintext);
    // The associated data is authenticated but not encrypted: opening with 'b' what was sealed
    // with 'a' fails even though key, nonce and ciphertext match.
    EXPECT_FALSE(suite.aead_open(key.view(), nonce, Bytes{'b'}, *sealed));
    // The other AES-GCM width would work for the primitive but is not this suite's AEAD.
    const Bytes other_key(suite.kdf().key_size() == 16 ? 32 : 16, 1);
    EXPECT_FALSE(suite.aead_seal(other_key, nonce, aad, plaintext));
    // GCM itself is defined for other nonce lengths, but the suite fixes 12 bytes, so a 16-byte
    // nonce is refused.
    EXPECT_FALSE(suite.aead_seal(key.view(), Bytes(16, 9), aad, plaintext));
  }
}

TEST(SuiteKdf, RefusesOverlongOutputs) {
  const SuiteKdf kdf = provider(kClassic).kdf();
  const Bytes secret(32, 1);
  // HKDF-Expand numbers its blocks with one byte, so it yields at most 255 hash lengths. With
  // SHA-256 that is 255 * 32 = 8160 bytes, which still succeeds, and 8161 is the first length
  // refused.
  EXPECT_TRUE(kdf.expand_with_label(secret, "x", {}, 255 * 32));
  EXPECT_FALSE(kdf.expand_with_label(secret, "x", {}, 255 * 32 + 1));
  // 70000 does not fit the 16-bit length field of the KDF label. Narrowed to 16 bits it would
  // become 4464, which is below 8160 and would pass, so the length must be checked before any
  // narrowing.
  EXPECT_FALSE(kdf.expand_with_label(secret, "x", {}, 70000));
}

TEST(SuiteKdf, MacVerifiesOnlyItsOwnTag) {
  const SuiteKdf kdf = provider(kPostQuantum).kdf();
  const Bytes key(48, 3);
  const Bytes data = {'c', 'o', 'n', 't', 'e', 'n', 't'};
  auto tag = kdf.mac(key, data);
  ASSERT_TRUE(tag);
  // The tag is the full SHA-384 HMAC output, not a shortened one.
  EXPECT_EQ(tag->size(), 48u);
  EXPECT_TRUE(kdf.verify_mac(key, data, *tag));
  Bytes wrong = *tag;
  wrong.back() ^= 1;
  EXPECT_FALSE(kdf.verify_mac(key, data, wrong));
  // A 47-byte prefix of the right tag is refused, so the comparison covers the length as well as
  // the bytes.
  EXPECT_FALSE(kdf.verify_mac(key, data, Bytes(tag->begin(), tag->end() - 1)));
}

}  // namespace
}  // namespace corvane::mls
