// Getting into a room's group against the service: Welcomes, rejoins by external commit, key
// package claims, and the stored key packages shared by a join and a top-up.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "devservice/tests/chat_e2e_fixture.h"
#include "devservice/tests/service_helpers.h"
#include "json/write.h"
#include "keys/base64.h"
#include "room/room.h"

namespace corvane::devservice::testing {
namespace {

// Alice's and Bob's devices, with room r1 for the two of them.
struct JoinScene : ChatOnService {
  // Kept apart from the gtest fixture so that a test can build further scenes of its own, as the
  // table of rejoin cases does. The two pointers are null until this has run.
  void make() {
    ASSERT_TRUE(service().add_room({"r1", {"alice", "bob"}, "full"}));
    alice = &device("alice");
    bob = &device("bob");
  }

  // Alice founds r1 with Bob's device, Bob joins, and Alice moves the room on by `commits`.
  void room_with_bob(int commits) {
    // Founding leaves the group at epoch 1, Bob's Welcome puts him there, and each later commit of
    // Alice's adds one. With commits = 1 the service ends at epoch 2 while Bob's device still
    // holds 1; with 0 both stand at 1. The commits pass an empty removal list, so nobody leaves.
    ASSERT_TRUE(found(*alice, "r1", {"bob"}));
    ASSERT_EQ(join(*bob, "r1"), chat::Result<bool>(true));
    chat::RoomLock held = lock(*alice, "r1");
    for (int i = 0; i < commits; ++i) {
      ASSERT_EQ(drive(alice->client->commit_room(held.room, {}, true)), chat::Result<bool>(true));
    }
  }
  std::size_t commits_from(ChatDevice& device) {
    std::size_t count = 0;
    // Counts commit frames sent over the device's present connection, refused ones included. The
    // match is on raw text, so it relies on the frame being written without spaces around the
    // colon.
    for (const std::string& frame : service().frames_from(*device.link->id())) {
      if (frame.find(R"("type":"commit")") != std::string::npos) ++count;
    }
    return count;
  }
  std::uint64_t epoch_of(ChatDevice& device) {
    // Takes the room lock for itself; tests that already hold it read held.engine() instead. A
    // device without a group reads as 0, while one that joined after the founding reads 1 or more.
    chat::RoomLock held = lock(device, "r1");
    return held.engine().epoch().value().value_or(0);
  }
  std::string welcome_path(ChatDevice& device) { return "/rooms/r1/welcome?device=" + device.id(); }
  // Bob's stored room once he holds the room keys sealed to him, as a join opens them before it
  // commits: what a join that fails must leave as it found.
  std::optional<crypto::SecretBytes> stored_with_bobs_keys(chat::RoomLock& held) {
    const auto opened = drive(bob->client->open_envelopes(held.room));
    EXPECT_TRUE(opened.has_value()) << opened.error();
    return bob->store->get("room:r1:core");
  }

