// A room's first membership check and its room key envelopes against the service: founding by the
// first device to look, joining from a Welcome, a pending add that runs out, and room keys handed
// to a person who came later.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "devservice/tests/chat_e2e_fixture.h"
#include "devservice/tests/service_helpers.h"

namespace corvane::devservice::testing {
namespace {

class ChatMembersE2e : public ChatOnService, public ::testing::Test {
 protected:
  void ensure_joined(ChatDevice& device, const std::string& room, bool commit_failed = false) {
    chat::RoomLock held = lock(device, room);
    // Checks that the call finishes without waiting, not what it returns; the tests look at its
    // effects. The lock goes back on return, so in_group can take it afterwards.
    auto future = start(device.client->ensure_joined(held.room, commit_failed));
    ASSERT_TRUE(future.ready());
  }

  bool in_group(ChatDevice& device, const std::string& room) {
    chat::RoomLock held = lock(device, room);
    return held.engine().in_group();
  }

  bool told_room(ChatDevice& device, const std::string& room) {
    // Taking the events empties the queue, so a second call answers for later events alone.
    const std::vector<chat::ClientEvent> taken = device.events->take();
    return std::find(taken.begin(), taken.end(), chat::ClientEvent{chat::ClientEvent::Room{room}}) != taken.end();
  }

