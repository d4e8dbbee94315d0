// The room: its saved state and loading, its accessors, and its records under held epoch keys.
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "groupbase/keycheck.h"
#include "groupbase/state_pack.h"
#include "keys/base64.h"
#include "mls/codec/codec.h"
#include "mls/messages/ratchet_tree.h"
#include "room/record.h"
#include "room/room.h"
#include "room/tests/room_fixture.h"

namespace corvane::room {
namespace {

using crypto::Bytes;
using crypto::SecretBytes;
using testing::authority;
using testing::make_device;
using testing::make_group;
using testing::saved_with_group;
using testing::test_clock;

// The length is passed explicitly, so a zero byte inside the content does not cut the text short.
std::string plain_text_of(const SecretBytes& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Takes only packed input: the result of unpack is dereferenced unchecked, so callers pass what
// save() has just returned.
std::string unpacked_text(const SecretBytes& packed) { return plain_text_of(*groupbase::state::unpack(packed.view())); }

// The fixture holds only constant inputs, two devices with different seeds and one authority. Each
// test builds its own rooms from them, so no room state carries over between tests.
class RoomTest : public ::testing::Test {
 protected:
  const Device alice_ = make_device("alice", "alice-phone", 0x01);
  const Device bob_ = make_device("bob", "bob-laptop", 0x02);
  const groupbase::CertificateAuthority ca_ = authority();

  // Takes either form that Room::load reads, plain JSON or packed bytes, and is meant for states
  // that must load. Tests of failing loads call Room::load themselves and look at the error.
  Room load_json(const SecretBytes& json) {
    auto room = Room::load(json.view(), alice_, ca_, test_clock());
    EXPECT_TRUE(room.has_value()) << room.error().message();
    return std::move(*room);
  }

  // A room of `device` holding a fresh group on `suite` and the key of its first epoch.
  Room room_in_group(const Device& device, groupbase::Suite suite, uint64_t epoch_base = 0) {
    Keys keys;
    keys.suite = suite;
    keys.epoch_base = RoomEpoch{epoch_base};
    // A fresh group stands at MLS epoch 0, so its room epoch equals epoch_base: with a base of 40
    // the key is filed under 40, where encrypt looks it up. The key's length has to follow the
    // suite.
    keys.epochs.emplace(RoomEpoch{epoch_base}, random_key(suite.key_size()));
    // Group, base and keys enter through the saved form, so every test using this helper also
    // depends on Room::load restoring them together.
    const SecretBytes json = saved_with_group("room-1", make_group(device, suite, Bytes(32, 0x67)), keys);
    auto room = Room::load(json.view(), device, ca_, test_clock());
    EXPECT_TRUE(room.has_value()) << room.error().message();
    return std::move(*room);
  }
};

// Pins the exact saved text, so a change of field order, spelling or default shows up here. In
// memory an unknown generation is an empty optional, but it is written as -1. An unset history
// mode is written as null, although history_mode() answers "from-join".
TEST_F(RoomTest, NewRoomSavesTheEmptyState) {
  const Room room = Room::empty("room-1", alice_, ca_, test_clock());
  EXPECT_FALSE(room.in_group());
  EXPECT_EQ(*room.epoch(), std::optional<RoomEpoch>());
  EXPECT_EQ(room.suite(), groupbase::Suite::Classic);
  EXPECT_EQ(room.history_mode(), "from-join");
  const SecretBytes saved = room.save();
  // These four bytes mark the packed form. Without them the input is read as plain JSON.
  EXPECT_EQ(Bytes(saved.begin(), saved.begin() + 4), (Bytes{'C', 'Z', '1', 0}));
  EXPECT_EQ(unpacked_text(saved),
            R"({"room":"room-1","group_id":null,"storage":[],"keys":{"epochs":{},"archives":{},"generation":-1,)"
            R"("seen_generation":-1,"history_mode":null,"history_authenticated":false,"epoch_at":null,)"
            R"("suite":"Classic","epoch_base":0}})");
}

TEST_F(RoomTest, SaveLoadSaveIsByteIdentical) {
  for (const groupbase::Suite suite : {groupbase::Suite::Classic, groupbase::Suite::PostQuantum}) {
    Room room = room_in_group(alice_, suite, 40);
    room.set_history_mode("full", true);
    room.note_generation(Generation{3});
    // Two different random keys go under one generation, so the list of keys within a generation,
    // and its order, must survive the round trip too.
    ASSERT_TRUE(room.hold_room_key(Generation{1}, random_key(suite.key_size()).view()));
    ASSERT_TRUE(room.hold_room_key(Generation{1}, random_key(suite.key_size()).view()));
    // Called for its side effect: the first call in a group records the given time as epoch_at and
    // answers false. The saved state then carries a real time instead of null.
    EXPECT_FALSE(room.needs_update(1'000));
    const SecretBytes first = room.save();
    const Room loaded = load_json(first);
    EXPECT_TRUE(loaded.in_group());
    EXPECT_EQ(*loaded.epoch(), std::optional<RoomEpoch>(RoomEpoch{40}));
    EXPECT_EQ(loaded.suite(), suite);
    EXPECT_EQ(loaded.room(), "room-1");
    EXPECT_EQ(loaded.save(), first);
    // Proves that the group's own entries were written; otherwise identical bytes could come from
    // a state with empty storage.
    EXPECT_NE(unpacked_text(first).find(R"("storage":[[)"), std::string::npos);
  }
}

TEST_F(RoomTest, PlainJsonWithoutTheMagicLoads) {
  // The state has white space around it and leaves out group_id, history_mode, suite and
  // epoch_base, so load has to accept all of these as missing. Epoch numbers are JSON object
  // names, hence strings, while key bytes are arrays of numbers.
  const Room room = load_json(SecretBytes(crypto::as_bytes(
      R"( {"room":"r","storage":[],"keys":{"epochs":{"5":[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16]},"archives":{},)"
      R"("generation":-1,"seen_generation":-1}} )")));
  EXPECT_EQ(room.room(), "r");
  EXPECT_FALSE(room.in_group());
  EXPECT_EQ(room.epoch_key(RoomEpoch{5})->expose(), (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));
  // Saving packs it, and the packed form loads to the same room.
  const SecretBytes packed = room.save();
  EXPECT_EQ(load_json(packed).save(), packed);
}

// AAEC is valid base64, but the empty storage has no group under that id. Loading then succeeds
// without a group, and the next save writes null, so the dangling id is dropped.
TEST_F(RoomTest, GroupIdAbsentNullOrMissingFromStorageLoadsWithoutAGroup) {
  const std::string tail = R"("storage":[],"keys":{"epochs":{},"archives":{},"generation":-1,"seen_generation":-1}})";
  for (const std::string group_id : {"", R"("group_id":null,)", R"("group_id":"AAEC",)"}) {
    const Room room = load_json(SecretBytes(crypto::as_bytes(R"({"room":"r",)" + group_id + tail)));
    EXPECT_FALSE(room.in_group()) << group_id;
    EXPECT_NE(unpacked_text(room.save()).find(R"("group_id":null)"), std::string::npos);
  }
}

// The text tells which stage failed: "saved state" when the packed form does not unpack, "room
// state" when the JSON or the group id does not fit, and "state" when a storage entry does not
// decode. For generations only -1 may stand for none, so -2 is refused.
TEST_F(RoomTest, LoadFailuresHaveTheirFixedTexts) {
  const std::string keys = R"("keys":{"epochs":{},"archives":{},"generation":-1,"seen_generation":-1})";
  const struct {
    std::string state;
    const char* text;
  } cases[] = {
      {std::string("CZ1\0\xff\xff", 6), "saved state"},
      {"{}", "room state"},
      {"", "room state"},
      {R"({"room":"r","storage":[],)" + keys + "} trailing", "room state"},
      {R"({"room":"r","group_id":"not base64!","storage":[],)" + keys + "}", "room state"},
      {R"({"room":"r","storage":[],"keys":{"epochs":{},"archives":{},"generation":-2,"seen_generation":-1}})",
       "room state"},
      {R"({"room":"r","storage":[["AQ==","not base64"]],)" + keys + "}", "state"},
      {R"({"room":"r","storage":[["A","AQ=="]],)" + keys + "}", "state"},
      // A storage entry that is not base64 is found before a group id that is not.
      {R"({"room":"r","group_id":"!","storage":[["A","AQ=="]],)" + keys + "}", "state"},
  };
  for (const auto& c : cases) {
    const auto room = Room::load(crypto::as_bytes(c.state), alice_, ca_, test_clock());
    ASSERT_FALSE(room.has_value()) << c.state;
    EXPECT_EQ(room.error().message(), c.text) << c.state;
  }
  // A packed room state that is damaged, and the packed form of a key-package store.
  const SecretBytes packed = Room::empty("r", alice_, ca_, test_clock()).save();
  // Only the end is cut off, so the marker stays intact and the input is still taken as packed.
  // The failure therefore comes from unpacking, not from reading JSON.
  const Bytes damaged(packed.begin(), packed.end() - 2);
  EXPECT_EQ(Room::load(damaged, alice_, ca_, test_clock()).error().message(), "saved state");
  // This one unpacks without trouble, but its content is an array where a room state is an object,
  // so the error is the later stage's text.
  EXPECT_EQ(
      Room::load(groupbase::state::pack(crypto::as_bytes("[]")).view(), alice_, ca_, test_clock()).error().message(),
      "room state");
}

TEST_F(RoomTest, StoredGroupThatDoesNotReadIsAnMlsError) {
  const std::string group_id = "AAEC";  // 00 01 02
  // The entry must be filed under the key that mls::Group derives from the id bytes 00 01 02.
  // Under any other key the group would count as missing and the load would succeed without one.
  const std::string storage_key = keys::to_base64(mls::Group::storage_key(Bytes{0, 1, 2}), keys::kBase64Standard);
  const std::string json = R"({"room":"r","group_id":")" + group_id + R"(","storage":[[")" + storage_key +
                           R"(","AQID"]],"keys":{"epochs":{},"archives":{},"generation":-1,"seen_generation":-1}})";
  const auto room = Room::load(crypto::as_bytes(json), alice_, ca_, test_clock());
  ASSERT_FALSE(room.has_value());
  // The stored value AQID is valid base64 for 01 02 03, so decoding passes and the failure arises
  // when the group is read. The room's error then carries the MLS error inside it, which
  // mls_error() hands out.
  EXPECT_EQ(room.error().kind(), Error::Kind::Mls);
  const mls::Error* failure = room.error().mls_error();
  ASSERT_NE(failure, nullptr);
  EXPECT_EQ(failure->kind(), mls::ErrorKind::Malformed) << failure->message();
}

