#pragma once
// The application model over gated fakes: a sign-in session, the core's session and its opening,
// the socket, the service's HTTP answers and the application lock, with real device stores in a
// throw-away folder. Work posted to the main executor and the pool runs only when the test drains
// it; an awaited call that a test gates finishes when the test opens its gate.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/async/Callback.h"
#include "app/async/ManualTimerSource.h"
#include "app/async/Run.h"
#include "app/bridge/tests/ChatSessionStub.h"
#include "app/kit/secrets/DeviceStores.h"
#include "app/kit/secrets/tests/StoreFixture.h"
#include "app/kit/service/ChatTransport.h"
#include "app/kit/service/tests/FakeSocket.h"
#include "app/kit/signin/AuthError.h"
#include "app/kit/signin/tests/FakeSignIn.h"
#include "app/model/AppModel.h"
#include "app/model/testing/ScenarioModel.h"

namespace corvane::app::model::testing {

using Log = std::shared_ptr<std::vector<std::string>>;

// One awaited call that waits until the test answers it.
template <class T>
class Gate {
 public:
  bool closed = false;  // calls wait while set
  std::deque<async::Completion<T>> waiting;

  // Waits when closed, else answers at once with `answer`.
  async::Task<T> pass(std::function<T()> answer) {
    Gate* self = this;
    auto start = [self, answer](async::Completion<T> done) {
      if (self->closed) {
        self->waiting.push_back(done);
        return;
      }
      try {
        if constexpr (std::is_void_v<T>) {
          answer();
          done.resolve();
        } else {
          done.resolve(answer());
        }
      } catch (...) {
        done.fail(std::current_exception());
      }
    };
    co_return co_await async::callback<T>(std::move(start));
  }
};

// The core's session of one device: its outbox as set, and a note of each call the model makes.
class FakeChatSession : public bridge::testing::ChatSessionStub {
 public:
  explicit FakeChatSession(Log log) : log_(std::move(log)) {}

  std::string deviceId() override { return device; }
  std::string userId() override { return user; }
  // A status frame is sent (and noted) only while `socketUp`.
  bool setStatus(const std::string& status) override {
    if (!socketUp) return false;
    statuses.push_back(status);
    return true;
  }
  std::vector<bridge::QueuedMessage> outbox(const std::optional<std::string>& room) override {
    if (beforeOutbox) beforeOutbox();
    log_->push_back("outbox");
    EXPECT_FALSE(room.has_value());
    return queued;
  }
  void shutdown() override {
    log_->push_back("shutdown");
    ++shutdowns;
  }
  bool connected() override { return false; }
  async::Task<void> recheck(std::string room) override {
    rechecked.push_back(room);
    co_return;
  }
  async::Task<bridge::KeysNeed> need() override {
    calls.push_back("need");
    FakeChatSession* self = this;
    std::function<bridge::KeysNeed()> answer = [self] {
      if (self->needFailure) std::rethrow_exception(self->needFailure);
      return self->needs;
    };
    co_return co_await needGate.pass(std::move(answer));
  }

  async::Task<bridge::LinkPrompt> linkRequest(std::string session) override {
    linkFetches.push_back(session);
    FakeChatSession* self = this;
    std::function<bridge::LinkPrompt()> answer = [self, session]() -> bridge::LinkPrompt {
      const auto found = self->prompts.find(session);
      if (found == self->prompts.end()) throw bridge::NativeError::http(404, "no such link session");
      return found->second;
    };
    co_return co_await linkGate.pass(std::move(answer));
  }
  async::Task<void> approveLink(std::string session) override {
    linkAnswers.push_back("approve " + session);
    std::exception_ptr failure = answerFailure;
    std::function<void()> answer = [failure] {
      if (failure) std::rethrow_exception(failure);
    };
    co_await answerGate.pass(std::move(answer));
  }
  async::Task<void> denyLink(std::string session) override {
    linkAnswers.push_back("deny " + session);
    std::exception_ptr failure = answerFailure;
    std::function<void()> answer = [failure] {
      if (failure) std::rethrow_exception(failure);
    };
    co_await answerGate.pass(std::move(answer));
  }