  // The key-package claims `user` made, in order.
  std::vector<std::string> claims_by(const std::string& user) {
    std::vector<std::string> out;
    for (const SeenRequest& seen : service().requests()) {
      if (seen.user == user && seen.method == "POST" && seen.path.starts_with("/rooms/") &&
          seen.path.ends_with("/key-packages")) {
        out.push_back(seen.path);
      }
    }
    return out;
  }
};

TEST_F(ChatMembersE2e, TheFirstCheckFoundsTheRoomAndTheOtherDevicesJoinFromTheirWelcomes) {
  ASSERT_TRUE(service().add_room({"r1", {"alice", "bob"}, "full"}));
  ChatDevice& alice = device("alice");
  // A second device of Alice's, so that her own claim has a package to give.
  device("alice");
  ChatDevice& bob = device("bob");
  alice.events->take();

  // Alice goes first and finds no group at the service, so her check founds it. With Bob's device
  // added by the founding commit, the group goes from epoch 0 to 1.
  ensure_joined(alice, "r1");
  EXPECT_TRUE(alice.client->caught("r1"));
  // This person's own devices are claimed once, after the others'.
  EXPECT_EQ(claims_by("alice"),
            (std::vector<std::string>{"/rooms/r1/members/bob/key-packages", "/rooms/r1/members/alice/key-packages"}));
  const std::optional<RoomView> room = service().room("r1");
  ASSERT_TRUE(room && room->has_group);
  EXPECT_EQ(room->epoch, 1u);
  EXPECT_TRUE(std::find(room->devices.begin(), room->devices.end(), bob.id()) != room->devices.end());
  EXPECT_EQ(alice.client->membership().founded(),
            (std::vector<std::pair<std::string, std::string>>{{"r1", "full"}}));
  EXPECT_TRUE(told_room(alice, "r1"));

  // The others find a group at the service and take their Welcomes.
  bob.events->take();
  ensure_joined(bob, "r1");
  EXPECT_TRUE(in_group(bob, "r1"));
  EXPECT_TRUE(told_room(bob, "r1"));
  // Founding nothing and leaving the epoch at 1 shows that Bob came in through his Welcome; an
  // external commit would have made it 2.
  EXPECT_TRUE(bob.client->membership().founded().empty());
  EXPECT_EQ(service().room("r1")->epoch, 1u);
}

TEST_F(ChatMembersE2e, APendingAddIsAwaitedThenTheDeviceRejoinsByItself) {
  ASSERT_TRUE(service().add_room({"r1", {"alice", "bob"}, "full"}));
  ChatDevice& alice = device("alice");
  ChatDevice& bob = device("bob");
  // Bob's device is left out, so no Welcome waits for him, and the service then says that an add
  // is still to come.
  ASSERT_TRUE(found(alice, "r1", {}));
  service().set_awaiting_add("r1", bob.id(), true);
  bob.events->take();

  ensure_joined(bob, "r1");
  EXPECT_FALSE(in_group(bob, "r1"));
  // While the add is expected the device does not commit itself in. It asks for another check and
  // stores a mark of the wait, which is gone again once the second check has joined.
  EXPECT_EQ(bob.events->take(),
            (std::vector<chat::ClientEvent>{chat::ClientEvent{chat::ClientEvent::Recheck{"r1", 21'000}}}));
  EXPECT_TRUE(bob.store->get("room:r1:awaiting-add").has_value());

  // Moves the clock by more than the 21'000 named in the Recheck, so the wait has run out by the
  // second check.
  test.clock().advance_clock(25'000);
  ensure_joined(bob, "r1");
  EXPECT_TRUE(in_group(bob, "r1"));
  EXPECT_FALSE(bob.store->get("room:r1:awaiting-add").has_value());
  EXPECT_TRUE(told_room(bob, "r1"));
  // Alice's client did nothing meanwhile, so the step from 1 to 2 is Bob's own external commit.
  EXPECT_EQ(service().room("r1")->epoch, 2u);
}

TEST_F(ChatMembersE2e, APersonWhoCameLaterGetsTheRoomKeysThroughEnvelopes) {
  ASSERT_TRUE(service().add_room({"r1", {"alice", "bob"}, "full"}));
  ChatDevice& alice = device("alice");
  ChatDevice& bob = device("bob");
  // The founding commit adds Bob's device but, without his key in the answer, seals the room key
  // to Alice alone. Room keys go only to people with a device in the group, so his device is in.
  script_member_keys_next("r1", "alice", {}, "bob");
  ASSERT_TRUE(found(alice, "r1", {"bob"}));
  ASSERT_TRUE(lock(alice, "r1").engine().set_history_mode("full", true).has_value());
  ASSERT_TRUE(in_group(alice, "r1"));
  const std::vector<KeptEnvelope> founding = service().envelopes("r1");
  // An empty list would let the loop below pass without checking anything.
  ASSERT_FALSE(founding.empty());
  for (const KeptEnvelope& envelope : founding) EXPECT_EQ(envelope.user, "alice");

  std::vector<std::uint64_t> generations;
  {
    chat::RoomLock held = lock(alice, "r1");
    // Kept beyond this block, as Bob's engine must end up with the very same generations.
    generations = held.engine().held_generations();
    ASSERT_TRUE(drive(alice.client->fill_envelopes(held.room)).has_value());
    std::vector<std::uint64_t> for_bob;
    for (const KeptEnvelope& envelope : service().envelopes("r1")) {
      if (envelope.user == "bob") for_bob.push_back(envelope.generation);
    }
    EXPECT_EQ(for_bob, generations);
  }
  // The service agrees that nobody lacks a key any more.
  EXPECT_EQ(service()
                .handle("GET", "/rooms/r1/envelopes/missing", bearer(service().sign_in("alice").value()), std::nullopt)
                .body,
            R"({"missing":[]})");

  chat::RoomLock held = lock(bob, "r1");
  auto opened = drive(bob.client->open_envelopes(held.room));
  ASSERT_TRUE(opened.has_value()) << opened.error();
  EXPECT_EQ(*opened, generations.size());
  EXPECT_EQ(held.engine().held_generations(), generations);
  // Keys already held are not counted again.
  EXPECT_EQ(drive(bob.client->open_envelopes(held.room)).value(), 0u);
}

TEST_F(ChatMembersE2e, AnInventedPersonGetsNoRoomKeyFromACommitOrARejoin) {
  ASSERT_TRUE(service().add_room({"r1", {"alice", "bob"}, "from-join"}));
  ChatDevice& alice = device("alice");
  device("bob");
  ASSERT_TRUE(found(alice, "r1", {"bob"}));
  // Takes the lock itself, which is why the steps below run in blocks that give it back first. The
  // last generation held is the newest one, whose envelopes are then looked up.
  const auto newest_generation = [&] {
    chat::RoomLock held = lock(alice, "r1");
    return held.engine().held_generations().back();
  };

  // Each time the service lists Mallory, who has no device in the group, beside the real people.
  script_member_keys_next("r1", "alice", {self_signed_member_key("mallory")});
  {
    chat::RoomLock held = lock(alice, "r1");
    const auto committed = drive(alice.client->commit_room(held.room, {}, true));
    ASSERT_TRUE(committed.has_value()) << committed.error();
    ASSERT_TRUE(*committed);
  }
  // Mallory's key carries a signature of its own, but no leaf of hers is in the group; being
  // listed by the service is not enough to be sealed a room key.
  EXPECT_EQ(sealed_to("r1", newest_generation()), (std::vector<std::string>{"alice", "bob"})) << "rotate";

  // The scripted answer serves one request, so it is set again for each step.
  script_member_keys_next("r1", "alice", {self_signed_member_key("mallory")});
  {
    chat::RoomLock held = lock(alice, "r1");
    const auto rejoined = drive(alice.client->rejoin(held.room, true, false));
    ASSERT_TRUE(rejoined.has_value()) << rejoined.error();
    ASSERT_TRUE(*rejoined);
  }
  EXPECT_EQ(sealed_to("r1", newest_generation()), (std::vector<std::string>{"alice", "bob"})) << "external rejoin";

  script_member_keys_next("r1", "alice", {self_signed_member_key("mallory")});
  {
    chat::RoomLock held = lock(alice, "r1");
    // Removal goes by leaf index, so Bob's is looked up in the group before the commit.
    std::vector<mls::LeafIndex> bobs;
    for (const auto& leaf : held.engine().devices()) {
      if (leaf.user == "bob") bobs.push_back(leaf.leaf);
    }
    ASSERT_EQ(bobs.size(), 1U);
    const auto committed = drive(alice.client->commit_room(held.room, bobs, true));
    ASSERT_TRUE(committed.has_value()) << committed.error();
    ASSERT_TRUE(*committed);
  }
  // Bob is still a member on the service's list, but his device's leaf went with this commit, so
  // the new generation is sealed to Alice alone. The people who get the key are those of the group
  // as the commit leaves it.
  EXPECT_EQ(sealed_to("r1", newest_generation()), std::vector<std::string>{"alice"}) << "remove";
}

TEST_F(ChatMembersE2e, TheMissingAnswerServesOnlyPeopleOfTheGroupAndThisPersonsOwnKeys) {
  struct Case {
    const char* name;
    const char* mode;
    std::string user;  // whose self-signed key the "missing" answer names
    std::uint64_t version;
  };
  // The first case names someone with no device in the group. The second names Alice herself, but
  // with a new key under version 99 that her own device did not make.
  const std::vector<Case> cases = {
      {"an invented person in a full room", "full", "mallory", 1},
      {"this person with a fresh key", "from-join", "alice", 99},
  };
  ChatDevice& alice = device("alice");
  int rooms = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A room for each case, r1 then r2, keeps envelopes and scripted answers apart.
    const std::string room = "r" + std::to_string(++rooms);
    ASSERT_TRUE(service().add_room({room, {"alice"}, c.mode}));
    ASSERT_TRUE(found(alice, room, {}));
    chat::RoomLock held = lock(alice, room);
    json::Value::Array generations;
    // Names every generation Alice holds, so a client that believed the answer would have keys at
    // hand to seal.
    for (const std::uint64_t generation : held.engine().held_generations()) generations.emplace_back(generation);
    json::Value::Object entry = self_signed_member_key(c.user, c.version);
    entry.emplace("generations", std::move(generations));
    json::Value::Array missing;
    missing.emplace_back(std::move(entry));
    json::Value::Object body;
    body.emplace("missing", std::move(missing));
    service().set_missing_answer(room, json::to_json(json::Value(std::move(body))));
    const std::size_t before = service().envelopes(room).size();
    ASSERT_TRUE(drive(alice.client->fill_envelopes(held.room)).has_value());
    for (const KeptEnvelope& envelope : service().envelopes(room)) {
      EXPECT_FALSE(envelope.user == c.user && envelope.version == c.version) << envelope.user;
    }
    // The count catches an envelope to someone else as well, which the loop above would let
    // through.
    EXPECT_EQ(service().envelopes(room).size(), before);
  }
}

}  // namespace
}  // namespace corvane::devservice::testing