// An unauthenticated mode may be replaced, as "shared" is by "full". After the authenticated call,
// the unauthenticated "from-join" changes neither the mode nor the flag.
TEST_F(RoomTest, HistoryModeStopsChangingOnceAuthenticated) {
  Room room = Room::empty("r", alice_, ca_, test_clock());
  room.set_history_mode("shared", false);
  EXPECT_EQ(room.history_mode(), "shared");
  EXPECT_FALSE(room.history_authenticated());
  room.set_history_mode("full", true);
  room.set_history_mode("from-join", false);
  EXPECT_EQ(room.history_mode(), "full");
  EXPECT_TRUE(room.history_authenticated());
}

// Two numbers are tracked apart: seen_generation is the highest one noted, here 4, and generation
// is the highest one with a held key, here 2. Noting or holding a lower number moves neither back.
TEST_F(RoomTest, GenerationsOnlyRise) {
  Room room = Room::empty("r", alice_, ca_, test_clock());
  room.note_generation(Generation{4});
  room.note_generation(Generation{2});
  EXPECT_EQ(room.keys().seen_generation, Generation{4});

  EXPECT_TRUE(room.hold_room_key(Generation{2}, Bytes(16, 1)));
  EXPECT_FALSE(room.hold_room_key(Generation{2}, Bytes(16, 1)));  // the same bytes again
  EXPECT_TRUE(room.hold_room_key(Generation{2}, Bytes(16, 2)));   // another key of the same generation
  EXPECT_TRUE(room.hold_room_key(Generation{0}, Bytes(16, 1)));   // the same bytes under another generation
  // The largest 64-bit number leaves no room for a next generation, so the key is refused and
  // generation stays at 2 below.
  EXPECT_FALSE(room.hold_room_key(Generation{std::numeric_limits<uint64_t>::max()}, Bytes(16, 3)));
  EXPECT_EQ(room.keys().generation, Generation{2});
  EXPECT_EQ(room.keys().archives.at(Generation{2}).size(), 2u);
  // Each generation is listed once, in ascending order, although 2 has two keys and 0 was added
  // after it.
  EXPECT_EQ(room.held_generations(), (std::vector<Generation>{Generation{0}, Generation{2}}));
}