  // ---- The room list, the device's history cache, the service's history and the lockdown, each
  // through its gate. Without `roomList` the list fails; a room without a cached page fails its
  // page; a room without a cache has an empty one.
  async::Task<std::string> listRooms() override {
    calls.push_back("listRooms");
    FakeChatSession* self = this;
    std::function<std::string()> answer = [self] {
      if (!self->roomList) throw bridge::NativeError::http(0, "The room list is out of reach.");
      return *self->roomList;
    };
    co_return co_await roomsGate.pass(std::move(answer));
  }
  async::Task<bridge::CachedPage> cachedPage(std::string room, std::optional<std::uint64_t> before,
                                             std::uint32_t limit) override {
    EXPECT_FALSE(before.has_value());
    calls.push_back("cachedPage " + room + " " + std::to_string(limit));
    FakeChatSession* self = this;
    std::function<bridge::CachedPage()> answer = [self, room] {
      const auto found = self->pages.find(room);
      if (found == self->pages.end()) throw bridge::NativeError::storage("no cached page");
      return found->second;
    };
    co_return co_await pageGate.pass(std::move(answer));
  }
  async::Task<bridge::CachedHistory> cachedHistory(std::string room) override {
    calls.push_back("cachedHistory " + room);
    FakeChatSession* self = this;
    std::function<bridge::CachedHistory()> answer = [self, room] {
      if (self->cacheFailure) std::rethrow_exception(self->cacheFailure);
      const auto found = self->caches.find(room);
      return found == self->caches.end() ? bridge::CachedHistory{} : found->second;
    };
    co_return co_await cacheGate.pass(std::move(answer));
  }
  async::Task<std::vector<bridge::ChatMessage>> history(std::string room, std::uint64_t after) override {
    calls.push_back("history " + room + " " + std::to_string(after));
    FakeChatSession* self = this;
    std::function<std::vector<bridge::ChatMessage>()> answer = [self, room] {
      if (self->historyFailure) std::rethrow_exception(self->historyFailure);
      const auto found = self->histories.find(room);
      return found == self->histories.end() ? std::vector<bridge::ChatMessage>{} : found->second;
    };
    co_return co_await historyGate.pass(std::move(answer));
  }
  async::Task<void> cancelRecovery(std::string request) override {
    calls.push_back("cancelRecovery " + request);
    if (cancelFailure) std::rethrow_exception(cancelFailure);
    co_return;
  }
  async::Task<std::string> lockdown(std::optional<std::string> named) override {
    calls.push_back("lockdown " + named.value_or("-"));
    if (lockdownFailure) std::rethrow_exception(lockdownFailure);
    const std::string key = recoveryKey;
    co_return key;
  }
  // Answers every waiting call of these gates with a cancellation.
  void abandonWaitingCalls() {
    for (auto& done : needGate.waiting) done.fail(async::CancelledError());
    for (auto& done : roomsGate.waiting) done.fail(async::CancelledError());
    for (auto& done : pageGate.waiting) done.fail(async::CancelledError());
    for (auto& done : cacheGate.waiting) done.fail(async::CancelledError());
    for (auto& done : historyGate.waiting) done.fail(async::CancelledError());
  }

