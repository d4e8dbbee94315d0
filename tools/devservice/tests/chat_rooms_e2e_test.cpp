// The room list and what the chat client's room operations do with answers that bring nothing:
// failed or unreadable lists, group information and Welcome records.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "devservice/tests/chat_e2e_fixture.h"

namespace corvane::devservice::testing {
namespace {

// Drives Alice's chat client against the in-process service and checks what each answer leaves in
// the room's engine and in her store. SetUp registers three rooms before it makes her device, and
// r3 holds Bob alone, so a list that ignored membership would show it. No test here founds a
// group, so the room operations run on a room the service knows but Alice has not joined. Answers
// planted with fail_next have to be in place before the call that is to receive them.
class ChatRoomsE2e : public ChatOnService, public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service().add_room({"r1", {"alice", "bob"}, "full"}));
    ASSERT_TRUE(service().add_room({"r2", {"alice"}, "none"}));
    ASSERT_TRUE(service().add_room({"r3", {"bob"}, "full"}));
    alice = &device("alice");
  }

  // Set in SetUp from the reference device() returns; the fixture deletes nothing through it.
  ChatDevice* alice = nullptr;
};

TEST_F(ChatRoomsE2e, TheListNamesThisPersonsRoomsAndFailsOnWhatDoesNotRead) {
  auto rooms = drive(alice->client->list_rooms());
  ASSERT_TRUE(rooms.has_value()) << rooms.error();
  // Two of the three rooms: r3 is left out because Alice isn't among its members.
  ASSERT_EQ(rooms->size(), 2u);
  EXPECT_EQ((*rooms)[0].room_id, "r1");
  EXPECT_EQ((*rooms)[0].history_mode, "full");
  EXPECT_EQ((*rooms)[1].room_id, "r2");

  // A service that says to come back later keeps its status, so that the list can be read again.
  const struct {
    std::uint16_t status;
    chat::Error error;
  } refusals[] = {
      {503, account::AccountError::http(503, "rooms unavailable (503)")},
      {429, account::AccountError::http(429, "rooms unavailable (429)")},
      {404, chat::state("rooms unavailable (404)")},
  };
  // The expected flag follows from the status: 503 and 429 differ from 404 and must count as
  // transient, while 404 must not, so a caller that retries transient errors stops there.
  for (const auto& refusal : refusals) {
    service().fail_next("/rooms", refusal.status);
    const auto refused = drive(alice->client->list_rooms());
    ASSERT_FALSE(refused.has_value()) << refusal.status;
    EXPECT_EQ(refused.error(), refusal.error) << refusal.status;
    EXPECT_EQ(chat::transient(refused.error()), refusal.status != 404) << refusal.status;
  }
  // Valid JSON of the wrong shape has to be an error; read as an empty list, it would look as if
  // Alice had no rooms.
  service().fail_next("/rooms", 200, "[]");
  const auto unreadable = drive(alice->client->list_rooms());
  ASSERT_FALSE(unreadable.has_value());
  EXPECT_TRUE(unreadable.error().message().starts_with("unexpected answer: ")) << unreadable.error();
}

TEST_F(ChatRoomsE2e, TheListedModeReachesARoomUntilAnAuthenticatedOneIsSet) {
  chat::RoomLock r1 = lock(*alice, "r1");
  chat::RoomLock r2 = lock(*alice, "r2");
  // Before any list: nothing to apply, nothing written.
  ASSERT_TRUE(alice->client->sync_mode(r1.engine()).has_value());
  EXPECT_FALSE(alice->store->get("room:r1:core").has_value());

  ASSERT_TRUE(drive(alice->client->list_rooms()).has_value());
  ASSERT_TRUE(alice->client->sync_mode(r1.engine()).has_value());
  // The second value tells whether the mode was authenticated: a mode taken from the list arrives
  // with false, one set with true below keeps it.
  EXPECT_EQ(r1.engine().history_mode(), (std::pair<std::string, bool>{"full", false}));
  EXPECT_TRUE(alice->store->get("room:r1:core").has_value());

  // The service lists r2 as "none", so "from-join" still being there after sync_mode shows that
  // the listed mode did not replace it.
  ASSERT_TRUE(r2.engine().set_history_mode("from-join", true).has_value());
  const auto stored = alice->store->get("room:r2:core");
  ASSERT_TRUE(alice->client->sync_mode(r2.engine()).has_value());
  EXPECT_EQ(r2.engine().history_mode(), (std::pair<std::string, bool>{"from-join", true}));
  EXPECT_EQ(alice->store->get("room:r2:core"), stored);
}

TEST_F(ChatRoomsE2e, RoomOperationsOnAnswersThatBringNothing) {
  chat::RoomLock held = lock(*alice, "r1");
  // An empty removal list with the flag set is a plain rotation; even that needs a group to commit
  // to.
  EXPECT_EQ(drive(alice->client->commit_room(held.room, {}, true)).error(), chat::state("not in this room"));

  // No group at the service yet: nothing to rejoin.
  EXPECT_EQ(drive(alice->client->rejoin(held.room, false, false)), chat::Result<bool>(false));
  const std::string info = "/rooms/r1/group-info";
  const struct {
    std::string body;
    std::string failure;
  } cases[] = {
      {R"({"epoch":1,"epochBase":0})", "unexpected answer: "},
      {R"({"groupInfo":"*","epoch":1,"epochBase":0})", "group info isn't base64url"},
      {R"({"groupInfo":"AAAA","epoch":1,"epochBase":0,"ratchetTree":"*"})", "ratchet tree isn't base64url"},
  };
  // Each body gets one step further than the one before: no group info, group info that doesn't
  // decode, then group info that does with a tree that doesn't. Only the start of the message is
  // compared.
  for (const auto& c : cases) {
    service().fail_next(info, 200, c.body);
    const auto rejoined = drive(alice->client->rejoin(held.room, false, false));
    ASSERT_FALSE(rejoined.has_value()) << c.body;
    EXPECT_TRUE(rejoined.error().message().starts_with(c.failure)) << rejoined.error();
  }

  json::Value::Object no_welcome;
  no_welcome.emplace("epochBase", 0);
  EXPECT_EQ(drive(alice->client->join_welcome(held.room, chat::welcome_of(json::Value(no_welcome)))).error(),
            chat::state("welcome"));
  json::Value::Object bad_welcome;
  bad_welcome.emplace("welcome", "*");
  bad_welcome.emplace("ratchetTree", "AAAA");
  EXPECT_EQ(drive(alice->client->join_welcome(held.room, chat::welcome_of(json::Value(bad_welcome)))).error().message(),
            "welcome isn't base64url");
  // A Welcome that does not open leaves the room as it was.
  json::Value::Object foreign;
  foreign.emplace("welcome", "AAAA");
  foreign.emplace("ratchetTree", "AAAA");
  // These fields do decode, unlike the Welcome before, so the attempt gets as far as opening it;
  // that failure is the value false and not an error.
  EXPECT_EQ(drive(alice->client->join_welcome(held.room, chat::welcome_of(json::Value(foreign)))),
            chat::Result<bool>(false));
  EXPECT_FALSE(held.engine().in_group());
  EXPECT_FALSE(alice->store->get("room:r1:core").has_value());
}

}  // namespace
}  // namespace corvane::devservice::testing
