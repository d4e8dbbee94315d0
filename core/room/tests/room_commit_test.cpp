// This device's commits, run against the in-memory sequencer.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "crypto/ed25519.h"
#include "groupbase/certificate.h"
#include "keys/base64.h"
#include "mls/messages/extensions.h"
#include "mls/messages/group_info.h"
#include "mls/messages/mls_message.h"
#include "room/key_packages.h"
#include "room/room.h"
#include "room/tests/room_fixture.h"
#include "room/tests/sequencer.h"

namespace corvane::room {
namespace {

using testing::authority;
using testing::Sequencer;

// Drives one room through commits made by its own devices, with a sequencer object ordering what
// gets posted. A commit is first staged in the committer's room, then either posted to the
// sequencer or ended directly with commit_accepted or commit_refused. The tests then compare
// epochs, room key generations, rosters, envelopes and key records between devices. They rely on
// the fixture's start being called first, because it registers the devices and creates the room
// with alice's laptop as its one member. Each test runs for both cipher suites.
constexpr std::string_view kCommitRoomId = "room-commit";
// Unix milliseconds, equal to 2025-06-15T15:06:40Z. RefusedAdds writes its certificate expiry
// dates against this exact instant, so the two must change together.
constexpr int64_t kCommitNow = 1'750'000'000'000;

// A device whose certificate names `org` and expires at `expires_at`.
Device certified_device(std::string user, std::string device, uint8_t seed_byte, std::string org,
                        std::string expires_at) {
  return testing::make_device(std::move(user), std::move(device), seed_byte, std::move(org), std::move(expires_at));
}

// Expects an encoded GroupInfo: std::get throws on another kind of message instead of letting the
// helper answer false.
bool has_tree_extension(const crypto::Bytes& group_info) {
  const auto message = mls::decode_mls_message(group_info).value();
  const auto& info = std::get<mls::GroupInfo>(message.body);
  return mls::find_extension(info.extensions, mls::ExtensionType::RatchetTree) != nullptr;
}

// In seconds, because key package creation times are given in Unix seconds while the room clock
// counts milliseconds.
constexpr uint64_t kDaySeconds = 24 * 60 * 60;

// The parameter is the cipher suite, so a test body must not assume the key sizes or the suite of
// one of them.
class RoomCommit : public ::testing::TestWithParam<groupbase::Suite::Value> {
 protected:
  // GetParam() can be read here because gtest sets the parameter before it constructs the fixture.
  explicit RoomCommit(int64_t now = kCommitNow) : seq_(std::string(kCommitRoomId), GetParam(), now) {}

  // Only alice's laptop is in the group afterwards, at epoch 0; the other three devices are merely
  // known to the sequencer until a commit adds them. Bob has two devices so that tests can tell a
  // new device from a new user. The seed bytes differ so that each device gets its own signing
  // key.
  void start(const std::string& history_mode) {
    seq_.add_device("alice", "alice-laptop", 0x11);
    seq_.add_device("bob", "bob-laptop", 0x22);
    seq_.add_device("bob", "bob-phone", 0x23);
    seq_.add_device("carol", "carol-phone", 0x33);
    seq_.create("alice-laptop", history_mode);
  }

  // Leaves the other request fields at their defaults, so a test can still set keep_out on the
  // result.
  CommitRequest adding(std::vector<std::string> devices) {
    CommitRequest request;
    for (const auto& device : devices) request.adds.push_back(seq_.key_package(device));
    return request;
  }

  Room& alice() { return seq_.room("alice-laptop"); }

  // Compares the two rooms at the epoch of `a`, which must be in a group because its epoch is
  // dereferenced unchecked. The epoch check on `b` comes first, so a lagging device shows up as a
  // wrong epoch and not just as a missing key. A failed ASSERT leaves only this helper, and the
  // calling test goes on.
  void expect_same_epoch_key(const std::string& a, const std::string& b) {
    const uint64_t epoch = seq_.room(a).epoch().value()->value;
    EXPECT_EQ(seq_.room(b).epoch().value(), std::optional<RoomEpoch>(RoomEpoch{epoch})) << b;
    const auto key_a = seq_.room(a).epoch_key(RoomEpoch{epoch});
    const auto key_b = seq_.room(b).epoch_key(RoomEpoch{epoch});
    ASSERT_TRUE(key_a && key_b) << b;
    EXPECT_EQ(crypto::to_bytes(key_a->view()), crypto::to_bytes(key_b->view())) << b;
  }

