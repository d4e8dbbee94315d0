// The room and key-package objects through the core's shared library: two devices share a room so
// that every record crosses both ways, both objects are saved and loaded, and declared failures
// arrive as CoreError.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/bridge/ChatKeyPackages.h"
#include "app/bridge/ChatRoom.h"
#include "app/bridge/CoreError.h"
#include "keys/key_pair.h"
#include "room/tests/room_fixture.h"

namespace corvane::app::bridge {
namespace {

// Key packages are dated by the system clock (generate takes no time), so commits are made now.
const std::int64_t kNow =
    std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();

// Copies the core's bytes into the application's own byte type, since the two libraries' types
// don't convert by themselves.
Bytes plain(const crypto::Bytes& bytes) { return Bytes(bytes.begin(), bytes.end()); }
// Secret bytes can be read only through view(), so this overload copies from there.
Bytes plain(const crypto::SecretBytes& bytes) { return Bytes(bytes.view().begin(), bytes.view().end()); }

// The fixture builds the device from its names and seedByte; the tests give alice and bob
// different bytes, 0x01 and 0x02, so that their seeds differ. The result is filled by position:
// user, device, seed, certificate.
DeviceKeys deviceKeys(const std::string& user, const std::string& device, std::uint8_t seedByte) {
  const room::Device made = room::testing::make_device(user, device, seedByte);
  return {made.user, made.device, plain(made.seed), plain(made.certificate)};
}

Authority authority() {
  const auto ca = room::testing::authority();
  return {ca.product, ca.org, plain(ca.cert_public_key)};
}

// One person's membership key pair of version 1.
struct Person {
  std::string user;
  // Person{"alice"} names only the user, so this initializer runs for each Person and makes a new
  // pair. member() and membership() give out the same public key under the same version 1, which
  // lets envelopes sealed for the one be opened with the other.
  crypto::HpkeKeyPair pair = keys::new_key_pair(/*post_quantum=*/true).value();

  [[nodiscard]] Member member() const { return {user, 1, plain(pair.public_key)}; }
  [[nodiscard]] MembershipPair membership() const { return {1, plain(pair.private_key), plain(pair.public_key)}; }
};

// Runs the call and returns the reason of the CoreError it throws. A call that throws nothing
// gives the text "no CoreError", so comparing unequal to that text means a CoreError did arrive.
// An exception of another type is not caught here and fails the test.
template <class Call>
std::string coreErrorOf(Call call) {
  try {
    call();
  } catch (const CoreError& error) {
    return error.reason();
  }
  return "no CoreError";
}

class RoomsThroughTheLibrary : public ::testing::Test {
 protected:
  [[nodiscard]] std::vector<Member> members() const { return {alice.member(), bob.member()}; }

