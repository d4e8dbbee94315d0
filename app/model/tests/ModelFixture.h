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
#include "app/kit/http/MonotonicClock.h"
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
  bool setStatus(const std::string& status) override;
  std::vector<bridge::QueuedMessage> outbox(const std::optional<std::string>& room) override;
  void shutdown() override;
  bool connected() override { return false; }
  async::Task<void> recheck(std::string room) override;
  async::Task<bridge::KeysNeed> need() override;

  async::Task<bridge::LinkPrompt> linkRequest(std::string session) override;
  async::Task<void> approveLink(std::string session, std::string code) override;
  async::Task<void> denyLink(std::string session) override;

  // ---- The room list, the device's history cache, the service's history and the lockdown, each
  // through its gate. Without `roomList` the list fails (for good); a room without a cached page
  // fails its page; a room without a cache has an empty one.
  async::Task<std::string> listRooms() override;
  async::Task<bridge::CachedPage> cachedPage(std::string room, std::optional<std::uint64_t> before,
                                             std::uint32_t limit) override;
  async::Task<bridge::CachedHistory> cachedHistory(std::string room) override;
  async::Task<std::vector<bridge::ChatMessage>> history(std::string room, std::uint64_t after) override;
  async::Task<void> cancelRecovery(std::string request) override;
  async::Task<std::string> lockdown(std::optional<std::string> named) override;
  // Answers every waiting call of these gates with a cancellation.
  void abandonWaitingCalls();

  std::vector<std::string> calls;
  Gate<bridge::KeysNeed> needGate;
  std::optional<std::string> roomList;
  // Thrown by the next room lists, one each, before `roomList` answers again.
  std::deque<std::exception_ptr> roomsFailures;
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
  async::Task<std::string> myDevices() override;
  async::Task<std::string> securityEvents(std::string scope) override;
  async::Task<void> removeDevice(std::string removed) override;
  // The own membership key as the core published it.
  std::string ownMemberKey() override;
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
  // Records the answer ("approve SESSION CODE" or "deny SESSION") and passes the answer gate.
  async::Task<void> answerLink(std::string answered);

  Log log_;
};

class FakeSessionSocket final : public SessionSocket {
 public:
  explicit FakeSessionSocket(Log log) : log_(std::move(log)) {}
  void start() override;
  void stop() override;
  void reconnectNow() override;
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
  void disableLock() override;
  void attachStore(std::shared_ptr<bridge::NativeStore> attached) override;
  // Locks or unlocks as the lock screens would, telling observers of a change.
  void setLocked(bool value);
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

  async::Task<bool> isSignedIn() override;
  async::Task<std::optional<kit::Principal>> principal() override;
  async::Task<kit::SessionEvents> events() override;
  async::Task<kit::Principal> signIn(kit::BrowserAuthenticating* page, kit::SignInOptions options) override;
  async::Task<void> signOut() override;
  std::shared_ptr<kit::SignInAccess> access() override { return access_; }

  void broadcast(const kit::SessionEvent& event);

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

  async::Task<kit::HTTPResponse> send(kit::HTTPRequest request) override;

  static kit::HTTPResponse answer(int status, std::string_view body);
  // Answers each "METHOD path" (the path under the chat base, with its query) from the table; 404
  // for anything else.
  void route(std::map<std::string, kit::HTTPResponse> table);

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
  void post(async::Job job) override;
  void release();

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
  ModelFixture();
  ~ModelFixture() override;

  AppModelServices services();

  // The socket notes the phase it was started in.
  class LoggingSocket final : public SessionSocket {
   public:
    LoggingSocket(Log log, ModelFixture* fixture) : log_(std::move(log)), fixture_(fixture) {}
    void start() override;
    void stop() override;
    void reconnectNow() override;
    int starts = 0;
    int stops = 0;
    int reconnects = 0;

   private:
    Log log_;
    ModelFixture* fixture_;
  };

  static async::Task<void> notificationTask(Log log);

  // The opening answers with a new fake session, or waits while `opening` is closed.
  async::Task<std::shared_ptr<bridge::ChatSessionProtocol>> openCore();

  AppModel& makeModel();

  // Runs an operation of the model on the main executor and everything it leads to; true when it
  // ended.
  bool run(async::Task<void> task);
  // The same for an operation that answers: its answer is dropped.
  template <class T>
  bool run(async::Task<T> task) {
    return run(droppingAnswer(std::move(task)));
  }
  // Starts an operation whose end the test waits for later.
  std::shared_ptr<bool> begin(async::Task<void> task);
  template <class T>
  std::shared_ptr<bool> begin(async::Task<T> task) {
    return begin(droppingAnswer(std::move(task)));
  }
  template <class T>
  static async::Task<void> droppingAnswer(async::Task<T> task) {
    (void)co_await std::move(task);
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
  void openReady();

  // Ends the loads and their retries that a test left waiting: every core answers at once from
  // here on, what waits is cancelled, and the retry timers run out. Nothing is left suspended.
  void settleLoaderWork();

  // Ends the model and forgets its cores, sign-ins and requests, for a test that opens another.
  void forgetModel();

  // Seeds the model with the scenario file `name`: its people, rooms, members, presence and logs;
  // the cores' user becomes the scenario's. A refused file throws, failing the test.
  void seedFromScenario(std::string_view name);

  GatedSignIn& signIn(std::size_t index = 0) { return *signIns.at(index); }
  std::size_t countOf(AppField field) const {
    return static_cast<std::size_t>(std::count(changes.begin(), changes.end(), field));
  }
  bool storeExists(const std::string& owner) const { return std::filesystem::exists(stores->databaseFile(owner)); }
  // A model started signed in over Alice's store that holds a value while its key is gone from the
  // keyring: its opening stopped on the store.
  void openOnAnUnreadableStore();
  // A model started signed in over Alice's store (holding "device" = 1, 2, 3) while another
  // connection holds it in SQLite's exclusive mode; its opening stopped on the store. The stores
  // answer a lock at once. `releaseStore` lets go of it.
  void openOnAStoreInUse();
  void releaseStore() { storeHolder.reset(); }

  static inline const std::string aliceOwner = "customer:o1:u1";

  kit::testing::ManualExecutor main;
  HeldPool pool{main};
  std::shared_ptr<async::ManualTimerSource> timers = std::make_shared<async::ManualTimerSource>();
  kit::testing::StoreFixture storeFixture;
  // Measures the model's waits; the wall clock of `storeFixture` only gives the times shown.
  std::shared_ptr<kit::ManualMonotonicClock> monotonic = std::make_shared<kit::ManualMonotonicClock>();
  std::shared_ptr<kit::DeviceStores> stores = std::make_shared<kit::DeviceStores>(storeFixture.settings());
  kit::storefile::Database storeHolder;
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