  Sequencer seq_;
};

// Under from-join history each of the three commits makes a new room key, so the generation runs
// 0, 1, 2 as bob's laptop joins, his phone joins and the laptop is removed.
TEST_P(RoomCommit, AddingAndRemovingMovesEveryMember) {
  start("from-join");
  auto added = seq_.commit_and_post("alice-laptop", adding({"bob-laptop"}));
  ASSERT_TRUE(added);
  ASSERT_TRUE(added->welcome);
  // The GroupInfo that goes out with a commit omits the ratchet tree, unlike the one from
  // Room::group_info, so a joiner using it has to be handed the tree separately.
  EXPECT_FALSE(has_tree_extension(added->group_info));
  EXPECT_EQ(added->key_records.size(), 2U);  // the first room key: archive and epoch records
  // Every person with a device in the group after the commit, in user order; carol, whose key
  // was handed in too but who has no device in the group, gets none.
  ASSERT_EQ(added->envelopes.size(), 2U);
  EXPECT_EQ(added->envelopes[0].user, "alice");
  EXPECT_EQ(added->envelopes[1].user, "bob");
  // The third field tells an add (true) from a remove (false); the removal further down expects
  // the same device with false.
  EXPECT_EQ(added->changes, (std::vector<DeviceChange>{{"bob-laptop", "bob", true, true}}));
  ASSERT_TRUE(seq_.has_room("bob-laptop"));
  expect_same_epoch_key("alice-laptop", "bob-laptop");
  EXPECT_EQ(alice().keys().generation, Generation{0});
  EXPECT_EQ(seq_.room("bob-laptop").keys().generation, Generation{0});
  // The double negative passes exactly when epoch_at holds kCommitNow, so the joiner dates its
  // first epoch with the commit's time.
  EXPECT_FALSE(seq_.room("bob-laptop").keys().epoch_at != std::optional<int64_t>(kCommitNow));

  const auto roster = alice().leaves();
  ASSERT_EQ(roster.size(), 2U);
  EXPECT_EQ(roster[1].device, "bob-laptop");
  EXPECT_EQ(roster[1].user, "bob");
  EXPECT_EQ(roster[1].kind, "user");

  // From-join history: another device of a known user still makes a new room key.
  auto phone = seq_.commit_and_post("alice-laptop", adding({"bob-phone"}));
  ASSERT_TRUE(phone);
  EXPECT_EQ(alice().keys().generation, Generation{1});
  expect_same_epoch_key("alice-laptop", "bob-phone");
  expect_same_epoch_key("alice-laptop", "bob-laptop");
  // The laptop was already in the room and still has to move to the new generation, which shows
  // that existing members receive the key as well as the joiner.
  EXPECT_EQ(seq_.room("bob-laptop").keys().generation, Generation{1});

  // What the verdict left is what a restart gives back.
  auto reloaded = Room::load(alice().save().view(), seq_.device("alice-laptop"), authority(), seq_.clock());
  ASSERT_TRUE(reloaded) << reloaded.error().message();
  EXPECT_EQ(reloaded->epoch().value(), alice().epoch().value());
  EXPECT_EQ(reloaded->keys().generation, Generation{1});

  CommitRequest removal;
  // The roster was read before the phone joined, but the index still holds: adding a member does
  // not move the leaves of the others.
  removal.remove_leaves = {roster[1].leaf};
  auto removed = seq_.commit_and_post("alice-laptop", removal);
  ASSERT_TRUE(removed);
  // A Welcome is made for joiners, and this commit adds nobody.
  EXPECT_FALSE(removed->welcome);
  EXPECT_EQ(removed->changes, (std::vector<DeviceChange>{{"bob-laptop", "bob", false, true}}));
  EXPECT_EQ(alice().keys().generation, Generation{2});
  expect_same_epoch_key("alice-laptop", "bob-phone");
  // Three devices less the removed laptop leaves alice's laptop and bob's phone.
  EXPECT_EQ(alice().leaves().size(), 2U);
}

TEST_P(RoomCommit, RoomKeysGoOnlyToPeopleWithADeviceInTheGroupAfterTheCommit) {
  // Every commit is handed the keys of alice, bob and carol; carol never has a device in the group.
  start("from-join");
  ASSERT_TRUE(seq_.commit_and_post("alice-laptop", adding({"bob-laptop"})));
  // Keeps the order of the envelopes, so the comparisons below check the user order as well as who
  // is included.
  const auto users_of = [](const CommitOutput& output) {
    std::vector<std::string> users;
    for (const Envelope& envelope : output.envelopes) users.push_back(envelope.user);
    return users;
  };
  // The third field is rotate: the commit asks for a new room key while adding and removing
  // nobody.
  auto rotated = seq_.commit_and_post("alice-laptop", CommitRequest{{}, {}, true, 0, {}});
  ASSERT_TRUE(rotated);
  EXPECT_EQ(users_of(*rotated), (std::vector<std::string>{"alice", "bob"}));

  CommitRequest removal;
  // With two members in the group, the second roster entry is bob's laptop.
  removal.remove_leaves = {alice().leaves()[1].leaf};
  auto removed = seq_.commit_and_post("alice-laptop", removal);
  ASSERT_TRUE(removed);
  EXPECT_EQ(users_of(*removed), (std::vector<std::string>{"alice"})) << "bob's last device went with the commit";
}

// Stages two commits on the same epoch from different devices, then posts both, so the sequencer
// has to pick one and the loser has to recover.
TEST_P(RoomCommit, OnlyTheFirstCommitOfAnEpochIsAccepted) {
  start("from-join");
  ASSERT_TRUE(seq_.commit_and_post("alice-laptop", adding({"bob-laptop"})));
  // Read before either commit is staged; both posts name this epoch as the one they were built on.
  const uint64_t epoch = alice().epoch().value()->value;

  // Staging does not move bob's room forward, which is why alice can still build her commit on the
  // same epoch.
  auto from_bob = seq_.commit("bob-laptop", CommitRequest{{}, {}, true, 0, {}});
  ASSERT_TRUE(from_bob) << from_bob.error().message();
  auto from_alice = seq_.commit("alice-laptop", CommitRequest{{}, {}, true, 0, {}});
  ASSERT_TRUE(from_alice) << from_alice.error().message();
  // Posting order decides, not the order of staging: alice staged second but posts first. Her
  // commit takes the room to epoch + 1, so bob's, still naming the old epoch, comes too late.
  EXPECT_TRUE(seq_.post("alice-laptop", epoch, *from_alice));
  EXPECT_FALSE(seq_.post("bob-laptop", epoch, *from_bob));

  // Bob followed Alice's commit; his own is gone with its keys.
  expect_same_epoch_key("alice-laptop", "bob-laptop");
  EXPECT_EQ(alice().epoch().value(), std::optional<RoomEpoch>(RoomEpoch{epoch + 1}));
  EXPECT_EQ(seq_.room("bob-laptop").keys().generation, alice().keys().generation);
  // Bob can commit again at once, so no trace of his losing commit blocks the next one.
  EXPECT_TRUE(seq_.commit_and_post("bob-laptop"));
  expect_same_epoch_key("bob-laptop", "alice-laptop");
}

TEST_P(RoomCommit, RefusedCommitLeavesTheRoomAsItWas) {
  start("from-join");
  ASSERT_TRUE(seq_.commit_and_post("alice-laptop", adding({"bob-laptop"})));
  const uint64_t epoch = alice().epoch().value()->value;
  // Staging creates keys for the next epoch; comparing this count after the refusal shows that
  // they did not stay behind.
  const size_t keys_before = alice().keys().epochs.size();
  // The commit is only staged here. The verdict is given to the room directly instead of through
  // the sequencer's post.
  auto output = seq_.commit("alice-laptop", adding({"carol-phone"}));
  ASSERT_TRUE(output);
  EXPECT_TRUE(alice().commit_refused());
  EXPECT_EQ(alice().epoch().value(), std::optional<RoomEpoch>(RoomEpoch{epoch}));
  EXPECT_EQ(alice().keys().epochs.size(), keys_before);
  EXPECT_EQ(alice().keys().generation, Generation{0});
  // Refusing again, with nothing staged, succeeds.
  EXPECT_TRUE(alice().commit_refused());
  // Refusing is harmless even for a room that is in no group, while accepting there fails with
  // "not in this room", as RefusedAdds checks.
  Room empty = Room::empty(std::string(kCommitRoomId), seq_.device("carol-phone"), authority(), seq_.clock());
  EXPECT_TRUE(empty.commit_refused());
  // Accepting with nothing staged only dates the epoch.
  EXPECT_TRUE(alice().commit_accepted(kCommitNow + 5));
  EXPECT_EQ(alice().keys().epoch_at, std::optional<int64_t>(kCommitNow + 5));
  EXPECT_EQ(alice().epoch().value(), std::optional<RoomEpoch>(RoomEpoch{epoch}));
}

// A kept-out device is passed over without an error, and the rest of the request goes through: of
// two key packages handed in, one device joins.
TEST_P(RoomCommit, KeepOutSkipsADevice) {
  start("from-join");
  CommitRequest request = adding({"bob-laptop", "carol-phone"});
  request.keep_out = {"carol-phone"};
  auto output = seq_.commit_and_post("alice-laptop", request);
  ASSERT_TRUE(output);
  EXPECT_EQ(output->changes, (std::vector<DeviceChange>{{"bob-laptop", "bob", true, true}}));
  EXPECT_TRUE(seq_.has_room("bob-laptop"));
  EXPECT_FALSE(seq_.has_room("carol-phone"));
  EXPECT_EQ(alice().leaves().size(), 2U);
}

// The opposite of from-join: adding a device or a user keeps the current room key, and a new user
// is sent the older generations. The generation stays 0 through both of bob's devices, becomes 1
// on the explicit rotation and stays 1 when carol joins.
TEST_P(RoomCommit, FullHistoryKeepsTheRoomKeyAndSealsItAllToNewUsers) {
  start("full");
  ASSERT_TRUE(seq_.commit_and_post("alice-laptop", adding({"bob-laptop"})));
  EXPECT_EQ(alice().keys().generation, Generation{0});

  // Another device of a user already in the room: the key stays, no envelope.
  auto phone = seq_.commit_and_post("alice-laptop", adding({"bob-phone"}));
  ASSERT_TRUE(phone);
  EXPECT_EQ(alice().keys().generation, Generation{0});
  // One record here against two when a commit makes a new room key: no archive record is needed
  // when the key stays.
  EXPECT_EQ(phone->key_records.size(), 1U);
  EXPECT_TRUE(phone->envelopes.empty());
  expect_same_epoch_key("alice-laptop", "bob-phone");

  // Rotates so that two generations exist before carol joins; with one, the test could not tell
  // the whole history from the current key.
  ASSERT_TRUE(seq_.commit_and_post("alice-laptop", CommitRequest{{}, {}, true, 0, {}}));
  EXPECT_EQ(alice().keys().generation, Generation{1});

  // A new user gets every generation held; the key stays.
  auto carol = seq_.commit_and_post("alice-laptop", adding({"carol-phone"}));
  ASSERT_TRUE(carol);
  EXPECT_EQ(alice().keys().generation, Generation{1});
  EXPECT_EQ(carol->key_records.size(), 1U);
  // Both envelopes are for carol, one for each generation in ascending order. Alice and bob
  // already hold the key that stays and get none.
  ASSERT_EQ(carol->envelopes.size(), 2U);
  EXPECT_EQ(carol->envelopes[0].user, "carol");
  EXPECT_EQ(carol->envelopes[0].generation, 0U);
  EXPECT_EQ(carol->envelopes[1].generation, 1U);
  ASSERT_TRUE(seq_.has_room("carol-phone"));
  EXPECT_EQ(seq_.room("carol-phone").held_generations(), (std::vector<Generation>{Generation{0}, Generation{1}}));
  expect_same_epoch_key("alice-laptop", "carol-phone");
}

// The next generation is one above the highest number known, even if the room has only heard of
// that number and holds no key for it.
TEST_P(RoomCommit, NewRoomKeyNumbersAboveEverythingSeen) {
  start("from-join");
  ASSERT_TRUE(seq_.commit_and_post("alice-laptop"));
  EXPECT_EQ(alice().keys().generation, Generation{0});
  // No key comes with the number. After it the next key is 5 + 1 = 6, not 0 + 1 = 1, so a number
  // already in use elsewhere is not given to a second key.
  alice().note_generation(Generation{5});
  auto rotated = seq_.commit_and_post("alice-laptop", CommitRequest{{}, {}, true, 0, {}});
  ASSERT_TRUE(rotated);
  EXPECT_EQ(alice().keys().generation, Generation{6});
}

// Goes to alice's room directly with an explicit now, to pin the exact error messages and the edge
// of the certificate's lifetime.
TEST_P(RoomCommit, RefusedAdds) {
  start("from-join");
  // make_device signs with the same authority key whatever the organisation, so the organisation's
  // name is what sets this certificate apart from a valid one.
  const Device foreign = certified_device("mallory", "mallory-phone", 0x44, "org-2", "2099-01-01T00:00:00Z");
  // Certificates expiring exactly at the commit's now, and one millisecond later.
  const Device expiring = certified_device("dave", "dave-phone", 0x55, "org-1", "2025-06-15T15:06:40Z");
  const Device lasting = certified_device("dave", "dave-tablet", 0x56, "org-1", "2025-06-15T15:06:40.001Z");
  // Uses a throwaway key package store, which is enough because these devices do not go on to
  // join. The time is passed in seconds: 1'750'000'000'000 / 1000 = 1'750'000'000.
  const auto package_of = [this](const Device& device) {
    return KeyPackages::create().generate(device, seq_.suite(), static_cast<uint64_t>(kCommitNow / 1000)).value();
  };
  // A well-formed MLS message of the wrong kind, so the refusal tests the message type and not
  // broken bytes.
  const auto group_info = alice().group_info().value();

  struct Case {
    std::string name;
    crypto::Bytes add;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"a GroupInfo", group_info, "not a key package"},
      {"another organisation", package_of(foreign), "a member without a valid Corvane certificate"},
      {"expiring at now", package_of(expiring), "an expired certificate"},
  };
  const uint64_t epoch = alice().epoch().value()->value;
  for (const Case& c : cases) {
    auto output = alice().commit(CommitRequest{{c.add}, {}, false, kCommitNow, {}}, seq_.members());
    ASSERT_FALSE(output) << c.name;
    EXPECT_EQ(output.error().message(), c.message) << c.name;
    // A refused add must not move the room, or the following cases would run against a different
    // epoch.
    EXPECT_EQ(alice().epoch().value(), std::optional<RoomEpoch>(RoomEpoch{epoch})) << c.name;
  }
  // One millisecond past now is enough to be accepted. The commit is then refused so that nothing
  // stays staged.
  auto later = alice().commit(CommitRequest{{package_of(lasting)}, {}, false, kCommitNow, {}}, seq_.members());
  EXPECT_TRUE(later) << later.error().message();
  EXPECT_TRUE(alice().commit_refused());

