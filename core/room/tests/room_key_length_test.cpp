// Keys of a length the room cannot use are never held, wherever they come from, so that the right
// key can still arrive: before the room holds a group either suite's length is a key; once it holds
// one, its epochs' keys must have its suite's length.
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "crypto/ed25519.h"
#include "keys/membership_key.h"
#include "room/envelope.h"
#include "room/key_material.h"
#include "room/record.h"
#include "room/room.h"
#include "room/saved_state.h"
#include "room/tests/room_fixture.h"

namespace corvane::room {
namespace {

using crypto::Bytes;
using crypto::SecretBytes;
using testing::authority;
using testing::make_device;
using testing::test_clock;

constexpr std::string_view kLengthRoom = "room-1";
const Bytes kServiceKey(32, 0x5e);

SecretBytes key_of(size_t size, uint8_t fill) { return SecretBytes(Bytes(size, fill)); }

std::vector<NumberedKey> numbered(std::initializer_list<std::pair<uint64_t, size_t>> keys) {
  std::vector<NumberedKey> list;
  for (const auto& [number, size] : keys) list.push_back({number, random_key(size)});
  return list;
}

class RoomKeyLength : public ::testing::TestWithParam<groupbase::Suite::Value> {
 protected:
  [[nodiscard]] groupbase::Suite suite() const { return GetParam(); }
  [[nodiscard]] size_t size() const { return suite().key_size(); }
  [[nodiscard]] size_t other_size() const { return suite().post_quantum() ? 16 : 32; }

  // A room holding a group of the suite whose epoch 0 is room epoch `epoch_base`, with `keys`.
  Room room_in_group(uint64_t epoch_base, Keys keys = {}) {
    keys.suite = suite();
    keys.epoch_base = RoomEpoch{epoch_base};
    const SecretBytes json =
        testing::saved_with_group(kLengthRoom, testing::make_group(alice_, suite(), Bytes(32, 0x67)), keys);
    auto room = Room::load(json.view(), alice_, authority(), test_clock());
    EXPECT_TRUE(room) << room.error().message();
    return std::move(*room);
  }

  // Bob's v2 epoch record for `epoch` over commit_, carrying `epoch_key` sealed under `room_key`.
  Bytes epoch_record(uint64_t epoch, const SecretBytes& room_key, const SecretBytes& epoch_key) const {
    auto material = epoch_key_material(kLengthRoom, 0, epoch, room_key.view(), epoch_key.view()).value();
    return encode_key_material(
        *sign_key_material(bob_.seed.view(), kLengthRoom, commit_hash(commit_), bob_.device, material));
  }
  Bytes archive_record(uint64_t epoch, const SecretBytes& epoch_key, const SecretBytes& room_key) const {
    auto material = archive_key_material(kLengthRoom, 0, epoch, epoch_key.view(), room_key.view()).value();
    return encode_key_material(
        *sign_key_material(bob_.seed.view(), kLengthRoom, commit_hash(commit_), bob_.device, material));
  }
  [[nodiscard]] Committer committer() const {
    return {commit_, bob_.device, *crypto::ed25519_public_key(bob_.seed.view())};
  }