  std::vector<std::string> calls;
  Gate<bridge::KeysNeed> needGate;
  std::optional<std::string> roomList;
  Gate<std::string> roomsGate;
  std::map<std::string, bridge::CachedPage> pages;
  Gate<bridge::CachedPage> pageGate;
  std::map<std::string, bridge::CachedHistory> caches;
  std::exception_ptr cacheFailure;
  Gate<bridge::CachedHistory> cacheGate;
  std::map<std::string, std::vector<bridge::ChatMessage>> histories;
  std::exception_ptr historyFailure;
  Gate<std::vector<bridge::ChatMessage>> historyGate;
  std::exception_ptr cancelFailure;
  std::exception_ptr lockdownFailure;
  std::string recoveryKey = "RK-7Q2M-XXXX";
  // The account's devices and security activity as the session's JSON texts; a set failure is
  // thrown instead. Removals are noted.
  std::string orgId() override { return org; }
  async::Task<std::string> myDevices() override {
    if (devicesFailure) std::rethrow_exception(devicesFailure);
    std::string text = devicesJson;
    co_return text;
  }
  async::Task<std::string> securityEvents(std::string scope) override {
    eventScopes.push_back(scope);
    if (eventsFailure) std::rethrow_exception(eventsFailure);
    std::string text = eventsJson;
    co_return text;
  }
  async::Task<void> removeDevice(std::string removed) override {
    removedDevices.push_back(removed);
    if (removeFailure) std::rethrow_exception(removeFailure);
    co_return;
  }
  // The own membership key as the core published it.
  std::string ownMemberKey() override {
    if (ownKeyFailure) std::rethrow_exception(ownKeyFailure);
    return ownKeyJson;
  }
  std::string org = "o1";
  std::string ownKeyJson = R"({"publicKey":"pkA","signingKey":"skA"})";
  std::exception_ptr ownKeyFailure;
  std::string devicesJson = "[]";
  std::string eventsJson = R"({"events":[]})";
  std::exception_ptr devicesFailure;
  std::exception_ptr eventsFailure;
  std::exception_ptr removeFailure;
  std::vector<std::string> eventScopes;
  std::vector<std::string> removedDevices;

  std::map<std::string, bridge::LinkPrompt> prompts;
  Gate<bridge::LinkPrompt> linkGate;
  Gate<void> answerGate;
  std::exception_ptr answerFailure;
  std::vector<std::string> linkFetches;
  std::vector<std::string> linkAnswers;
  std::vector<std::string> rechecked;
  bridge::KeysNeed needs = bridge::KeysNeed::ready;
  std::exception_ptr needFailure;

  std::string device = "dev-1";
  std::string user = "alice";
  bool socketUp = true;
  std::vector<std::string> statuses;  // the status frames sent
  std::vector<bridge::QueuedMessage> queued;
  std::function<void()> beforeOutbox;
  int shutdowns = 0;

 private:
  Log log_;
};

class FakeSessionSocket final : public SessionSocket {
 public:
  explicit FakeSessionSocket(Log log) : log_(std::move(log)) {}
  void start() override {
    log_->push_back("start");
    ++starts;
  }
  void stop() override {
    log_->push_back("stop");
    ++stops;
  }
  void reconnectNow() override { log_->push_back("reconnect"); }
  int starts = 0;
  int stops = 0;

 private:
  Log log_;
};

class FakeLockState final : public AppLockState {
 public:
  bool locked() const override { return isLocked; }
  void wentAway() override { ++away; }
  void cameBack() override { ++back; }
  void disableLock() override {
    ++disabled;
    disabledWithStore = store != nullptr;
  }
  void attachStore(std::shared_ptr<bridge::NativeStore> attached) override {
    store = std::move(attached);
    ++attaches;
  }
  // Locks or unlocks as the lock screens would, telling observers of a change.
  void setLocked(bool value) {
    if (value == isLocked) return;
    isLocked = value;
    emit lockedChanged(value);
  }
  int disabled = 0;
  bool disabledWithStore = false;  // the store was still attached when the lock was disabled
  std::shared_ptr<bridge::NativeStore> store;  // the owner's store while a session is open
  int attaches = 0;
  int away = 0;
  int back = 0;
  bool isLocked = false;
};

// A sign-in session: signed in or not as set, the browser sign-in gated, its event subscribers
// noted (and when each was dropped).
class GatedSignIn final : public SignInSession {
 public:
  GatedSignIn(Audience forAudience, Log log) : audience(forAudience), log_(std::move(log)) {}