TEST_F(RoomTest, UpdatesFallDueAfterSevenDays) {
  Room no_group = Room::empty("r", alice_, ca_, test_clock());
  // Without a group nothing falls due, and the call must not start the clock either, so epoch_at
  // stays empty.
  EXPECT_FALSE(no_group.needs_update(0));
  EXPECT_FALSE(no_group.keys().epoch_at.has_value());

  Room room = room_in_group(alice_, groupbase::Suite::Classic);
  const int64_t start = 1'700'000'000'000;
  // The first call in a group only sets the starting time. Seven days are 604,800,000 ms, so the
  // update is not due one millisecond earlier and is due exactly at that distance.
  EXPECT_FALSE(room.needs_update(start));
  EXPECT_EQ(room.keys().epoch_at, start);
  EXPECT_FALSE(room.needs_update(start + 604'799'999));
  EXPECT_TRUE(room.needs_update(start + 604'800'000));

  // After a deferral the wait is one day, 86,400,000 ms, instead of seven.
  room.defer_update(start);
  EXPECT_FALSE(room.needs_update(start + 86'399'999));
  EXPECT_TRUE(room.needs_update(start + 86'400'000));

  // Times at the ends of the range, as a saved state may carry them, compare without overflow.
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  // The smallest time has no earlier one, so the recorded time must stay at kMin. From there to
  // kMax the distance exceeds int64_t, so a plain signed subtraction would overflow.
  room.defer_update(kMin);
  EXPECT_EQ(room.keys().epoch_at, kMin);
  EXPECT_TRUE(room.needs_update(kMax));
  room.defer_update(kMax);
  // A clock that stands before the recorded time means not due.
  EXPECT_FALSE(room.needs_update(kMin));
}

