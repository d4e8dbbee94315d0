// The two sealed-value forms every lock builds on: AES-GCM with its nonce in front, and HPKE as a
// frame of the encapsulated key and the ciphertext.
#include <string>

#include <gtest/gtest.h>

#include "crypto/aead.h"
#include "crypto/hpke.h"
#include "keys/aead_seal.h"
#include "keys/frame.h"
#include "keys/hpke_seal.h"
#include "keys/key_pair.h"

namespace corvane::keys {
namespace {

using crypto::Bytes;
using crypto::ByteView;

// Seals a short plaintext in both forms, then takes the result apart and opens it with the crypto
// primitives, so that the byte layout is fixed and not only the round trip. The AES-GCM tests call
// the functions with fixed keys. The HPKE tests run on a fixture that makes a new key pair of each
// kind. In both groups, tables of damaged input fix which error is returned and which check comes
// first. The associated data and the plaintext are shared constants.
const Bytes kAad = {'a', 'a', 'd'};
const Bytes kPlaintext = {'s', 'e', 'c', 'r', 'e', 't'};

TEST(AeadSeal, NonceThenCiphertextAndTagForBothKeySizes) {
  // 16 and 32 bytes choose AES-128 and AES-256. Nothing but the key's length selects between them.
  for (const size_t key_size : {16u, 32u}) {
    const Bytes key(key_size, 0x42);
    const auto sealed = aead_seal(key, kAad, kPlaintext);
    ASSERT_TRUE(sealed.has_value()) << key_size;
    // Six bytes of plaintext make 34: 12 of nonce, 6 of ciphertext and 16 of tag.
    ASSERT_EQ(sealed->size(), kPlaintext.size() + 28) << key_size;
    // The layout: the first 12 bytes are the nonce, the rest goes to AES-GCM as it is.
    const ByteView view(*sealed);
    const auto direct = crypto::aead_decrypt(key, view.first(12), kAad, view.subspan(12));
    ASSERT_TRUE(direct.has_value()) << key_size;
    EXPECT_EQ(direct->expose(), kPlaintext) << key_size;
    const auto opened = aead_open(key, kAad, *sealed);
    ASSERT_TRUE(opened.has_value()) << key_size;
    EXPECT_EQ(opened->expose(), kPlaintext) << key_size;
  }
}

TEST(AeadSeal, EverySealDrawsAFreshNonce) {
  const Bytes key(32, 0x42);
  const auto first = aead_seal(key, kAad, kPlaintext);
  const auto second = aead_seal(key, kAad, kPlaintext);
  ASSERT_TRUE(first.has_value() && second.has_value());
  // The nonces are compared on their own because a repeated nonce under one key breaks AES-GCM,
  // and this points straight at it if the whole values are ever equal.
  EXPECT_NE(Bytes(first->begin(), first->begin() + 12), Bytes(second->begin(), second->begin() + 12));
  EXPECT_NE(*first, *second);
}

TEST(AeadSeal, RefusesAKeyOfAnotherSize) {
  // 24 bytes is a valid AES key size (AES-192), yet it is refused: only the two sizes tested above
  // are allowed.
  const auto sealed = aead_seal(Bytes(24, 1), kAad, kPlaintext);
  ASSERT_FALSE(sealed.has_value());
  // The crypto layer's error is passed on wrapped in this module's Error type, and equality looks
  // through the wrapping.
  EXPECT_EQ(sealed.error(), Error(crypto::Error::bad_key()));
}

// The length is checked before the key, and the key before decryption. With the same 20-byte key,
// 27 bytes give "ciphertext too short" and 28 give "bad key". Everything after that is one
// "decryption failed", whether tag, nonce, associated data or key was wrong.
TEST(AeadOpen, FailuresInTheirOrder) {
  const Bytes key(16, 0x42);
  const Bytes sealed = *aead_seal(key, kAad, kPlaintext);
  Bytes tampered = sealed;
  // The last byte belongs to the tag, whereas the first byte, flipped below, belongs to the nonce.
  tampered.back() ^= 1;
  Bytes other_nonce = sealed;
  other_nonce.front() ^= 1;
  const struct {
    const char* name;
    Bytes key;
    Bytes aad;
    Bytes sealed;
    const char* message;
    Error::Kind kind;
  } cases[] = {
      {"27 bytes", key, kAad, Bytes(27), "ciphertext too short", Error::Kind::Malformed},
      {"27 bytes with a bad key", Bytes(20), kAad, Bytes(27), "ciphertext too short", Error::Kind::Malformed},
      {"28 bytes with a bad key", Bytes(20), kAad, Bytes(28), "bad key", Error::Kind::Crypto},
      {"28 zero bytes", key, kAad, Bytes(28), "decryption failed", Error::Kind::Crypto},
      {"changed tag", key, kAad, tampered, "decryption failed", Error::Kind::Crypto},
      {"changed nonce", key, kAad, other_nonce, "decryption failed", Error::Kind::Crypto},
      {"other associated data", key, Bytes{'x'}, sealed, "decryption failed", Error::Kind::Crypto},
      {"other key", Bytes(16, 0x43), kAad, sealed, "decryption failed", Error::Kind::Crypto},
  };
  for (const auto& c : cases) {
    const auto opened = aead_open(c.key, c.aad, c.sealed);
    ASSERT_FALSE(opened.has_value()) << c.name;
    EXPECT_EQ(opened.error().message(), c.message) << c.name;
    EXPECT_EQ(opened.error().kind(), c.kind) << c.name;
  }
}

class HpkeSeal : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    auto pair = new_key_pair(GetParam());
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs with an empty
    // pair.
    ASSERT_TRUE(pair.has_value());
    pair_ = std::move(*pair);
  }
  crypto::HpkeKeyPair pair_;
};

