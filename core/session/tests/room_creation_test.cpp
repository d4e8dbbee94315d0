// Making rooms through the session: the service's room, a group of every device of every member,
// and a first encrypted message that alone carries the name; a direct room already made is only
// named; every other answer fails before anything is claimed, committed or sent.
#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "session/tests/session_fixture.h"

namespace corvane::session::testing {
namespace {

using Native = ffi_types::NativeError;

class SessionRoomCreation : public SessionOnService, public ::testing::Test {
 protected:
  SessionResult<std::string> create(SessionDevice& who, const std::string& kind, const std::string& members,
                                    std::optional<std::string> mode = std::nullopt,
                                    std::optional<std::string> name = std::nullopt) {
    return drive(ChatSession::create_room(who.session, kind, members, std::move(mode), std::move(name)));
  }
  std::string created(SessionDevice& who, const std::string& kind, const std::string& members,
                      std::optional<std::string> mode = std::nullopt, std::optional<std::string> name = std::nullopt) {
    auto room = create(who, kind, members, std::move(mode), std::move(name));
    EXPECT_TRUE(room.has_value()) << (room ? "" : room.error().reason);
    return room ? *room : std::string();
  }

  // The bodies of the POST requests to exactly `path`, in order.
  std::vector<std::string> bodies_to(const std::string& path) {
    std::vector<std::string> out;
    for (const devservice::SeenRequest& seen : service().requests()) {
      if (seen.method == "POST" && seen.path == path) out.push_back(seen.body.value_or(""));
    }
    return out;
  }
  std::pair<std::string, bool> mode_of(SessionDevice& who, const std::string& room) {
    auto held = drive(who.client()->lock_room(room));
    EXPECT_TRUE(held.has_value());
    return held ? held->engine().history_mode() : std::pair<std::string, bool>();
  }
  static bool holds(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
  }