TEST_F(RoomTest, EpochIsBasePlusMlsEpochAndRefusesOverflow) {
  // The fresh group adds 0 to the base, so the largest number is still a valid room epoch.
  const Room room = room_in_group(alice_, groupbase::Suite::Classic, std::numeric_limits<uint64_t>::max());
  EXPECT_EQ(*room.epoch(), std::optional<RoomEpoch>(RoomEpoch{std::numeric_limits<uint64_t>::max()}));

  // One commit further the sum no longer fits.
  mls::Group group = make_group(alice_, groupbase::Suite::Classic, Bytes(32, 0x68));
  // Committing and then merging moves the group to MLS epoch 1; the commit alone stays pending.
  ASSERT_TRUE(group.commit({}, alice_.seed.view()).has_value());
  ASSERT_TRUE(group.merge_pending_commit().has_value());
  Keys keys;
  keys.epoch_base = RoomEpoch{std::numeric_limits<uint64_t>::max()};
  // A sum that wrapped around would give 0, so a key is placed exactly there. If encrypt used the
  // wrapped number it would find this key and succeed, and the test would catch it.
  keys.epochs.emplace(RoomEpoch{0}, random_key(16));
  // Loading such a state succeeds. The overflow is reported only when the epoch is asked for or
  // needed.
  Room moved = load_json(saved_with_group("room-1", group, keys));
  const auto epoch = moved.epoch();
  ASSERT_FALSE(epoch.has_value());
  EXPECT_EQ(epoch.error().message(), "room epoch number out of range");
  const auto encrypted = moved.encrypt("m", Bytes{1});
  ASSERT_FALSE(encrypted.has_value());
  EXPECT_EQ(encrypted.error().message(), "room epoch number out of range");
}

TEST_F(RoomTest, RatchetTreeNeedsAGroup) {
  const auto none = Room::empty("r", alice_, ca_, test_clock()).ratchet_tree();
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().message(), "not in this room");

  const auto tree = room_in_group(alice_, groupbase::Suite::PostQuantum).ratchet_tree();
  ASSERT_TRUE(tree.has_value());
  mls::Reader reader(*tree);
  const auto nodes = mls::RatchetTreeNodes::decode(reader);
  ASSERT_TRUE(nodes.has_value());
  // Nothing may be left over after the nodes, so the returned bytes are exactly one encoded tree.
  EXPECT_TRUE(reader.empty());
  // The group has alice as its only member, so the tree is a single leaf.
  ASSERT_EQ(nodes->nodes.size(), 1u);
  EXPECT_TRUE(groupbase::tree_ok(*nodes, groupbase::Suite::PostQuantum));
}

