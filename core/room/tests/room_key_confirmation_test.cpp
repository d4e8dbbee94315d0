// Which room key a room seals its next epoch under: one it made, or one a checked commit tied to an
// epoch key it derived itself; never a key that only reached it to read with, whoever sealed that
// to the person's published membership key. And a room told of the last generation still makes
// keys. Run against the in-memory sequencer.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "crypto/ed25519.h"
#include "room/envelope.h"
#include "room/key_material.h"
#include "room/record.h"
#include "room/room.h"
#include "room/tests/room_fixture.h"
#include "room/tests/sequencer.h"

namespace corvane::room {
namespace {

using crypto::Bytes;
using crypto::SecretBytes;
using testing::authority;
using testing::Sequencer;

constexpr std::string_view kConfirmRoomId = "room-confirm";
constexpr int64_t kConfirmNow = 1'750'000'000'000;

CommitRequest rotating() {
  CommitRequest request;
  request.rotate = true;
  return request;
}

// The room keys of the commit's key records: the generation each record names, by kind.
std::vector<uint64_t> generations_of(const CommitOutput& output, KeyKind kind) {
  std::vector<uint64_t> generations;
  for (const Bytes& record : output.key_records) {
    const auto material = decode_key_material(record);
    if (material && material->kind == kind) generations.push_back(material->generation);
  }
  return generations;
}

class RoomKeyConfirmation : public ::testing::TestWithParam<groupbase::Suite::Value> {
 protected:
  // Alice makes the room with `history_mode` and adds Bob: the first room key, generation 0.
  void start(const std::string& history_mode) {
    seq_.emplace(std::string(kConfirmRoomId), GetParam(), kConfirmNow);
    seq_->add_device("alice", "alice-laptop", 0x11);
    seq_->add_device("bob", "bob-laptop", 0x22);
    seq_->add_device("carol", "carol-phone", 0x33);
    seq_->create("alice-laptop", history_mode);
    CommitRequest add_bob;
    add_bob.adds = {seq_->key_package("bob-laptop")};
    ASSERT_TRUE(seq_->commit_and_post("alice-laptop", add_bob));
  }

  Room& room(const std::string& device) { return seq_->room(device); }

  // A key chosen by someone who knows only `user`'s published membership key: sealed to it as an
  // envelope of `generation`, which the device's room opens as it opens any envelope.
  SecretBytes plant(const std::string& device, const std::string& user, uint64_t generation) {
    SecretBytes chosen = random_key(seq_->suite().key_size());
    Bytes published;
    for (const Member& member : seq_->members()) {
      if (member.user == user) published = member.public_key;
    }
    const auto sealed = seal_envelope(published, {kConfirmRoomId, user, generation, 1}, chosen.view());
    EXPECT_TRUE(sealed);
    const std::vector<Envelope> envelopes{Envelope{user, 1, generation, *sealed}};
    std::vector<MembershipPair> pairs;
    pairs.push_back(seq_->membership(user));
    EXPECT_EQ(room(device).open_envelopes(envelopes, pairs), 1U);
    return chosen;
  }

  // What the holder of `key` reads of a record this device sends next: the epoch keys that the
  // commit's epoch records give under `key`, tried on it.
  bool reads_next_message_with(const std::string& device, const CommitOutput& output, const SecretBytes& key) {
    const Device& sender = seq_->device(device);
    auto sent = room(device).encrypt("after-the-commit", crypto::as_bytes(std::string_view("a secret")));
    EXPECT_TRUE(sent);
    const RecordContext context{std::string(kConfirmRoomId), sender.device, "after-the-commit", sent->epoch.value};
    const Bytes sender_key = *crypto::ed25519_public_key(sender.seed.view());
    for (const Bytes& record : output.key_records) {
      const auto material = decode_key_material(record);
      if (!material || material->kind != KeyKind::Epoch) continue;
      const auto epoch_key = open_epoch_key(kConfirmRoomId, *material, key.view());
      if (epoch_key && decrypt_record(epoch_key->view(), sender_key, context, sent->record, false)) return true;
    }
    return false;
  }

