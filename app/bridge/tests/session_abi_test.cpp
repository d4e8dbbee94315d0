#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "app/async/Callback.h"
#include "app/async/ManualTimerSource.h"
#include "app/async/Run.h"
#include "app/async/ThreadPool.h"
#include "app/async/tests/TestSupport.h"
#include "app/bridge/ChatSession.h"
#include "app/bridge/HostObjects.h"
#include "app/bridge/tests/FakeHosts.h"
#include "app/bridge/tests/ServiceHosts.h"
#include "devservice/logic/chat_service.h"

// The session through the core's shared library, with the application's host objects: HTTP goes
// to the in-process development service, the store and events are small fakes.
namespace corvane::app::bridge {
namespace {

using Service = devservice::ChatService;
using fake::handlesBackTo;
using fake::hostHandles;
using fake::ServiceLink;
using fake::ServiceTransport;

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

class SessionThroughTheLibrary : public ::testing::Test {
 protected:
  void SetUp() override { handlesBefore_ = hostHandles(); }
  void TearDown() override {
    session.reset();
    EXPECT_TRUE(handlesBackTo(handlesBefore_)) << hostHandles() << " host handles, " << handlesBefore_ << " before";
  }

  std::shared_ptr<ChatSession> open(bool cacheHistory = true) {
    return async::blockOn(pool, ChatSession::open("corvane", transport, store, events, transport, cacheHistory));
  }

  // A session whose transport's sleeps take real time, for sockets: an answer then wins the race
  // against its time-out.
  std::shared_ptr<ChatSession> openTimed() {
    return async::blockOn(pool, ChatSession::open("corvane", timedTransport, store, events, timedTransport, true));
  }
  std::shared_ptr<ServiceLink> connect() { return ServiceLink::connect(service, session, pool); }

  template <class T>
  T run(async::Task<T> task) {
    return async::blockOn(pool, std::move(task));
  }