  async::Task<bool> isSignedIn() override {
    const bool value = signedIn;
    co_return value;
  }
  async::Task<std::optional<kit::Principal>> principal() override {
    std::optional<kit::Principal> value = signedIn && !namesNobody ? std::optional(who) : std::nullopt;
    co_return value;
  }
  async::Task<kit::SessionEvents> events() override {
    auto queue = kit::SessionEvents::makeQueue();
    queues.push_back(queue);
    GatedSignIn* self = this;
    co_return kit::SessionEvents(queue, [self] { ++self->unsubscribed; });
  }
  async::Task<kit::Principal> signIn(kit::BrowserAuthenticating* page, kit::SignInOptions options) override {
    hints.push_back(options.loginHint.value_or(""));
    // A browser, where a test gives the model one, is asked first, as the real sign-in does.
    if (page) (void)co_await page->authenticate(browserUrl, "com.corvane.chat:/auth/callback", true);
    GatedSignIn* self = this;
    std::function<kit::Principal()> answer = [self]() -> kit::Principal {
      if (self->signInFailure) std::rethrow_exception(self->signInFailure);
      self->signedIn = true;
      return self->who;
    };
    co_return co_await browser.pass(std::move(answer));
  }
  async::Task<void> signOut() override {
    log_->push_back("auth.signOut");
    if (onSignOut) onSignOut();
    signedIn = false;
    broadcast(kit::SessionEvent::signedOut());
    co_return;
  }
  std::shared_ptr<kit::SignInAccess> access() override { return access_; }

  void broadcast(const kit::SessionEvent& event) {
    for (const auto& queue : queues) kit::SessionEvents::deliver(queue, event);
  }

  Audience audience;
  bool signedIn = false;
  kit::Principal who{"u1", "o1"};
  bool namesNobody = false;
  std::exception_ptr signInFailure;
  std::string browserUrl = "https://id.test/authorize?client_id=c&state=s1";
  Gate<kit::Principal> browser;
  std::vector<std::string> hints;
  std::vector<std::shared_ptr<kit::SessionEvents::Queue>> queues;
  int unsubscribed = 0;
  std::function<void()> onSignOut;

 private:
  Log log_;
  std::shared_ptr<kit::testing::FakeSignIn> access_ = std::make_shared<kit::testing::FakeSignIn>();
};

// The service's HTTP side: every request noted; answered at once by `respond` (204 without it),
// or held until answered while the gate is closed.
class GatedHttp final : public kit::HTTPTransport {
 public:
  using Responder = std::function<kit::HTTPResponse(const kit::HTTPRequest&)>;

  async::Task<kit::HTTPResponse> send(kit::HTTPRequest request) override {
    requests.push_back(request.method + " " + request.url);
    sent.push_back(request);
    bodies.emplace_back(request.body.begin(), request.body.end());
    std::function<kit::HTTPResponse()> answer = [responder = respond, request] {
      return responder ? responder(request) : kit::HTTPResponse{204, {}, {}};
    };
    co_return co_await gate.pass(std::move(answer));
  }

  static kit::HTTPResponse answer(int status, std::string_view body) {
    return kit::HTTPResponse{status, {}, kit::Bytes(body.begin(), body.end())};
  }
  // Answers each "METHOD path" (the path under the chat base, with its query) from the table; 404
  // for anything else.
  void route(std::map<std::string, kit::HTTPResponse> table) {
    respond = [table = std::move(table)](const kit::HTTPRequest& request) {
      const std::string_view base = "https://chat.test/api/chat/v1";
      std::string path = request.url;
      if (path.starts_with(base)) path.erase(0, base.size());
      const auto found = table.find(request.method + " " + path);
      return found != table.end() ? found->second : answer(404, "");
    };
  }