  std::optional<Sequencer> seq_;
};

// The service answers the envelope list with a key of its choosing, sealed to Alice's published
// membership key: of the next generation, beside the room's real one, or of the last generation.
// Whatever Alice's next commit is, no epoch record of it opens with that key, and what she says
// afterwards does not read with it; Bob follows her and carries on the key she made.
TEST_P(RoomKeyConfirmation, AKeyFromAnEnvelopeNeverSealsTheNextEpoch) {
  const struct Case {
    const char* name;
    uint64_t planted_at;
    bool rotate;
    uint64_t made;  // the generation of the room key the commit makes or keeps
  } cases[] = {
      {"the next generation, a plain commit", 1, false, 2},
      {"the next generation, a rotation", 1, true, 2},
      {"the current generation, a plain commit", 0, false, 0},
      {"the current generation, a rotation", 0, true, 1},
      {"the last generation, a plain commit", kMaxGeneration.value, false, 1},
      {"the last generation, a rotation", kMaxGeneration.value, true, 1},
  };
  for (const Case& c : cases) {
    start("from-join");
    const SecretBytes planted = plant("alice-laptop", "alice", c.planted_at);
    const auto output = seq_->commit_and_post("alice-laptop", c.rotate ? rotating() : CommitRequest{});
    ASSERT_TRUE(output) << c.name;
    EXPECT_EQ(generations_of(*output, KeyKind::Epoch), std::vector<uint64_t>{c.made}) << c.name;
    EXPECT_FALSE(reads_next_message_with("alice-laptop", *output, planted)) << c.name;
    // What Alice made (or kept) is what Bob carries on: his plain commit makes no key.
    const auto followed = seq_->commit_and_post("bob-laptop");
    ASSERT_TRUE(followed) << c.name;
    EXPECT_TRUE(generations_of(*followed, KeyKind::Archive).empty()) << c.name;
    EXPECT_EQ(generations_of(*followed, KeyKind::Epoch), std::vector<uint64_t>{c.made}) << c.name;
  }
}

// A room told of the last generation, by an envelope or by what it read, still rotates and removes.
TEST_P(RoomKeyConfirmation, TheLastGenerationLeavesRotationsAndRemovalsPossible) {
  for (const bool by_envelope : {true, false}) {
    start("from-join");
    if (by_envelope) {
      plant("alice-laptop", "alice", kMaxGeneration.value);
    } else {
      room("alice-laptop").note_generation(kMaxGeneration);
    }
    const auto rotated = seq_->commit_and_post("alice-laptop", rotating());
    ASSERT_TRUE(rotated) << by_envelope;
    EXPECT_EQ(generations_of(*rotated, KeyKind::Archive), std::vector<uint64_t>{1}) << by_envelope;

    CommitRequest removal;
    for (const Leaf& leaf : room("alice-laptop").leaves()) {
      if (leaf.device == "bob-laptop") removal.remove_leaves.push_back(leaf.leaf);
    }
    const auto removed = seq_->commit_and_post("alice-laptop", removal);
    ASSERT_TRUE(removed) << by_envelope;
    EXPECT_EQ(generations_of(*removed, KeyKind::Archive), std::vector<uint64_t>{2}) << by_envelope;
    EXPECT_EQ(room("alice-laptop").leaves().size(), 1U) << by_envelope;
  }
}

// Carol joins a "full" room by Welcome; the commit that added her kept generation 0, which reaches
// her in an envelope. Until she reads that commit's key material she does not carry the key on;
// once its epoch record opens under her key to the epoch key she derived on joining, she does. A
// room loaded again, or without a committer, confirms nothing by it.
TEST_P(RoomKeyConfirmation, AnEpochRecordOfACheckedCommitConfirmsTheKeyItWasSealedUnder) {
  start("full");
  CommitRequest add_carol;
  add_carol.adds = {seq_->key_package("carol-phone")};
  ASSERT_TRUE(seq_->commit_and_post("alice-laptop", add_carol));
  const Sequencer::Logged adding = seq_->log().back();
  const Device& alice = seq_->device("alice-laptop");
  const Committer committer{adding.commit, alice.device, *crypto::ed25519_public_key(alice.seed.view())};
  ASSERT_EQ(room("carol-phone").held_generations(), std::vector<Generation>{Generation{0}});
  const SecretBytes saved = room("carol-phone").save();

  // What Carol's plain commit would seal the next epoch under: the generations of its records.
  const auto next_commit_records = [&](Room& carol) {
    CommitRequest plain;
    plain.now = kConfirmNow;
    auto output = carol.commit(plain, seq_->members());
    EXPECT_TRUE(output) << output.error().message();
    EXPECT_TRUE(carol.commit_refused());
    return output ? output->key_records.size() : 0U;
  };
  EXPECT_EQ(next_commit_records(room("carol-phone")), 2U) << "an envelope's key is not carried on";

  room("carol-phone").absorb_key_material(adding.key_records, std::nullopt);
  EXPECT_TRUE(room("carol-phone").keys().confirmed.empty()) << "v2 records without their committer";
  auto reloaded = Room::load(saved.view(), seq_->device("carol-phone"), authority(), seq_->clock());
  ASSERT_TRUE(reloaded);
  reloaded->absorb_key_material(adding.key_records, committer);
  EXPECT_TRUE(reloaded->keys().confirmed.empty()) << "the epoch key was not derived since the load";
  EXPECT_EQ(next_commit_records(*reloaded), 2U);

  room("carol-phone").absorb_key_material(adding.key_records, committer);
  EXPECT_EQ(room("carol-phone").keys().confirmed, std::set<Generation>{Generation{0}});
  EXPECT_EQ(next_commit_records(room("carol-phone")), 1U) << "the confirmed key is carried on";
}

// An archive record opens to a confirmed key only under the epoch key the room derived itself: the
// same record read by a room that learned that epoch key gives it a key to read with.
TEST_P(RoomKeyConfirmation, AnArchiveRecordConfirmsOnlyUnderTheGroupsOwnEpochKey) {
  start("from-join");
  const auto rotated = seq_->commit_and_post("alice-laptop", rotating());
  ASSERT_TRUE(rotated);
  // Bob applied the rotation: its archive record, under the epoch key he derived, confirms the new
  // key. Generation 0 reached him in an envelope as he joined, and stays a key to read with.
  EXPECT_EQ(room("bob-laptop").keys().confirmed, std::set<Generation>{Generation{1}});

  const RoomEpoch epoch = *room("alice-laptop").epoch().value();
  const Device& alice = seq_->device("alice-laptop");
  const Committer committer{rotated->commit, alice.device, *crypto::ed25519_public_key(alice.seed.view())};
  Room reader = Room::empty(std::string(kConfirmRoomId), seq_->device("carol-phone"), authority(), seq_->clock());
  std::vector<NumberedKey> learned;
  learned.push_back({epoch.value, *room("alice-laptop").epoch_key(epoch)});
  ASSERT_EQ(reader.import_keys({}, learned), 1U);
  reader.absorb_key_material(rotated->key_records, committer);
  EXPECT_EQ(reader.held_generations(), std::vector<Generation>{Generation{1}});
  EXPECT_TRUE(reader.keys().confirmed.empty());
}

// What was confirmed survives a restart; how it was confirmed does not need to.
TEST_P(RoomKeyConfirmation, ConfirmedKeysAreSavedWithTheRoom) {
  start("from-join");
  const Room& alice = room("alice-laptop");
  ASSERT_EQ(alice.keys().confirmed, std::set<Generation>{Generation{0}});
  const SecretBytes saved = alice.save();
  auto loaded = Room::load(saved.view(), seq_->device("alice-laptop"), authority(), seq_->clock());
  ASSERT_TRUE(loaded) << loaded.error().message();
  EXPECT_EQ(loaded->keys().confirmed, std::set<Generation>{Generation{0}});
  EXPECT_EQ(loaded->save().expose(), saved.expose());
  CommitRequest plain;
  plain.now = kConfirmNow;
  const auto output = loaded->commit(plain, seq_->members());
  ASSERT_TRUE(output) << output.error().message();
  EXPECT_EQ(output->key_records.size(), 1U);
}

INSTANTIATE_TEST_SUITE_P(Suites, RoomKeyConfirmation,
                         ::testing::Values(groupbase::Suite::Classic, groupbase::Suite::PostQuantum),
                         [](const ::testing::TestParamInfo<groupbase::Suite::Value>& suite_info) {
                           return std::string(groupbase::Suite(suite_info.param).name());
                         });

}  // namespace
}  // namespace corvane::room
