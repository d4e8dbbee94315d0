// The personal and membership keys: making them, their stored forms, and the small helpers around
// them (key kinds, signing, fingerprints).
#include <string>

#include <gtest/gtest.h>

#include "crypto/ed25519.h"
#include "keys/frame.h"
#include "keys/key_fingerprint.h"
#include "keys/key_pair.h"
#include "keys/membership_key.h"
#include "keys/personal_key.h"
#include "keys/signing.h"
#include "testing/hex.h"

namespace corvane::keys {
namespace {

using crypto::Bytes;
using crypto::SecretBytes;
using testing::from_hex;
using testing::to_hex;

// Takes one byte as two hex digits, so repeat("11", 32) gives 64 characters, the text of 32 bytes
// of 0x11.
std::string repeat(const std::string& hex_byte, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) out += hex_byte;
  return out;
}

// The fields run version, public key, private key, whereas the stored form puts the private key
// first. Each key has its own fill byte and the version's eight bytes all differ, so swapped keys
// or a reversed version would show in the hex.
PersonalKey fixed_personal_key() { return {0x0102030405060708, Bytes(32, 0x22), SecretBytes(Bytes(32, 0x11))}; }

MembershipSecret fixed_membership() {
  return {7, Bytes(32, 0x22), SecretBytes(Bytes(32, 0x11)), SecretBytes(Bytes(32, 0x33))};
}

TEST(StoredKeys, PersonalKeyIsVersionPrivateKeyPublicKey) {
  // Each part follows its own length in four big-endian bytes: 00000008 announces the version and
  // 00000020 a 32-byte key, so the whole is 12 + 36 + 36 = 84 bytes.
  const std::string expected =
      "00000008"
      "0102030405060708"
      "00000020" +
      repeat("11", 32) + "00000020" + repeat("22", 32);
  EXPECT_EQ(to_hex(encode_personal_key(fixed_personal_key()).view()), expected);
}

TEST(StoredKeys, MembershipIsVersionPrivateKeyPublicKeySeed) {
  // The seed adds a fourth part, making 84 + 36 = 120 bytes. A small version still fills all eight
  // bytes.
  const std::string expected =
      "00000008"
      "0000000000000007"
      "00000020" +
      repeat("11", 32) + "00000020" + repeat("22", 32) + "00000020" + repeat("33", 32);
  EXPECT_EQ(to_hex(encode_membership(fixed_membership()).view()), expected);
}

TEST(StoredKeys, NewKeysOfBothKindsRoundTrip) {
  for (const bool post_quantum : {false, true}) {
    SCOPED_TRACE(post_quantum ? "post-quantum" : "classic");
    const auto personal = new_personal_key(3, post_quantum);
    ASSERT_TRUE(personal.has_value()) << personal.error().message();
    EXPECT_EQ(personal->public_key.size(), post_quantum ? 1216u : 32u);
    EXPECT_EQ(personal->private_key.size(), 32u);
    // The encoded temporary lives until the end of this statement, so its view stays valid while
    // decoding reads it.
    const auto decoded_personal = decode_personal_key(encode_personal_key(*personal).view());
    ASSERT_TRUE(decoded_personal.has_value()) << decoded_personal.error().message();
    EXPECT_EQ(*decoded_personal, *personal);

    const auto membership = new_membership_key(4, post_quantum);
    ASSERT_TRUE(membership.has_value()) << membership.error().message();
    EXPECT_EQ(membership->sign_seed.size(), 32u);
    const auto decoded_membership = decode_membership(encode_membership(*membership).view());
    ASSERT_TRUE(decoded_membership.has_value()) << decoded_membership.error().message();
    EXPECT_EQ(*decoded_membership, *membership);
  }
}

struct StoredKeyCase {
  const char* name;
  Bytes stored;
  bool accepted;
};

TEST(StoredKeys, DecodePersonalKeyNeedsThreePartsAndAnEightByteVersion) {
  const Bytes version = from_hex("0000000000000009");
  // Ten bytes whose first eight hold 9: the decoded version must still be 9, so the surplus has to
  // be dropped from the end.
  const Bytes long_version = from_hex("0000000000000009ffff");
  // Also the number 9, but one byte short, so only its length can get it refused.
  const Bytes seven = from_hex("00000000000009");
  const Bytes key(32, 0x44);
  const StoredKeyCase cases[] = {
      {"three parts", frame({version, key, key}), true},
      {"extra parts and version bytes are ignored", frame({long_version, key, key, "more"}), true},
      {"seven-byte version", frame({seven, key, key}), false},
      {"two parts", frame({version, key}), false},
      {"not a frame", from_hex("000000"), false},
      {"empty", Bytes{}, false},
  };
  for (const auto& c : cases) {
    const auto decoded = decode_personal_key(c.stored);
    ASSERT_EQ(decoded.has_value(), c.accepted) << c.name;
    if (decoded) {
      EXPECT_EQ(decoded->version, 9u) << c.name;
    } else {
      EXPECT_EQ(decoded.error(), Error::malformed("malformed personal key")) << c.name;
    }
  }
}

TEST(StoredKeys, DecodeMembershipNeedsFourPartsAnd32ByteSeed) {
  const Bytes version = from_hex("0000000000000009");
  const Bytes seven = from_hex("00000000000009");
  const Bytes key(32, 0x44);
  const Bytes seed(32, 0x55);
  // The seed must be exactly 32 bytes, so one byte fewer and one byte more both fail, while a
  // surplus fifth part passes. The last row announces nine bytes but holds one.
  const StoredKeyCase cases[] = {
      {"four parts", frame({version, key, key, seed}), true},
      {"extra parts are ignored", frame({version, key, key, seed, "more"}), true},
      {"31-byte seed", frame({version, key, key, Bytes(31, 0x55)}), false},
      {"33-byte seed", frame({version, key, key, Bytes(33, 0x55)}), false},
      {"three parts", frame({version, key, key}), false},
      {"seven-byte version", frame({seven, key, key, seed}), false},
      {"not a frame", from_hex("0000000901"), false},
  };
  for (const auto& c : cases) {
    const auto decoded = decode_membership(c.stored);
    ASSERT_EQ(decoded.has_value(), c.accepted) << c.name;
    if (decoded) {
      EXPECT_EQ(decoded->version, 9u) << c.name;
      EXPECT_EQ(decoded->sign_seed, SecretBytes(seed)) << c.name;
    } else {
      EXPECT_EQ(decoded.error(), Error::malformed("malformed membership key")) << c.name;
      EXPECT_EQ(decoded.error().kind(), Error::Kind::Malformed) << c.name;
    }
  }
}

TEST(KeyKinds, PublicKeyLengthTellsTheKind) {
  // The result can be true, false or an error, so comparing it with false also demands that the
  // call succeeded.
  EXPECT_EQ(is_post_quantum(Bytes(32)), false);
  EXPECT_EQ(is_post_quantum(Bytes(1216)), true);
  // Both accepted lengths are tried one byte off to either side, along with empty input and a
  // length in between.
  for (const size_t size : {0u, 31u, 33u, 100u, 1215u, 1217u}) {
    const auto kind = is_post_quantum(Bytes(size));
    ASSERT_FALSE(kind.has_value()) << size;
    EXPECT_EQ(kind.error().message(), "bad key") << size;
    EXPECT_EQ(kind.error().kind(), Error::Kind::Crypto) << size;
  }
}

TEST(Signing, MembershipSigningKeyVerifiesItsSeedsSignatures) {
  const auto membership = new_membership_key(1, true);
  ASSERT_TRUE(membership.has_value());
  const auto public_key = membership_signing_key(*membership);
  ASSERT_TRUE(public_key.has_value());
  // The verification key must equal the one derived straight from `sign_seed`; the membership's
  // own `public_key` takes no part in this check.
  EXPECT_EQ(*public_key, *crypto::ed25519_public_key(membership->sign_seed.view()));

  const Bytes message = {'h', 'i'};
  const auto signature = sign(membership->sign_seed.view(), message);
  ASSERT_TRUE(signature.has_value());
  EXPECT_EQ(signature->size(), 64u);
  EXPECT_TRUE(verify(*public_key, message, *signature));
  EXPECT_FALSE(verify(*public_key, Bytes{'h', 'o'}, *signature));
  // A public key of the wrong length makes verify answer false, whereas sign reports an error for
  // a seed of the wrong length.
  EXPECT_FALSE(verify(Bytes(31), message, *signature));
}

TEST(Signing, SeedOfWrongLengthIsBadKeyNotACrash) {
  EXPECT_EQ(sign(Bytes(31), Bytes{}).error().message(), "bad key");
  MembershipSecret broken = fixed_membership();
  broken.sign_seed = SecretBytes(Bytes(5));
  EXPECT_EQ(membership_signing_key(broken).error().message(), "bad key");
}

TEST(KeyFingerprint, EightGroupsOfTheDigestsFirstSixteenBytes) {
  // SHA-256 of nothing begins e3b0c44298fc1c149afbf4c8996fb924.
  EXPECT_EQ(key_fingerprint(Bytes{}), "e3b0 c442 98fc 1c14 9afb f4c8 996f b924");
  const std::string text = key_fingerprint(Bytes(1216, 0x5a));
  // Sixteen bytes make 32 hex digits in eight groups of four; the seven spaces between them bring
  // the text to 39 characters.
  ASSERT_EQ(text.size(), 39u);
  for (size_t i = 0; i < text.size(); ++i) {
    // A group and its space span five characters, so spaces fall at 4, 9 and so on up to 34, and
    // the last group ends at 38 without one.
    if (i % 5 == 4) {
      EXPECT_EQ(text[i], ' ') << i;
    } else {
      EXPECT_TRUE((text[i] >= '0' && text[i] <= '9') || (text[i] >= 'a' && text[i] <= 'f')) << i;
    }
  }
}

}  // namespace
}  // namespace corvane::keys