  // Without a group, the operations that need one fail with the same message, while leaves and
  // candidates simply come back empty.
  Room outside = Room::empty(std::string(kCommitRoomId), seq_.device("carol-phone"), authority(), seq_.clock());
  auto none = outside.commit(CommitRequest{}, seq_.members());
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(), "not in this room");
  EXPECT_EQ(outside.commit_accepted(kCommitNow).error().message(), "not in this room");
  EXPECT_EQ(outside.group_info().error().message(), "not in this room");
  EXPECT_TRUE(outside.leaves().empty());
  EXPECT_TRUE(outside.candidates({}).value().empty());
}

// A key package of the other suite is ignored instead of failing the commit, unlike the bad adds
// in RefusedAdds.
TEST_P(RoomCommit, KeyPackageOfTheOtherSuiteIsSkipped) {
  start("from-join");
  const groupbase::Suite other =
      seq_.suite().post_quantum() ? groupbase::Suite::Classic : groupbase::Suite::PostQuantum;
  const crypto::Bytes package =
      seq_.key_packages("bob-laptop").generate(seq_.device("bob-laptop"), other, kCommitNow / 1000).value();
  auto candidates = alice().candidates(std::vector<crypto::Bytes>{package});
  ASSERT_TRUE(candidates);
  EXPECT_TRUE(candidates->empty());
  // With its one add skipped, the commit still goes through without joiners and moves the room
  // from epoch 0 to 1.
  auto output = seq_.commit_and_post("alice-laptop", CommitRequest{{package}, {}, false, 0, {}});
  ASSERT_TRUE(output);
  EXPECT_FALSE(output->welcome);
  EXPECT_TRUE(output->changes.empty());
  EXPECT_EQ(alice().epoch().value(), std::optional<RoomEpoch>(RoomEpoch{1}));
}