  async::ThreadPool pool{2};
  // After the pool, so that it goes first: sleeps it drops end on a pool that is still there.
  fake::ThreadTimers timers;
  std::shared_ptr<std::atomic<std::int64_t>> clock = std::make_shared<std::atomic<std::int64_t>>(1'800'000'000'000);
  std::shared_ptr<Service> service = std::make_shared<Service>([clock = clock] { return clock->load(); });
  std::shared_ptr<ServiceTransport> transport =
      std::make_shared<ServiceTransport>(service, service->sign_in("alice").value(), clock);
  std::shared_ptr<ServiceTransport> timedTransport =
      std::make_shared<ServiceTransport>(service, service->sign_in("alice").value(), clock, &timers);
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
  EXPECT_TRUE(session->ownMemberKey().starts_with("{\"publicKey\":"));
  EXPECT_FALSE(session->connected());
  EXPECT_EQ(session->linkDigits(), std::nullopt);
  EXPECT_TRUE(session->outbox(std::nullopt).empty());
  EXPECT_EQ(run(session->flushOutbox()), 0U);
  EXPECT_FALSE(session->discardQueued("no-such-message"));
  EXPECT_TRUE(run(session->listRooms()).starts_with("["));
  // The host objects are held for the session's life, one handle each.
  EXPECT_EQ(hostHandles(), handlesBefore_ + 4);
}

TEST_F(SessionThroughTheLibrary, TextThatIsNotUtf8IsRefusedBeforeTheCall) {
  session = open();
  EXPECT_THROW((void)session->queue("room-\xC3", R"({"kind":"message","text":"x"})"), InvalidTextError);
  EXPECT_THROW((void)session->queue("room-a", "{\"kind\":\"message\",\"text\":\"\xED\xA0\x80\"}"), InvalidTextError);
  EXPECT_THROW((void)run(session->createRoom("direct", "[]", std::nullopt, std::string("\xFF"))), InvalidTextError);
  EXPECT_TRUE(session->outbox(std::nullopt).empty());
  // The session is untouched and takes good text.
  EXPECT_EQ(session->queue("room-a", R"({"kind":"message","text":"café"})").room, "room-a");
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

TEST_F(SessionThroughTheLibrary, ConnectedFollowsTheSocketAndShutdown) {
  session = openTimed();
  EXPECT_FALSE(session->connected()) << "before onOpen";
  std::shared_ptr<ServiceLink> link = connect();
  ASSERT_NE(link, nullptr);
  EXPECT_TRUE(session->connected()) << "after onOpen";
  EXPECT_TRUE(session->setStatus("away"));
  EXPECT_EQ(hostHandles(), handlesBefore_ + 5) << "the socket is held while it is open";

  // The service drops the socket; the application's loop tells the session with onClose.
  link->drop();
  link->settle();
  EXPECT_FALSE(session->connected()) << "after onClose";
  EXPECT_EQ(hostHandles(), handlesBefore_ + 4) << "onClose gives the socket back";
  EXPECT_FALSE(session->setStatus("away"));

  link = connect();
  ASSERT_NE(link, nullptr);
  EXPECT_TRUE(session->connected()) << "after a second onOpen";
  session->shutdown();
  EXPECT_FALSE(session->connected()) << "after shutdown";
  EXPECT_EQ(hostHandles(), handlesBefore_ + 4) << "shutdown gives the socket back";
}

TEST_F(SessionThroughTheLibrary, AfterShutdownFramesAreTakenAgainOnceAQueryIsMade) {
  session = open();
  const std::string frame = R"({"type":"read","room":"r1","seq":5})";
  session->shutdown();
  const std::size_t eventsBefore = events->received().size();
  EXPECT_FALSE(session->receive(frame));
  EXPECT_EQ(events->received().size(), eventsBefore) << "a shut-down session reports nothing";

  EXPECT_FALSE(run(session->connectQuery()).empty());
  EXPECT_FALSE(session->receive(frame));
  const std::vector<ChatEvent> received = events->received();
  ASSERT_EQ(received.size(), eventsBefore + 1);
  EXPECT_EQ(received.back(), ChatEvent{ChatEvent::Frame{R"({"room":"r1","seq":5,"type":"read"})"}});
  // Frames that ask for processing are taken again too.
  EXPECT_TRUE(session->receive(R"({"type":"devices"})"));
}

TEST_F(SessionThroughTheLibrary, OpenHandsEachHostObjectToItsOwnSlot) {
  // Each map's handles are moved apart first, so that a host object handed to another interface's
  // slot would name a handle its map does not hold.
  HostObjects& objects = hostObjects();
  const auto spare = std::make_shared<fake::Store>();
  for (int i = 0; i < 3; ++i) (void)objects.store.remove(objects.store.insert(spare));
  const auto spareEvents = std::make_shared<fake::Events>();
  for (int i = 0; i < 7; ++i) (void)objects.events.remove(objects.events.insert(spareEvents));
  const auto uploads = std::make_shared<ServiceTransport>(service, service->sign_in("alice").value(), clock);
  for (int i = 0; i < 11; ++i) (void)objects.uploads.remove(objects.uploads.insert(uploads));

  session = async::blockOn(pool, ChatSession::open("corvane", transport, store, events, uploads, true));
  ASSERT_NE(session, nullptr);
  EXPECT_FALSE(store->list("").empty()) << "the device was stored through the store's slot";
  (void)session->receive(R"({"type":"read","room":"r1","seq":5})");
  EXPECT_FALSE(events->received().empty()) << "events arrive through the events slot";
  EXPECT_EQ(hostHandles(), handlesBefore_ + 4);
}

TEST(SessionOperationsWithoutDeclaredError, AnUnexpectedFailureInsideStopsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  async::ThreadPool pool{2};
  auto clock = std::make_shared<std::atomic<std::int64_t>>(1'800'000'000'000);
  auto service = std::make_shared<Service>([clock] { return clock->load(); });
  auto transport = std::make_shared<ServiceTransport>(service, service->sign_in("alice").value(), clock);
  auto store = std::make_shared<fake::Store>();
  auto events = std::make_shared<fake::Events>();
  std::shared_ptr<ChatSession> session =
      async::blockOn(pool, ChatSession::open("corvane", transport, store, events, transport, true));
  (void)session->queue("room-a", R"({"kind":"message","text":"waiting"})");
  const auto breakHosts = [&] {
    transport->clockFails = true;
    store->readsFail = true;
  };
  // The host's failure reaches the core as an unexpected one, which ends the core operation; an
  // operation that declares no error cannot report it, so the application stops.
  const char* stopped = "Fatal error: .*(the clock stopped|the disk vanished)";
  EXPECT_DEATH(
      {
        breakHosts();
        (void)async::blockOn(pool, session->connectQuery());
      },
      stopped);
  EXPECT_DEATH(
      {
        breakHosts();
        (void)async::blockOn(pool, session->flushOutbox());
      },
      stopped);
  EXPECT_DEATH(
      {
        (void)session->receive(R"({"type":"devices"})");
        breakHosts();
        async::blockOn(pool, session->process());
      },
      stopped);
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
  ASSERT_TRUE(async::testing::waitUntil([this] { return transport->waiting(); }));

  session.reset();  // the application's reference goes; the call's own keeps the session
  EXPECT_EQ(hostHandles(), handlesBefore_ + 4);
  transport->release();
  EXPECT_TRUE(answer.get().starts_with("["));
  // The call gives the session back once it has answered: the fixture's end waits for that.
}

// Quitting, and a test's end, wait for the session object to be released before they let its
// executors go. A call whose core operation still sleeps must hold the object until it has
// answered: its answer resumes on the executor the call awaited on.
TEST_F(SessionThroughTheLibrary, ACallWaitingInASleepHoldsItsSessionUntilItHasAnswered) {
  async::ManualTimerSource sleeps;
  const auto sleepy = std::make_shared<ServiceTransport>(service, service->sign_in("alice").value(), clock, &sleeps);
  session = async::blockOn(pool, ChatSession::open("corvane", sleepy, store, events, sleepy, true));
  auto callExecutor = std::make_unique<async::ThreadPool>(1);
  std::promise<std::exception_ptr> ended;
  auto failure = ended.get_future();
  // Without a socket, making a room waits for it in the transport's sleeps.
  async::start<std::string>(*callExecutor, session->createRoom("group", "[]", std::nullopt, std::nullopt),
                            [&ended](async::detail::Outcome<std::string> outcome) { ended.set_value(outcome.failure); });
  ASSERT_TRUE(sleeps.waitForPending(1));

  const std::weak_ptr<ChatSession> released = session;
  session->shutdown();
  session.reset();
  EXPECT_FALSE(released.expired()) << "released while its call still waits for the core";

  sleeps.advance(std::chrono::seconds(1));  // the sleep ends; the core finds the session shut down
  const std::exception_ptr thrown = failure.get();
  ASSERT_TRUE(thrown) << "a room was made after shutdown";
  try {
    std::rethrow_exception(thrown);
  } catch (const NativeError& error) {
    EXPECT_EQ(error.reason(), "not connected") << error.errorDescription();
  } catch (...) {
    ADD_FAILURE() << "not a NativeError";
  }
  ASSERT_TRUE(async::testing::waitUntil([&released] { return released.expired(); }));
  // Released, so the call is over: its executor may go now.
  callExecutor.reset();
  EXPECT_EQ(sleeps.pending(), 0U);
}

// A socket asked the session for its query, or for its open, and was stopped, and the session
// shut down, before the core ran the call: the call must not undo the shutdown, or every call
// waiting for the connection waits out its limit.
TEST_F(SessionThroughTheLibrary, AQueryOrOpenUnderWayAtShutdownLeavesTheSessionShut) {
  struct Case {
    const char* name;
    bool opens;  // the query went before the shutdown; the open was under way
  };
  for (const Case& each : {Case{"the query", false}, Case{"the open and the close after it", true}}) {
    SCOPED_TRACE(each.name);
    async::ManualTimerSource sleeps;
    const auto sleepy = std::make_shared<ServiceTransport>(service, service->sign_in("alice").value(), clock, &sleeps);
    session = async::blockOn(pool, ChatSession::open("corvane", sleepy, store, events, sleepy, true));
    async::ThreadPool callExecutor(1);
    std::promise<std::exception_ptr> ended;
    auto failure = ended.get_future();
    // Without a socket, making a room waits for one in the transport's sleeps.
    async::start<std::string>(callExecutor, session->createRoom("group", "[]", std::nullopt, std::nullopt),
                              [&ended](async::detail::Outcome<std::string> outcome) { ended.set_value(outcome.failure); });
    ASSERT_TRUE(sleeps.waitForPending(1));

    std::shared_ptr<ServiceLink> link;
    if (each.opens) {
      link = ServiceLink::dial(service, session, pool);
      ASSERT_NE(link, nullptr);
      async::Task<std::optional<std::string>> opening = session->onOpen(link, true);
      session->shutdown();
      EXPECT_THROW((void)run(std::move(opening)), NativeError) << "the open reached the core after the shutdown";
      EXPECT_FALSE(session->connected()) << "the open undid the shutdown";
      session->onClose(*link);  // the stopped socket's close after its open
    } else {
      async::Task<std::string> querying = session->connectQuery();
      session->shutdown();
      EXPECT_FALSE(run(std::move(querying)).empty());
    }
    EXPECT_FALSE(session->connected());

    // The next poll of the wait finds the session shut: the call ends now, not after 30 s.
    sleeps.advance(std::chrono::seconds(1));
    ASSERT_TRUE(async::testing::waitUntil([&] {
      return failure.wait_for(std::chrono::seconds(0)) == std::future_status::ready || sleeps.pending() > 0;
    }));
    ASSERT_EQ(failure.wait_for(std::chrono::seconds(0)), std::future_status::ready) << "the call waits on";
    EXPECT_TRUE(failure.get()) << "a room was made after shutdown";
    session.reset();
    if (link) link->settle();
  }
}

// A socket that was stopped and replaced closes late: the session keeps the socket that replaced it.
TEST_F(SessionThroughTheLibrary, AReplacedSocketsLateCloseLeavesTheNewOneOpen) {
  session = openTimed();
  std::shared_ptr<ServiceLink> stopped = connect();
  ASSERT_NE(stopped, nullptr);
  session->onClose(*stopped);  // stopped: it tells the session at once
  std::shared_ptr<ServiceLink> replacing = connect();
  ASSERT_NE(replacing, nullptr);
  ASSERT_TRUE(session->connected());

  // The stopped one's connection ends later, and its loop tells the session once more.
  stopped->drop();
  stopped->settle();
  EXPECT_TRUE(session->connected()) << "the replaced socket's close dropped the new one";
  EXPECT_EQ(hostHandles(), handlesBefore_ + 5) << "the new socket is still held";
  EXPECT_TRUE(session->setStatus("away"));

  // Its own close still counts.
  replacing->drop();
  replacing->settle();
  EXPECT_FALSE(session->connected());
}

// A socket asked for its open before a newer socket did, and its call reached the core only after
// the newer one's had: it must not take the newer socket's place, whether or not it was stopped
// (and told the session of its close) first.
TEST_F(SessionThroughTheLibrary, AnOpenAskedBeforeANewerSocketsChangesNothingWhenItComesLate) {
  struct Case {
    const char* name;
    bool closedFirst;
  };
  for (const Case& each : {Case{"replaced", false}, Case{"stopped, then replaced", true}}) {
    SCOPED_TRACE(each.name);
    session = openTimed();
    const std::shared_ptr<ServiceLink> old = ServiceLink::dial(service, session, pool);
    ASSERT_NE(old, nullptr);
    async::Task<std::optional<std::string>> lateOpen = session->onOpen(old, true);
    if (each.closedFirst) session->onClose(*old);
    const std::shared_ptr<ServiceLink> newer = connect();
    ASSERT_NE(newer, nullptr);
    ASSERT_TRUE(session->connected());

    try {
      (void)run(std::move(lateOpen));
      ADD_FAILURE() << "the late open reached the core";
    } catch (const NativeError& error) {
      EXPECT_EQ(error, NativeError::state("disconnected"));
    }
    EXPECT_TRUE(session->connected());
    const std::size_t oldSent = old->framesSent();
    const std::size_t newerSent = newer->framesSent();
    EXPECT_TRUE(session->setStatus("away"));
    EXPECT_EQ(newer->framesSent(), newerSent + 1) << "the late open took the newer socket's place";
    EXPECT_EQ(old->framesSent(), oldSent);

    // The old socket's close changes nothing; the newer one's still counts.
    session->onClose(*old);
    EXPECT_TRUE(session->connected());
    newer->drop();
    newer->settle();
    EXPECT_FALSE(session->connected());
    session.reset();
    old->settle();
  }
}

// The socket the core holds closes while a newer socket's open is asked for but has not reached the
// core: the close counts, and the newer open, when it comes, is taken.
TEST_F(SessionThroughTheLibrary, TheHeldSocketsCloseCountsWhileANewerOpenWaits) {
  session = openTimed();
  const std::shared_ptr<ServiceLink> held = connect();
  ASSERT_NE(held, nullptr);
  const std::shared_ptr<ServiceLink> newer = ServiceLink::dial(service, session, pool);
  ASSERT_NE(newer, nullptr);
  async::Task<std::optional<std::string>> opening = session->onOpen(newer, true);

  held->drop();
  held->settle();
  EXPECT_FALSE(session->connected()) << "the closed socket is still held";

  EXPECT_NO_THROW((void)run(std::move(opening)));
  EXPECT_TRUE(session->connected());
  const std::size_t sent = newer->framesSent();
  EXPECT_TRUE(session->setStatus("away"));
  EXPECT_EQ(newer->framesSent(), sent + 1);
  newer->drop();
  newer->settle();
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

// The approval carries the digits the person compared across the boundary: other digits than
// those of the request last looked at are refused, those digits approve.
TEST_F(SessionThroughTheLibrary, AnApprovalCarriesTheDigitsCompared) {
  session = open();
  const auto otherStore = std::make_shared<fake::Store>();
  const auto otherEvents = std::make_shared<fake::Events>();
  auto other = async::blockOn(pool, ChatSession::open("corvane", transport, otherStore, otherEvents, transport, true));
  const LinkStart link = run(other->startLink());
  (void)run(session->linkRequest(link.session));
  EXPECT_EQ(run(other->checkLink()), LinkState::waiting);
  const std::optional<std::string> digits = other->linkDigits();
  ASSERT_TRUE(digits.has_value());
  ASSERT_EQ(run(session->linkRequest(link.session)).code, digits);

  std::string otherDigits = *digits;
  otherDigits.front() = otherDigits.front() == '9' ? '8' : '9';
  try {
    run(session->approveLink(link.session, otherDigits));
    ADD_FAILURE() << "approved other digits";
  } catch (const NativeError& error) {
    EXPECT_EQ(error.kind(), NativeError::Kind::Refused);
    EXPECT_EQ(error.reason(),
              "The numbers of this request changed. Compare them again on both devices before approving.");
  }
  run(session->approveLink(link.session, *digits));
  EXPECT_EQ(run(other->checkLink()), LinkState::linked);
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
