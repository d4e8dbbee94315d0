#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "app/async/Callback.h"
#include "app/async/Run.h"
#include "app/async/ThreadPool.h"
#include "app/bridge/ChatSession.h"
#include "app/bridge/HostObjects.h"
#include "app/bridge/tests/FakeHosts.h"
#include "devservice/logic/chat_service.h"

// The session through the core's shared library, with the application's host objects: HTTP goes
// to the in-process development service, the store and events are small fakes.
namespace corvane::app::bridge {
namespace {

using Service = devservice::ChatService;

// A transport that answers through the service as one signed-in person; `hold` keeps the next
// requests' answers until release().
class ServiceTransport final : public NativeTransport, public NativeUploads {
 public:
  ServiceTransport(std::shared_ptr<Service> service, std::string token,
                   std::shared_ptr<std::atomic<std::int64_t>> clock)
      : service_(std::move(service)), token_(std::move(token)), clock_(std::move(clock)) {}

  async::Task<HttpResponse> fetch(std::string method, std::string path, std::optional<std::string> body) override {
    return exchange(service_,
                    devservice::HttpRequest{
                        std::move(method), std::move(path), {{"Authorization", "Bearer " + token_}}, std::move(body)},
                    gate_);
  }
  async::Task<void> sleepMs(std::uint64_t ms) override {
    clock_->fetch_add(static_cast<std::int64_t>(ms));
    co_return;
  }
  std::int64_t nowMs() override { return clock_->load(); }
  async::Task<HttpResponse> upload(std::string path, Bytes body) override {
    return exchange(
        service_,
        devservice::HttpRequest{
            "POST", std::move(path), {{"Authorization", "Bearer " + token_}}, std::string(body.begin(), body.end())},
        gate_);
  }

  // Requests wait until release() while held.
  void hold() { gate_->held = true; }
  void release() {
    std::vector<std::function<void()>> waiting;
    {
      const std::lock_guard lock(gate_->mutex);
      gate_->held = false;
      waiting.swap(gate_->waiting);
    }
    for (auto& go : waiting) go();
  }
  bool waiting() {
    const std::lock_guard lock(gate_->mutex);
    return !gate_->waiting.empty();
  }

 private:
  struct Gate {
    std::mutex mutex;
    bool held = false;
    std::vector<std::function<void()>> waiting;
  };

  struct Exchange {
    std::shared_ptr<Service> service;
    std::shared_ptr<devservice::HttpRequest> request;
    std::shared_ptr<Gate> gate;
    void operator()(const async::Completion<HttpResponse>& done) const {
      auto go = [service = service, request = request, done] {
        service->serve(*request, [done](devservice::HttpResponse answer) {
          done.resolve(HttpResponse{answer.status, Bytes(answer.body.begin(), answer.body.end())});
        });
      };
      {
        const std::lock_guard lock(gate->mutex);
        if (gate->held) {
          gate->waiting.emplace_back(std::move(go));
          return;
        }
      }
      go();
    }
  };

  static async::Task<HttpResponse> exchange(std::shared_ptr<Service> service, devservice::HttpRequest request,
                                            std::shared_ptr<Gate> gate) {
    const Exchange start{std::move(service), std::make_shared<devservice::HttpRequest>(std::move(request)),
                         std::move(gate)};
    co_return co_await async::callback<HttpResponse>(start);
  }

  std::shared_ptr<Service> service_;
  std::string token_;
  std::shared_ptr<std::atomic<std::int64_t>> clock_;
  std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
};

// A transport with no network at all.
class OfflineTransport final : public NativeTransport, public NativeUploads {
 public:
  async::Task<HttpResponse> fetch(std::string, std::string, std::optional<std::string>) override {
    throw NativeError::http(0, "The service can't be reached.");
    co_return HttpResponse();
  }
  async::Task<void> sleepMs(std::uint64_t) override { co_return; }
  std::int64_t nowMs() override { return 1'800'000'000'000; }
  async::Task<HttpResponse> upload(std::string, Bytes) override {
    throw NativeError::http(0, "The service can't be reached.");
    co_return HttpResponse();
  }
};

std::size_t hostHandles() {
  HostObjects& objects = hostObjects();
  return objects.transport.size() + objects.store.size() + objects.events.size() + objects.uploads.size() +
         objects.socket.size();
}

class SessionThroughTheLibrary : public ::testing::Test {
 protected:
  void SetUp() override { handlesBefore_ = hostHandles(); }
  void TearDown() override {
    session.reset();
    EXPECT_EQ(hostHandles(), handlesBefore_);
  }

  std::shared_ptr<ChatSession> open(bool cacheHistory = true) {
    return async::blockOn(pool, ChatSession::open("corvane", transport, store, events, transport, cacheHistory));
  }

