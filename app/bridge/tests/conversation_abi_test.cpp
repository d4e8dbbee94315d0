#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/async/Run.h"
#include "app/async/ThreadPool.h"
#include "app/async/tests/TestSupport.h"
#include "app/bridge/ChatSession.h"
#include "app/bridge/HostObjects.h"
#include "app/bridge/tests/FakeHosts.h"
#include "app/bridge/tests/ServiceHosts.h"
#include "devservice/logic/chat_service.h"

// Two people talking through the core's shared library, every host object on the application's
// side: a room one of them makes, the other joining by its Welcome, messages both ways, a restart
// over the same store, an outbox that waits out a dropped socket, and a shared file. Every call is
// polled from the worker pool.
namespace corvane::app::bridge {
namespace {

using fake::Service;
using fake::ServiceLink;
using fake::ServiceTransport;

// One device: its host objects, its session and its socket.
struct Device {
  std::string user;
  std::shared_ptr<ServiceTransport> transport;
  // A transport of its own for uploads, so that a handle given to the wrong slot would show.
  std::shared_ptr<ServiceTransport> uploads;
  std::shared_ptr<fake::Store> store = std::make_shared<fake::Store>();
  std::shared_ptr<fake::Events> events = std::make_shared<fake::Events>();
  std::shared_ptr<ChatSession> session;
  std::shared_ptr<ServiceLink> link;
};

std::string message(const std::string& text) { return R"({"kind":"message","text":")" + text + "\"}"; }

// The "text" of each message that has one (the room's own state has none), "?" for one the device
// could not read.
std::vector<std::string> texts(const std::vector<ChatMessage>& messages) {
  std::vector<std::string> out;
  for (const ChatMessage& one : messages) {
    if (!one.payloadJson) {
      out.emplace_back("?");
      continue;
    }
    // Payloads arrive as compact JSON with sorted keys, so "text" is the last member of ours.
    const std::string& json = *one.payloadJson;
    const std::size_t at = json.find(R"("text":")");
    if (at != std::string::npos) out.push_back(json.substr(at + 8, json.size() - at - 10));
  }
  return out;
}

template <class T>
std::vector<T> eventsOf(const Device& who) {
  std::vector<T> out;
  for (const ChatEvent& event : who.events->received()) {
    if (const T* found = std::get_if<T>(&event.value)) out.push_back(*found);
  }
  return out;
}

class ConversationThroughTheLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    handlesBefore_ = fake::hostHandles();
    open(a, "alice");
    open(b, "bob");
    ASSERT_TRUE(connect(a));
    ASSERT_TRUE(connect(b));
    room = run(a.session->createRoom("direct", R"([{"userId":"bob"}])", std::nullopt, std::nullopt));
    ASSERT_FALSE(room.empty());
    ASSERT_TRUE(eventually([this] {
      const auto rooms = eventsOf<ChatEvent::Room>(b);
      return std::find(rooms.begin(), rooms.end(), ChatEvent::Room{room}) != rooms.end();
    })) << "Bob was never told of the room";
  }

  void TearDown() override {
    for (Device* who : {&a, &b}) {
      if (who->session) who->session->shutdown();
      who->session.reset();
      who->link.reset();
    }
    EXPECT_TRUE(fake::handlesBackTo(handlesBefore_)) << "a host object was never given back";
  }

  void open(Device& who, const std::string& user) {
    who.user = user;
    const std::string token = service->sign_in(user).value();
    who.transport = std::make_shared<ServiceTransport>(service, token, clock, &timers);
    who.uploads = std::make_shared<ServiceTransport>(service, token, clock, &timers);
    who.session = run(ChatSession::open("corvane", who.transport, who.store, who.events, who.uploads, true));
  }
  bool connect(Device& who) {
    who.link = ServiceLink::connect(service, who.session, pool);
    return who.link != nullptr;
  }
  // Everything the service sent to either device has been handed over and processed.
  void settle() {
    for (int round = 0; round < 3; ++round) {
      for (Device* who : {&a, &b}) {
        if (who->link) who->link->settle();
      }
    }
  }
  template <class Condition>
  bool eventually(Condition condition) {
    return async::testing::waitUntil([this, &condition] {
      settle();
      return condition();
    });
  }

  SentMessage say(Device& who, const std::string& text) { return run(who.session->send(room, message(text))); }
  std::vector<std::string> read(Device& who, std::uint64_t after = 0) {
    return texts(run(who.session->history(room, after)));
  }
  static std::optional<ChatMessage> messageWithId(const Device& who, const std::string& msgId) {
    for (const auto& event : eventsOf<ChatEvent::Message>(who)) {
      if (event.message.msgId == msgId) return event.message;
    }
    return std::nullopt;
  }
  static std::vector<std::string> told(const Device& who) {
    std::vector<ChatMessage> messages;
    for (const auto& event : eventsOf<ChatEvent::Message>(who)) messages.push_back(event.message);
    return texts(messages);
  }

  template <class T>
  T run(async::Task<T> task) {
    return async::blockOn(pool, std::move(task));
  }

  async::ThreadPool pool{4};
  // After the pool, so that it goes first: sleeps it drops end on a pool that is still there.
  fake::ThreadTimers timers;
  std::shared_ptr<std::atomic<std::int64_t>> clock = std::make_shared<std::atomic<std::int64_t>>(1'800'000'000'000);
  std::shared_ptr<Service> service = std::make_shared<Service>([clock = clock] { return clock->load(); });
  Device a;
  Device b;
  std::string room;
  std::size_t handlesBefore_ = 0;
};

