// The chat client's own commits against the service: founding a group, commits the service takes
// or refuses, answers lost with the connection, the connection wait, and devices kept out.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "devservice/tests/chat_e2e_fixture.h"
#include "devservice/tests/service_helpers.h"
#include "keys/base64.h"

namespace corvane::devservice::testing {
namespace {

class ChatCommitE2e : public ChatOnService, public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service().add_room({"r1", {"alice", "bob", "carol", "dave"}, "full"}));
    alice = &device("alice");
    bob = &device("bob");
    ASSERT_TRUE(found(*alice, "r1", {"bob"}));
    ASSERT_EQ(join(*bob, "r1"), chat::Result<bool>(true));
    alice->events->take();
    bob->events->take();
  }

  std::optional<crypto::SecretBytes> stored_core(ChatDevice& device) { return device.store->get("room:r1:core"); }
  std::uint64_t epoch_of(chat::RoomLock& held) { return held.engine().epoch().value().value_or(0); }
  // Lets the clock and the connection wait's sleeps run, 500 ms at a time, until the operation
  // ended or the whole wait (60 polls) has passed.
  template <class T>
  void wait_out_the_connection(async::testing::LoopFuture<T>& operation) {
    for (int i = 0; i < 61 && !operation.ready(); ++i) {
      test.clock().advance_clock(500);
      test.clock().advance_sleeps(500);
      settle();
    }
  }

  ChatDevice* alice = nullptr;
  ChatDevice* bob = nullptr;
};

TEST_F(ChatCommitE2e, FoundingPutsTheGroupOnTheServiceAndTheAddedDeviceJoinsIt) {
  const RoomView room = *service().room("r1");
  EXPECT_EQ(room.epoch, 1u);
  EXPECT_EQ(room.devices, (std::vector<std::string>{alice->id(), bob->id()}));
  chat::RoomLock held = lock(*bob, "r1");
  EXPECT_EQ(epoch_of(held), 1u);
  EXPECT_TRUE(bob->store->get("room:r1:core").has_value());
}

TEST_F(ChatCommitE2e, AnAcceptedCommitMovesTheRoomAndReachesTheOthers) {
  chat::RoomLock held = lock(*alice, "r1");
  ASSERT_EQ(drive(alice->client->commit_room(held.room, {}, true)), chat::Result<bool>(true));
  EXPECT_EQ(epoch_of(held), 2u);
  EXPECT_EQ(service().room("r1")->epoch, 2u);
  // A rotation changes no device: no event.
  EXPECT_TRUE(alice->events->events().empty());
  const std::optional<chat::CommitFrame> commit = queued<chat::CommitFrame>(*bob, "r1");
  ASSERT_TRUE(commit.has_value());
  EXPECT_EQ(commit->epoch, 1u);
  EXPECT_EQ(stored_core(*alice), held.engine().room().save());
}

TEST_F(ChatCommitE2e, ACommitThatRemovesADeviceReportsItOnce) {
  chat::RoomLock held = lock(*alice, "r1");
  mls::LeafIndex bob_leaf;
  for (const auto& leaf : held.engine().devices()) {
    if (leaf.device == bob->id()) bob_leaf = leaf.leaf;
  }
  ASSERT_EQ(drive(alice->client->commit_room(held.room, {bob_leaf}, false)), chat::Result<bool>(true));
  const std::vector<chat::ClientEvent> seen = alice->events->take();
  ASSERT_EQ(seen.size(), 1u);
  const auto* changed = std::get_if<chat::ClientEvent::RoomDevices>(&seen[0].value);
  ASSERT_NE(changed, nullptr);
  EXPECT_EQ(changed->room, "r1");
  EXPECT_EQ(changed->changes, (std::vector<room::DeviceChange>{{bob->id(), "bob", false, true}}));
  EXPECT_EQ(changed->at, test.clock().now_ms());
  EXPECT_EQ(service().room("r1")->devices, std::vector<std::string>{alice->id()});
}

