// The first membership check of a room: founding, the Welcome, a pending add and the rejoin, over
// a scripted service and a socket whose frames the test answers.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chat/tests/chat_fixture.h"
#include "keys/membership_key.h"

namespace corvane::chat {
namespace {

using testing::ChatFixture;
using testing::HttpAnswer;
using testing::RecordedRequest;

// Runs ChatClient::ensure_joined for one room and reads from request counts, the stored mark, the
// engine and the events how far the check went. The check first asks for the group information; a
// 404 naming "member" as founder, together with a history mode from the room list, leads to
// founding. Otherwise it asks for the Welcome, and a pending add is then awaited under a stored
// time. When there is neither, or the wait has run out, it rejoins, which asks for the group
// information a second time. Founding also needs an answer on the socket, which the tests supply
// as an ack or an error.
constexpr std::string_view kGroupInfo = "GET /rooms/room-1/group-info";
constexpr std::string_view kWelcome = "GET /rooms/room-1/welcome?device=dev-1";
constexpr std::string_view kMark = "room:room-1:awaiting-add";
// Its historyMode "full" is the value the founding test expects to find again in the engine and in
// the founded list.
constexpr std::string_view kRoomList =
    R"({"rooms":[{"roomId":"room-1","orgId":"org-1","type":"group","historyMode":"full","state":"active",)"
    R"("linkedRef":null,"role":"member","epoch":0,"lastSeq":0,"readSeq":null,"proposals":0}]})";

// Begins each test with an opened client, a membership key and the engine of room-1, but with no
// socket attached; tests that need one call connect() first.
class Membership : public ChatFixture, public ::testing::Test {
 protected:
  void SetUp() override {
    store_device();
    client = opened();
    ASSERT_TRUE(client);
    // A linked device: it holds the person's membership key.
    ASSERT_TRUE(client->account().keep_membership(keys::new_membership_key(1, false).value()).has_value());
    auto held = run(client->lock_room("room-1"));
    ASSERT_TRUE(held.has_value()) << held.error();
    room = held->room;
    // Drops the events of opening and locking, so that later comparisons of the whole list see
    // just those of the check.
    events->take();
  }

  void connect() { client->attach_socket(socket); }

  // A later call for the same name replaces the answer, which lets one test change the service
  // between two checks.
  void route(std::string_view name, std::uint16_t status, std::string body) {
    service.routes[std::string(name)] = [status, body](const RecordedRequest&) { return HttpAnswer{status, body}; };
  }

  // Runs the check, acknowledging every frame the client sends on the socket.
  void ensure_joined(bool commit_failed = false) {
    // Spawned instead of run to its end, because the check may wait for an ack that is sent from
    // the loop below.
    auto future = loop.spawn(client->ensure_joined(room, commit_failed));
    // The limit makes a check that never completes fail at the assertion after the loop instead of
    // looping on.
    for (int round = 0; round < 20 && !future.ready(); ++round) {
      serve(future);
      for (const std::string& text : socket->take()) {
        const auto frame = json::parse_json_value(text).value();
        const json::Value* id = frame.find("id");
        // The ack repeats the frame's own id, which ties it to the waiting send. A frame without a
        // text id gets no answer.
        if (id && id->as_text()) client->receive(R"({"type":"ack","seq":1,"id":")" + *id->as_text() + "\"}");
      }
    }
    // A failed assertion here leaves this helper alone; the calling test still runs on.
    ASSERT_TRUE(future.ready());
  }

  std::optional<std::string> mark() {
    auto value = store->get(kMark);
    if (!value) return std::nullopt;
    return std::string(value->begin(), value->end());
  }

  // The paths of the key-package claims made from request `from` on, in order.
  std::vector<std::string> claims(std::size_t from = 0) {
    std::vector<std::string> out;
    const std::vector<std::string> all = paths();
    for (std::size_t index = from; index < all.size(); ++index) {
      // The trailing slash keeps out the plain member list, whose path ends in "members".
      if (all[index].starts_with("POST /rooms/room-1/members/")) out.push_back(all[index]);
    }
    return out;
  }
  // How many requests from request `from` on went to `route`.
  std::size_t count_from(std::size_t from, std::string_view route) {
    const std::vector<std::string> all = paths();
    return static_cast<std::size_t>(std::count(all.begin() + static_cast<std::ptrdiff_t>(from), all.end(), route));
  }

