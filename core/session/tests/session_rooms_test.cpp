// Two people chatting through the session's own methods on the in-process service: sending,
// processing, the outbox, history with and without the cache, the room list, and one session
// driven from four threads at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "session/tests/session_fixture.h"

namespace corvane::session {
namespace {

using Event = ffi_types::ChatEvent;
using testing::events_of;
using testing::SessionDevice;

class SessionRooms : public testing::SessionOnService, public ::testing::Test {
 protected:
  // A fatal failure in SetUp makes gtest skip the test body, so the tests can use `a` without
  // checking it again. The room is added before Alice connects.
  void SetUp() override {
    ASSERT_TRUE(service().add_room({"r1", {"alice", "bob"}, "full"}));
    a = &connected("alice");
    ASSERT_NE(a->device, nullptr);
  }

  // Bob's device in the room's group, its session keeping the cache or not.
  SessionDevice& bob(bool cache_history = true) {
    SessionDevice& b = connected("bob", cache_history);
    // gtest's ASSERT macros need a function returning void, and this one returns a reference. It
    // therefore records the failure and returns early, and each caller that uses the session
    // asserts that it isn't null.
    EXPECT_NE(b.device, nullptr);
    if (b.device == nullptr) return b;
    // Order matters here: Alice's device founds the group first, then Bob's device joins it.
    EXPECT_TRUE(found(*a->device, "r1", {"bob"}));
    EXPECT_EQ(join(*b.device, "r1"), chat::Result<bool>(true));
    return b;
  }

  // The keys are written out of order on purpose for the checks: text_message("hi") gives
  // {"text":"hi","kind":"message"}, while a payload read back is expected as
  // {"kind":"message","text":"hi"}, which sorted_text_message builds. The text goes in unescaped,
  // so it must not contain quotes or backslashes.
  static std::string text_message(const std::string& text) { return R"({"text":")" + text + R"(","kind":"message"})"; }
  static std::string sorted_text_message(const std::string& text) {
    return R"({"kind":"message","text":")" + text + R"("})";
  }

