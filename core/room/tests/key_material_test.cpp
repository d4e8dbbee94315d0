// Key material: its two encodings, the sealing of the carried keys and the v2 signature.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "crypto/ed25519.h"
#include "keys/aead_seal.h"
#include "keys/frame.h"
#include "room/key_material.h"
#include "room/record.h"

namespace corvane::room {
namespace {

using crypto::Bytes;
using crypto::ByteView;
using crypto::SecretBytes;

// The committer's signing seed. public_key() derives the public half from it, so the two cannot
// drift apart.
const Bytes kMaterialSeed(32, 0x5a);
// Serves as the commit hash that a signature is bound to; signer and verifier have to pass the
// same bytes.
const Bytes kHash(32, 0xc3);

Bytes public_key() { return *crypto::ed25519_public_key(kMaterialSeed); }

// Returns a copy of the text, which outlives the temporary result that the error usually comes
// from.
std::string message_of(const Error& error) { return error.message(); }

// Both suites: 16-byte keys (Classic) and 32-byte keys (PostQuantum).
class KeyMaterialTest : public ::testing::TestWithParam<size_t> {
 protected:
  // The two keys are drawn independently, so opening with the wrong one cannot succeed because
  // they happen to be the same key.
  const SecretBytes room_key_ = random_key(GetParam());
  const SecretBytes epoch_key_ = random_key(GetParam());
};

INSTANTIATE_TEST_SUITE_P(Suites, KeyMaterialTest, ::testing::Values(size_t{16}, size_t{32}));

// The records are opened with aead_open and a frame written out by hand. A changed label, part
// order or number width would still pass a round trip through the room's own functions, but fails
// here.
TEST_P(KeyMaterialTest, SealsUnderTheWireAssociatedData) {
  // Generation 3 and epoch 9 differ, so an implementation that swaps them in the associated data
  // is caught.
  const auto epoch = epoch_key_material("room-1", 3, 9, room_key_.view(), epoch_key_.view());
  ASSERT_TRUE(epoch.has_value());
  EXPECT_EQ(epoch->kind, KeyKind::Epoch);
  EXPECT_EQ(epoch->generation, 3u);
  EXPECT_EQ(epoch->epoch, 9u);
  // Sealing yields unsigned material; the signed part is added by sign_key_material as a separate
  // step.
  EXPECT_FALSE(epoch->signed_part.has_value());
  // A peer opens it with nothing but the documented associated data.
  const auto opened = keys::aead_open(
      room_key_.view(), keys::frame({"corvane-chat key record v1", "room-1", uint64_t{3}, uint64_t{9}}), epoch->sealed);
  ASSERT_TRUE(opened.has_value());
  EXPECT_TRUE(crypto::constant_time_equal(opened->view(), epoch_key_.view()));

  // The roles are reversed here: the epoch key seals the room key, so the last two arguments
  // change places as well.
  const auto archive = archive_key_material("room-1", 3, 9, epoch_key_.view(), room_key_.view());
  ASSERT_TRUE(archive.has_value());
  EXPECT_EQ(archive->kind, KeyKind::Archive);
  const auto archived = keys::aead_open(
      epoch_key_.view(), keys::frame({"corvane-chat archive key v1", "room-1", uint64_t{3}, uint64_t{9}}),
      archive->sealed);
  ASSERT_TRUE(archived.has_value());
  EXPECT_TRUE(crypto::constant_time_equal(archived->view(), room_key_.view()));
}

TEST_P(KeyMaterialTest, OpensOnlyInItsOwnPlace) {
  const auto epoch = *epoch_key_material("room-1", 3, 9, room_key_.view(), epoch_key_.view());
  const auto archive = *archive_key_material("room-1", 3, 9, epoch_key_.view(), room_key_.view());

  // Both records open in the right place first, which ties each failure below to the one thing
  // changed for it.
  const auto epoch_key = open_epoch_key("room-1", epoch, room_key_.view());
  ASSERT_TRUE(epoch_key.has_value());
  EXPECT_TRUE(crypto::constant_time_equal(epoch_key->view(), epoch_key_.view()));
  const auto room_key = open_archive_key("room-1", archive, epoch_key_.view());
  ASSERT_TRUE(room_key.has_value());
  EXPECT_TRUE(crypto::constant_time_equal(room_key->view(), room_key_.view()));

  // Generation and epoch stand in the clear beside the sealed bytes. Changed there, from 3 to 4 or
  // from 9 to 10, they give other associated data than was sealed, and authentication fails.
  KeyMaterial other_generation = epoch;
  other_generation.generation = 4;
  KeyMaterial other_epoch = epoch;
  other_epoch.epoch = 10;
  // The material does not hold the room id; the opener supplies it, so a record carried over to
  // another room fails too.
  EXPECT_EQ(message_of(open_epoch_key("room-2", epoch, room_key_.view()).error()), "decryption failed");
  EXPECT_EQ(message_of(open_epoch_key("room-1", other_generation, room_key_.view()).error()), "decryption failed");
  EXPECT_EQ(message_of(open_epoch_key("room-1", other_epoch, room_key_.view()).error()), "decryption failed");
  // The two kinds have different labels: an archive record is no epoch record.
  EXPECT_EQ(message_of(open_epoch_key("room-1", archive, epoch_key_.view()).error()), "decryption failed");
  // Here and in the check above, the key passed is the one that really sealed the record, so the
  // key is not what makes it fail.
  EXPECT_EQ(message_of(open_archive_key("room-1", epoch, room_key_.view()).error()), "decryption failed");
}

TEST(KeyMaterialSealing, FailsWithTheSealingErrors) {
  const SecretBytes key = random_key(16);
  // 20 bytes is neither of the suites' key lengths, 16 and 32.
  const Bytes bad_key(20, 1);
  EXPECT_EQ(message_of(epoch_key_material("r", 0, 0, bad_key, key.view()).error()), "bad key");
  EXPECT_EQ(message_of(archive_key_material("r", 0, 0, bad_key, key.view()).error()), "bad key");
  // Sealed bytes that are too short get an error of their own, distinct from a failed decryption.
  KeyMaterial short_material{KeyKind::Epoch, 0, 0, Bytes(27, 0), std::nullopt};
  EXPECT_EQ(message_of(open_epoch_key("r", short_material, key.view()).error()), "ciphertext too short");
}

TEST(KeyMaterialEncoding, RoundTripsBothVersions) {
  // The epoch 1 << 40 does not fit in 32 bits, so a number cut to that width on the way would
  // show.
  const KeyMaterial v1{KeyKind::Archive, 7, 1ull << 40, Bytes{1, 2, 3}, std::nullopt};
  const Bytes v1_bytes = encode_key_material(v1);
  // Compared with a frame written by hand, because an encoder and decoder that changed together
  // would still round-trip.
  EXPECT_EQ(v1_bytes, keys::frame({"archive", uint64_t{7}, uint64_t{1} << 40, Bytes{1, 2, 3}}));
  const auto v1_read = decode_key_material(v1_bytes);
  ASSERT_TRUE(v1_read.has_value());
  EXPECT_EQ(v1_read->kind, KeyKind::Archive);
  EXPECT_EQ(v1_read->generation, 7u);
  EXPECT_EQ(v1_read->epoch, 1ull << 40);
  EXPECT_EQ(v1_read->sealed, (Bytes{1, 2, 3}));
  EXPECT_FALSE(v1_read->signed_part.has_value());

  KeyMaterial v2 = v1;
  v2.kind = KeyKind::Epoch;
  // The presence of signed_part selects the version. It turns the four parts of the unsigned form
  // into seven: "v2" in front, the committer and the signature at the end.
  v2.signed_part = KeyMaterialSignature{"dev-1", Bytes(64, 9)};
  const Bytes v2_bytes = encode_key_material(v2);
  EXPECT_EQ(v2_bytes,
            keys::frame({"v2", "epoch", uint64_t{7}, uint64_t{1} << 40, Bytes{1, 2, 3}, "dev-1", Bytes(64, 9)}));
  const auto v2_read = decode_key_material(v2_bytes);
  ASSERT_TRUE(v2_read.has_value());
  EXPECT_EQ(v2_read->kind, KeyKind::Epoch);
  ASSERT_TRUE(v2_read->signed_part.has_value());
  EXPECT_EQ(v2_read->signed_part->committer, "dev-1");
  EXPECT_EQ(v2_read->signed_part->signature, Bytes(64, 9));
}

TEST(KeyMaterialEncoding, RefusesWhatIsNotMaterial) {
  const Bytes sealed(30, 4);
  struct Case {
    const char* name;
    Bytes bytes;
  };
  // The framed cases each break one thing in an otherwise good record. The count must be four
  // parts, or seven behind "v2"; the kind must match exactly, including case and a trailing space;
  // and a number of 7 or 9 bytes is refused where a uint64_t passes.
  const Case cases[] = {
      {"not a frame", Bytes{0, 0, 0, 9, 1}},
      {"empty", Bytes{}},
      {"three parts", keys::frame({"epoch", uint64_t{1}, uint64_t{2}})},
      {"five parts", keys::frame({"epoch", uint64_t{1}, uint64_t{2}, sealed, "x"})},
      {"seven parts under v3", keys::frame({"v3", "epoch", uint64_t{1}, uint64_t{2}, sealed, "d", Bytes(64, 0)})},
      {"kind Epoch", keys::frame({"Epoch", uint64_t{1}, uint64_t{2}, sealed})},
      {"kind archive with a space", keys::frame({"archive ", uint64_t{1}, uint64_t{2}, sealed})},
      {"generation of 7 bytes", keys::frame({"epoch", Bytes(7, 0), uint64_t{2}, sealed})},
      {"epoch of 9 bytes", keys::frame({"epoch", uint64_t{1}, Bytes(9, 0), sealed})},
      {"v2 generation of 7 bytes", keys::frame({"v2", "epoch", Bytes(7, 0), uint64_t{2}, sealed, "d", Bytes(64, 0)})},
  };
  for (const Case& c : cases) EXPECT_FALSE(decode_key_material(c.bytes).has_value()) << c.name;
}

TEST(KeyMaterialEncoding, ReadsAnyCommitterAndSignature) {
  struct Case {
    Bytes committer;
    std::string expected;
  };
  // The committer is read as UTF-8, with U+FFFD (EF BF BD) for each ill-formed piece, and the
  // record still decodes. E0 80 gives two replacements, since 80 cannot follow E0 and counts by
  // itself; F0 9F 98 is a valid beginning cut short and gives one. C3 A9 is well formed and comes
  // through unchanged.
  const Case cases[] = {
      {Bytes{'d', 'e', 'v'}, "dev"},
      {Bytes{'d', 0xff, 'v'}, "d\xEF\xBF\xBDv"},
      {Bytes{0xE0, 0x80}, "\xEF\xBF\xBD\xEF\xBF\xBD"},                    // an overlong lead, then a lone continuation
      {Bytes{0xF0, 0x9F, 0x98}, "\xEF\xBF\xBD"},                          // a cut-off four-byte sequence
      {Bytes{0xED, 0xA0, 0x80}, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
      {Bytes{0xC3, 0xA9}, "\xC3\xA9"},
  };
  for (const Case& c : cases) {
    const auto material = decode_key_material(
        keys::frame({"v2", "epoch", uint64_t{1}, uint64_t{2}, Bytes(28, 0), c.committer, Bytes{7}}));
    ASSERT_TRUE(material.has_value());
    EXPECT_EQ(material->signed_part->committer, c.expected);
    // The signature is taken as it is, whatever its length.
    EXPECT_EQ(material->signed_part->signature, Bytes{7});
  }
}

TEST(KeyMaterialSignature, BindsRoomCommitAndContent) {
  const SecretBytes key = random_key(16);
  // One key serves as both arguments, because this test is about the signature and never opens the
  // record.
  const KeyMaterial unsigned_material = *epoch_key_material("room-1", 2, 5, key.view(), key.view());
  // Missing signed_part means the check fails; unsigned material does not pass as an older form
  // that needs no signature.
  EXPECT_FALSE(verify_key_material(public_key(), "room-1", kHash, unsigned_material));

  // Neither the room id nor the commit hash is stored in the material, so a verifier has to know
  // both from elsewhere.
  const auto material = sign_key_material(kMaterialSeed, "room-1", kHash, "dev-1", unsigned_material);
  ASSERT_TRUE(material.has_value());
  ASSERT_TRUE(material->signed_part.has_value());
  EXPECT_EQ(material->signed_part->committer, "dev-1");
  EXPECT_EQ(material->signed_part->signature.size(), 64u);
  // A peer checks it against the documented signed content.
  EXPECT_TRUE(
      verify_with_label(public_key(), "corvane-chat key material v2",
                        keys::frame({"room-1", kHash, "dev-1", "epoch", uint64_t{2}, uint64_t{5}, material->sealed}),
                        material->signed_part->signature));
  EXPECT_TRUE(verify_key_material(public_key(), "room-1", kHash, *material));
  // The signature covers the field values, so it must still hold after encoding and decoding.
  const auto decoded = decode_key_material(encode_key_material(*material));
  EXPECT_TRUE(verify_key_material(public_key(), "room-1", kHash, *decoded));

  // From here on each check changes a single input. A public key of 31 bytes is simply a failed
  // verification, not an error.
  EXPECT_FALSE(verify_key_material(public_key(), "room-2", kHash, *material));
  EXPECT_FALSE(verify_key_material(public_key(), "room-1", Bytes(32, 0), *material));
  EXPECT_FALSE(verify_key_material(*crypto::ed25519_public_key(Bytes(32, 1)), "room-1", kHash, *material));
  EXPECT_FALSE(verify_key_material(Bytes(31, 0), "room-1", kHash, *material));
  // `other` is reset from the signed original before each further change, so that no check has two
  // altered fields.
  KeyMaterial other = *material;
  other.generation = 3;
  EXPECT_FALSE(verify_key_material(public_key(), "room-1", kHash, other));
  other = *material;
  other.signed_part->committer = "dev-2";
  EXPECT_FALSE(verify_key_material(public_key(), "room-1", kHash, other));
  other = *material;
  other.kind = KeyKind::Archive;
  EXPECT_FALSE(verify_key_material(public_key(), "room-1", kHash, other));

  // Signing, unlike verifying, reports a key of the wrong length as an error.
  EXPECT_EQ(message_of(sign_key_material(Bytes(31, 0), "room-1", kHash, "dev-1", unsigned_material).error()),
            "bad key");
}

TEST(CommitKeyRecords, CarryTheArchiveRecordOnlyWithANewRoomKey) {
  const SecretBytes room_key = random_key(32);
  const SecretBytes epoch_key = random_key(32);
  // The last argument says whether the commit brings a new room key. With true the list holds the
  // archive record first and the epoch record second; with false it holds the epoch record alone.
  const auto with_new =
      commit_key_records(kMaterialSeed, "room-1", "dev-1", kHash, 4, 12, room_key.view(), epoch_key.view(), true);
  ASSERT_TRUE(with_new.has_value());
  ASSERT_EQ(with_new->size(), 2u);
  const auto archive = decode_key_material((*with_new)[0]);
  const auto epoch = decode_key_material((*with_new)[1]);
  ASSERT_TRUE(archive && epoch);
  EXPECT_EQ(archive->kind, KeyKind::Archive);
  EXPECT_EQ(epoch->kind, KeyKind::Epoch);
  // Both records share the generation, the epoch and the commit hash, yet each is signed
  // separately and must verify by itself.
  for (const KeyMaterial* material : {&*archive, &*epoch}) {
    EXPECT_EQ(material->generation, 4u);
    EXPECT_EQ(material->epoch, 12u);
    EXPECT_TRUE(verify_key_material(public_key(), "room-1", kHash, *material));
    EXPECT_EQ(material->signed_part->committer, "dev-1");
  }
  // Each key leads to the other: the epoch key opens the archive record to the room key, and the
  // room key opens the epoch record to the epoch key.
  EXPECT_TRUE(
      crypto::constant_time_equal(open_archive_key("room-1", *archive, epoch_key.view())->view(), room_key.view()));
  EXPECT_TRUE(crypto::constant_time_equal(open_epoch_key("room-1", *epoch, room_key.view())->view(), epoch_key.view()));

  // The same inputs with only the flag changed, so the missing archive record is due to the flag.
  const auto keeping =
      commit_key_records(kMaterialSeed, "room-1", "dev-1", kHash, 4, 12, room_key.view(), epoch_key.view(), false);
  ASSERT_TRUE(keeping.has_value());
  ASSERT_EQ(keeping->size(), 1u);
  EXPECT_EQ(decode_key_material(keeping->front())->kind, KeyKind::Epoch);

  // The sealing keys are good here and only the signing seed is too short. The whole call fails
  // with the signing error and returns no partial list.
  EXPECT_EQ(message_of(commit_key_records(Bytes(3, 0), "room-1", "dev-1", kHash, 4, 12, room_key.view(),
                                          epoch_key.view(), true)
                           .error()),
            "bad key");
}

}  // namespace
}  // namespace corvane::room
