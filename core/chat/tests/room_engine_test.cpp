// The room engine: its store keys, self-update clock, history mode, signers, records, group
// changes and the admission rule, over a store and hooks whose answers the tests set.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chat/tests/engine_fixture.h"
#include "json/write.h"
#include "room/key_material.h"

namespace corvane::chat {
namespace {

using testing::EngineFixture;
using testing::kEngineNow;
using testing::peer_device;

// Seven times the day below, in milliseconds.
constexpr std::int64_t kWeek = 604'800'000;
constexpr std::int64_t kDay = 86'400'000;

std::string b64(crypto::ByteView bytes) { return keys::to_b64url(bytes); }

class RoomEngineTest : public ::testing::Test, protected EngineFixture {};

// Loading writes nothing; the first needs_update starts the clock and stores the room. Without a
// group, encrypting is an error, but a proposal answers false and a commit answers nothing. Even
// the undecodable "!!" gets those answers, so the group is checked before the text is decoded.
TEST_F(RoomEngineTest, AnEmptyRoomHasNoGroupAndIsStoredOnItsFirstClockCheck) {
  RoomEngine engine = load();
  EXPECT_FALSE(engine.in_group());
  EXPECT_EQ(store->writes(), 0u);
  EXPECT_EQ(engine.needs_update(kEngineNow), false);
  EXPECT_TRUE(store->get("room:room-1:core").has_value());
  EXPECT_EQ(engine.encrypt("m-1", crypto::as_bytes(std::string_view("x"))).error(), state("not in this room yet"));
  EXPECT_EQ(engine.apply_proposal("!!"), false);
  EXPECT_EQ(run(engine.apply_commit("!!", {}, kEngineNow)).value(), std::nullopt);
  EXPECT_TRUE(engine.devices().empty());
}

// The founding commit starts the clock at kEngineNow. The update is due at exactly one week, and 1
// ms earlier it is not. At day 30 it is long overdue, yet deferring makes it wait one more day,
// counted from the time of the deferral and not from the old due time.
TEST_F(RoomEngineTest, SelfUpdateIsDueAfterAWeekAndADayAfterDeferring) {
  auto [engine, commit] = founded();
  EXPECT_EQ(engine.needs_update(kEngineNow + kWeek - 1), false);
  EXPECT_EQ(engine.needs_update(kEngineNow + kWeek), true);

  const std::int64_t deferred_at = kEngineNow + 30 * kDay;
  ASSERT_TRUE(engine.defer_update(deferred_at));
  EXPECT_EQ(engine.needs_update(deferred_at + kDay - 1), false);
  EXPECT_EQ(engine.needs_update(deferred_at + kDay), true);
  // The clock is saved with the room.
  ASSERT_TRUE(engine.reload());
  EXPECT_EQ(engine.needs_update(deferred_at + kDay), true);
}

TEST_F(RoomEngineTest, SaveWritesSignerMapsOnlyWhenALeafDiffers) {
  auto [engine, commit] = founded();
  const std::string my_key = b64(testing::signature_key_of(me));
  // Founding has already saved this device's own entry in both maps, the one for keys and the one
  // for users, along with the key of epoch 1.
  EXPECT_EQ(engine.signer_key("dev-1"), testing::signature_key_of(me));
  EXPECT_EQ(engine.signer_user("dev-1"), "alice");
  EXPECT_TRUE(store->get("room:room-1:epoch:1").has_value());

  // A device that left keeps its entries; an unchanged roster writes the room and epoch key only.
  ASSERT_TRUE(engine.learn_signer("dev-gone", crypto::Bytes(32, 7), std::string("bob")));
  std::size_t before = store->writes();
  ASSERT_TRUE(engine.save());
  // One write for the room and one for the epoch key. The learned device is not in the group, so
  // it does not count as a difference from the roster.
  EXPECT_EQ(store->writes(), before + 2);
  EXPECT_EQ(engine.signer_user("dev-gone"), "bob");

  // A stale entry of a member is put right, and both maps are written.
  ASSERT_TRUE(engine.learn_signer("dev-1", crypto::Bytes(32, 9), std::nullopt));
  before = store->writes();
  ASSERT_TRUE(engine.save());
  // The wrong key stored for dev-1 differs from its leaf in the group, so the two maps are written
  // as well: 2 + 2 writes. The group's own tree decides for members, and the entry of dev-gone is
  // carried over.
  EXPECT_EQ(store->writes(), before + 4);
  EXPECT_EQ(engine.signer_key("dev-1"), testing::signature_key_of(me));
  EXPECT_EQ(engine.signer_key("dev-gone"), crypto::Bytes(32, 7));

  // Unreadable maps count as empty.
  ASSERT_TRUE(store->put("room:room-1:signers", crypto::SecretBytes(crypto::as_bytes(std::string_view("[1]")))));
  EXPECT_EQ(engine.signer_key("dev-1"), std::nullopt);
  ASSERT_TRUE(engine.save());
  EXPECT_EQ(stored_text("room:room-1:signers"), R"({"dev-1":")" + my_key + R"("})");
}

// EXPECT_FALSE tests here that the result holds an error, not that the answer is false.
// needs_update writes the room as well, so what looks like a plain question can fail when the
// store does.
TEST_F(RoomEngineTest, AFailedSaveIsTheOperationsFailure) {
  auto [engine, commit] = founded();
  store->fail_writes(account::AccountError::storage("disk full"));
  EXPECT_FALSE(engine.needs_update(kEngineNow));
  EXPECT_FALSE(engine.defer_update(kEngineNow));
  EXPECT_FALSE(engine.set_history_mode("full", false));
}

// The flag says whether the mode was authenticated. Once a mode is set with true, later calls
// succeed but change nothing, whether they are authenticated or not, and they cause no write. The
// first authenticated value therefore stays.
TEST_F(RoomEngineTest, AnAuthenticatedHistoryModeStaysAndIsNotSavedAgain) {
  RoomEngine engine = load();
  EXPECT_EQ(engine.history_mode(), std::pair(std::string("from-join"), false));
  ASSERT_TRUE(engine.set_history_mode("full", true));
  const std::size_t before = store->writes();
  ASSERT_TRUE(engine.set_history_mode("from-join", false));
  ASSERT_TRUE(engine.set_history_mode("none", true));
  EXPECT_EQ(store->writes(), before);
  EXPECT_EQ(engine.history_mode(), std::pair(std::string("full"), true));
}

// The commit's bytes serve as a well-formed message of an older epoch. Such a message is no error,
// since it can arrive late, and the room is saved even though the answer is false. Text that can't
// be decoded is an error once the room has a group.
TEST_F(RoomEngineTest, AProposalOfAnotherEpochAnswersFalseAndSaves) {
  auto [engine, commit] = founded();
  const std::size_t before = store->writes();
  // The founding commit is of epoch 0; the room is at epoch 1.
  EXPECT_EQ(engine.apply_proposal(b64(commit.parts.commit)), false);
  EXPECT_GT(store->writes(), before);

  auto malformed = engine.apply_proposal("not base64url!");
  ASSERT_FALSE(malformed);
  EXPECT_EQ(malformed.error().message(), "proposal isn't base64url");
}

// The first envelope can't be decoded, and the second decodes to 40 bytes that don't open. Both
// are passed over without an error, the count of newly opened ones is 0, and so there is nothing
// to save.
TEST_F(RoomEngineTest, EnvelopesThatOpenNothingNewDoNotSave) {
  auto [engine, commit] = founded();
  const std::size_t before = store->writes();
  const std::vector<WireEnvelope> envelopes = {{"alice", 1, 0, "!!"}, {"alice", 1, 0, b64(crypto::Bytes(40, 1))}};
  EXPECT_EQ(engine.open_envelopes(envelopes, {}), 0u);
  EXPECT_EQ(store->writes(), before);
}

// start_group changes the room in memory at once, so in_group is true before the server has
// accepted anything. The store is written by adopt, so reloading before that gives a room without
// a group. A founding commit also carries groupInfo0 beside groupInfo in its body.
TEST_F(RoomEngineTest, AStartedGroupIsStoredOnlyOnceAdopted) {
  RoomEngine engine = load();
  auto commit = run(engine.start_group(std::nullopt, {}, {}, kEngineNow));
  ASSERT_TRUE(commit) << commit.error();
  EXPECT_TRUE(engine.in_group());
  EXPECT_FALSE(store->get("room:room-1:core").has_value());
  EXPECT_TRUE(commit->parts.group_info0.has_value());
  EXPECT_FALSE(commit->external);
  const json::Value body = commit->body();
  const std::string text = json::json_text(body);
  EXPECT_NE(text.find("\"groupInfo0\":"), std::string::npos);
  EXPECT_NE(text.find("\"groupInfo\":\"" + commit->group_info_text() + "\""), std::string::npos);

  ASSERT_TRUE(engine.adopt(*commit, kEngineNow));
  EXPECT_TRUE(store->get("room:room-1:core").has_value());
  RoomEngine reloaded = load();
  EXPECT_TRUE(reloaded.in_group());
  // The founding commit belongs to epoch 0 and adopting it moves the room to epoch 1, which is the
  // state that was saved.
  EXPECT_EQ(reloaded.epoch().value(), 1u);
}

// With 6 as the previous epoch the new group begins at 7, and adopting its first commit moves it
// to 8. The prepared commit itself still carries 6, the epoch it follows. After UINT64_MAX there
// is no next number, so starting fails.
TEST_F(RoomEngineTest, ASuccessorGroupStartsAfterThePreviousEpoch) {
  RoomEngine engine = load();
  auto commit = run(engine.start_group(std::uint64_t{6}, {}, {}, kEngineNow));
  ASSERT_TRUE(commit);
  EXPECT_EQ(commit->epoch, 6u);
  ASSERT_TRUE(engine.adopt(*commit, kEngineNow));
  EXPECT_EQ(engine.epoch().value(), 8u);
  EXPECT_FALSE(run(engine.start_group(UINT64_MAX, {}, {}, kEngineNow)));
}

// The commit is staged on the core directly and then wrapped for the engine. refuse throws the
// staged commit away: the room stays at epoch 1 and the stored bytes are the same as before.
TEST_F(RoomEngineTest, ARefusedCommitIsDroppedAndNothingSaved) {
  auto [engine, first] = founded();
  const auto stored = store->get("room:room-1:core");
  auto output = engine.core().commit(room::CommitRequest{{}, {}, true, kEngineNow, {}}, {});
  ASSERT_TRUE(output);
  const PreparedCommit update = RoomEngine::prepared(*output, 1, std::nullopt, false);
  ASSERT_TRUE(engine.refuse(update));
  EXPECT_EQ(store->get("room:room-1:core"), stored);
  EXPECT_EQ(engine.epoch().value(), 1u);
}

// Another device's group, which this device joins by external commit.
struct ExternalJoin : RoomEngineTest {
  // A whole second fixture with its own store and hooks. The two sides share nothing but the group
  // info that is copied out of Bob's group.
  EngineFixture bob_side;
  crypto::Bytes group_info;