  SessionDevice* a = nullptr;
};

TEST_F(SessionRooms, MessagesTravelBothWaysThroughTheSessions) {
  SessionDevice& b = bob();
  ASSERT_NE(b.session, nullptr);

  auto sent = drive(ChatSession::send(a->session, "r1", text_message("hi")));
  ASSERT_TRUE(sent.has_value()) << sent.error().reason;
  EXPECT_GT(sent->seq, 0U);
  settle();
  // Delivery has settled by now, so processing must be finished as soon as it is started, without
  // the loop being driven.
  auto processing = start(ChatSession::process(b.session));
  EXPECT_TRUE(processing.ready());
  const auto messages = events_of<Event::Message>(b.hosts);
  ASSERT_FALSE(messages.empty());
  // The last message event is the one compared. The assertion above matters because back() on an
  // empty vector is undefined.
  const ffi_types::ChatMessage& got = messages.back().message;
  EXPECT_EQ(got.room, "r1");
  EXPECT_EQ(got.seq, sent->seq);
  EXPECT_EQ(got.msg_id, sent->msg_id);
  EXPECT_EQ(got.user, "alice");
  EXPECT_EQ(got.sender, a->session->device_id());
  EXPECT_EQ(got.payload_json, sorted_text_message("hi"));

  // Bob answers through his outbox.
  auto queued = b.session->queue("r1", text_message("hello"));
  ASSERT_TRUE(queued.has_value()) << queued.error().reason;
  // The flush reports one message sent. The single Outbox event must carry the msg_id that queue()
  // returned, with a seq and no failure, so a host can match the result to what it queued.
  EXPECT_EQ(drive(ChatSession::flush_outbox(b.session)), 1U);
  EXPECT_TRUE(b.session->outbox(std::nullopt).empty());
  const auto outbox = events_of<Event::Outbox>(b.hosts);
  ASSERT_EQ(outbox.size(), 1U);
  EXPECT_EQ(outbox[0].msg_id, queued->msg_id);
  EXPECT_TRUE(outbox[0].seq.has_value());
  EXPECT_EQ(outbox[0].failed, std::nullopt);

  // Reading from 0 gives Alice both her own message and Bob's, in the order they were sent.
  auto history = drive(ChatSession::history(a->session, "r1", 0));
  ASSERT_TRUE(history.has_value()) << history.error().reason;
  std::vector<std::string> payloads;
  // A message without a payload becomes "?", which fails the comparison below instead of
  // dereferencing an empty optional.
  for (const ffi_types::ChatMessage& message : *history) payloads.push_back(message.payload_json.value_or("?"));
  EXPECT_EQ(payloads, (std::vector<std::string>{sorted_text_message("hi"), sorted_text_message("hello")}));
}

TEST_F(SessionRooms, KeepsReadHistoryOnlyWhenAskedTo) {
  // Bob's session keeps no cache; alice's does.
  SessionDevice& b = bob(false);
  ASSERT_NE(b.session, nullptr);
  SessionDevice& keeper = *a;
  auto said = drive(ChatSession::send(a->session, "r1", text_message("kept")));
  ASSERT_TRUE(said.has_value()) << said.error().reason;

  // Both sessions read the same history successfully first, so the difference checked below lies
  // in what they keep and not in what they could read.
  for (SessionDevice* reader : {&b, &keeper}) {
    auto history = drive(ChatSession::history(reader->session, "r1", 0));
    ASSERT_TRUE(history.has_value()) << history.error().reason;
    ASSERT_FALSE(history->empty());
    EXPECT_EQ(history->back().payload_json, sorted_text_message("kept"));
  }

  // Without a cache, both cached reads still succeed and give default-constructed values. A caller
  // can't tell this from a cache that is merely empty by looking for an error.
  auto none = drive(ChatSession::cached_history(b.session, "r1"));
  ASSERT_TRUE(none.has_value()) << none.error().reason;
  EXPECT_EQ(*none, ffi_types::CachedHistory{});
  auto no_page = drive(ChatSession::cached_page(b.session, "r1", std::nullopt, 50));
  ASSERT_TRUE(no_page.has_value()) << no_page.error().reason;
  EXPECT_EQ(*no_page, ffi_types::CachedPage{});
  EXPECT_TRUE(b.hosts.store->list("cache:").empty());

  auto kept = drive(ChatSession::cached_history(keeper.session, "r1"));
  ASSERT_TRUE(kept.has_value()) << kept.error().reason;
  ASSERT_FALSE(kept->messages.empty());
  EXPECT_EQ(kept->messages.back().msg_id, said->msg_id);
  // Only a lower bound is fixed: the cache must cover Alice's message, but up_to may lie beyond
  // its seq.
  EXPECT_GE(kept->up_to, said->seq);
  auto page = drive(ChatSession::cached_page(keeper.session, "r1", std::nullopt, 50));
  ASSERT_TRUE(page.has_value()) << page.error().reason;
  EXPECT_EQ(page->messages, kept->messages);
}

TEST_F(SessionRooms, ReportsTheSocketOpeningAndClosing) {
  EXPECT_TRUE(a->session->connected());
  // The connection made in SetUp has already produced one {true}. Events accumulate over the test,
  // so the later check expects {true} followed by {false}.
  EXPECT_EQ(events_of<Event::Status>(a->hosts), (std::vector<Event::Status>{{true}}));
  // This has to come before on_close(), because set_status() is expected to return true only while
  // the socket is open.
  EXPECT_TRUE(a->session->set_status("away"));
  a->session->on_close();
  EXPECT_FALSE(a->session->connected());
  EXPECT_EQ(events_of<Event::Status>(a->hosts), (std::vector<Event::Status>{{true}, {false}}));
  // Shut down for good: nothing is connected and no status changes.
  a->session->shutdown();
  EXPECT_FALSE(a->session->connected());
  EXPECT_EQ(events_of<Event::Status>(a->hosts).size(), 2U);
}

TEST_F(SessionRooms, ListsTheRoomsAsJsonAndRechecksARoom) {
  auto rooms = drive(ChatSession::list_rooms(a->session));
  ASSERT_TRUE(rooms.has_value()) << rooms.error().reason;
  // Only fragments of the JSON are checked: an array whose first element is an object, and r1
  // somewhere in it. Other fields can change without touching this test.
  EXPECT_TRUE(rooms->starts_with("[{")) << *rooms;
  EXPECT_NE(rooms->find(R"("roomId":"r1")"), std::string::npos) << *rooms;

  auto recheck = drive(ChatSession::recheck(a->session, "r1"));
  EXPECT_TRUE(recheck.has_value()) << recheck.error().reason;
  // An id with path characters must be refused with a State error, not resolved to the room r1
  // that exists.
  auto bad = drive(ChatSession::recheck(a->session, "../r1"));
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().kind, ffi_types::NativeError::Kind::State);
}

// Four threads drive one session at once, each with its own loop, as hosts poll from a pool:
// the synchronous outbox calls, and history reads that queue behind one room lock across threads.
TEST_F(SessionRooms, OneSessionServesFourThreadsAtOnce) {
  SessionDevice& b = bob();
  ASSERT_NE(b.session, nullptr);
  // Sent before any thread starts, so every history read below has at least one message to find
  // and an empty result counts as a failure.
  auto said = drive(ChatSession::send(a->session, "r1", text_message("shared")));
  ASSERT_TRUE(said.has_value()) << said.error().reason;

  constexpr int kThreads = 4;
  constexpr int kRounds = 8;
  // One slot per thread, sized before the threads start. Each thread writes only its own element
  // and the vector never reallocates, so the counters need no lock.
  std::vector<int> failures(kThreads, 0);
  std::vector<std::thread> threads;
  const std::shared_ptr<ChatSession> session = b.session;
  for (int t = 0; t < kThreads; ++t) {
    // `session` and `t` are captured by value: each thread holds its own reference to the session
    // and keeps its number while the loop variable moves on. `failures` is captured by reference,
    // which holds because the threads are joined before it goes out of scope.
    threads.emplace_back([session, t, &failures] {
      async::testing::TestLoop thread_loop;
      for (int round = 0; round < kRounds; ++round) {
        const std::string text = std::to_string(t) + "-" + std::to_string(round);
        if (!session->queue("r1", text_message(text))) ++failures[static_cast<std::size_t>(t)];
        // All three tasks are spawned before the first is waited for, so they overlap within a
        // thread as well as between threads.
        auto history = thread_loop.spawn(ChatSession::history(session, "r1", 0));
        auto cached = thread_loop.spawn(ChatSession::cached_history(session, "r1"));
        auto rooms = thread_loop.spawn(ChatSession::list_rooms(session));
        // If a task never becomes ready, the round counts one failure and skips the take() calls,
        // which need finished tasks. The message queued above still counts towards the final
        // total.
        if (!thread_loop.run_until_ready(history) || !thread_loop.run_until_ready(cached) ||
            !thread_loop.run_until_ready(rooms)) {
          ++failures[static_cast<std::size_t>(t)];
          continue;
        }
        auto read = history.take();
        // The checks go from the outside in: a result was there to take, it isn't an error, the
        // history has messages, and the last one has an id. Each test guards the dereference after
        // it.
        if (!read || !*read || (*read)->empty() || (*read)->back().msg_id.empty()) {
          ++failures[static_cast<std::size_t>(t)];
        }
        auto kept = cached.take();
        if (!kept || !*kept) ++failures[static_cast<std::size_t>(t)];
        auto listed = rooms.take();
        if (!listed || !*listed) ++failures[static_cast<std::size_t>(t)];
        (void)session->outbox("r1");
      }
      if (thread_loop.contract_breaches() != 0) ++failures[static_cast<std::size_t>(t)];
    });
  }
  // Joining comes before the counters are read, so all the threads' writes are visible and
  // finished.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures, std::vector<int>(kThreads, 0));

  const auto waiting = session->outbox(std::nullopt);
  // Nothing flushes the outbox, so all 4 * 8 = 32 messages must still be waiting. A smaller number
  // would mean that concurrent queue() calls lost entries.
  EXPECT_EQ(waiting.size(), static_cast<std::size_t>(kThreads * kRounds));
  std::set<std::string> ids;
  for (const ffi_types::QueuedMessage& message : waiting) ids.insert(message.msg_id);
  // A set drops duplicates, so equal sizes prove that no two threads were given the same msg_id.
  EXPECT_EQ(ids.size(), waiting.size());
  auto kept = drive(ChatSession::cached_history(session, "r1"));
  ASSERT_TRUE(kept.has_value());
  ASSERT_FALSE(kept->messages.empty());
  // Alice's message is still the newest one cached: Bob's 32 queued messages were not sent and
  // must not appear in the history.
  EXPECT_EQ(kept->messages.back().msg_id, said->msg_id);
}

}  // namespace
}  // namespace corvane::session