  std::shared_ptr<testing::RecordingSocket> socket = std::make_shared<testing::RecordingSocket>();
  std::shared_ptr<ChatClient> client;
  std::shared_ptr<LockedEngine> room;
};

TEST_F(Membership, WithTheSocketClosedNothingHappensAndTheRoomStaysUnmarked) {
  // The requests made while opening are already recorded, so the test compares against this count
  // instead of zero.
  const std::size_t before = fake().requests().size();
  ensure_joined();
  EXPECT_EQ(fake().requests().size(), before);
  EXPECT_FALSE(client->caught("room-1"));
  EXPECT_TRUE(events->take().empty());
}

// A device not linked yet holds no membership key: it joins nothing, so that the room's people
// are not told of a device that isn't linked, and the room stays unmarked for the check after the
// link.
TEST_F(Membership, ADeviceNotLinkedYetJoinsNothingAndStaysUnmarked) {
  // Takes back the membership key that SetUp stored, before the socket is attached, so the missing
  // key is the one thing that holds the check up.
  for (const std::string& key : store->list("account:membership:")) ASSERT_TRUE(store->remove(key).has_value());
  connect();
  const std::size_t before = fake().requests().size();
  ensure_joined();
  EXPECT_EQ(fake().requests().size(), before);
  EXPECT_FALSE(client->caught("room-1"));
  EXPECT_TRUE(socket->take().empty());
  EXPECT_TRUE(events->take().empty());
}

TEST_F(Membership, AServiceGroupMeansNoFoundingButAWelcomeRequest) {
  connect();
  // Status 200 says the service already has a group, so founding is ruled out before the room list
  // is asked for.
  route(kGroupInfo, 200, "{}");
  route(kWelcome, 200, R"({"welcome":null,"awaitingAdd":false})");
  ensure_joined();
  // The room counts as caught once the check has run its course, even though the device is still
  // outside the group, as in_group() shows below.
  EXPECT_TRUE(client->caught("room-1"));
  EXPECT_EQ(count("GET /rooms"), 0u);
  EXPECT_EQ(count(std::string(kWelcome)), 1u);
  // No Welcome and no pending add: the rejoin looked at the group information again.
  EXPECT_EQ(count(std::string(kGroupInfo)), 2u);
  EXPECT_FALSE(room->engine.in_group());
  EXPECT_TRUE(events->take().empty());
}

TEST_F(Membership, OnlyAMemberFounderAndTheRoomsModeLetThisDeviceFound) {
  connect();
  // Each case spoils one condition: the first four the founder, the last three the history mode.
  // All must fall through to the Welcome.
  const struct {
    const char* name;
    std::string group_info;
    std::string rooms;
  } cases[] = {
      {"another founder", R"({"founder":"admin"})", std::string(kRoomList)},
      {"no founder", R"({"error":"no group"})", std::string(kRoomList)},
      {"a founder that is no text", R"({"founder":1})", std::string(kRoomList)},
      {"a body that is no JSON", "member", std::string(kRoomList)},
      {"no summary for the room", R"({"founder":"member"})", R"({"rooms":[]})"},
      {"a summary without a mode", R"({"founder":"member"})",
       R"({"rooms":[{"roomId":"room-1","orgId":"org-1","type":"group","state":"active","epoch":0,"lastSeq":0}]})"},
      {"a refused room list", R"({"founder":"member"})", R"({"error":"later"})"},
  };
  for (const auto& c : cases) {
    // The cases share one client and its request record, so each counts from its own start.
    const std::size_t from = fake().requests().size();
    route(kGroupInfo, 404, c.group_info);
    route("GET /rooms", std::string_view(c.name) == "a refused room list" ? 503 : 200, c.rooms);
    route(kWelcome, 404, "{}");
    ensure_joined();
    EXPECT_TRUE(claims(from).empty()) << c.name;
    // The member list isn't fetched until both the founder and the mode are settled, so a device
    // that may not found claims nobody's packages.
    EXPECT_EQ(count_from(from, "GET /rooms/room-1/members"), 0u) << c.name;
    EXPECT_EQ(count_from(from, kWelcome), 1u) << c.name;
    EXPECT_FALSE(room->engine.in_group()) << c.name;
    EXPECT_TRUE(client->membership().founded().empty()) << c.name;
    // These are the values of an engine that has founded nothing; a founding changes them to
    // {"full", true}.
    EXPECT_EQ(room->engine.history_mode(), (std::pair<std::string, bool>{"from-join", false})) << c.name;
  }
}

TEST_F(Membership, FoundingClaimsOnePackagePerDeviceRecordsTheRoomAndTellsTheApplication) {
  connect();
  route(kGroupInfo, 404, R"({"founder":"member"})");
  route("GET /rooms", 200, std::string(kRoomList));
  // The member list names this person too: its devices are claimed once, last.
  route("GET /rooms/room-1/members", 200, R"({"members":[{"userId":"bob"},{"userId":"alice"},{"userId":"carol"}]})");
  // Nobody has a package to give, and the founding must succeed all the same, with this device as
  // the group's sole member.
  for (const char* user : {"bob", "alice", "carol"}) {
    route("POST /rooms/room-1/members/" + std::string(user) + "/key-packages", 200, R"({"keyPackages":[]})");
  }
  ensure_joined();

  // The others keep the order of the member list, while alice moves from second place to the end.
  EXPECT_EQ(claims(), (std::vector<std::string>{"POST /rooms/room-1/members/bob/key-packages",
                                                "POST /rooms/room-1/members/carol/key-packages",
                                                "POST /rooms/room-1/members/alice/key-packages"}));
  EXPECT_TRUE(room->engine.in_group());
  EXPECT_EQ(room->engine.history_mode(), (std::pair<std::string, bool>{"full", true}));
  EXPECT_EQ(client->membership().founded(),
            (std::vector<std::pair<std::string, std::string>>{{"room-1", "full"}}));
  // A founder is already in its group, so the check ends without asking for a Welcome.
  EXPECT_EQ(count(std::string(kWelcome)), 0u);
  EXPECT_EQ(events->take(), (std::vector<ClientEvent>{ClientEvent{ClientEvent::Room{"room-1"}}}));
}

TEST_F(Membership, AFoundingTheServiceRefusesLeavesNoGroupAndGoesOnToTheWelcome) {
  connect();
  route(kGroupInfo, 404, R"({"founder":"member"})");
  route("GET /rooms", 200, std::string(kRoomList));
  route("GET /rooms/room-1/members", 200, R"({"members":[{"userId":"alice"}]})");
  route("POST /rooms/room-1/members/alice/key-packages", 200, R"({"keyPackages":[]})");
  route(kWelcome, 404, "{}");

  // The helper would acknowledge the commit; this loop answers the frames with an error instead.
  auto future = loop.spawn(client->ensure_joined(room, false));
  for (int round = 0; round < 20 && !future.ready(); ++round) {
    serve(future);
    for (const std::string& text : socket->take()) {
      const auto frame = json::parse_json_value(text).value();
      // The error carries the id of the refused frame, so it reaches the send that waits for it.
      client->receive(R"({"type":"error","code":"commit-refused","message":"no","id":")" +
                      *frame.find("id")->as_text() + "\"}");
    }
  }
  ASSERT_TRUE(future.ready());
  // The group made for the commit must be dropped again: were it kept, the device would think
  // itself in a group the service never accepted.
  EXPECT_FALSE(room->engine.in_group());
  EXPECT_TRUE(client->membership().founded().empty());
  EXPECT_EQ(count(std::string(kWelcome)), 1u);
  // Other events are allowed here; what must not appear is the Room event that announces a
  // founding.
  for (const ClientEvent& event : events->take()) {
    EXPECT_FALSE(std::holds_alternative<ClientEvent::Room>(event.value));
  }
}