TEST_F(RoomTest, ValidatesMembersAgainstItsAuthority) {
  const Room room = Room::empty("r", alice_, ca_, test_clock());
  const Bytes bob_key = *crypto::ed25519_public_key(bob_.seed.view());
  const auto certificate = room.validate_member(bob_.certificate, bob_key);
  ASSERT_TRUE(certificate.has_value());
  EXPECT_EQ(certificate->device, "bob-laptop");
  // The certificate is the same valid one, and only the key differs. What fails is the match
  // between the two, and the error text does not say so.
  const auto wrong_key = room.validate_member(bob_.certificate, *crypto::ed25519_public_key(alice_.seed.view()));
  ASSERT_FALSE(wrong_key.has_value());
  EXPECT_EQ(wrong_key.error().message(), "a member without a valid Corvane certificate");
}

TEST_F(RoomTest, RecordsRoundTripBetweenDevices) {
  for (const groupbase::Suite suite : {groupbase::Suite::Classic, groupbase::Suite::PostQuantum}) {
    const Room sender = room_in_group(alice_, suite, 9);
    const auto encrypted = sender.encrypt("msg-1", Bytes{'h', 'i'});
    ASSERT_TRUE(encrypted.has_value()) << encrypted.error().message();
    EXPECT_EQ(encrypted->epoch, RoomEpoch{9});
    // The payload takes 2 of the 94 bytes. The other 92 are the same for both suites, although
    // their keys differ in length.
    EXPECT_EQ(encrypted->record.size(), 12u + 2 + 64 + 16);

    // A reader that holds the key of epoch 9, without a group.
    Keys keys;
    // Decrypting needs only the key of the record's epoch, so a device outside the group can still
    // read records whose epoch keys it holds.
    keys.epochs.emplace(RoomEpoch{9}, *sender.epoch_key(RoomEpoch{9}));
    const Room reader = load_json(saved_room_json("room-1", std::nullopt, {}, keys));
    const Bytes alice_key = *crypto::ed25519_public_key(alice_.seed.view());
    const auto payload = reader.decrypt(RoomEpoch{9}, "alice-phone", "msg-1", encrypted->record, alice_key, false);
    ASSERT_TRUE(payload.has_value()) << payload.error().message();
    // The result has two layers: the outer one is an error when a record is refused, the inner one
    // is empty when the room holds no key for that epoch.
    ASSERT_TRUE(payload->has_value());
    EXPECT_EQ((*payload)->expose(), (Bytes{'h', 'i'}));

    // Another epoch: absent, not an error. Another sender: the AEAD step refuses it.
    EXPECT_EQ(reader.decrypt(RoomEpoch{10}, "alice-phone", "msg-1", encrypted->record, alice_key, false)->has_value(),
              false);
    EXPECT_EQ(reader.decrypt(RoomEpoch{9}, "bob-laptop", "msg-1", encrypted->record, alice_key, true).error().message(),
              "decryption failed");
  }
}

TEST_F(RoomTest, EncryptNeedsAGroupAndTheEpochKey) {
  const auto no_group = Room::empty("r", alice_, ca_, test_clock()).encrypt("m", Bytes{1});
  ASSERT_FALSE(no_group.has_value());
  EXPECT_EQ(no_group.error().message(), "not in this room yet");

  Keys keys;
  keys.epochs.emplace(RoomEpoch{1}, random_key(16));  // a key for another epoch than the group's
  const Room room =
      load_json(saved_with_group("room-1", make_group(alice_, groupbase::Suite::Classic, Bytes(32, 7)), keys));
  // The group stands at room epoch 0 and the only held key is for epoch 1. Encrypt must fail here
  // and not fall back to a key of another epoch.
  const auto no_key = room.encrypt("m", Bytes{1});
  ASSERT_FALSE(no_key.has_value());
  EXPECT_EQ(no_key.error().message(), "no key for this epoch");
  EXPECT_FALSE(room.epoch_key(RoomEpoch{0}).has_value());
}

}  // namespace
}  // namespace corvane::room