// candidates leaves out a device of another organisation and still names the others, whereas
// committing such an add fails as a whole.
TEST_P(RoomCommit, CandidatesNameTheDevicesWithValidCertificates) {
  start("from-join");
  const Device foreign = certified_device("mallory", "mallory-phone", 0x44, "org-2", "2099-01-01T00:00:00Z");
  // Candidates check lifetimes against the room's clock.
  const auto today = static_cast<uint64_t>(seq_.now() / 1000);
  const crypto::Bytes foreign_package = KeyPackages::create().generate(foreign, seq_.suite(), today).value();
  const crypto::Bytes bob_package =
      KeyPackages::create().generate(seq_.device("bob-laptop"), seq_.suite(), today).value();
  auto candidates = alice().candidates(std::vector<crypto::Bytes>{bob_package, foreign_package});
  ASSERT_TRUE(candidates) << candidates.error().message();
  ASSERT_EQ(candidates->size(), 1U);
  EXPECT_EQ((*candidates)[0].device, "bob-laptop");
  EXPECT_EQ((*candidates)[0].user, "bob");
  // Ties the reported key to the device's own seed, so a caller can match a candidate with the
  // device it expects.
  EXPECT_EQ((*candidates)[0].signature_key, *crypto::ed25519_public_key(seq_.device("bob-laptop").seed.view()));
}