TEST_F(Membership, APendingAddIsAwaitedTwentySecondsFromTheFirstAnswerThenTheRoomIsRejoined) {
  connect();
  route(kGroupInfo, 404, R"({"founder":"admin"})");
  route(kWelcome, 200, R"({"welcome":null,"awaitingAdd":true})");
  // The recheck comes after 21 seconds, one more than the wait, so that by then the twenty seconds
  // are over.
  const ClientEvent recheck{ClientEvent::Recheck{"room-1", 21'000}};

  ensure_joined();
  // The mark holds the time of the first pending answer as decimal milliseconds.
  EXPECT_EQ(mark(), std::to_string(testing::kNow));
  EXPECT_EQ(events->take(), (std::vector<ClientEvent>{recheck}));
  EXPECT_EQ(count(std::string(kGroupInfo)), 1u);

  // After 15 of the 20 seconds the room still waits. The mark keeps the first time, since moving
  // it with each check would put the rejoin off again and again.
  fake().set_now_ms(testing::kNow + 15'000);
  ensure_joined();
  EXPECT_EQ(mark(), std::to_string(testing::kNow));
  EXPECT_EQ(events->take(), (std::vector<ClientEvent>{recheck}));
  EXPECT_EQ(count(std::string(kGroupInfo)), 2u);

  // 25 seconds after the mark the wait is over, though the service still reports a pending add:
  // the mark goes, no recheck is asked for, and the rejoin runs.
  fake().set_now_ms(testing::kNow + 25'000);
  ensure_joined();
  EXPECT_EQ(mark(), std::nullopt);
  EXPECT_TRUE(events->take().empty());
  // The founding step's look and the rejoin's.
  EXPECT_EQ(count(std::string(kGroupInfo)), 4u);
}

TEST_F(Membership, ANoLongerPendingAddOrAnUnreadableMarkIsHandledFromTheAnswer) {
  connect();
  route(kGroupInfo, 404, R"({"founder":"admin"})");
  // A mark that does not read counts as now.
  ASSERT_TRUE(store->put(kMark, crypto::SecretBytes(crypto::as_bytes(std::string_view("soon")))).has_value());
  route(kWelcome, 200, R"({"welcome":null,"awaitingAdd":true})");
  ensure_joined();
  EXPECT_EQ(mark(), std::to_string(testing::kNow));

  // The clock hasn't moved since the mark was set, so it is the changed answer that clears it, not
  // the end of the wait.
  route(kWelcome, 200, R"({"welcome":null,"awaitingAdd":false})");
  ensure_joined();
  EXPECT_EQ(mark(), std::nullopt);
}

TEST_F(Membership, ARefusedWelcomeGoesStraightToTheRejoinWithoutTouchingTheMark) {
  connect();
  route(kGroupInfo, 404, R"({"founder":"admin"})");
  ASSERT_TRUE(store->put(kMark, crypto::SecretBytes(crypto::as_bytes(std::string_view("12")))).has_value());
  // The body claims a pending add, but the status is 404, so it isn't acted on: the mark stays
  // "12" and no recheck is asked for.
  route(kWelcome, 404, R"({"welcome":null,"awaitingAdd":true})");
  ensure_joined();
  EXPECT_EQ(mark(), "12");
  EXPECT_EQ(count(std::string(kGroupInfo)), 2u);
  EXPECT_TRUE(events->take().empty());
}

TEST_F(Membership, AFailedMarkWriteOrAnUnreadableWelcomeAnswerEndsTheCheckQuietly) {
  connect();
  route(kGroupInfo, 404, R"({"founder":"admin"})");
  route(kWelcome, 200, "{not json");
  ensure_joined();
  // The single look is the founding step's; a second one would mean that the check had gone on to
  // the rejoin.
  EXPECT_EQ(count(std::string(kGroupInfo)), 1u);

  route(kWelcome, 200, R"({"welcome":null,"awaitingAdd":true})");
  // Without a stored time the wait could not be measured, so the failed write ends the check with
  // neither a recheck nor a rejoin.
  store->fail_writes(account::AccountError::state("disk full"));
  ensure_joined();
  EXPECT_EQ(mark(), std::nullopt);
  EXPECT_TRUE(events->take().empty());
  // The count runs over both checks: one founding look each and no rejoin.
  EXPECT_EQ(count(std::string(kGroupInfo)), 2u);
}

TEST(FounderOf, IsTheTextOfTheFounderMember) {
  // An empty founder is still a text and is returned as such. A founder of another type, or a root
  // that isn't an object, counts as none.
  const struct {
    std::optional<std::string> json;
    std::optional<std::string> expected;
  } cases[] = {
      {std::nullopt, std::nullopt},
      {R"({"founder":"member"})", "member"},
      {R"({"founder":""})", ""},
      {R"({"founder":null})", std::nullopt},
      {R"({"founder":["member"]})", std::nullopt},
      {R"({"error":"no group"})", std::nullopt},
      {R"(["founder"])", std::nullopt},
      {R"("member")", std::nullopt},
  };
  for (const auto& c : cases) {
    std::optional<json::Value> value;
    // Without a json text the value stays empty, which stands for an answer that had no readable
    // body.
    if (c.json) value = json::parse_json_value(*c.json).value();
    EXPECT_EQ(founder_of(value), c.expected) << c.json.value_or("none");
  }
}

}  // namespace
}  // namespace corvane::chat
