// Two people talking through their sessions alone: a room one of them makes, the other joining by
// its Welcome, messages both ways, a restart that reads the cache and then what came since, and an
// outbox that waits out a dropped socket.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "devservice/tests/session_room_fixture.h"

namespace corvane::session::testing {
namespace {

using Event = ffi_types::ChatEvent;

// Adds sending and reading to the room fixture. A message reaches the other person's host once
// that session runs process(), which told() then shows, whereas read() asks the session for the
// room's history. The helpers record a failure and return a substitute value instead of stopping
// the test.
class SessionConversationE2e : public SessionRoomE2e {
 protected:
  ffi_types::SentMessage say(SessionDevice& who, const std::string& text) {
    auto sent = drive(ChatSession::send(who.session, room, message(text)));
    EXPECT_TRUE(sent.has_value()) << (sent ? "" : sent.error().reason);
    return sent ? *sent : ffi_types::SentMessage{};
  }
  // `after` is a sequence number: messages up to it are left out, and 0 reads from the start. A
  // failed read gives "(failed)" so that it can't pass for an empty history.
  std::vector<std::string> read(SessionDevice& who, std::uint64_t after = 0) {
    auto history = drive(ChatSession::history(who.session, room, after));
    EXPECT_TRUE(history.has_value()) << (history ? "" : history.error().reason);
    return history ? texts(*history) : std::vector<std::string>{"(failed)"};
  }
  // The message event with `msg_id` the device's host was handed, if any.
  static std::optional<ffi_types::ChatMessage> message_with_id(const SessionDevice& who, const std::string& msg_id) {
    for (const Event::Message& event : events_of<Event::Message>(who.hosts)) {
      if (event.message.msg_id == msg_id) return event.message;
    }
    return std::nullopt;
  }
  // The text goes into the JSON as it is, without escaping, so callers must pass text free of
  // quotes and backslashes.
  static std::string message(const std::string& text) { return R"({"kind":"message","text":")" + text + "\"}"; }
};

TEST_F(SessionConversationE2e, TheInvitedPersonJoinsByTheWelcomeAndIsToldOfTheRoom) {
  EXPECT_FALSE(room.empty());
  const std::optional<devservice::RoomView> view = service().room(room);
  ASSERT_TRUE(view && view->has_group);
  EXPECT_EQ(view->members, (std::vector<std::string>{"alice", "bob"}));
  EXPECT_NE(std::find(view->devices.begin(), view->devices.end(), b.id()), view->devices.end());
  EXPECT_NE(std::find(view->devices.begin(), view->devices.end(), a.id()), view->devices.end());
  EXPECT_EQ(view->epoch, 1u) << "Bob came in by the founding commit's Welcome, not a commit of his own";
  const auto rooms = events_of<Event::Room>(b.hosts);
  EXPECT_NE(std::find(rooms.begin(), rooms.end(), Event::Room{room}), rooms.end());
  // Both list the room.
  for (SessionDevice* who : {&a, &b}) {
    // The list comes back as JSON text, so the check looks for the room's exact member in it.
    auto listed = drive(ChatSession::list_rooms(who->session));
    ASSERT_TRUE(listed.has_value()) << listed.error().reason;
    EXPECT_NE(listed->find("\"roomId\":\"" + room + "\""), std::string::npos) << *listed;
  }
}

TEST_F(SessionConversationE2e, MessagesTravelBothWaysAndArriveAsEvents) {
  const ffi_types::SentMessage hi = say(a, "hi");
  // Bob takes in "hi" before he answers, which is why its sequence number must be the lower one.
  drive(ChatSession::process(b.session));
  const ffi_types::SentMessage hello = say(b, "hello");
  drive(ChatSession::process(a.session));
  EXPECT_LT(hi.seq, hello.seq);

  // A sender's own message is not handed back to its host as an event: each side is told just the
  // other's text. The histories below hold both.
  EXPECT_EQ(told(b), (std::vector<std::string>{"hi"}));
  EXPECT_EQ(told(a), (std::vector<std::string>{"hello"}));
  const std::optional<ffi_types::ChatMessage> arrived = message_with_id(b, hi.msg_id);
  ASSERT_TRUE(arrived.has_value());
  EXPECT_EQ(arrived->room, room);
  EXPECT_EQ(arrived->seq, hi.seq);
  EXPECT_EQ(arrived->user, "alice");
  EXPECT_EQ(arrived->sender, a.id());

  // Both read the same history, in the log's order.
  EXPECT_EQ(read(a), (std::vector<std::string>{"hi", "hello"}));
  EXPECT_EQ(read(b), (std::vector<std::string>{"hi", "hello"}));
  // Nothing readable went to the service.
  for (const devservice::SeenRequest& seen : service().requests()) {
    // "hi" is not searched for, as two letters could turn up in encoded text by chance.
    EXPECT_EQ(seen.body.value_or("").find("hello"), std::string::npos) << seen.path;
  }
}

TEST_F(SessionConversationE2e, ARestartedSessionReadsItsCacheThenWhatCameSince) {
  say(a, "one");
  say(b, "two");
  // This read comes before the cached one: Bob has not run process(), so the history call is what
  // brings "one" into his session.
  ASSERT_EQ(read(b), (std::vector<std::string>{"one", "two"}));
  auto before = drive(ChatSession::cached_history(b.session, room));
  ASSERT_TRUE(before.has_value()) << before.error().reason;

  // Bob goes offline before "three" is sent, so his cache must still end at "two" after the
  // restart.
  disconnect(b);
  say(a, "three");
  ASSERT_NO_FATAL_FAILURE(restart(b));
  EXPECT_EQ(b.hosts.transport->count("/devices"), 0u) << "the stored device is used, not a new one";

  auto cached = drive(ChatSession::cached_history(b.session, room));
  ASSERT_TRUE(cached.has_value()) << cached.error().reason;
  EXPECT_EQ(cached->messages, before->messages);
  EXPECT_EQ(texts(cached->messages), (std::vector<std::string>{"one", "two"}));
  // Two messages fit within the limit of 50, so one page holds the whole cache and `more` is
  // false.
  auto page = drive(ChatSession::cached_page(b.session, room, std::nullopt, 50));
  ASSERT_TRUE(page.has_value()) << page.error().reason;
  EXPECT_EQ(page->messages, cached->messages);
  EXPECT_FALSE(page->more);

  // `up_to` marks where the cache ends. Reading on from there gives "three" alone, without
  // repeating "one" and "two".
  EXPECT_EQ(read(b, cached->up_to), (std::vector<std::string>{"three"}));
  // The restarted session still talks both ways.
  say(b, "four");
  drive(ChatSession::process(a.session));
  // Looks at the last event alone, because Alice may also have been told of Bob's earlier "two".
  EXPECT_EQ(told(a).back(), "four");
}

TEST_F(SessionConversationE2e, TheOutboxWaitsOutADroppedSocketAndFlushesAfterTheReconnect) {
  disconnect(a);
  EXPECT_FALSE(a.session->connected());
  // Queueing needs no socket. The message gets its id here and keeps it through the flush, the
  // outbox event and Bob's copy.
  auto queued = a.session->queue(room, message("later"));
  ASSERT_TRUE(queued.has_value()) << queued.error().reason;

  // Nobody reconnects while the flush waits for the socket: the message stays for the next one.
  auto waiting = start(ChatSession::flush_outbox(a.session));
  EXPECT_FALSE(waiting.ready()) << "the flush waits for the socket to come back";
  // Clock and sleeps are separate fakes, so each round moves both by 500 ms. The 100 rounds cap
  // the wait at 50 seconds of fake time, so a flush that doesn't give up fails the test instead of
  // hanging it.
  for (int poll = 0; poll < 100 && !waiting.ready(); ++poll) {
    test.clock().advance_clock(500);
    test.clock().advance_sleeps(500);
    settle();
  }
  ASSERT_TRUE(waiting.ready());
  // Giving up is not an error: the flush reports 0 sent, keeps the message queued and raises no
  // outbox event.
  EXPECT_EQ(waiting.take().value(), 0u);
  ASSERT_EQ(a.session->outbox(room).size(), 1u);
  EXPECT_TRUE(events_of<Event::Outbox>(a.hosts).empty());

  // A flush started while the socket is down sends once it is back.
  auto flushing = start(ChatSession::flush_outbox(a.session));
  EXPECT_FALSE(flushing.ready());
  ASSERT_NO_FATAL_FAILURE(reconnect(a));
  EXPECT_TRUE(a.session->connected());
  // The flush waits in fake sleeps, so after the reconnect this time has to pass for it to go on
  // and send.
  test.clock().advance_sleeps(500);
  settle();
  ASSERT_TRUE(flushing.ready());
  EXPECT_EQ(flushing.take().value(), 1u);
  EXPECT_TRUE(a.session->outbox(std::nullopt).empty());
  const auto reported = events_of<Event::Outbox>(a.hosts);
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_EQ(reported[0].msg_id, queued->msg_id);
  EXPECT_TRUE(reported[0].seq.has_value());
  EXPECT_EQ(reported[0].failed, std::nullopt);

  drive(ChatSession::process(b.session));
  const std::optional<ffi_types::ChatMessage> arrived = message_with_id(b, queued->msg_id);
  ASSERT_TRUE(arrived.has_value());
  // The payload is compared as text, so it must arrive exactly as it was queued.
  EXPECT_EQ(arrived->payload_json, message("later"));
  EXPECT_EQ(arrived->seq, reported[0].seq);
  // Sent once: the next flush has nothing left.
  EXPECT_EQ(drive(ChatSession::flush_outbox(a.session)), 0u);
  EXPECT_EQ(read(b), (std::vector<std::string>{"later"}));
}

}  // namespace
}  // namespace corvane::session::testing