TEST_F(ChatCommitE2e, ARefusalLeavesTheStoredRoomAndTheEngineAsStored) {
  chat::RoomLock held = lock(*alice, "r1");
  const auto before = stored_core(*alice);
  for (const char* code : {"stale-epoch", "commit-refused"}) {
    service().refuse_next_frame("commit", code, "no");
    EXPECT_EQ(drive(alice->client->commit_room(held.room, {}, true)), chat::Result<bool>(false)) << code;
    EXPECT_EQ(stored_core(*alice), before) << code;
    EXPECT_EQ(epoch_of(held), 1u) << code;
    EXPECT_EQ(held.engine().room().save(), *before) << code;
  }
  EXPECT_EQ(service().room("r1")->epoch, 1u);
  // Nothing staged was left behind: the next commit goes through.
  EXPECT_EQ(drive(alice->client->commit_room(held.room, {}, true)), chat::Result<bool>(true));
}

TEST_F(ChatCommitE2e, ALostAnswerIsAdoptedWhenTheServiceShowsThePostedGroupInfo) {
  {
    chat::RoomLock held = lock(*alice, "r1");
    // The service takes the commit but its answer never comes: the request times out.
    service().hold_next_frame("commit");
    auto commit = start(alice->client->commit_room(held.room, {}, true));
    ASSERT_FALSE(commit.ready());
    test.clock().advance_sleeps(20'000);
    settle();
    ASSERT_TRUE(commit.ready());
    EXPECT_EQ(commit.take().value(), chat::Result<bool>(true));
    EXPECT_EQ(epoch_of(held), 2u);
    EXPECT_EQ(stored_core(*alice), held.engine().room().save());
    EXPECT_EQ(service().count("GET", "/rooms/r1/group-info"), 1u);
  }

  // The same, with the connection lost and back within 30 s, but the service showing another
  // group: refused, and the room stays where it was stored.
  chat::RoomLock again = lock(*alice, "r1");
  const auto before = stored_core(*alice);
  service().hold_next_frame("commit");
  service().fail_next("/rooms/r1/group-info", 200, R"({"groupInfo":"AAAA","epoch":3,"epochBase":0})");
  auto lost = start(alice->client->commit_room(again.room, {}, true));
  service().close_connection(*alice->link->id());
  settle();
  test.clock().advance_sleeps(500);
  test.clock().advance_clock(500);
  settle();
  ASSERT_TRUE(alice->link->connect(drive(alice->client->connect_query())).has_value());
  test.clock().advance_sleeps(500);
  settle();
  ASSERT_TRUE(lost.ready());
  EXPECT_EQ(lost.take().value(), chat::Result<bool>(false));
  EXPECT_EQ(stored_core(*alice), before);
  EXPECT_EQ(epoch_of(again), 2u);
  EXPECT_EQ(service().count("GET", "/rooms/r1/group-info"), 2u);
}

TEST_F(ChatCommitE2e, ALostAnswerIsRefusedWithoutAskingWhenTheConnectionStaysAway) {
  chat::RoomLock held = lock(*alice, "r1");
  const auto before = stored_core(*alice);
  service().hold_next_frame("commit");
  auto commit = start(alice->client->commit_room(held.room, {}, true));
  service().close_connection(*alice->link->id());
  settle();
  wait_out_the_connection(commit);
  ASSERT_TRUE(commit.ready());
  EXPECT_EQ(commit.take().value(), chat::Result<bool>(false));
  EXPECT_EQ(service().count("GET", "/rooms/r1/group-info"), 0u);
  EXPECT_EQ(stored_core(*alice), before);
  EXPECT_EQ(epoch_of(held), 1u);
}

// Without a socket nothing was sent: the staged commit waits for the socket and is posted once it
// is open (no group information asked for); when it stays away, the commit is refused as before.
TEST_F(ChatCommitE2e, ACommitThatFindsNoSocketIsPostedOnceTheSocketIsOpen) {
  chat::RoomLock held = lock(*alice, "r1");
  const auto before = stored_core(*alice);
  alice->link->close();
  auto away = start(alice->client->commit_room(held.room, {}, true));
  wait_out_the_connection(away);
  ASSERT_TRUE(away.ready());
  EXPECT_EQ(away.take().value(), chat::Result<bool>(false));
  EXPECT_EQ(stored_core(*alice), before);
  EXPECT_EQ(epoch_of(held), 1u);

  auto commit = start(alice->client->commit_room(held.room, {}, true));
  test.clock().advance_clock(500);
  test.clock().advance_sleeps(500);
  settle();
  ASSERT_FALSE(commit.ready()) << "the commit waits for the socket";
  ASSERT_TRUE(alice->link->connect(drive(alice->client->connect_query())).has_value());
  test.clock().advance_sleeps(500);
  settle();
  ASSERT_TRUE(commit.ready());
  EXPECT_EQ(commit.take().value(), chat::Result<bool>(true));
  EXPECT_EQ(epoch_of(held), 2u);
  EXPECT_EQ(service().room("r1")->epoch, 2u);
  EXPECT_EQ(stored_core(*alice), held.engine().room().save());
  EXPECT_EQ(service().count("GET", "/rooms/r1/group-info"), 0u);
}

TEST_F(ChatCommitE2e, TheConnectionWaitEndsAfterSixtyPollsWhenTheClockStandsStill) {
  alice->link->close();
  alice->events->take();
  auto wait = start(alice->client->wait_connected(30'000));
  int sleeps = 0;
  while (!wait.ready() && sleeps < 100) {
    ASSERT_EQ(test.clock().pending_sleeps(), std::vector<std::uint64_t>{500});
    test.clock().advance_sleeps(500);
    ++sleeps;
    settle();
  }
  EXPECT_EQ(sleeps, 60);
  EXPECT_EQ(wait.take().value(), false);

  // A clock that goes back is no different; a socket that comes back ends the wait at once.
  auto back = start(alice->client->wait_connected(30'000));
  test.clock().advance_clock(-3'600'000);
  test.clock().advance_sleeps(500);
  settle();
  ASSERT_TRUE(alice->link->connect(drive(alice->client->connect_query())).has_value());
  test.clock().advance_sleeps(500);
  settle();
  EXPECT_EQ(back.take().value(), true);
  // A client that was shut down does not wait.
  alice->client->close();
  auto closed = start(alice->client->wait_connected(30'000));
  EXPECT_EQ(closed.take().value(), false);
}

TEST_F(ChatCommitE2e, AProposedDeviceOfSomeoneWhoNeverLinkedItIsKeptOut) {
  // Carol's device is registered and stocked, but her keys and its link were never published.
  ClientDevice carol = register_device(service(), "carol");
  room::KeyPackages carol_packages = room::KeyPackages::create();
  stock_key_packages(service(), carol, carol_packages, 1, test.clock().now_ms());
  ChatDevice& dave = device("dave");
  const auto unlinked = service().propose_add("r1", carol.id);
  const auto linked = service().propose_add("r1", dave.id());
  ASSERT_TRUE(unlinked && linked);

  chat::RoomLock held = lock(*alice, "r1");
  for (const auto& proposal : {*unlinked, *linked}) {
    ASSERT_EQ(held.engine().apply_proposal(keys::to_b64url(proposal)), chat::Result<bool>(true));
  }
  ASSERT_EQ(drive(alice->client->commit_room(held.room, {}, false)), chat::Result<bool>(true));
  EXPECT_EQ(service().room("r1")->devices, (std::vector<std::string>{alice->id(), bob->id(), dave.id()}));
  const std::vector<chat::ClientEvent> seen = alice->events->take();
  ASSERT_EQ(seen.size(), 1u);
  const auto* changed = std::get_if<chat::ClientEvent::RoomDevices>(&seen[0].value);
  ASSERT_NE(changed, nullptr);
  EXPECT_EQ(changed->changes, (std::vector<room::DeviceChange>{{dave.id(), "dave", true, true}}));
}

}  // namespace
}  // namespace corvane::devservice::testing