  template <class T>
  T run(async::Task<T> task) {
    return async::blockOn(pool, std::move(task));
  }

  async::ThreadPool pool{2};
  std::shared_ptr<std::atomic<std::int64_t>> clock = std::make_shared<std::atomic<std::int64_t>>(1'800'000'000'000);
  std::shared_ptr<Service> service = std::make_shared<Service>([clock = clock] { return clock->load(); });
  std::shared_ptr<ServiceTransport> transport =
      std::make_shared<ServiceTransport>(service, service->sign_in("alice").value(), clock);
  std::shared_ptr<fake::Store> store = std::make_shared<fake::Store>();
  std::shared_ptr<fake::Events> events = std::make_shared<fake::Events>();
  std::shared_ptr<ChatSession> session;
  std::size_t handlesBefore_ = 0;
};

TEST_F(SessionThroughTheLibrary, OpensAndAnswersWithoutASocket) {
  session = open();
  ASSERT_NE(session, nullptr);
  EXPECT_FALSE(session->deviceId().empty());
  EXPECT_EQ(session->orgId(), "org-1");
  EXPECT_EQ(session->userId(), "alice");
  EXPECT_FALSE(session->connected());
  EXPECT_EQ(session->linkDigits(), std::nullopt);
  EXPECT_TRUE(session->outbox(std::nullopt).empty());
  EXPECT_EQ(run(session->flushOutbox()), 0U);
  EXPECT_FALSE(session->discardQueued("no-such-message"));
  EXPECT_TRUE(run(session->listRooms()).starts_with("["));
  // The host objects are held for the session's life, one handle each.
  EXPECT_EQ(hostHandles(), handlesBefore_ + 4);
}

TEST_F(SessionThroughTheLibrary, QueuedMessagesAreListedByRoomUntilDiscarded) {
  session = open();
  const QueuedMessage first = session->queue("room-a", R"({"kind":"message","text":"one"})");
  const QueuedMessage second = session->queue("room-b", R"({"kind":"message","text":"two"})");
  EXPECT_EQ(first.room, "room-a");
  EXPECT_EQ(session->outbox(std::nullopt).size(), 2U);
  EXPECT_EQ(session->outbox(std::string("room-b")), std::vector<QueuedMessage>{second});

  EXPECT_TRUE(session->discardQueued(first.msgId));
  EXPECT_FALSE(session->discardQueued(first.msgId));
  EXPECT_EQ(session->outbox(std::nullopt), std::vector<QueuedMessage>{second});
}

TEST_F(SessionThroughTheLibrary, AfterShutdownFramesAreIgnoredAndNothingIsReported) {
  session = open();
  const std::size_t eventsBefore = events->received().size();
  session->shutdown();
  EXPECT_FALSE(session->connected());
  EXPECT_FALSE(session->receive(R"({"type":"typing","room":"r","user":"bob"})"));
  EXPECT_FALSE(session->setStatus("away"));
  session->typing("r");
  session->markRead("r", 3);
  EXPECT_EQ(events->received().size(), eventsBefore);
}

TEST_F(SessionThroughTheLibrary, WithoutTheCacheHistoryIsEmpty) {
  session = open(false);
  const CachedHistory history = run(session->cachedHistory("room-a"));
  EXPECT_TRUE(history.messages.empty());
  EXPECT_EQ(history.upTo, 0U);
  const CachedPage page = run(session->cachedPage("room-a", std::nullopt, 20));
  EXPECT_TRUE(page.messages.empty());
  EXPECT_FALSE(page.more);
}

TEST_F(SessionThroughTheLibrary, AFailedOpenGivesBackAllFourHostObjects) {
  const auto offline = std::make_shared<OfflineTransport>();
  try {
    (void)async::blockOn(pool, ChatSession::open("corvane", offline, store, events, offline, true));
    ADD_FAILURE() << "opened without a service";
  } catch (const NativeError& error) {
    EXPECT_EQ(error.kind(), NativeError::Kind::Http);
    EXPECT_EQ(error.userMessage(), "The service can't be reached.");
  }
  EXPECT_EQ(hostHandles(), handlesBefore_);
}

TEST_F(SessionThroughTheLibrary, ACallInFlightKeepsTheCoreSessionAfterTheObjectIsGone) {
  session = open();
  transport->hold();
  std::promise<std::string> rooms;
  auto answer = rooms.get_future();
  async::start<std::string>(pool, session->listRooms(), [&rooms](async::detail::Outcome<std::string> outcome) {
    if (outcome.failure) {
      rooms.set_exception(outcome.failure);
    } else {
      rooms.set_value(*outcome.value);
    }
  });
  for (int i = 0; i < 1000 && !transport->waiting(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(transport->waiting());

  session.reset();  // the application's reference goes; the call's own keeps the session
  EXPECT_EQ(hostHandles(), handlesBefore_ + 4);
  transport->release();
  EXPECT_TRUE(answer.get().starts_with("["));
  for (int i = 0; i < 1000 && hostHandles() != handlesBefore_; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// The core's conversions of its own values, seen from the application through live calls.

TEST_F(SessionThroughTheLibrary, PayloadsAndFramesArriveAsCompactJsonWithSortedKeys) {
  session = open();
  const QueuedMessage queued = session->queue("room-a", R"({"text": "hi", "kind": "message"})");
  EXPECT_EQ(queued.payloadJson, R"({"kind":"message","text":"hi"})");
  EXPECT_EQ(session->outbox(std::nullopt), std::vector<QueuedMessage>{queued});

  (void)session->receive(R"({"type": "read", "room": "r1", "seq": 5})");
  const std::vector<ChatEvent> received = events->received();
  ASSERT_FALSE(received.empty());
  EXPECT_EQ(received.back(), ChatEvent{ChatEvent::Frame{R"({"room":"r1","seq":5,"type":"read"})"}});
}

TEST_F(SessionThroughTheLibrary, AMessageRefusedForGoodCarriesItsReasonAndNoSeq) {
  session = open();
  const QueuedMessage queued = session->queue("room-a", R"({"kind":"message","text":"late"})");
  clock->fetch_add(8LL * 24 * 3600 * 1000);  // past the outbox's seven days
  EXPECT_EQ(run(session->flushOutbox()), 0U);
  const std::vector<ChatEvent> received = events->received();
  ASSERT_FALSE(received.empty());
  const auto* outbox = std::get_if<ChatEvent::Outbox>(&received.back().value);
  ASSERT_NE(outbox, nullptr);
  EXPECT_EQ(outbox->msgId, queued.msgId);
  EXPECT_EQ(outbox->seq, std::nullopt);
  EXPECT_EQ(outbox->failed, std::optional<std::string>("It waited too long to send."));
  EXPECT_TRUE(session->outbox(std::nullopt).empty());
}

TEST_F(SessionThroughTheLibrary, StoreFailuresReachTheCallerByCaseWithTheirReason) {
  session = open();
  const struct {
    NativeError thrown;
    NativeError caught;
  } cases[] = {
      // The account client has no crypto case for the store: it comes back as State.
      {NativeError::crypto("the store's key is gone"), NativeError::state("the store's key is gone")},
      {NativeError::storage("the disk is full"), NativeError::storage("the disk is full")},
      {NativeError::state("busy"), NativeError::state("busy")},
  };
  for (const auto& c : cases) {
    store->failPut = std::make_exception_ptr(c.thrown);
    try {
      (void)session->queue("room-a", R"({"kind":"message","text":"x"})");
      ADD_FAILURE() << "queued over a failing store: " << c.thrown.errorDescription();
    } catch (const NativeError& error) {
      EXPECT_EQ(error, c.caught) << error.errorDescription();
      EXPECT_EQ(error.userMessage(), c.caught.reason());
    }
  }
  store->failPut = nullptr;
  EXPECT_TRUE(session->outbox(std::nullopt).empty());
}

TEST_F(SessionThroughTheLibrary, AnHttpFailureArrivesWithItsStatusAndReason) {
  session = open();
  // A second device of the same person starts a link; denying it twice meets the service's 409.
  const auto otherStore = std::make_shared<fake::Store>();
  const auto otherEvents = std::make_shared<fake::Events>();
  auto other = async::blockOn(pool, ChatSession::open("corvane", transport, otherStore, otherEvents, transport, true));
  const LinkStart link = run(other->startLink());
  run(session->denyLink(link.session));
  try {
    run(session->denyLink(link.session));
    ADD_FAILURE() << "denied twice";
  } catch (const NativeError& error) {
    EXPECT_EQ(error.kind(), NativeError::Kind::Http);
    EXPECT_EQ(error.status(), 409);
    EXPECT_FALSE(error.reason().empty());
    EXPECT_EQ(error.userMessage(), error.reason());
    EXPECT_NE(error.errorDescription().find("status: 409"), std::string::npos) << error.errorDescription();
  }
  other.reset();
}

TEST(SessionWithoutPointer, AnOperationReachingTheCoreStopsTheApplication) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        ChatSession substitute{ChatSession::NoPointer{}};
        (void)substitute.connected();
      },
      "without a core pointer");
}

}  // namespace
}  // namespace corvane::app::bridge