TEST_F(ConversationThroughTheLibrary, MessagesTravelBothWaysAndArriveAsEvents) {
  const SentMessage hi = say(a, "hi");
  ASSERT_TRUE(eventually([this] { return told(b) == std::vector<std::string>{"hi"}; }));
  const SentMessage hello = say(b, "hello");
  ASSERT_TRUE(eventually([this] { return told(a) == std::vector<std::string>{"hello"}; }));
  EXPECT_LT(hi.seq, hello.seq);

  const std::optional<ChatMessage> arrived = messageWithId(b, hi.msgId);
  ASSERT_TRUE(arrived.has_value());
  EXPECT_EQ(arrived->room, room);
  EXPECT_EQ(arrived->seq, hi.seq);
  EXPECT_EQ(arrived->user, "alice");
  EXPECT_EQ(arrived->sender, a.session->deviceId());
  EXPECT_EQ(arrived->payloadJson, message("hi"));

  EXPECT_EQ(read(a), (std::vector<std::string>{"hi", "hello"}));
  EXPECT_EQ(read(b), (std::vector<std::string>{"hi", "hello"}));
}

TEST_F(ConversationThroughTheLibrary, ARestartedSessionReadsItsCacheThenWhatCameSince) {
  say(a, "one");
  say(b, "two");
  ASSERT_EQ(read(b), (std::vector<std::string>{"one", "two"}));
  const CachedHistory before = run(b.session->cachedHistory(room));
  ASSERT_EQ(texts(before.messages), (std::vector<std::string>{"one", "two"}));

  // Bob quits; Alice writes meanwhile; Bob starts again over the same store with fresh hosts.
  b.link->drop();
  b.session->shutdown();
  b.session.reset();
  b.link.reset();
  say(a, "three");
  const std::string bobDevice = service->devices_of("bob").front();
  const auto keptStore = b.store;
  b = Device{};
  b.store = keptStore;
  open(b, "bob");
  EXPECT_EQ(b.session->deviceId(), bobDevice) << "the stored device is used, not a new one";
  EXPECT_EQ(service->devices_of("bob").size(), 1U);
  ASSERT_TRUE(connect(b));

  const CachedHistory cached = run(b.session->cachedHistory(room));
  EXPECT_EQ(cached.messages, before.messages);
  EXPECT_EQ(read(b, cached.upTo), (std::vector<std::string>{"three"}));
  say(b, "four");
  EXPECT_TRUE(eventually([this] {
    const auto heard = told(a);
    return !heard.empty() && heard.back() == "four";
  }));
}