  ChatDevice* alice = nullptr;
  ChatDevice* bob = nullptr;
};

class ChatJoinE2e : public JoinScene, public ::testing::Test {
 protected:
  void SetUp() override { make(); }
};

TEST_F(ChatJoinE2e, AWelcomeJoinsTheRoomStoresItAndTellsTheApplication) {
  ASSERT_TRUE(found(*alice, "r1", {"bob"}));
  bob->events->take();
  ASSERT_EQ(join(*bob, "r1"), chat::Result<bool>(true));
  EXPECT_EQ(epoch_of(*bob), 1u);
  EXPECT_TRUE(bob->store->get("room:r1:core").has_value());
  EXPECT_EQ(bob->events->take(), std::vector<chat::ClientEvent>{chat::ClientEvent{chat::ClientEvent::Room{"r1"}}});
  // The frame carried the tree: no request for it. A Welcome for a room with a group is passed over.
  EXPECT_EQ(service().count("GET", welcome_path(*bob)), 0u);
  const std::size_t requests = service().requests().size();
  EXPECT_EQ(join(*bob, "r1"), chat::Result<bool>(false));
  EXPECT_EQ(service().requests().size(), requests);
}

TEST_F(ChatJoinE2e, AWelcomeWithoutItsTreeFetchesThisDevicesWelcomeRecordOnce) {
  service().set_welcome_trees(false);
  ASSERT_TRUE(found(*alice, "r1", {"bob"}));
  ASSERT_FALSE(queued<chat::WelcomeFrame>(*bob, "r1")->ratchet_tree.has_value());
  ASSERT_EQ(join(*bob, "r1"), chat::Result<bool>(true));
  EXPECT_EQ(service().count("GET", welcome_path(*bob)), 1u);
  EXPECT_EQ(epoch_of(*bob), 1u);
}

TEST_F(ChatJoinE2e, AJoinIntoAGroupWithoutALinkedDeviceOfTheOthersIsNotKept) {
  ASSERT_TRUE(found(*alice, "r1", {"bob"}));
  // Alice's device's link cannot be had: her device does not count as linked.
  service().fail_next("/devices/" + alice->id() + "/link", 404);
  // A join uses up a stored key package. Comparing the stored bytes before and after shows that
  // the abandoned join did not spend one.
  const auto packages_before = bob->store->get("core:key-packages");
  EXPECT_EQ(join(*bob, "r1"), chat::Result<bool>(false));
  EXPECT_FALSE(bob->store->get("room:r1:core").has_value());
  EXPECT_EQ(bob->store->get("core:key-packages"), packages_before);
  EXPECT_EQ(epoch_of(*bob), 0u);
}

TEST_F(ChatJoinE2e, RejoiningFollowsForceAndExact) {
  struct Case {
    const char* what;
    int alice_commits;              // how far the service's room is ahead of Bob's
    std::int64_t told_epoch_shift;  // the group information's "epoch" moved by this much
    bool force;
    bool exact;
    bool rejoined;
  };
  // A rejoin happens when force is set, when the told epoch is above the device's own, or, with
  // exact, when the two differ in either direction. So 2 against 1 rejoins without flags, 1
  // against 1 needs force, and 0 against 1 is settled by exact.
  const Case cases[] = {
      {"behind", 1, 0, false, false, true},       {"behind, exact", 1, 0, false, true, true},
      {"level", 0, 0, false, false, false},       {"level, exact", 0, 0, false, true, false},
      {"level, forced", 0, 0, true, false, true}, {"ahead", 0, -1, false, false, false},
      {"ahead, exact", 0, -1, false, true, true},
  };
  for (const Case& c : cases) {
    // A successful rejoin moves the service's epoch and adds a commit frame, so a shared scene
    // would carry one case's result into the next.
    JoinScene fresh;
    fresh.make();
    fresh.room_with_bob(c.alice_commits);
    if (c.told_epoch_shift != 0) {
      // Takes the genuine answer and alters just its epoch, from 1 to 0, leaving the group
      // information itself usable: the exact case must still complete a real external commit. This
      // fetch comes before fail_next, which would otherwise give it the scripted answer.
      const HttpResponse info =
          fresh.service().handle("GET", "/rooms/r1/group-info", bearer(*fresh.service().sign_in("bob")), std::nullopt);
      json::Value body = json::parse_json_value(info.body).value();
      json::Value::Object& object = *body.as_object();
      object.insert_or_assign("epoch", *object.at("epoch").as_unsigned() - 1);
      fresh.service().fail_next("/rooms/r1/group-info", 200, json::to_json(body));
    }
    const std::uint64_t before = fresh.epoch_of(*fresh.bob);
    chat::RoomLock held = fresh.lock(*fresh.bob, "r1");
    const auto rejoined = fresh.drive(fresh.bob->client->rejoin(held.room, c.force, c.exact));
    ASSERT_TRUE(rejoined.has_value()) << c.what << ": " << rejoined.error();
    EXPECT_EQ(*rejoined, c.rejoined) << c.what;
    EXPECT_EQ(fresh.commits_from(*fresh.bob), c.rejoined ? 1u : 0u) << c.what;
    // Read after the attempt, so it includes Bob's own external commit. In the behind cases the
    // service goes from 2 to 3 and his engine must follow; a case that does not rejoin leaves him
    // at 1.
    const std::uint64_t service_epoch = fresh.service().room("r1")->epoch;
    EXPECT_EQ(held.engine().epoch().value().value_or(0), c.rejoined ? service_epoch : before) << c.what;
  }
}

TEST_F(ChatJoinE2e, AClassicGroupIsNotRejoined) {
  room_with_bob(1);
  service().fail_next("/rooms/r1/group-info", 200, R"({"groupInfo":"AAAA","epoch":9,"epochBase":0,"group":"classic"})");
  // Epoch 9 is above Bob's 1 and force is set, so either alone would cause a rejoin; the group
  // kind overrules both before a commit is sent.
  chat::RoomLock held = lock(*bob, "r1");
  EXPECT_EQ(drive(bob->client->rejoin(held.room, true, false)), chat::Result<bool>(false));
  EXPECT_EQ(commits_from(*bob), 0u);
}

TEST_F(ChatJoinE2e, StaleEpochRefusalsAreTriedThreeTimesAndOtherRefusalsOnce) {
  room_with_bob(1);
  const std::string info = "/rooms/r1/group-info";
  const std::size_t asked = service().count("GET", info);
  chat::RoomLock held = lock(*bob, "r1");
  const auto stored = stored_with_bobs_keys(held);
  // A stale-epoch refusal means the group moved between the fetch and the commit, so a retry needs
  // new group information. Three refusals therefore cost three fetches and three commits, and the
  // call then gives up with false.
  for (int i = 0; i < 3; ++i) service().refuse_next_frame("commit", "stale-epoch", "moved on");
  EXPECT_EQ(drive(bob->client->rejoin(held.room, true, false)), chat::Result<bool>(false));
  EXPECT_EQ(service().count("GET", info), asked + 3);
  EXPECT_EQ(commits_from(*bob), 3u);
  EXPECT_EQ(bob->store->get("room:r1:core"), stored);
  EXPECT_EQ(held.engine().epoch().value(), std::optional<std::uint64_t>(1));

  // Newer group information would not cure this refusal, so the client makes one fetch and one
  // commit, bringing the totals to 4.
  service().refuse_next_frame("commit", "commit-refused", "no");
  EXPECT_EQ(drive(bob->client->rejoin(held.room, true, false)), chat::Result<bool>(false));
  EXPECT_EQ(service().count("GET", info), asked + 4);
  EXPECT_EQ(commits_from(*bob), 4u);
  // Unrefused, the rejoin goes through.
  EXPECT_EQ(drive(bob->client->rejoin(held.room, true, false)), chat::Result<bool>(true));
  EXPECT_EQ(held.engine().epoch().value(), std::optional<std::uint64_t>(service().room("r1")->epoch));
}

TEST_F(ChatJoinE2e, AnExternalJoinWithoutALinkedDeviceOfTheOthersChangesNothingStored) {
  room_with_bob(1);
  chat::RoomLock held = lock(*bob, "r1");
  const auto stored = stored_with_bobs_keys(held);
  service().fail_next("/devices/" + alice->id() + "/link", 404);
  const auto rejoined = drive(bob->client->rejoin(held.room, true, false));
  ASSERT_FALSE(rejoined.has_value());
  EXPECT_EQ(rejoined.error(),
            chat::Error::refused("this room's group holds none of its other people's linked devices"));
  EXPECT_EQ(bob->store->get("room:r1:core"), stored);
  EXPECT_EQ(held.engine().room().save(), *stored);
  EXPECT_EQ(commits_from(*bob), 0u);
}

TEST_F(ChatJoinE2e, ARejoinNeedsTheSocket) {
  room_with_bob(1);
  bob->link->close();
  chat::RoomLock held = lock(*bob, "r1");
  const std::size_t requests = service().requests().size();
  EXPECT_EQ(drive(bob->client->rejoin(held.room, true, false)), chat::Result<bool>(false));
  EXPECT_EQ(service().requests().size(), requests);
}

TEST_F(ChatJoinE2e, AClaimLeavesOutThisDevicesOwnPackage) {
  ChatDevice& alice_laptop = device("alice");
  const std::vector<crypto::Bytes> stocked = service().key_packages(alice_laptop.id());
  const std::vector<crypto::Bytes> claimed = drive(alice->client->claim_key_packages("r1", "alice"));
  // The service hands out one package for each of Alice's two devices, and the client drops its
  // own. What remains is the laptop's front package, the first in its stock.
  ASSERT_EQ(claimed.size(), 1u);
  EXPECT_EQ(claimed[0], stocked.front());
  // Both devices' stocks were claimed from, this one's included.
  EXPECT_EQ(service().device(alice->id())->key_packages, 19u);
  service().fail_next("/rooms/r1/members/bob/key-packages", 500);
  EXPECT_TRUE(drive(alice->client->claim_key_packages("r1", "bob")).empty());
  EXPECT_TRUE(drive(alice->client->claim_key_packages("r1/x", "bob")).empty());
  EXPECT_EQ(service().device(bob->id())->key_packages, 20u);
}

TEST_F(ChatJoinE2e, ATopUpDuringAJoinKeepsBothWrites) {
  ASSERT_TRUE(found(*alice, "r1", {"bob"}));
  const chat::WelcomeFrame first_welcome = *queued<chat::WelcomeFrame>(*bob, "r1");
  // The join waits for the room's member list while it holds the key packages; a top-up then.
  service().hold_next("/rooms/r1/members");
  chat::RoomLock held = lock(*bob, "r1");
  auto joining = start(bob->client->join_welcome(held.room, first_welcome));
  ASSERT_FALSE(joining.ready());
  // An answer of 0 available packages makes the top-up produce new ones, so that there is a second
  // write to the stored packages.
  service().fail_next("/devices/" + bob->id(), 200, R"({"availableKeyPackages":0})");
  auto topping = start(bob->client->top_up_key_packages());
  // Nothing holds back the top-up's own request, so it is waiting for the join to finish with the
  // key packages. Without that wait both could start from the same stored bytes, and the later
  // save would undo the earlier.
  ASSERT_FALSE(topping.ready());
  ASSERT_TRUE(service().release_held());
  settle();
  ASSERT_TRUE(joining.ready() && topping.ready());
  EXPECT_EQ(joining.take().value(), chat::Result<bool>(true));
  EXPECT_TRUE(topping.take().value().has_value());

  // The join's use is kept: the first Welcome no longer opens with the stored packages.
  auto stored = room::KeyPackages::load(bob->store->get("core:key-packages")->view());
  ASSERT_TRUE(stored.has_value());
  // An empty room with Bob's identity is used because his real r1 already has a group, and a
  // Welcome for such a room is passed over whatever the packages hold.
  room::Room scratch = room::Room::empty("r1", bob->client->core_device(), service().authority(),
                                         groupbase::fixed_clock(test.clock().now_ms()));
  const std::optional<std::string>& welcome_text = first_welcome.welcome;
  ASSERT_TRUE(welcome_text.has_value());
  EXPECT_FALSE(scratch
                   .join_welcome(*keys::from_b64url(*welcome_text), *stored, room::RoomEpoch{0}, test.clock().now_ms(),
                                 std::nullopt)
                   .has_value());

  // The top-up's packages are kept: a Welcome made for one of the newest opens.
  ASSERT_TRUE(service().add_room({"r2", {"alice", "bob"}, "full"}));
  while (service().key_packages(bob->id()).size() > 20) (void)service().take_key_package(bob->id());
  // The stock was just drained to 20, leaving the newest, so the package Alice claims here comes
  // from the top-up. Bob can open the resulting Welcome only if that package's private half was
  // saved.
  ASSERT_TRUE(found(*alice, "r2", {"bob"}));
  EXPECT_EQ(join(*bob, "r2"), chat::Result<bool>(true));
}

TEST_F(ChatJoinE2e, ARenewalMakesTheNextUseLoadTheRoomAgain) {
  auto first = drive(alice->client->room("r1"));
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(drive(alice->client->room("r1")).value(), *first);
  alice->client->engines().clear();
  auto next = drive(alice->client->room("r1"));
  ASSERT_TRUE(next.has_value());
  EXPECT_NE(*next, *first);
}

}  // namespace
}  // namespace corvane::devservice::testing