TEST_P(HpkeSeal, IsAFrameOfEncapsulatedKeyAndCiphertext) {
  const auto sealed = hpke_seal(pair_.public_key, "some label", kAad, kPlaintext);
  ASSERT_TRUE(sealed.has_value()) << sealed.error().message();
  const auto parts = unframe(*sealed);
  ASSERT_TRUE(parts.has_value());
  ASSERT_EQ(parts->size(), 2u);
  // The size of the encapsulated key depends on the key kind, and the frame's length prefix lets
  // one layout carry both.
  EXPECT_EQ((*parts)[0].size(), GetParam() ? 1120u : 32u);
  // Only the 16-byte tag is added, 22 bytes in all. There is no nonce in front as in the AES-GCM
  // form, because HPKE derives it from the shared secret.
  EXPECT_EQ((*parts)[1].size(), kPlaintext.size() + 16);
  // The info is the label's bytes, not a frame of them.
  const auto direct = crypto::hpke_open(GetParam(), pair_.private_key.view(), (*parts)[0], (*parts)[1],
                                        crypto::as_bytes("some label"), kAad);
  ASSERT_TRUE(direct.has_value());
  EXPECT_EQ(direct->expose(), kPlaintext);

  const auto opened = hpke_open(pair_.private_key.view(), pair_.public_key, "some label", kAad, *sealed);
  ASSERT_TRUE(opened.has_value()) << opened.error().message();
  EXPECT_EQ(opened->expose(), kPlaintext);
}

// A seal needs at least two parts, and the opener reads just the first two. The single-part case
// in the next test marks the lower limit.
TEST_P(HpkeSeal, FurtherFramePartsAreIgnored) {
  const Bytes sealed = *hpke_seal(pair_.public_key, "label", kAad, kPlaintext);
  auto parts = *unframe(sealed);
  const auto opened =
      hpke_open(pair_.private_key.view(), pair_.public_key, "label", kAad, frame({parts[0], parts[1], "extra"}));
  ASSERT_TRUE(opened.has_value()) << opened.error().message();
  EXPECT_EQ(opened->expose(), kPlaintext);
}

// The frame 00 00 00 09 01 promises nine bytes and holds one. Swapped parts still make a frame of
// two, so they pass that check and fail only in decryption. The row with the 100-byte key also has
// a broken seal, and "bad key" shows which is checked first.
TEST_P(HpkeSeal, RefusalsNameWhatWasWrong) {
  const Bytes sealed = *hpke_seal(pair_.public_key, "label", kAad, kPlaintext);
  const auto parts = *unframe(sealed);
  Bytes tampered = sealed;
  // The last byte of the frame is the end of its second part, the ciphertext, so the frame itself
  // still parses.
  tampered.back() ^= 1;
  const struct {
    const char* name;
    Bytes public_key;
    Bytes sealed;
    const char* info;
    const char* message;
  } cases[] = {
      {"single part", pair_.public_key, frame({parts[0]}), "label", "malformed seal"},
      {"not a frame", pair_.public_key, Bytes{0, 0, 0, 9, 1}, "label", "malformed seal"},
      {"empty", pair_.public_key, Bytes{}, "label", "malformed seal"},
      {"100-byte public key, checked before unframing", Bytes(100), Bytes{1}, "label", "bad key"},
      {"other info", pair_.public_key, sealed, "labe1", "decryption failed"},
      {"changed ciphertext", pair_.public_key, tampered, "label", "decryption failed"},
      {"parts swapped", pair_.public_key, frame({parts[1], parts[0]}), "label", "decryption failed"},
  };
  for (const auto& c : cases) {
    const auto opened = hpke_open(pair_.private_key.view(), c.public_key, c.info, kAad, c.sealed);
    ASSERT_FALSE(opened.has_value()) << c.name;
    EXPECT_EQ(opened.error().message(), c.message) << c.name;
  }
}

// Sealing refuses a bad public key with the same message as opening. No key pair is needed, so
// this test stands outside the fixture and runs once, not once per kind.
TEST(HpkeSealKeys, PublicKeyOfNeitherLengthIsBadKey) {
  for (const size_t size : {33u, 1215u}) {
    const auto sealed = hpke_seal(Bytes(size, 9), "label", kAad, kPlaintext);
    ASSERT_FALSE(sealed.has_value()) << size;
    EXPECT_EQ(sealed.error().message(), "bad key") << size;
  }
}

INSTANTIATE_TEST_SUITE_P(BothKinds, HpkeSeal, ::testing::Bool(),
                         [](const auto& test) { return test.param ? "PostQuantum" : "Classic"; });

}  // namespace
}  // namespace corvane::keys