// Follows proposals that reached the room before the commit: the first is carried, the second is
// dropped because of keep_out, and a last commit shows that the drop holds.
TEST_P(RoomCommit, PendingAddsAreCarriedOrDropped) {
  start("from-join");
  // A proposal of the service that the commit carries: Bob comes in through it.
  seq_.propose_add(seq_.key_package("bob-laptop"));
  // No key packages are handed in, so bob can only come from the pending proposal.
  auto candidates = alice().candidates({});
  ASSERT_TRUE(candidates);
  ASSERT_EQ(candidates->size(), 1U);
  EXPECT_EQ((*candidates)[0].device, "bob-laptop");
  auto carried = seq_.commit_and_post("alice-laptop");
  ASSERT_TRUE(carried);
  EXPECT_EQ(carried->changes, (std::vector<DeviceChange>{{"bob-laptop", "bob", true, true}}));
  ASSERT_TRUE(seq_.has_room("bob-laptop"));
  expect_same_epoch_key("alice-laptop", "bob-laptop");

  // A kept-out device's proposal is dropped; with nothing else asked there is nothing to commit.
  seq_.propose_add(seq_.key_package("carol-phone"));
  const uint64_t epoch = alice().epoch().value()->value;
  CommitRequest keep_carol_out;
  keep_carol_out.keep_out = {"carol-phone"};
  auto nothing = seq_.commit("alice-laptop", keep_carol_out);
  // The commit fails, yet it has a lasting effect: the dropped proposal is gone from the room, as
  // the empty candidates below show.
  ASSERT_FALSE(nothing);
  EXPECT_EQ(nothing.error().message(), "nothing to commit");
  EXPECT_EQ(alice().epoch().value(), std::optional<RoomEpoch>(RoomEpoch{epoch}));
  EXPECT_TRUE(alice().candidates({}).value().empty());
  // The drop is in the saved state too.
  auto reloaded = Room::load(alice().save().view(), seq_.device("alice-laptop"), authority(), seq_.clock());
  ASSERT_TRUE(reloaded);
  EXPECT_TRUE(reloaded->candidates({}).value().empty());

  // Nothing asked and nothing dropped: a plain update of this device's leaf.
  auto update = seq_.commit_and_post("alice-laptop");
  ASSERT_TRUE(update);
  EXPECT_TRUE(update->changes.empty());
  EXPECT_EQ(alice().epoch().value(), std::optional<RoomEpoch>(RoomEpoch{epoch + 1}));
  EXPECT_FALSE(seq_.has_room("carol-phone"));
}