  const Device alice_ = make_device("alice", "alice-phone", 0x01);
  const Device bob_ = make_device("bob", "bob-laptop", 0x02);
  const Bytes commit_{0x00, 0x01, 0x00, 0x01, 0x42};
};

TEST_P(RoomKeyLength, BeforeAGroupEitherSuitesLengthIsAKey) {
  Room room = Room::empty(std::string(kLengthRoom), alice_, authority(), test_clock());
  EXPECT_EQ(
      room.import_keys(numbered({{0, 7}, {0, 16}, {1, 32}, {2, 0}}), numbered({{1, 16}, {2, 32}, {3, 7}, {4, 0}})), 4U);
  EXPECT_EQ(room.held_generations(), (std::vector<Generation>{Generation{0}, Generation{1}}));
  EXPECT_EQ(room.keys().archives.at(Generation{0}).size(), 1U);
  EXPECT_EQ(room.keys().generation, Generation{1});
  EXPECT_TRUE(room.keys().epochs.contains(RoomEpoch{1}));
  EXPECT_TRUE(room.keys().epochs.contains(RoomEpoch{2}));
  // The refused key kept nothing out.
  EXPECT_FALSE(room.keys().epochs.contains(RoomEpoch{3}));
  EXPECT_EQ(room.import_keys({}, numbered({{3, size()}})), 1U);
}

TEST_P(RoomKeyLength, InAGroupItsEpochsTakeOnlyItsSuitesLength) {
  Room room = room_in_group(10);
  // Epochs of the group need its length; earlier groups' epochs may have run on the other suite.
  EXPECT_EQ(room.import_keys({}, numbered({{11, other_size()}, {12, 7}, {4, other_size()}, {5, 7}})), 1U);
  EXPECT_FALSE(room.keys().epochs.contains(RoomEpoch{11}));
  EXPECT_TRUE(room.keys().epochs.contains(RoomEpoch{4}));
  EXPECT_EQ(room.import_keys({}, numbered({{11, size()}})), 1U);
  // Room keys may outlive the group they were made in: either suite's length is one.
  EXPECT_EQ(room.import_keys(numbered({{0, other_size()}, {0, size()}, {0, 5}}), {}), 2U);
}

TEST_P(RoomKeyLength, KeyMaterialOfTheWrongLengthDoesNotBlockItsEpoch) {
  Room room = room_in_group(0);
  const SecretBytes room_key = random_key(size());
  ASSERT_TRUE(room.hold_room_key(Generation{0}, room_key.view()));
  const Bytes wrong = epoch_record(3, room_key, random_key(other_size()));
  const SecretBytes right_key = random_key(size());
  const Bytes right = epoch_record(3, room_key, right_key);
  const std::vector<Bytes> records{wrong, right};
  room.absorb_key_material(records, committer());
  ASSERT_TRUE(room.keys().epochs.contains(RoomEpoch{3}));
  EXPECT_EQ(room.keys().epochs.at(RoomEpoch{3}).expose(), right_key.expose());

  // An archive record that opens to a key of no suite's length teaches nothing.
  const std::vector<Bytes> archive{archive_record(3, right_key, random_key(7))};
  room.absorb_key_material(archive, committer());
  EXPECT_EQ(room.keys().archives.at(Generation{0}).size(), 1U);
}

TEST_P(RoomKeyLength, EnvelopesOfTheWrongLengthAreSkipped) {
  Room room = room_in_group(0);
  const auto membership = keys::new_membership_key(1, suite().post_quantum()).value();
  const MembershipPair pair{1, membership.private_key.clone(), membership.public_key};
  std::vector<Envelope> envelopes;
  for (const size_t length : {size_t{7}, size()}) {
    const EnvelopeContext context{kLengthRoom, "alice", 2, 1};
    auto sealed = seal_envelope(membership.public_key, context, random_key(length).view());
    ASSERT_TRUE(sealed);
    envelopes.push_back(Envelope{"alice", 1, 2, std::move(*sealed)});
  }
  EXPECT_EQ(room.open_envelopes(envelopes, std::span<const MembershipPair>(&pair, 1)), 1U);
  ASSERT_EQ(room.keys().archives.at(Generation{2}).size(), 1U);
  EXPECT_EQ(room.keys().archives.at(Generation{2})[0].size(), size());
}

TEST_P(RoomKeyLength, LoadingDropsWhatDoesNotFit) {
  Keys keys;
  keys.epochs.emplace(RoomEpoch{3}, key_of(other_size(), 1));  // an earlier group's epoch
  keys.epochs.emplace(RoomEpoch{5}, key_of(7, 2));
  keys.epochs.emplace(RoomEpoch{10}, key_of(size(), 3));
  keys.epochs.emplace(RoomEpoch{11}, key_of(other_size(), 4));
  keys.archives[Generation{0}].push_back(key_of(other_size(), 5));
  keys.archives[Generation{0}].push_back(key_of(9, 6));
  keys.archives[Generation{1}].push_back(key_of(1, 7));
  keys.generation = Generation{1};
  const Room room = room_in_group(10, std::move(keys));
  std::vector<uint64_t> epochs;
  for (const auto& [epoch, key] : room.keys().epochs) epochs.push_back(epoch.value);
  EXPECT_EQ(epochs, (std::vector<uint64_t>{3, 10}));
  EXPECT_EQ(room.held_generations(), (std::vector<Generation>{Generation{0}}));
  EXPECT_EQ(room.keys().archives.at(Generation{0}).size(), 1U);
  EXPECT_EQ(room.keys().generation, Generation{1});  // never lowered

  // Without a group, the suite of any epoch is unknown.
  Keys groupless;
  groupless.suite = suite();
  groupless.epochs.emplace(RoomEpoch{3}, key_of(other_size(), 1));
  groupless.epochs.emplace(RoomEpoch{4}, key_of(3, 1));
  const SecretBytes json = saved_room_json(kLengthRoom, std::nullopt, {}, groupless);
  const Room loaded = Room::load(json.view(), alice_, authority(), test_clock()).value();
  EXPECT_TRUE(loaded.keys().epochs.contains(RoomEpoch{3}));
  EXPECT_FALSE(loaded.keys().epochs.contains(RoomEpoch{4}));
}

TEST_P(RoomKeyLength, AWrongLengthKeyLearnedFirstNeverKeepsTheRightOneOut) {
  // A room without a group cannot tell the suite of epoch 7: a key of the other suite's length
  // arrives first, then the right one.
  Room room = Room::empty(std::string(kRoom), alice_, authority(), test_clock());
  const SecretBytes right = random_key(size());
  std::vector<NumberedKey> wrong_first;
  wrong_first.push_back({7, random_key(other_size())});
  ASSERT_EQ(room.import_keys({}, wrong_first), 1U);
  std::vector<NumberedKey> right_next;
  right_next.push_back({7, right.clone()});
  EXPECT_EQ(room.import_keys({}, right_next), 1U);
  // A third key of a length already held adds nothing.
  EXPECT_EQ(room.import_keys({}, numbered({{7, size()}, {7, other_size()}})), 0U);

  const Bytes seed(32, 0x5e);
  const Bytes sender_key = *crypto::ed25519_public_key(seed);
  const Bytes record =
      encrypt_record(right.view(), seed, RecordContext{std::string(kRoom), "bob-laptop", "m-7", 7}, Bytes{1, 2, 3})
          .value();
  const auto opens = [&](const Room& reading) {
    auto payload = reading.decrypt(RoomEpoch{7}, "bob-laptop", "m-7", record, sender_key, false);
    return payload && *payload && (*payload)->expose() == Bytes{1, 2, 3};
  };
  EXPECT_TRUE(opens(room));
  // Both keys survive a restart.
  const Room loaded = Room::load(room.save().view(), alice_, authority(), test_clock()).value();
  EXPECT_TRUE(opens(loaded));

  // Once the room holds a group of the suite from epoch 7 on, the right key is the one it keeps.
  Keys both;
  both.epochs.emplace(RoomEpoch{7}, random_key(other_size()));
  both.spare_epochs.emplace(RoomEpoch{7}, right.clone());
  const Room in_group = room_in_group(7, std::move(both));
  ASSERT_TRUE(in_group.keys().epochs.contains(RoomEpoch{7}));
  EXPECT_EQ(in_group.keys().epochs.at(RoomEpoch{7}).expose(), right.expose());
  EXPECT_TRUE(in_group.keys().spare_epochs.empty());
}

TEST_P(RoomKeyLength, CreatingAGroupReplacesAKeyLearnedAtTheOtherLength) {
  Room room = Room::empty(std::string(kLengthRoom), alice_, authority(), test_clock());
  ASSERT_EQ(room.import_keys({}, numbered({{2, other_size()}, {5, other_size()}, {6, other_size()}})), 3U);
  ASSERT_TRUE(room.create_group(Bytes(32, 0x47), kServiceKey, suite(), RoomEpoch{5}));
  ASSERT_TRUE(room.keys().epochs.contains(RoomEpoch{5}));
  EXPECT_EQ(room.keys().epochs.at(RoomEpoch{5}).size(), size());
  EXPECT_FALSE(room.keys().epochs.contains(RoomEpoch{6}));
  EXPECT_TRUE(room.keys().epochs.contains(RoomEpoch{2}));
  EXPECT_TRUE(room.encrypt("m", Bytes{1}));
}

INSTANTIATE_TEST_SUITE_P(Suites, RoomKeyLength,
                         ::testing::Values(groupbase::Suite::Classic, groupbase::Suite::PostQuantum),
                         [](const ::testing::TestParamInfo<groupbase::Suite::Value>& suite) {
                           return std::string(groupbase::Suite(suite.param).name());
                         });

}  // namespace
}  // namespace corvane::room