  Gate<kit::HTTPResponse> gate;
  Responder respond;
  std::vector<std::string> requests;
  std::vector<kit::HTTPRequest> sent;
  std::vector<std::string> bodies;
};

// The model's worker pool: its jobs run on the main executor as they come, or, while `held`, wait
// until the test lets them go, so that a test sees what the model does on the pool.
class HeldPool final : public async::Executor {
 public:
  explicit HeldPool(async::Executor& main) : main_(main) {}
  void post(async::Job job) override {
    ++posted;
    if (held) {
      waiting.push_back(std::move(job));
    } else {
      main_.post(std::move(job));
    }
  }
  void release() {
    held = false;
    for (async::Job& job : waiting) main_.post(std::move(job));
    waiting.clear();
  }

  bool held = false;
  std::deque<async::Job> waiting;
  std::size_t posted = 0;

 private:
  async::Executor& main_;
};

// A listed, active group with its last message at seq 10, read up to it.
inline RoomSummary listedRoom(const std::string& id) {
  return RoomSummary{id, RoomType::group, "full", "active", std::nullopt, 1, 10, std::nullopt, std::uint64_t{10}};
}

// bob's readable message "hi" at `seq` of the room, as the core hands it over.
inline bridge::ChatEvent messageEvent(const std::string& room, std::uint64_t seq) {
  return bridge::ChatEvent{bridge::ChatEvent::Message{bridge::ChatMessage{
      room, seq, 1, "dev-x", "bob", "m" + std::to_string(seq), "2024-01-01T00:00:00.000Z",
      std::string(R"({"kind":"message","text":"hi"})")}}};
}

class ModelFixture : public ::testing::Test {
 public:
  ModelFixture() {
    deployment.chatClientId = "customer-client";
    deployment.chatStaffClientId = "staff-client";
    deployment.staffEmailDomain = "corvane.com";
    deployment.apiRoot = "https://chat.test/api";
  }
  ~ModelFixture() override {
    // Answer whatever still waits, so that no task is left holding the fakes.
    for (auto& done : http->gate.waiting) done.fail(async::CancelledError());
    for (auto& done : opening.waiting) done.fail(async::CancelledError());
    for (auto& core : cores) {
      for (auto& done : core->linkGate.waiting) done.fail(async::CancelledError());
      for (auto& done : core->answerGate.waiting) done.fail(async::CancelledError());
      core->abandonWaitingCalls();
    }
    for (auto& signIn : signIns) {
      for (auto& done : signIn->browser.waiting) done.fail(async::CancelledError());
    }
    main.drain();
    model.reset();
    main.drain();
    // Retry waits still on the manual timers end once they fire, finding the model gone.
    for (int round = 0; round < 8 && timers->pending() > 0; ++round) {
      timers->advance(std::chrono::seconds(60));
      main.drain();
    }
  }

  AppModelServices services() {
    AppModelServices made;
    made.openSession = [this](std::string product, std::shared_ptr<bridge::NativeTransport> transport,
                              std::shared_ptr<bridge::NativeStore> store, std::shared_ptr<bridge::NativeEvents> events,
                              std::shared_ptr<bridge::NativeUploads>, bool cacheHistory) {
      log->push_back("session");
      EXPECT_EQ(product, "corvane");
      EXPECT_TRUE(transport && store && cacheHistory);
      openedEvents.push_back(events);
      return openCore();
    };
    made.makeSignIn = [this](Audience audience) {
      signIns.push_back(std::make_shared<GatedSignIn>(audience, log));
      signIns.back()->signedIn = signedInAtStart;
      return signIns.back();
    };
    made.makeTransport = [this](std::shared_ptr<kit::SignInAccess> access, kit::Principal principal) {
      ++transportsMade;
      return std::make_shared<kit::ChatTransport>("https://chat.test/api", std::move(access), std::move(principal),
                                                  http, kit::ClientIdentity::current(), *timers, storeFixture.clock);
    };
    made.makeSocket = [this](std::shared_ptr<bridge::ChatSessionProtocol>, std::shared_ptr<kit::ChatTransport>) {
      log->push_back("socket");
      sockets.push_back(std::make_shared<LoggingSocket>(log, this));
      return sockets.back();
    };
    made.makeBrowser = [] { return std::unique_ptr<kit::BrowserAuthenticating>(); };
    made.stores = stores;
    made.defaults = storeFixture.defaults;
    made.lock = lock;
    made.deployment = deployment;
    made.startNotifications = [this]() -> async::Task<void> {
      log->push_back("permission");
      return notificationTask(log);
    };
    made.stopNotifications = [this] { log->push_back("stopNotifications"); };
    made.main = &main;
    made.pool = &pool;
    made.timers = timers;
    made.clock = storeFixture.clock;
    return made;
  }