  // GoogleTest builds a new fixture for each test, so the key pairs of alice and bob are new in
  // each test and no room state passes from one to the next.
  const DeviceKeys aliceKeys = deviceKeys("alice", "alice-laptop", 0x01);
  const DeviceKeys bobKeys = deviceKeys("bob", "bob-laptop", 0x02);
  const Person alice{"alice"};
  const Person bob{"bob"};
  // The parentheses matter: this is 32 bytes of 0x47, where braces would list two bytes, 32 and
  // 0x47.
  const Bytes groupId = Bytes(32, 0x47);
};

TEST_F(RoomsThroughTheLibrary, TwoDevicesShareARoomAndEveryRecordCrossesBothWays) {
  auto packages = std::make_shared<ChatKeyPackages>();
  // Bob's package comes from the same object that joinWelcome is given below; another
  // ChatKeyPackages would not hold what belongs to this package.
  const Bytes package = packages->generate(bobKeys, RoomSuite::postQuantum);

  const auto aliceRoom = ChatRoom::empty("r1", aliceKeys, authority());
  EXPECT_FALSE(aliceRoom->inGroup());
  EXPECT_EQ(aliceRoom->epoch(), std::nullopt);
  EXPECT_EQ(aliceRoom->historyMode(), "from-join");
  // The last argument is the epoch the group starts at, so epoch() goes from no value to 10 here
  // and to 11 after the one commit below.
  aliceRoom->createGroup(groupId, plain(room::testing::service_key()), RoomSuite::postQuantum, 10);
  EXPECT_TRUE(aliceRoom->inGroup());
  EXPECT_EQ(aliceRoom->epoch(), 10u);
  EXPECT_EQ(aliceRoom->suite(), RoomSuite::postQuantum);

  const std::vector<Candidate> candidates = aliceRoom->candidates({package});
  ASSERT_EQ(candidates.size(), 1u);
  EXPECT_EQ(candidates[0].device, "bob-laptop");
  // A commit takes two steps: commit produces the records to send, and commitAccepted then
  // completes it on the committer's side. The epoch is read as 11 only after the second step.
  const CommitOutput added = aliceRoom->commit(CommitRequest{{package}, {}, false, kNow, {}}, members());
  aliceRoom->commitAccepted(kNow);
  EXPECT_EQ(aliceRoom->epoch(), 11u);
  ASSERT_TRUE(added.welcome.has_value());
  EXPECT_EQ(added.changes, (std::vector<DeviceChange>{{"bob-laptop", "bob", true, true}}));

  const auto bobRoom = ChatRoom::empty("r1", bobKeys, authority());
  // Bob gets the ratchet tree from Alice's room as an argument of its own, next to the welcome.
  // The 10 is the same starting epoch Alice gave createGroup, and Bob arrives at 11 like her.
  bobRoom->joinWelcome(*added.welcome, *packages, 10, kNow, aliceRoom->ratchetTree());
  EXPECT_EQ(bobRoom->epoch(), 11u);
  const std::vector<Leaf> leaves = bobRoom->leaves();
  // Alice made the group, so she has leaf 0, and the signature key found there is the one Bob
  // checks her records with below.
  ASSERT_EQ(leaves.size(), 2u);
  EXPECT_EQ(leaves[0].device, "alice-laptop");
  EXPECT_EQ(bobRoom->groupInfo().empty(), false);

  const Bytes payload{'{', '}'};
  const Encrypted sent = aliceRoom->encrypt("m1", payload);
  EXPECT_EQ(sent.epoch, 11u);
  EXPECT_EQ(bobRoom->decrypt(sent.epoch, "alice-laptop", "m1", sent.record, leaves[0].signatureKey, false), payload);
  // An epoch whose key Bob does not hold gives an empty result and no exception; epochKey on the
  // next line answers the same way.
  EXPECT_EQ(bobRoom->decrypt(99, "alice-laptop", "m2", sent.record, leaves[0].signatureKey, true), std::nullopt);
  EXPECT_EQ(bobRoom->epochKey(99), std::nullopt);
  EXPECT_EQ(bobRoom->applyCommit(added.commit, added.keyRecords, kNow), std::nullopt);  // an earlier epoch's
  bobRoom->absorbKeyMaterial(added.keyRecords, Committer{added.commit, "alice-laptop", leaves[0].signatureKey});

  // Alice seals for both members, and Bob opens with his own membership pair alone. Her
  // generations are read before he opens, and his list must then equal hers.
  const std::vector<Envelope> envelopes = aliceRoom->sealEnvelopes(members(), std::nullopt);
  ASSERT_FALSE(envelopes.empty());
  const std::vector<std::uint64_t> generations = aliceRoom->heldGenerations();
  (void)bobRoom->openEnvelopes(envelopes, {bob.membership()});
  EXPECT_EQ(bobRoom->heldGenerations(), generations);
  // The result counts the keys that were new to the room: 1 for generation 77 the first time, 0
  // when the same key comes again.
  EXPECT_EQ(bobRoom->importKeys({NumberedKey{77, Bytes(32, 0x77)}}, {}), 1u);
  EXPECT_EQ(bobRoom->importKeys({NumberedKey{77, Bytes(32, 0x77)}}, {}), 0u);  // already held
  bobRoom->setHistoryMode("full", true);
  bobRoom->noteGeneration(5);
  EXPECT_FALSE(bobRoom->needsUpdate(kNow));

  // Both objects saved and loaded.
  const auto bobAgain = ChatRoom::load(bobRoom->save(), bobKeys, authority());
  EXPECT_EQ(bobAgain->epoch(), 11u);
  EXPECT_EQ(bobAgain->suite(), RoomSuite::postQuantum);
  EXPECT_EQ(bobAgain->historyMode(), "full");
  EXPECT_TRUE(bobAgain->historyAuthenticated());
  // The imported key 77 went through save and load, and it stands last in the list.
  EXPECT_EQ(bobAgain->heldGenerations().back(), 77u);
  // Saving the loaded room must give the very same bytes, which also catches a field that the
  // getters above don't show.
  EXPECT_EQ(bobAgain->save(), bobRoom->save());
  const auto packagesAgain = ChatKeyPackages::load(packages->save());
  EXPECT_EQ(packagesAgain->save(), packages->save());
}

TEST_F(RoomsThroughTheLibrary, DeclaredFailuresArriveAsCoreErrorAndTheObjectsStayUsable) {
  DeviceKeys shortSeed = bobKeys;
  // Cuts the seed from 32 bytes to 31 on a copy, so that bobKeys stays good for the call that must
  // succeed later.
  shortSeed.seed.truncate(shortSeed.seed.size() - 1);
  EXPECT_EQ(coreErrorOf([&] { (void)ChatRoom::empty("r1", shortSeed, authority()); }), "a device seed is 32 bytes");
  const auto room = ChatRoom::empty("r1", aliceKeys, authority());
  // Here the saved bytes are bad as well as the seed, and the seed's reason is the one reported.
  EXPECT_EQ(coreErrorOf([&] {
              (void)ChatRoom::load(Bytes{1, 2, 3}, shortSeed, authority());
            }),
            "a device seed is 32 bytes");
  EXPECT_EQ(coreErrorOf([&] { (void)room->encrypt("m1", Bytes{1}); }), "not in this room yet");
  EXPECT_NE(coreErrorOf([&] { (void)ChatKeyPackages::load(Bytes{9, 9}); }), "no CoreError");

  ChatKeyPackages packages;
  EXPECT_EQ(coreErrorOf([&] { (void)packages.generate(shortSeed, RoomSuite::classic); }), "a device seed is 32 bytes");
  // The same object that just refused the short seed now makes a package, so the failure left it
  // usable.
  EXPECT_FALSE(packages.generate(bobKeys, RoomSuite::classic).empty());
  // The room whose encrypt failed can still create its group. Epoch 0 is a real epoch here,
  // distinct from the empty value of a room without a group.
  room->createGroup(groupId, plain(room::testing::service_key()), RoomSuite::classic, 0);
  EXPECT_EQ(room->suite(), RoomSuite::classic);
  EXPECT_EQ(room->epoch(), 0u);
}

TEST_F(RoomsThroughTheLibrary, EachWrapperOwnsOneReferenceOfTheSameCoreObject) {
  auto first = ChatRoom::empty("r1", aliceKeys, authority());
  first->createGroup(groupId, plain(room::testing::service_key()), RoomSuite::classic, 3);
  // The returned pointer carries a reference that no wrapper owns yet; building second on it hands
  // that reference over, and without a wrapper it would never be given back.
  void* const pointer = first->cloneHandle();
  ChatRoom second(pointer);
  // A clone keeps the object's handle and carries a reference of its own, freed by its own wrapper.
  void* const extra = second.cloneHandle();
  EXPECT_EQ(extra, pointer);
  ChatRoom third(extra);
  // Gives up one of three references. If a wrapper released more than its own, the two reads below
  // would reach an object already freed.
  first.reset();
  EXPECT_EQ(second.epoch(), 3u);
  EXPECT_EQ(third.epoch(), 3u);
}

}  // namespace
}  // namespace corvane::app::bridge
