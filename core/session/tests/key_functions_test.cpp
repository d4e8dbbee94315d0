// The stateless functions over primitives, records and key material.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "crypto/ed25519.h"
#include "crypto/hkdf.h"
#include "room/key_material.h"
#include "room/record.h"
#include "session/key_functions.h"
#include "testing/text_bytes.h"

namespace corvane::session {
namespace {

using crypto::Bytes;

using corvane::testing::bytes_of;

// Every later key is compared with this first one, and each call changes one input, so a match
// would show which input has no effect.
TEST(DeriveKey, IsRepeatableAndDependsOnEveryInput) {
  const Bytes ikm(32, 0x0b);
  const Bytes info = bytes_of("info");
  const auto first = derive_key("label", ikm, info, 32);
  ASSERT_TRUE(first.has_value()) << first.error().reason;
  EXPECT_EQ(first->size(), 32u);
  EXPECT_EQ(*derive_key("label", ikm, info, 32), *first);

  // Only the label differs: another salt, another key. The same for the other inputs.
  EXPECT_NE(*derive_key("label2", ikm, info, 32), *first);
  // An empty label is accepted and counts as a label of its own.
  EXPECT_NE(*derive_key("", ikm, info, 32), *first);
  EXPECT_NE(*derive_key("label", Bytes(32, 0x0c), info, 32), *first);
  EXPECT_NE(*derive_key("label", ikm, bytes_of("other"), 32), *first);
  // A shorter output is a prefix of the longer one (HKDF-Expand).
  const auto longer = derive_key("label", ikm, info, 64);
  // Only the first 32 of the 64 bytes are compared. Callers that need independent keys must
  // therefore change an input, as asking for another length isn't enough.
  EXPECT_TRUE(std::equal(first->begin(), first->end(), longer->begin()));
}

// HKDF numbers its output blocks with a single byte, so there are at most 255. With 32 bytes a
// block that gives 255 * 32 = 8160, and one byte more would need a 256th block.
TEST(DeriveKey, TheLongestOutputIs8160Bytes) {
  const Bytes ikm(16, 1);
  const auto longest = derive_key("l", ikm, {}, 8160);
  ASSERT_TRUE(longest.has_value()) << longest.error().reason;
  EXPECT_EQ(longest->size(), 8160u);

  const auto too_long = derive_key("l", ikm, {}, 8161);
  ASSERT_FALSE(too_long.has_value());
  // The crypto layer's own text, unchanged.
  const auto prk = crypto::hkdf_extract(Bytes(32, 0), ikm);
  // The salt here isn't the one derive_key uses. That doesn't matter, because the call fails on
  // the length and not on the key.
  EXPECT_EQ(too_long.error().reason, crypto::hkdf_expand(prk->view(), {}, 8161).error().message());
  // Without this, two empty texts would pass as equal above.
  EXPECT_FALSE(too_long.error().reason.empty());
}

TEST(IsClassicKey, IsTrueForExactly32Bytes) {
  // Both neighbours of 32 are here, along with 0 and 1216, the length of the public keys that
  // new_key_pair() makes.
  const struct {
    size_t size;
    bool classic;
  } cases[] = {{32, true}, {0, false}, {31, false}, {33, false}, {1216, false}};
  for (const auto& c : cases) EXPECT_EQ(is_classic_key(Bytes(c.size, 7)), c.classic) << c.size << " bytes";
  EXPECT_FALSE(is_classic_key(new_key_pair()->public_key));
}

TEST(RandomBytes, GivesTheLengthAskedFor) {
  EXPECT_TRUE(random_bytes(0).empty());
  EXPECT_EQ(random_bytes(300).size(), 300u);
  // Two draws of 32 random bytes could be equal only by a chance too small to matter. With much
  // shorter lengths this check would fail now and then.
  EXPECT_NE(random_bytes(32), random_bytes(32));
}

TEST(Aead, OpensOnlyWithTheSameKeyAndAssociatedData) {
  const Bytes key(32, 9);
  const Bytes aad = bytes_of("aad");
  const auto sealed = aead_seal(key, aad, bytes_of("secret"));
  ASSERT_TRUE(sealed.has_value());
  // Nonce and tag take 28 bytes and "secret" takes 6, so 34 in all.
  EXPECT_EQ(sealed->size(), 28u + 6u);
  const auto opened = aead_open(key, aad, *sealed);
  ASSERT_TRUE(opened.has_value());
  EXPECT_EQ(opened->expose(), bytes_of("secret"));
  // A fresh nonce every time.
  EXPECT_NE(*aead_seal(key, aad, bytes_of("secret")), *sealed);

  // Wrong associated data and a wrong key give the same reason, so a caller can't tell from it
  // which of the two was wrong.
  EXPECT_EQ(aead_open(key, bytes_of("other"), *sealed).error().reason, "decryption failed");
  EXPECT_EQ(aead_open(Bytes(32, 8), aad, *sealed).error().reason, "decryption failed");
  // 27 bytes is one less than nonce and tag need, so this is refused for its length even though
  // key and associated data are right.
  EXPECT_EQ(aead_open(key, aad, Bytes(sealed->begin(), sealed->begin() + 27)).error().reason, "ciphertext too short");
  EXPECT_EQ(aead_seal(Bytes(20, 1), aad, {}).error().reason, "bad key");
}

// Key material of room "r1", signed as v2 by the device whose seed is kSeed over kCommit.
class KeyMaterialFunctions : public ::testing::Test {
 protected:
  // The public key and the v2 signature both come from this seed, so changing it keeps them
  // matching.
  const Bytes kSeed = Bytes(32, 0x44);
  const Bytes kCommit = bytes_of("the commit's MLSMessage");