  // The device has to be replaced before the group is founded, or the group would belong to the
  // fixture's default device instead of Bob's.
  void SetUp() override {
    bob_side.me = peer_device("bob", "dev-2", 0x43);
    auto [bob, commit] = bob_side.founded();
    group_info = bob.core().group_info().value();
  }

  // Joins on the core without saving. The last argument of prepared marks the commit as external,
  // and that is how adopt and refuse know that the join has already changed the room in memory.
  PreparedCommit join(RoomEngine& engine) {
    auto output = engine.core().join_by_external_commit(group_info, {}, room::RoomEpoch{0}, kEngineNow, std::nullopt);
    EXPECT_TRUE(output) << output.error().message();
    return RoomEngine::prepared(*output, 1, std::nullopt, true);
  }
};

// The mode is set first so that the store holds a room to go back to. An external join replaces
// the group in memory, so there is no staged commit to drop; refusing it returns to the stored
// state, which has the mode but no group.
TEST_F(ExternalJoin, RefusingAnExternalCommitLeavesTheRoomAsStored) {
  RoomEngine engine = load();
  ASSERT_TRUE(engine.set_history_mode("full", false));
  const auto stored = store->get("room:room-1:core");
  const PreparedCommit commit = join(engine);
  EXPECT_TRUE(engine.in_group());
  ASSERT_TRUE(engine.refuse(commit));
  EXPECT_FALSE(engine.in_group());
  EXPECT_EQ(engine.history_mode().first, "full");
  EXPECT_EQ(store->get("room:room-1:core"), stored);
}

// The join itself has already moved the room to its new epoch, so adopt has nothing to merge and
// the epoch is the same before and after. Saving also records the signers found in the group,
// which is how dev-2 maps to bob after a reload.
TEST_F(ExternalJoin, AdoptingAnExternalCommitOnlySaves) {
  RoomEngine engine = load();
  const PreparedCommit commit = join(engine);
  const auto epoch = engine.epoch().value();
  ASSERT_TRUE(engine.adopt(commit, kEngineNow)) << "no staged commit to merge";
  EXPECT_EQ(engine.epoch().value(), epoch);
  RoomEngine reloaded = load();
  EXPECT_TRUE(reloaded.in_group());
  EXPECT_EQ(reloaded.epoch().value(), epoch);
  EXPECT_EQ(reloaded.signer_user("dev-2"), "bob");
}

// A join numbers its room key above every generation noted as the room's, so that it never takes
// the number of a key that another member's commit made and this device has not read; the note is
// saved, and a number past the room's range is left out.
TEST_F(ExternalJoin, AJoinNumbersItsRoomKeyAboveTheNotedGenerations) {
  // Joins in memory and reads the generation out of the first key record that the join made. A
  // join without a readable key record gives nothing, which fails the comparisons below.
  const auto numbered = [this](RoomEngine& engine) -> std::optional<std::uint64_t> {
    auto output = engine.core().join_by_external_commit(group_info, {}, room::RoomEpoch{0}, kEngineNow, std::nullopt);
    EXPECT_TRUE(output) << output.error().message();
    if (!output || output->key_records.empty()) return std::nullopt;
    const std::optional<room::KeyMaterial> material = room::decode_key_material(output->key_records.front());
    if (!material) return std::nullopt;
    return material->generation;
  };
  {
    // This engine joins but is not adopted, so nothing reaches the store and the engine loaded
    // after it starts from an empty room again.
    RoomEngine engine = load();
    EXPECT_EQ(numbered(engine), 0u) << "a room told of no generation";
  }
  RoomEngine engine = load();
  const auto stored = store->get("room:room-1:core");
  // UINT64_MAX is passed over, the highest of the rest is 7, and the order of the list does not
  // matter. The join below therefore takes 7 + 1 = 8.
  ASSERT_TRUE(engine.note_generations(std::vector<std::uint64_t>{3, 7, UINT64_MAX, 5}));
  EXPECT_NE(store->get("room:room-1:core"), stored);
  const auto noted = store->get("room:room-1:core");
  // The 6 is below the noted 7, so the note stays and the store is not touched.
  ASSERT_TRUE(engine.note_generations(std::vector<std::uint64_t>{6}));
  EXPECT_EQ(store->get("room:room-1:core"), noted) << "nothing new to note, nothing saved";
  EXPECT_EQ(numbered(engine), 8u);
  RoomEngine reloaded = load();
  EXPECT_EQ(numbered(reloaded), 8u);
}

// Records of the first format are accepted only from before the cut-off.
TEST_F(RoomEngineTest, TheFirstRecordFormatIsAcceptedOnlyBeforeTheCutOff) {
  auto [engine, commit] = founded();
  const std::uint64_t epoch = engine.epoch().value().value();
  const room::Device sender = peer_device("carol", "dev-3", 0x44);
  const crypto::Bytes payload = {'{', '}'};
  const room::RecordContext context{"room-1", "dev-3", "m-1", epoch};
  // Built from the room's real epoch key and the sender's own seed, so the time is the one thing
  // that differs between the rows.
  const std::string record =
      b64(testing::first_format_record(engine.epoch_key(epoch)->view(), sender.seed.view(), context, payload));
  // Handed to decrypt directly because dev-3 is not in the group and has no stored key.
  const crypto::Bytes key = testing::signature_key_of(sender);

  // The times are compared as text, so "2026-11-01" sorts before every longer time of that day and
  // is accepted, while "2026-11-01T06:00:00.000Z" is already too late. A record without a time is
  // accepted.
  const struct {
    std::optional<std::string> at;
    bool opens;
  } cases[] = {
      {std::nullopt, true},
      {"2026-10-31T23:59:59.999Z", true},
      {"2026-11-01", true},  // a proper prefix counts as earlier
      {"2026-11-01T06:00:00.000Z", false},
      {"2026-11-01T06:00:00.001Z", false},
  };
  for (const auto& row : cases) {
    const auto opened = engine.decrypt(epoch, "dev-3", "m-1", record, row.at, key);
    EXPECT_EQ(opened.has_value(), row.opens) << row.at.value_or("no time");
    if (opened) {
      EXPECT_EQ(crypto::Bytes(opened->begin(), opened->end()), payload);
    }
  }
}

// A record made by encrypt opens even with a time past the cut-off, which applies to the first
// format. No key is passed in, so the sender's stored key has to be found by device id. Each
// failure gives an empty result without a reason, so callers can't tell the cases apart.
TEST_F(RoomEngineTest, DecryptFindsTheStoredKeyAndOtherwiseGivesNothing) {
  auto [engine, commit] = founded();
  auto sent = engine.encrypt("m-1", crypto::as_bytes(std::string_view("{}")));
  ASSERT_TRUE(sent);
  const std::optional<std::string> late = "2026-12-01T00:00:00.000Z";
  EXPECT_TRUE(engine.decrypt(sent->first, "dev-1", "m-1", sent->second, late, std::nullopt).has_value());
  // Nothing to check it with; not base64url; another message id; an epoch without a key.
  EXPECT_FALSE(engine.decrypt(sent->first, "dev-9", "m-1", sent->second, late, std::nullopt).has_value());
  EXPECT_FALSE(engine.decrypt(sent->first, "dev-1", "m-1", "%%", late, std::nullopt).has_value());
  EXPECT_FALSE(engine.decrypt(sent->first, "dev-1", "m-2", sent->second, late, std::nullopt).has_value());
  EXPECT_FALSE(engine.decrypt(sent->first + 5, "dev-1", "m-1", sent->second, late, std::nullopt).has_value());
}

// A generation outside the range and a text that can't be decoded are both skipped without an
// error, and the room is saved all the same. If UINT64_MAX were taken as seen, no higher number
// would be left for the next key.
TEST_F(RoomEngineTest, KeyRecordsRaiseTheSeenGenerationWithinRangeOnly) {
  auto [engine, commit] = founded();
  const std::optional<room::Generation> seen = engine.room().keys().seen_generation;
  // Makes a well-formed epoch key record in which the generation is the one part that varies.
  const auto record = [](std::uint64_t generation) {
    return b64(room::encode_key_material({room::KeyKind::Epoch, generation, 9, crypto::Bytes(60, 1), std::nullopt}));
  };
  const std::size_t before = store->writes();
  ASSERT_TRUE(run(engine.absorb_key_records({record(UINT64_MAX), "!!"}, std::nullopt)));
  EXPECT_EQ(engine.room().keys().seen_generation, seen);
  EXPECT_GT(store->writes(), before);

  // A committer with no key given or stored is asked of the hooks.
  ASSERT_TRUE(run(engine.absorb_key_records({record(40)}, RoomEngine::CommitterInfo{"dev-7", {1, 2}, std::nullopt})));
  EXPECT_EQ(hooks->signer_questions, 1);
  EXPECT_EQ(engine.room().keys().seen_generation, room::Generation{40});
  // The key of dev-1 was stored when the group was founded, so the hooks are not asked again and
  // the count stays at 1.
  ASSERT_TRUE(run(engine.absorb_key_records({}, RoomEngine::CommitterInfo{"dev-1", {1, 2}, std::nullopt})));
  EXPECT_EQ(hooks->signer_questions, 1);
}

// For a bot the member list decides and the link answer is ignored; for a user it is the other way
// round, as the row with a failed list and a Yes shows. An answer of "cannot tell" admits, while a
// failed member list refuses a bot. Keep these two apart when changing the rule.
TEST_F(RoomEngineTest, AdmissionFollowsTheHooks) {
  RoomEngine engine = load();
  using Kind = MembersAnswer::Kind;
  const struct {
    const char* name;
    std::string kind;
    std::string user;
    MembersAnswer roster;
    LinkAnswer link;
    bool admitted;
  } cases[] = {
      {"bot listed", "bot", "bot:helper", MembersAnswer::list({"alice", "bot:helper"}), LinkAnswer::No, true},
      {"bot not listed", "bot", "bot:helper", MembersAnswer::list({"alice"}), LinkAnswer::Yes, false},
      {"bot, members unknown", "bot", "bot:helper", MembersAnswer::cannot_tell(), LinkAnswer::No, true},
      {"bot, members failed", "bot", "bot:helper", MembersAnswer::failed(), LinkAnswer::Yes, false},
      {"linked", "user", "bob", MembersAnswer{Kind::Failed, {}}, LinkAnswer::Yes, true},
      {"not linked", "user", "bob", MembersAnswer::cannot_tell(), LinkAnswer::No, false},
      {"link unknown", "user", "bob", MembersAnswer::failed(), LinkAnswer::CannotTell, true},
  };
  for (const auto& row : cases) {
    hooks->roster = row.roster;
    hooks->link = row.link;
    EXPECT_EQ(run(engine.admit_device("dev-2", row.kind, row.user, "key")), row.admitted) << row.name;
  }
}

// Alice's room with bob's device in it, bob following in a room of his own.
struct TwoDevices : RoomEngineTest {
  // Bob and Carol have fixed seeds, and each has a key package store of their own. The engine and
  // Bob's room are optional because they can't be built until SetUp has founded the group.
  room::Device bob = peer_device("bob", "dev-2", 0x43);
  room::Device carol = peer_device("carol", "dev-3", 0x44);
  room::KeyPackages bob_packages = room::KeyPackages::create();
  room::KeyPackages carol_packages = room::KeyPackages::create();
  std::optional<RoomEngine> alice;
  std::optional<room::Room> bob_room;