TEST_P(RoomCommit, PendingAddsWhoseKeyPackagesRanOutAreLeftOut) {
  start("from-join");
  // Bob's key package was made 85 days ago: its lifetime ended a day ago.
  const uint64_t made = static_cast<uint64_t>(seq_.now() / 1000) - 85 * kDaySeconds;
  seq_.propose_add(seq_.key_packages("bob-laptop").generate(seq_.device("bob-laptop"), seq_.suite(), made).value());
  seq_.propose_add(seq_.key_package("carol-phone"));
  auto candidates = alice().candidates({});
  ASSERT_TRUE(candidates) << candidates.error().message();
  ASSERT_EQ(candidates->size(), 1U);
  EXPECT_EQ((*candidates)[0].device, "carol-phone");

  // The expired proposal does not spoil the commit: carol's is carried and bob's is left out.
  auto output = seq_.commit_and_post("alice-laptop");
  ASSERT_TRUE(output);
  EXPECT_EQ(output->changes, (std::vector<DeviceChange>{{"carol-phone", "carol", true, true}}));
  EXPECT_TRUE(seq_.has_room("carol-phone"));
  EXPECT_FALSE(seq_.has_room("bob-laptop"));

  // Alone, the run-out proposal leaves nothing to commit, and the room can go on.
  seq_.propose_add(seq_.key_packages("bob-laptop").generate(seq_.device("bob-laptop"), seq_.suite(), made).value());
  auto nothing = seq_.commit("carol-phone");
  ASSERT_FALSE(nothing);
  EXPECT_EQ(nothing.error().message(), "nothing to commit");
  // The same stale proposal does not stop a commit that has something else to do, here a rotation.
  EXPECT_TRUE(seq_.commit_and_post("alice-laptop", CommitRequest{{}, {}, true, 0, {}}));
  expect_same_epoch_key("alice-laptop", "carol-phone");
}