  // The socket notes the phase it was started in.
  class LoggingSocket final : public SessionSocket {
   public:
    LoggingSocket(Log log, ModelFixture* fixture) : log_(std::move(log)), fixture_(fixture) {}
    void start() override {
      log_->push_back(fixture_->model->phase() == AppModel::Phase::ready ? "start(ready)" : "start(not ready)");
      ++starts;
    }
    void stop() override {
      log_->push_back("stop");
      ++stops;
    }
    void reconnectNow() override {
      log_->push_back("reconnect");
      ++reconnects;
    }
    int starts = 0;
    int stops = 0;
    int reconnects = 0;

   private:
    Log log_;
    ModelFixture* fixture_;
  };

  static async::Task<void> notificationTask(Log log) {
    log->push_back("permission task ran");
    co_return;
  }

  // The opening answers with a new fake session, or waits while `opening` is closed.
  async::Task<std::shared_ptr<bridge::ChatSessionProtocol>> openCore() {
    ModelFixture* self = this;
    std::function<std::shared_ptr<bridge::ChatSessionProtocol>()> answer =
        [self]() -> std::shared_ptr<bridge::ChatSessionProtocol> {
      if (self->openFailure) std::rethrow_exception(self->openFailure);
      self->cores.push_back(self->makeCore ? self->makeCore(self->log) : std::make_shared<FakeChatSession>(self->log));
      self->cores.back()->queued = self->queuedAtOpen;
      self->cores.back()->beforeOutbox = [self] {
        const auto owner = self->storeFixture.defaults->pushOwner();
        self->log->push_back("pushOwner " + owner.value_or("none"));
      };
      return self->cores.back();
    };
    return opening.pass(std::move(answer));
  }

  AppModel& makeModel() {
    model = std::make_unique<AppModel>(services());
    QObject::connect(model.get(), &AppModel::changed, [this](AppField field) { changes.push_back(field); });
    return *model;
  }

  // Runs an operation of the model on the main executor and everything it leads to; true when it
  // ended.
  bool run(async::Task<void> task) {
    auto ended = std::make_shared<bool>(false);
    async::start<void>(main, std::move(task), [ended](async::detail::Outcome<void> outcome) {
      EXPECT_FALSE(outcome.failure) << "a model operation failed";
      *ended = true;
    });
    main.drain();
    return *ended;
  }
  // Starts an operation whose end the test waits for later.
  std::shared_ptr<bool> begin(async::Task<void> task) {
    auto ended = std::make_shared<bool>(false);
    async::start<void>(main, std::move(task), [ended](async::detail::Outcome<void>) { *ended = true; });
    main.drain();
    return ended;
  }

  // Runs a model task that gives a value, and everything it leads to; the value or the failure.
  template <class T>
  async::detail::Outcome<T> outcomeOf(async::Task<T> task) {
    auto outcome = std::make_shared<async::detail::Outcome<T>>();
    auto ended = std::make_shared<bool>(false);
    async::start<T>(main, std::move(task), [outcome, ended](async::detail::Outcome<T> result) {
      *outcome = std::move(result);
      *ended = true;
    });
    main.drain();
    EXPECT_TRUE(*ended) << "the task did not end";
    return std::move(*outcome);
  }