  Bytes public_key() const { return *crypto::ed25519_public_key(kSeed); }

  // Unsigned material of either kind. Both use the numbers 4 and 9, so the decoded results differ
  // in the kind alone.
  Bytes v1(room::KeyKind kind) const {
    auto material = kind == room::KeyKind::Epoch ? room::epoch_key_material("r1", 4, 9, Bytes(16, 1), Bytes(16, 2))
                                                 : room::archive_key_material("r1", 4, 9, Bytes(16, 2), Bytes(16, 1));
    return room::encode_key_material(*material);
  }

  // Starts from the same content as v1(Epoch), so what differs is the signature and the committer
  // "dev-a". The signature takes in the room and the hash of the commit, not the commit itself.
  Bytes v2(const Bytes& commit) const {
    auto material = room::epoch_key_material("r1", 4, 9, Bytes(16, 1), Bytes(16, 2));
    return room::encode_key_material(
        *room::sign_key_material(kSeed, "r1", room::commit_hash(commit), "dev-a", std::move(*material)));
  }
};

// Decoding takes no public key and so checks no signature. The committer it names is only a claim
// until verify_key_material() has accepted the material.
TEST_F(KeyMaterialFunctions, DecodeNamesKindNumbersAndCommitter) {
  EXPECT_EQ(decode_key_material(v1(room::KeyKind::Epoch)), (ffi_types::KeyMaterial{"epoch", 4, 9, std::nullopt}));
  EXPECT_EQ(decode_key_material(v1(room::KeyKind::Archive)), (ffi_types::KeyMaterial{"archive", 4, 9, std::nullopt}));
  EXPECT_EQ(decode_key_material(v2(kCommit)), (ffi_types::KeyMaterial{"epoch", 4, 9, std::string("dev-a")}));
  EXPECT_FALSE(decode_key_material(bytes_of("not key material")).has_value());
  EXPECT_FALSE(decode_key_material({}).has_value());
}

TEST_F(KeyMaterialFunctions, VerifyAcceptsOnlyV2MaterialOfThatSignerRoomAndCommit) {
  // The one accepted call. Each refusal below changes one argument of it, so none of them can fail
  // for a second reason.
  EXPECT_TRUE(verify_key_material(public_key(), "r1", kCommit, v2(kCommit)));

  EXPECT_FALSE(verify_key_material(public_key(), "r1", bytes_of("another commit"), v2(kCommit)));
  EXPECT_FALSE(verify_key_material(public_key(), "r2", kCommit, v2(kCommit)));
  EXPECT_FALSE(verify_key_material(*crypto::ed25519_public_key(Bytes(32, 0x45)), "r1", kCommit, v2(kCommit)));
  // v1 material decodes well but carries no signature, so it never verifies.
  EXPECT_FALSE(verify_key_material(public_key(), "r1", kCommit, v1(room::KeyKind::Epoch)));
  EXPECT_FALSE(verify_key_material(public_key(), "r1", kCommit, bytes_of("not key material")));
  // A public key of the wrong length gives false like any other mismatch, so callers need no
  // length check of their own.
  EXPECT_FALSE(verify_key_material(Bytes(5, 1), "r1", kCommit, v2(kCommit)));
}

TEST(DecryptRecord, OpensARecordOfThatContextOnly) {
  const Bytes epoch_key(32, 0x11);
  const Bytes seed(32, 0x22);
  const Bytes sender_key = *crypto::ed25519_public_key(seed);
  // The epoch number comes last here, while decrypt_record() takes it right after the room.
  const room::RecordContext context{"r1", "dev-b", "m1", 3};
  const Bytes record = *room::encrypt_record(epoch_key, seed, context, bytes_of("{\"kind\":\"message\"}"));

  const auto opened = decrypt_record(epoch_key, sender_key, "r1", 3, "dev-b", "m1", record, false);
  ASSERT_TRUE(opened.has_value()) << opened.error().reason;
  EXPECT_EQ(opened->expose(), bytes_of("{\"kind\":\"message\"}"));

  // The keys are right in this call and the next. Only the epoch or the message id differs, so a
  // record can't be opened as another one.
  EXPECT_FALSE(decrypt_record(epoch_key, sender_key, "r1", 4, "dev-b", "m1", record, false).has_value());
  EXPECT_FALSE(decrypt_record(epoch_key, sender_key, "r1", 3, "dev-b", "m2", record, false).has_value());
  // Here the epoch key is right and the sender's key is wrong, in the next check it is the other
  // way round. The two reasons tell a record from another signer apart from one under another key.
  EXPECT_EQ(
      decrypt_record(epoch_key, *crypto::ed25519_public_key(Bytes(32, 0x23)), "r1", 3, "dev-b", "m1", record, false)
          .error()
          .reason,
      "bad record signature");
  EXPECT_EQ(decrypt_record(Bytes(32, 0x12), sender_key, "r1", 3, "dev-b", "m1", record, false).error().reason,
            "decryption failed");
}

TEST(ParseFunctions, MalformedTextGivesNothing) {
  // Each text goes to both parsers, so one that starts like the form of one parser must be refused
  // by the other too.
  for (const std::string text : {"", "CK1-", "not a key", "ckl2:", "ckl2:short:abc", "ckl9:session-1:AAAA"}) {
    EXPECT_FALSE(parse_recovery_key(text).has_value()) << text;
    EXPECT_FALSE(parse_link_qr(text).has_value()) << text;
  }
}

}  // namespace
}  // namespace corvane::session