// A Remove proposed by the service is carried by whichever member commits next, and shows up in
// that member's changes although its request did not ask for it.
TEST_P(RoomCommit, CommittedServiceRemovesAreReported) {
  start("from-join");
  ASSERT_TRUE(seq_.commit_and_post("alice-laptop", adding({"bob-laptop", "carol-phone"})));
  const uint64_t generation = alice().keys().generation.value().value;
  mls::LeafIndex bob_leaf;
  for (const Leaf& leaf : alice().leaves()) {
    if (leaf.device == "bob-laptop") bob_leaf = leaf.leaf;
  }
  // Leaf 0 belongs to alice, who created the group, so bob's leaf must have another index.
  ASSERT_NE(bob_leaf, mls::LeafIndex{0});
  seq_.propose_remove(bob_leaf);

  // Carol commits the service's Remove; she reports it as every other member does.
  auto output = seq_.commit_and_post("carol-phone");
  ASSERT_TRUE(output);
  EXPECT_EQ(output->changes, (std::vector<DeviceChange>{{"bob-laptop", "bob", false, true}}));
  EXPECT_EQ(alice().leaves().size(), 2U);
  EXPECT_EQ(alice().keys().generation, Generation{generation + 1});  // a removal makes a new key
  expect_same_epoch_key("carol-phone", "alice-laptop");
}

// The room's own GroupInfo has to be enough for a device to join by external commit without being
// handed a tree.
TEST_P(RoomCommit, RoomGroupInfoCarriesTheTree) {
  start("from-join");
  auto info = alice().group_info();
  ASSERT_TRUE(info) << info.error().message();
  EXPECT_TRUE(has_tree_extension(*info));
}

// gtest appends this to each test name, so it must be unique for each suite and made of letters,
// digits and underscores.
std::string commit_suite_name(const ::testing::TestParamInfo<groupbase::Suite::Value>& suite) {
  return std::string(groupbase::Suite(suite.param).name());
}

// Without this the TEST_P bodies above would have no parameters to run with.
INSTANTIATE_TEST_SUITE_P(Suites, RoomCommit,
                         ::testing::Values(groupbase::Suite::Classic, groupbase::Suite::PostQuantum),
                         commit_suite_name);

}  // namespace
}  // namespace corvane::room