  // Bob joins with the same key package store that his package was made from, and with the ratchet
  // tree handed over beside the welcome. The engine is moved into its field last, because the tree
  // is read from it first.
  void SetUp() override {
    auto [engine, commit] = founded({key_package(bob, bob_packages)});
    ASSERT_TRUE(commit.parts.welcome);
    auto tree = engine.core().ratchet_tree();
    auto joined =
        room::Room::join("room-1", bob, room::testing::authority(), room::testing::test_clock(), *commit.parts.welcome,
                         bob_packages, room::RoomEpoch{0}, kEngineNow, crypto::ByteView(*tree));
    ASSERT_TRUE(joined) << joined.error().message();
    bob_room.emplace(std::move(*joined));
    alice.emplace(std::move(engine));
  }
};

// The hooks refuse dev-3 by name, and dev-4 falls back to their general answer. The result lists
// the device ids to leave out and not those to add, so an empty list means that everyone may join.
TEST_F(TwoDevices, KeepOutNamesTheCandidatesNotAdmitted) {
  hooks->link_of = {{"dev-3", LinkAnswer::No}};
  room::KeyPackages dave_packages = room::KeyPackages::create();
  const room::Device dave = peer_device("dave", "dev-4", 0x45);
  auto kept_out =
      run(alice->keep_out({key_package(carol, carol_packages), key_package(dave, dave_packages)}, kEngineNow));
  ASSERT_TRUE(kept_out) << kept_out.error();
  EXPECT_EQ(*kept_out, std::vector<std::string>{"dev-3"});
}

TEST_F(TwoDevices, AnAppliedCommitReportsWhetherEachAddedDeviceIsAdmitted) {
  // Bob makes the commit and Alice receives it as another member's commit, with the key records
  // encoded as they travel.
  auto output =
      bob_room->commit(room::CommitRequest{{key_package(carol, carol_packages)}, {}, false, kEngineNow, {}}, {});
  ASSERT_TRUE(output) << output.error().message();
  std::vector<std::string> records;
  for (const auto& record : output->key_records) records.push_back(b64(record));

  hooks->link_of = {{"dev-3", LinkAnswer::No}};
  const std::size_t before = store->writes();
  auto changes = run(alice->apply_commit(b64(output->commit), records, kEngineNow));
  ASSERT_TRUE(changes) << changes.error();
  ASSERT_TRUE(*changes);
  // The last two values say that dev-3 was added and that it is not admitted. Admission is only
  // reported: the commit is applied all the same and dev-3 is recorded as carol's device, so the
  // caller has to act on the false.
  EXPECT_EQ(**changes, (std::vector<DeviceChange>{{"dev-3", "carol", true, false}}));
  EXPECT_GT(store->writes(), before);
  EXPECT_EQ(alice->signer_user("dev-3"), "carol");

  // The same commit again is of another epoch: nothing, and nothing saved.
  const std::size_t after = store->writes();
  EXPECT_EQ(run(alice->apply_commit(b64(output->commit), records, kEngineNow)).value(), std::nullopt);
  EXPECT_EQ(store->writes(), after);
  EXPECT_EQ(run(alice->apply_commit("%", records, kEngineNow)).error().message(), "commit isn't base64url");
}

// The group stays the same, with one device each of Alice and Bob, while the answers change. Once
// the others are known, at least one of them needs a linked device in this group, so a Yes for
// carol does not help. If nobody else is listed, or the others are all assistants, there is nobody
// to wait for and the answer is true.
TEST_F(TwoDevices, TheGroupHoldsALinkedDeviceOfTheOthers) {
  const struct {
    const char* name;
    MembersAnswer roster;
    LinkAnswer link;
    bool holds;
  } cases[] = {
      {"members unknown", MembersAnswer::cannot_tell(), LinkAnswer::No, true},
      {"members failed", MembersAnswer::failed(), LinkAnswer::Yes, false},
      {"only this person", MembersAnswer::list({"alice"}), LinkAnswer::No, true},
      {"the others are assistants", MembersAnswer::list({"alice", "bot:a", "bot:b"}), LinkAnswer::No, true},
      {"bob linked", MembersAnswer::list({"alice", "bob"}), LinkAnswer::Yes, true},
      {"bob not linked", MembersAnswer::list({"alice", "bob"}), LinkAnswer::No, false},
      {"carol has no device here", MembersAnswer::list({"alice", "carol"}), LinkAnswer::Yes, false},
      {"a three-byte user is no assistant", MembersAnswer::list({"alice", "bot"}), LinkAnswer::Yes, false},
  };
  for (const auto& row : cases) {
    hooks->roster = row.roster;
    hooks->link = row.link;
    EXPECT_EQ(run(alice->group_has_linked_device()), row.holds) << row.name;
  }
}

// The sealed bytes become URL-safe base64 without padding: 0xff 0x00 splits into the six-bit
// values 63, 48 and 0, which are written as _, w and A. The other three fields are carried over as
// they are.
TEST(RoomEngineConversions, EnvelopesAreCopiedField_by_field) {
  EXPECT_EQ(wire_envelopes({{"u", 2, 3, {0xff, 0x00}}}), (std::vector<WireEnvelope>{{"u", 2, 3, "_wA"}}));
}

}  // namespace
}  // namespace corvane::chat