  SessionDevice& alice_ = connected("alice");
  SessionDevice& alice_laptop_ = connected("alice");
  SessionDevice& bob_ = connected("bob");
};

TEST_F(SessionRoomCreation, TheGroupHoldsEveryDeviceAndOnlyTheFirstMessageCarriesTheName) {
  service().set_default_history_mode("from-join");
  const std::string room =
      created(alice_, "group", R"([{"userId":"bob","role":"member"},{"userId":"bob"}])", std::nullopt, "Secret plans");
  // The body lists the entries as given, without a history mode and without the name.
  EXPECT_EQ(
      bodies_to("/rooms"),
      (std::vector<std::string>{R"({"members":[{"role":"member","userId":"bob"},{"userId":"bob"}],"type":"group"})"}));
  for (const devservice::SeenRequest& seen : service().requests()) {
    EXPECT_EQ(seen.body.value_or("").find("Secret plans"), std::string::npos) << seen.path;
  }
  // Bob, listed twice, is claimed once; this person's own other devices too (the laptop, not linked
  // to Alice, is then left out of the group).
  EXPECT_EQ(bodies_to("/rooms/" + room + "/members/bob/key-packages").size(), 1u);
  EXPECT_EQ(bodies_to("/rooms/" + room + "/members/alice/key-packages").size(), 1u);
  const std::optional<devservice::RoomView> view = service().room(room);
  ASSERT_TRUE(view && view->has_group);
  EXPECT_TRUE(holds(view->devices, alice_.session->device_id()));
  EXPECT_TRUE(holds(view->devices, bob_.session->device_id()));
  EXPECT_EQ(view->log_size, 2u);  // the commit, then the first message
  // Without a mode of its own the room takes the service's, authenticated.
  EXPECT_EQ(mode_of(alice_, room), (std::pair<std::string, bool>{"from-join", true}));

  // Bob joins from his Welcome and reads the name from the first message.
  drive(ChatSession::process(bob_.session));
  auto read = drive(ChatSession::history(bob_.session, room, 0));
  ASSERT_TRUE(read.has_value()) << read.error().reason;
  ASSERT_EQ(read->size(), 1u);
  EXPECT_EQ(read->front().payload_json, R"({"historyMode":"from-join","kind":"room-state","name":"Secret plans"})");
}

TEST_F(SessionRoomCreation, MembersWithoutAUserIdLeaveAGroupOfThisPersonsOwnDevices) {
  const std::string room = created(alice_, "channel", R"([{"name":"bob"},{"userId":7},"carol"])", "full");
  EXPECT_EQ(bodies_to("/rooms"), (std::vector<std::string>{R"({"historyMode":"full","members":[],"type":"channel"})"}));
  const std::optional<devservice::RoomView> view = service().room(room);
  ASSERT_TRUE(view && view->has_group);
  // Only this person's devices were claimed, and the group holds none of anyone else's (the laptop,
  // not linked to Alice, is not admitted).
  EXPECT_EQ(bodies_to("/rooms/" + room + "/members/alice/key-packages").size(), 1u);
  EXPECT_EQ(requests_to("/rooms/" + room + "/members/"), 1u);
  EXPECT_EQ(view->devices, (std::vector<std::string>{alice_.session->device_id()}));
  EXPECT_EQ(mode_of(alice_, room), (std::pair<std::string, bool>{"full", true}));
}

TEST_F(SessionRoomCreation, ARoomTheListGivesNoModeForIsFull) {
  service().set_default_history_mode("");
  const std::string room = created(alice_, "group", R"([{"userId":"bob"}])");
  EXPECT_EQ(mode_of(alice_, room), (std::pair<std::string, bool>{"full", true}));
  drive(ChatSession::process(bob_.session));
  auto read = drive(ChatSession::history(bob_.session, room, 0));
  ASSERT_TRUE(read.has_value()) << read.error().reason;
  ASSERT_EQ(read->size(), 1u);
  EXPECT_EQ(read->front().payload_json, R"({"historyMode":"full","kind":"room-state"})");
}

TEST_F(SessionRoomCreation, ATransportFailureIsReturnedAsTheHostGaveIt) {
  alice_.hosts.transport->fail_fetches("/rooms", {Native::Kind::Http, 0, "offline"});
  auto room = create(alice_, "group", "[]");
  ASSERT_FALSE(room.has_value());
  EXPECT_EQ(room.error(), (Native{Native::Kind::Http, 0, "offline"}));
}

TEST_F(SessionRoomCreation, ADirectRoomThatExistsIsReturnedWithoutClaimCommitOrMessage) {
  const std::string room = created(alice_, "dm", R"([{"userId":"bob"}])");
  const std::size_t log = service().room(room)->log_size;
  const std::size_t seen = service().requests().size();
  EXPECT_EQ(created(bob_, "dm", R"([{"userId":"alice"}])"), room);
  // Only the room request went out; the log did not move.
  EXPECT_EQ(service().requests().size(), seen + 1);
  EXPECT_EQ(service().room(room)->log_size, log);
}

TEST_F(SessionRoomCreation, AnswersOtherThanANewRoomFailBeforeAnythingElse) {
  struct Case {
    std::uint16_t status;
    std::string body;
    std::string reason;  // State, the whole reason, or its start when it ends in ": "
  };
  const Case cases[] = {
      {409, R"({"error":"taken"})", R"(room creation failed (409: {"error":"taken"}))"},
      {409, "", "room creation failed (409: )"},
      {409, "bad \xff\xe2\x82 end\xf0\x9f", "room creation failed (409: bad \xEF\xBF\xBD\xEF\xBF\xBD end\xEF\xBF\xBD)"},
      {500, "x", "room creation failed (500: x)"},
      {201, R"({"id":"r9"})", "room creation failed (no id)"},
      {201, R"({"roomId":7})", "room creation failed (no id)"},
      {201, R"({"roomId":"../r9"})", "room creation failed (no id)"},
      {201, R"({"roomId":""})", "room creation failed (no id)"},
      {200, R"({"roomId":"r9"})", "room creation failed (unexpected answer)"},
      {200, R"({"existing":false,"roomId":"r9"})", "room creation failed (unexpected answer)"},
      {200, R"({"existing":true})", "room creation failed (unexpected answer)"},
      {200, R"({"existing":true,"roomId":"a/b"})", "room creation failed (unexpected answer)"},
      {201, "not JSON", "unexpected answer: "},
      {200, "", "unexpected answer: "},
  };
  for (const Case& one : cases) {
    service().fail_next("/rooms", one.status, one.body);
    const std::size_t seen = service().requests().size();
    auto room = create(alice_, "group", "[]");
    ASSERT_FALSE(room.has_value()) << one.body;
    EXPECT_EQ(room.error().kind, Native::Kind::State) << one.body;
    if (one.reason.ends_with(": ")) {
      EXPECT_TRUE(room.error().reason.starts_with(one.reason)) << room.error().reason;
    } else {
      EXPECT_EQ(room.error().reason, one.reason) << one.body;
    }
    EXPECT_EQ(service().requests().size(), seen + 1) << one.body;
  }
  // The service's own refusal of a direct room for three.
  auto three = create(alice_, "dm", R"([{"userId":"bob"},{"userId":"carol"}])");
  ASSERT_FALSE(three.has_value());
  EXPECT_EQ(three.error(),
            (Native{Native::Kind::State, 0,
                    R"(room creation failed (409: {"error":"a direct conversation is between two people"}))"}));
}

TEST_F(SessionRoomCreation, MembersThatAreNotJsonSendNothing) {
  const std::size_t seen = service().requests().size();
  auto room = create(alice_, "group", "[{");
  ASSERT_FALSE(room.has_value());
  EXPECT_EQ(room.error(), (Native{Native::Kind::State, 0, "members isn't JSON"}));
  EXPECT_EQ(service().requests().size(), seen);
}

// The first message is checked before the room is asked for: a name or history mode that sending
// would refuse fails with sending's refusal and leaves no room on the service; the longest name
// sending takes makes the room and reaches bob.
TEST_F(SessionRoomCreation, AFirstMessageSendingWouldRefuseFailsBeforeTheServiceMakesTheRoom) {
  struct Case {
    const char* label;
    std::optional<std::string> mode;
    std::string name;
  };
  const Case cases[] = {
      {"a name of 101 letters", std::nullopt, std::string(101, 'n')},
      {"a name of 51 characters above U+FFFF", "full", [] {
         std::string rockets;
         for (int i = 0; i < 51; ++i) rockets += "\U0001F680";
         return rockets;
       }()},
      {"a history mode sending does not know", "everything", "Launch"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::size_t seen = request_count();
    auto room = create(alice_, "group", R"([{"userId":"bob"}])", c.mode, c.name);
    ASSERT_FALSE(room.has_value());
    EXPECT_EQ(room.error(), native(Native::Kind::Refused, "invalid message"));
    EXPECT_EQ(request_count(), seen) << "nothing asked of the service";
  }
  EXPECT_TRUE(bodies_to("/rooms").empty());

  const std::string longest(100, 'n');
  const std::string room = created(alice_, "group", R"([{"userId":"bob"}])", "full", longest);
  drive(ChatSession::process(bob_.session));
  auto read = drive(ChatSession::history(bob_.session, room, 0));
  ASSERT_TRUE(read.has_value()) << read.error().reason;
  ASSERT_EQ(read->size(), 1u);
  EXPECT_EQ(read->front().payload_json, R"({"historyMode":"full","kind":"room-state","name":")" + longest + R"("})");
}

// Asked for while the socket is not open (just after signing in, or while it reconnects), a room
// waits for the socket, polling every 500 ms, and is then made once; nothing reaches the service
// while it waits.
TEST_F(SessionRoomCreation, ARoomAskedForWhileTheSocketIsDownWaitsForItAndIsMadeOnce) {
  disconnect(alice_);
  auto making = start(ChatSession::create_room(alice_.session, "group", R"([{"userId":"bob"}])", std::nullopt,
                                               std::string("Launch")));
  for (int poll = 0; poll < 10; ++poll) {
    ASSERT_FALSE(making.ready()) << "poll " << poll;
    EXPECT_EQ(test.clock().pending_sleeps(), std::vector<std::uint64_t>{500});
    test.clock().advance_clock(500);
    test.clock().advance_sleeps(500);
    settle();
  }
  EXPECT_TRUE(bodies_to("/rooms").empty());
  ASSERT_NO_FATAL_FAILURE(reconnect(alice_));
  test.clock().advance_sleeps(500);
  settle();
  ASSERT_TRUE(making.ready());
  auto room = making.take().value();
  ASSERT_TRUE(room.has_value()) << room.error().reason;
  EXPECT_EQ(bodies_to("/rooms").size(), 1u);
  const std::optional<devservice::RoomView> view = service().room(*room);
  ASSERT_TRUE(view && view->has_group);
  EXPECT_EQ(view->log_size, 2u);  // the commit, then the first message
  drive(ChatSession::process(bob_.session));
  auto read = drive(ChatSession::history(bob_.session, *room, 0));
  ASSERT_TRUE(read.has_value()) << read.error().reason;
  ASSERT_EQ(read->size(), 1u);
  EXPECT_EQ(read->front().payload_json, R"({"historyMode":"full","kind":"room-state","name":"Launch"})");
}

// A socket that stays away for the whole wait fails the room with the lost connection's text
// before anything is asked of the service, so no room is left without its group.
TEST_F(SessionRoomCreation, ARoomWhoseSocketStaysAwayFailsBeforeTheServiceMakesIt) {
  disconnect(alice_);
  const std::size_t seen = request_count();
  auto making = start(ChatSession::create_room(alice_.session, "group", R"([{"userId":"bob"}])", std::nullopt,
                                               std::nullopt));
  for (int poll = 0; poll < 61 && !making.ready(); ++poll) {
    test.clock().advance_clock(500);
    test.clock().advance_sleeps(500);
    settle();
  }
  ASSERT_TRUE(making.ready());
  auto room = making.take().value();
  ASSERT_FALSE(room.has_value());
  EXPECT_EQ(room.error(), native(Native::Kind::State, "not connected"));
  EXPECT_EQ(request_count(), seen);
  // The wait does not outlive the session: a shut-down session fails at once.
  alice_.session->shutdown();
  auto closed = start(ChatSession::create_room(alice_.session, "group", "[]", std::nullopt, std::nullopt));
  ASSERT_TRUE(closed.ready());
  auto refused = closed.take().value();
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), native(Native::Kind::State, "not connected"));
}

}  // namespace
}  // namespace corvane::session::testing
