// Taking people and devices out of a room whose group exists: the service proposes the removal of
// their leaves to the room's devices, and the next commit carries it.
#include <algorithm>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "devservice/tests/chat_e2e_fixture.h"
#include "devservice/tests/service_helpers.h"

namespace corvane::devservice::testing {
namespace {

class ChatMemberRemovalE2e : public ChatOnService, public ::testing::Test {
 protected:
  HttpResponse as(const std::string& user, const std::string& method, const std::string& path,
                  std::optional<std::string> body = std::nullopt) {
    // Goes straight to the service as the named user with a fresh sign-in, past the device clients
    // and their sockets; what a client learns of the change must reach it through pump.
    return service().handle(method, path, bearer(service().sign_in(user).value()), body);
  }

  static bool holds(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
  }

  // The "proposal" frames the device's client queued for the room.
  std::size_t proposals_queued(ChatDevice& device, const std::string& room) {
    std::size_t count = 0;
    // Looks at the queue without emptying it, so the frames counted here are still there for
    // process to take in.
    for (const chat::RoomFrame& frame : device.client->queued(room)) {
      if (std::holds_alternative<chat::ProposalFrame>(frame)) ++count;
    }
    return count;
  }
};

TEST_F(ChatMemberRemovalE2e, ARemovedPersonLeavesTheListAtOnceAndTheirDevicesByTheNextCommit) {
  ASSERT_TRUE(service().add_room({"r1", {"alice", "bob"}, "full"}));
  ChatDevice& alice = device("alice");
  ChatDevice& bob = device("bob");
  ASSERT_TRUE(found(alice, "r1", {"bob"}));
  // Bob's device must be in the group to begin with, or its absence at the end would prove
  // nothing.
  ASSERT_TRUE(holds(service().room("r1")->devices, bob.id()));

  EXPECT_EQ(as("alice", "POST", "/rooms/r1/members", R"({"add":[],"remove":["bob"]})").status, 200);
  std::optional<RoomView> room = service().room("r1");
  EXPECT_EQ(room->members, (std::vector<std::string>{"alice"}));
  // One proposal, for Bob's one device. The list of people is the service's own and changes at
  // once, but the group's leaves change through a commit, which a device has to make.
  EXPECT_EQ(room->proposals, 1u);
  pump();
  EXPECT_EQ(proposals_queued(alice, "r1"), 1u);

  // Alice's device takes the proposal in and commits it.
  EXPECT_TRUE(start(alice.client->process()).ready());
  // The RoomView is a snapshot, so it is fetched again to see the commit.
  room = service().room("r1");
  EXPECT_FALSE(holds(room->devices, bob.id()));
  EXPECT_TRUE(holds(room->devices, alice.id()));
  EXPECT_EQ(room->proposals, 0u);
}

// In MLS a member cannot commit its own removal, so leaving also needs a proposal that someone
// else's device commits; here that is Alice's.
TEST_F(ChatMemberRemovalE2e, APersonWhoLeavesIsProposedOutLikeARemovedOne) {
  ASSERT_TRUE(service().add_room({"r1", {"alice", "bob"}, "full"}));
  ChatDevice& alice = device("alice");
  ChatDevice& bob = device("bob");
  ASSERT_TRUE(found(alice, "r1", {"bob"}));

  EXPECT_EQ(as("bob", "POST", "/rooms/r1/leave", "{}").status, 200);
  EXPECT_EQ(service().room("r1")->members, (std::vector<std::string>{"alice"}));
  EXPECT_EQ(service().room("r1")->proposals, 1u);
  pump();
  EXPECT_EQ(proposals_queued(alice, "r1"), 1u);
  EXPECT_TRUE(start(alice.client->process()).ready());
  EXPECT_FALSE(holds(service().room("r1")->devices, bob.id()));
}

TEST_F(ChatMemberRemovalE2e, MemberChangesAreReadStrictlyAndAddingNeedsNoGroup) {
  ASSERT_TRUE(service().add_room({"r1", {"alice"}, "full"}));
  // In turn: broken JSON, a remove that is no list, a user id with a slash, and an add entry
  // without a userId.
  for (const char* body : {"{", R"({"remove":"bob"})", R"({"remove":["a/b"]})", R"({"add":[{"name":"x"}]})"}) {
    EXPECT_EQ(as("alice", "POST", "/rooms/r1/members", std::string(body)).status, 400) << body;
  }
  EXPECT_EQ(
      as("alice", "POST", "/rooms/r1/members", R"({"add":[{"userId":"bob","role":"member"}],"remove":[]})").status,
      200);
  EXPECT_EQ(service().room("r1")->members, (std::vector<std::string>{"alice", "bob"}));
  // Without a group there are no leaves to add or remove, so the change ends with the list of
  // people.
  EXPECT_EQ(service().room("r1")->proposals, 0u);
  // Only members change a room's members.
  EXPECT_EQ(as("carol", "POST", "/rooms/r1/members", R"({"remove":["alice"]})").status, 404);
}

TEST_F(ChatMemberRemovalE2e, ARemovedDeviceLosesItsConnectionAndIsProposedOutOfItsRooms) {
  ASSERT_TRUE(service().add_room({"r1", {"alice", "bob"}, "full"}));
  ChatDevice& alice = device("alice");
  ChatDevice& bob = device("bob");
  ASSERT_TRUE(found(alice, "r1", {"bob"}));
  // Copied because the id is still needed after the service has dropped the device.
  const std::string gone = bob.id();
  ASSERT_EQ(service().connections_of(gone).size(), 1u);

  EXPECT_EQ(as("bob", "DELETE", "/devices/" + gone).status, 204);
  EXPECT_TRUE(service().connections_of(gone).empty());
  EXPECT_FALSE(service().device(gone));
  EXPECT_EQ(service().room("r1")->proposals, 1u);
  // Bob stays a member of the room; only his device goes.
  EXPECT_EQ(service().room("r1")->members, (std::vector<std::string>{"alice", "bob"}));
  pump();
  EXPECT_EQ(proposals_queued(alice, "r1"), 1u);
}

// An external commit carries none of the service's proposals and ends their epoch: the removal
// of a device that left the account is proposed again, and the next member commit carries it.
TEST_F(ChatMemberRemovalE2e, ARemovalThatAnExternalCommitOutranIsProposedAgain) {
  ASSERT_TRUE(service().add_room({"r1", {"alice", "bob"}, "full"}));
  ChatDevice& alice = device("alice");
  ChatDevice& bob = device("bob");
  ASSERT_TRUE(found(alice, "r1", {"bob"}));
  const std::string gone = bob.id();
  EXPECT_EQ(as("bob", "DELETE", "/devices/" + gone).status, 204);
  ASSERT_EQ(service().room("r1")->proposals, 1u);
  const std::uint64_t epoch = service().room("r1")->epoch;

  {
    // The block gives the room lock back before process runs further down.
    chat::RoomLock held = lock(alice, "r1");
    ASSERT_EQ(drive(alice.client->rejoin(held.room, true, false)), chat::Result<bool>(true));
  }
  std::optional<RoomView> room = service().room("r1");
  // Alice's external commit takes the group from epoch 1 to 2. A proposal belongs to one epoch, so
  // the old one cannot be carried over: Bob's leaf is still there, and the count of 1 below is a
  // new proposal for epoch 2.
  EXPECT_EQ(room->epoch, epoch + 1);
  EXPECT_TRUE(holds(room->devices, gone));
  EXPECT_EQ(room->proposals, 1u);

  // Delivers the new proposal to Alice, whose member commit can then carry it.
  pump();
  EXPECT_TRUE(start(alice.client->process()).ready());
  room = service().room("r1");
  EXPECT_FALSE(holds(room->devices, gone));
  EXPECT_TRUE(holds(room->devices, alice.id()));
  EXPECT_EQ(room->proposals, 0u);
}

}  // namespace
}  // namespace corvane::devservice::testing