  // A reasonably signed-in model in phase ready.
  void openReady() {
    signedInAtStart = true;
    makeModel();
    ASSERT_TRUE(run(model->start()));
    ASSERT_EQ(model->phase(), AppModel::Phase::ready);
  }

  // Ends the loads and their retries that a test left waiting: every core answers at once from
  // here on, what waits is cancelled, and the retry timers run out. Nothing is left suspended.
  void settleLoaderWork() {
    for (auto& core : cores) {
      core->needGate.closed = core->roomsGate.closed = core->pageGate.closed = false;
      core->cacheGate.closed = core->historyGate.closed = false;
      core->abandonWaitingCalls();
    }
    http->gate.closed = false;
    main.drain();
    for (int round = 0; round < 8 && timers->pending() > 0; ++round) {
      timers->advance(std::chrono::seconds(60));
      main.drain();
    }
  }

  // Ends the model and forgets its cores, sign-ins and requests, for a test that opens another.
  void forgetModel() {
    http->gate.closed = false;
    model.reset();
    main.drain();
    cores.clear();
    signIns.clear();
    http->gate.waiting.clear();
    http->sent.clear();
    http->requests.clear();
    http->bodies.clear();
  }

  // Seeds the model with the scenario file `name`: its people, rooms, members, presence and logs;
  // the cores' user becomes the scenario's. A refused file throws, failing the test.
  void seedFromScenario(std::string_view name) {
    const Scenario scenario = loadScenario(name);
    for (auto& core : cores) core->user = scenario.me;
    ::corvane::app::model::testing::seedScenario(*model, scenarioValues(scenario));
  }

  GatedSignIn& signIn(std::size_t index = 0) { return *signIns.at(index); }
  std::size_t countOf(AppField field) const {
    return static_cast<std::size_t>(std::count(changes.begin(), changes.end(), field));
  }
  bool storeExists(const std::string& owner) const { return std::filesystem::exists(stores->databaseFile(owner)); }
  // A model started signed in over Alice's store that holds a value while its key is gone from the
  // keyring: its opening stopped on the store.
  void openOnAnUnreadableStore() {
    openReady();
    stores->open(aliceOwner)->put("device", kit::Bytes{1});
    forgetModel();
    storeFixture.keychain->remove(kit::DeviceStores::keyService, kit::DeviceStores::ownerId(aliceOwner));
    makeModel();
    ASSERT_TRUE(run(model->start()));
    ASSERT_TRUE(model->storeUnreadable());
  }

  static inline const std::string aliceOwner = "customer:o1:u1";

  kit::testing::ManualExecutor main;
  HeldPool pool{main};
  std::shared_ptr<async::ManualTimerSource> timers = std::make_shared<async::ManualTimerSource>();
  kit::testing::StoreFixture storeFixture;
  std::shared_ptr<kit::DeviceStores> stores = std::make_shared<kit::DeviceStores>(storeFixture.settings());
  std::shared_ptr<GatedHttp> http = std::make_shared<GatedHttp>();
  std::shared_ptr<FakeLockState> lock = std::make_shared<FakeLockState>();
  kit::AuthDeployment deployment;
  Log log = std::make_shared<std::vector<std::string>>();

  bool signedInAtStart = false;
  std::exception_ptr openFailure;
  // Makes the core's sessions instead of the plain fake, for tests that need more of the core.
  std::function<std::shared_ptr<FakeChatSession>(Log)> makeCore;
  std::vector<bridge::QueuedMessage> queuedAtOpen;
  Gate<std::shared_ptr<bridge::ChatSessionProtocol>> opening;
  std::vector<std::shared_ptr<GatedSignIn>> signIns;
  std::vector<std::shared_ptr<FakeChatSession>> cores;
  std::vector<std::shared_ptr<LoggingSocket>> sockets;
  std::vector<std::shared_ptr<bridge::NativeEvents>> openedEvents;
  int transportsMade = 0;

  std::unique_ptr<AppModel> model;
  std::vector<AppField> changes;
};

}  // namespace corvane::app::model::testing