TEST_F(ConversationThroughTheLibrary, TheNewestCachedPageComesWithoutABoundAndSaysWhenThereIsMore) {
  for (const char* text : {"one", "two", "three"}) say(a, text);
  ASSERT_EQ(read(b), (std::vector<std::string>{"one", "two", "three"}));

  const CachedPage newest = run(b.session->cachedPage(room, std::nullopt, 2));
  EXPECT_EQ(texts(newest.messages), (std::vector<std::string>{"two", "three"}));
  EXPECT_TRUE(newest.more);
  ASSERT_FALSE(newest.messages.empty());
  const CachedPage older = run(b.session->cachedPage(room, newest.messages.front().seq, 2));
  EXPECT_EQ(texts(older.messages), (std::vector<std::string>{"one"}));
  EXPECT_FALSE(older.more);
  // The room's first entry is its own state, which carries no text.
  const CachedPage whole = run(b.session->cachedPage(room, std::nullopt, 10));
  EXPECT_EQ(texts(whole.messages), (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_FALSE(whole.more);
}

TEST_F(ConversationThroughTheLibrary, AMessageNobodyCanReadArrivesWithoutAPayload) {
  say(a, "before");
  // A record that is no sealed message at all, logged as if Alice's device had sent it.
  const auto seq = service->log_message(room, {1, a.session->deviceId(), "alice", "m-garbled", "AAAAAAAAAAAA"});
  ASSERT_TRUE(seq.has_value());
  say(a, "after");

  const std::vector<ChatMessage> history = run(b.session->history(room, 0));
  EXPECT_EQ(texts(history), (std::vector<std::string>{"before", "?", "after"}));
  const auto garbled =
      std::find_if(history.begin(), history.end(), [](const ChatMessage& m) { return m.msgId == "m-garbled"; });
  ASSERT_NE(garbled, history.end());
  EXPECT_EQ(garbled->payloadJson, std::nullopt);
  EXPECT_EQ(garbled->seq, *seq);
}

TEST_F(ConversationThroughTheLibrary, TheOutboxFlushesAfterAReconnectAndReportsItsSeq) {
  a.link->drop();
  a.link->settle();
  ASSERT_FALSE(a.session->connected());
  const QueuedMessage queued = a.session->queue(room, message("later"));
  EXPECT_EQ(a.session->outbox(room).size(), 1U);

  // The reconnect's onOpen flushes what waited.
  ASSERT_TRUE(connect(a));
  EXPECT_TRUE(a.session->outbox(std::nullopt).empty());
  EXPECT_EQ(run(a.session->flushOutbox()), 0U) << "sent once";
  const auto reported = eventsOf<ChatEvent::Outbox>(a);
  ASSERT_EQ(reported.size(), 1U);
  EXPECT_EQ(reported[0].room, room);
  EXPECT_EQ(reported[0].msgId, queued.msgId);
  ASSERT_TRUE(reported[0].seq.has_value()) << "a sent message carries its seq";
  EXPECT_EQ(reported[0].failed, std::nullopt);

  ASSERT_TRUE(eventually([this] { return told(b) == std::vector<std::string>{"later"}; }));
  const std::optional<ChatMessage> arrived = messageWithId(b, queued.msgId);
  ASSERT_TRUE(arrived.has_value());
  EXPECT_EQ(arrived->seq, *reported[0].seq);
  EXPECT_EQ(arrived->payloadJson, message("later"));
}

TEST_F(ConversationThroughTheLibrary, TheOtherPersonDownloadsTheSharedFile) {
  const std::string plan = "the plan: meet at noon";
  const std::string reference =
      run(a.session->uploadFile(room, Bytes(plan.begin(), plan.end()), "plan.txt", "text/plain"));
  ASSERT_FALSE(reference.empty());
  (void)run(a.session->send(room, R"({"files":[)" + reference + R"(],"kind":"message","text":"see"})"));
  ASSERT_TRUE(eventually([this] { return told(b).size() == 1; }));
  const auto arrived = eventsOf<ChatEvent::Message>(b);
  ASSERT_TRUE(arrived.back().message.payloadJson.has_value());
  EXPECT_NE(arrived.back().message.payloadJson->find(R"("files":[)"), std::string::npos);

  const Bytes opened = run(b.session->downloadFile(room, reference));
  EXPECT_EQ(std::string(opened.begin(), opened.end()), plan);
  // Nothing the service was handed is the plaintext.
  for (const devservice::SeenRequest& seen : service->requests()) {
    EXPECT_EQ(seen.body.value_or("").find("meet at noon"), std::string::npos) << seen.path;
  }
}

}  // namespace
}  // namespace corvane::app::bridge
