// The gated fakes and the model fixture of ModelFixture.h, compiled once for every test that
// includes it.
#include "app/model/tests/ModelFixture.h"

#include <sqlite3.h>

namespace corvane::app::model::testing {

bool FakeChatSession::setStatus(const std::string& status) {
  if (!socketUp) return false;
  statuses.push_back(status);
  return true;
}
std::vector<bridge::QueuedMessage> FakeChatSession::outbox(const std::optional<std::string>& room) {
  // The hook runs before the note, so whatever it logs comes ahead of "outbox". With the hook that
  // openCore sets, the log reads "pushOwner none" and then "outbox" when no push owner is stored.
  if (beforeOutbox) beforeOutbox();
  log_->push_back("outbox");
  // A call for a single room is recorded as a test failure, yet it still gets the whole list.
  EXPECT_FALSE(room.has_value());
  return queued;
}
void FakeChatSession::shutdown() {
  log_->push_back("shutdown");
  ++shutdowns;
}
async::Task<void> FakeChatSession::recheck(std::string room) {
  rechecked.push_back(room);
  co_return;
}
async::Task<bridge::KeysNeed> FakeChatSession::need() {
  calls.push_back("need");
  FakeChatSession* self = this;
  // The gate runs this function only when it is open, so `needs` and `needFailure` are read at
  // that moment. A call kept by a closed gate never runs it: the test settles the waiting
  // completion with a value or failure of its own. The same holds for every function passed to a
  // gate here.
  std::function<bridge::KeysNeed()> answer = [self] {
    if (self->needFailure) std::rethrow_exception(self->needFailure);
    return self->needs;
  };
  co_return co_await needGate.pass(std::move(answer));
}

async::Task<bridge::LinkPrompt> FakeChatSession::linkRequest(std::string session) {
  linkFetches.push_back(session);
  FakeChatSession* self = this;
  // The session id is copied into the function, while the prompts are looked up through the fake
  // itself, which therefore has to outlive the call.
  std::function<bridge::LinkPrompt()> answer = [self, session]() -> bridge::LinkPrompt {
    const auto found = self->prompts.find(session);
    if (found == self->prompts.end()) throw bridge::NativeError::http(404, "no such link session");
    return found->second;
  };
  co_return co_await linkGate.pass(std::move(answer));
}
async::Task<void> FakeChatSession::approveLink(std::string session, std::string code) {
  // The note is one string with single spaces: session "s1" with code "1234" is recorded as
  // "approve s1 1234".
  return answerLink("approve " + session + " " + code);
}
async::Task<void> FakeChatSession::denyLink(std::string session) {
  return answerLink("deny " + session);
}
async::Task<void> FakeChatSession::answerLink(std::string answered) {
  linkAnswers.push_back(std::move(answered));
  // The failure is copied first, so the function given to the gate holds all it needs and does not
  // reach back into the fake.
  std::exception_ptr failure = answerFailure;
  std::function<void()> answer = [failure] {
    if (failure) std::rethrow_exception(failure);
  };
  co_await answerGate.pass(std::move(answer));
}

async::Task<std::string> FakeChatSession::listRooms() {
  calls.push_back("listRooms");
  FakeChatSession* self = this;
  std::function<std::string()> answer = [self] {
    // Queued failures are used up one per answered call, ahead of the list. With two queued and
    // `roomList` set, the first two calls throw and the third returns the list; a call held by the
    // closed gate uses up none.
    if (!self->roomsFailures.empty()) {
      // The pointer is copied out before the pop destroys the element, and the pop comes before
      // the rethrow, which leaves the function.
      const std::exception_ptr failure = self->roomsFailures.front();
      self->roomsFailures.pop_front();
      std::rethrow_exception(failure);
    }
    // A failure for good: not tried again, so that a model's opening over this core leaves no wait.
    if (!self->roomList) throw bridge::NativeError::state("The room list is out of reach.");
    return *self->roomList;
  };
  co_return co_await roomsGate.pass(std::move(answer));
}
async::Task<bridge::CachedPage> FakeChatSession::cachedPage(std::string room, std::optional<std::uint64_t> before,
                                                            std::uint32_t limit) {
  EXPECT_FALSE(before.has_value());
  // The limit is only noted, not applied: the test's page comes back whole, however many messages
  // it holds.
  calls.push_back("cachedPage " + room + " " + std::to_string(limit));
  FakeChatSession* self = this;
  std::function<bridge::CachedPage()> answer = [self, room] {
    const auto found = self->pages.find(room);
    if (found == self->pages.end()) throw bridge::NativeError::storage("no cached page");
    return found->second;
  };
  co_return co_await pageGate.pass(std::move(answer));
}
async::Task<bridge::CachedHistory> FakeChatSession::cachedHistory(std::string room) {
  calls.push_back("cachedHistory " + room);
  FakeChatSession* self = this;
  std::function<bridge::CachedHistory()> answer = [self, room] {
    if (self->cacheFailure) std::rethrow_exception(self->cacheFailure);
    const auto found = self->caches.find(room);
    // A room without an entry is not an error here, unlike in cachedPage, which throws for it.
    return found == self->caches.end() ? bridge::CachedHistory{} : found->second;
  };
  co_return co_await cacheGate.pass(std::move(answer));
}
async::Task<std::vector<bridge::ChatMessage>> FakeChatSession::history(std::string room, std::uint64_t after) {
  // `after` shows up only in this note. The answer is the room's full list whatever its value, so
  // a test that wants only the later messages has to set just those.
  calls.push_back("history " + room + " " + std::to_string(after));
  FakeChatSession* self = this;
  std::function<std::vector<bridge::ChatMessage>()> answer = [self, room] {
    if (self->historyFailure) std::rethrow_exception(self->historyFailure);
    const auto found = self->histories.find(room);
    return found == self->histories.end() ? std::vector<bridge::ChatMessage>{} : found->second;
  };
  co_return co_await historyGate.pass(std::move(answer));
}
async::Task<void> FakeChatSession::cancelRecovery(std::string request) {
  // The call is noted before a set failure is thrown, so failed attempts are counted in `calls`
  // too.
  calls.push_back("cancelRecovery " + request);
  if (cancelFailure) std::rethrow_exception(cancelFailure);
  co_return;
}
async::Task<std::string> FakeChatSession::lockdown(std::optional<std::string> named) {
  // A lockdown without a name is noted as "lockdown -", which keeps it apart from one that names
  // something.
  calls.push_back("lockdown " + named.value_or("-"));
  if (lockdownFailure) std::rethrow_exception(lockdownFailure);
  const std::string key = recoveryKey;
  co_return key;
}
// The two link gates are left out: calls waiting there stay as they are, and the fixture's
// destructor answers them itself.
void FakeChatSession::abandonWaitingCalls() {
  for (auto& done : needGate.waiting) done.fail(async::CancelledError());
  for (auto& done : roomsGate.waiting) done.fail(async::CancelledError());
  for (auto& done : pageGate.waiting) done.fail(async::CancelledError());
  for (auto& done : cacheGate.waiting) done.fail(async::CancelledError());
  for (auto& done : historyGate.waiting) done.fail(async::CancelledError());
}

async::Task<std::string> FakeChatSession::myDevices() {
  if (devicesFailure) std::rethrow_exception(devicesFailure);
  std::string text = devicesJson;
  co_return text;
}
async::Task<std::string> FakeChatSession::securityEvents(std::string scope) {
  eventScopes.push_back(scope);
  if (eventsFailure) std::rethrow_exception(eventsFailure);
  std::string text = eventsJson;
  co_return text;
}
async::Task<void> FakeChatSession::removeDevice(std::string removed) {
  removedDevices.push_back(removed);
  if (removeFailure) std::rethrow_exception(removeFailure);
  co_return;
}
// This one is a plain call, not a task, so a set failure is thrown straight at the caller instead
// of coming out of an await.
std::string FakeChatSession::ownMemberKey() {
  if (ownKeyFailure) std::rethrow_exception(ownKeyFailure);
  return ownKeyJson;
}

void FakeSessionSocket::start() {
  log_->push_back("start");
  ++starts;
}
void FakeSessionSocket::stop() {
  log_->push_back("stop");
  ++stops;
}
void FakeSessionSocket::reconnectNow() { log_->push_back("reconnect"); }

void FakeLockState::disableLock() {
  ++disabled;
  // Records the order of two steps: true only if the lock was disabled before the store was taken
  // away with a null attachStore, which counts as an attach as well.
  disabledWithStore = store != nullptr;
}
void FakeLockState::attachStore(std::shared_ptr<bridge::NativeStore> attached) {
  store = std::move(attached);
  ++attaches;
}
void FakeLockState::setLocked(bool value) {
  if (value == isLocked) return;
  // The value changes before the signal, so a slot that asks locked() already gets the new state.
  isLocked = value;
  emit lockedChanged(value);
}

async::Task<bool> GatedSignIn::isSignedIn() {
  const bool value = signedIn;
  co_return value;
}
async::Task<std::optional<kit::Principal>> GatedSignIn::principal() {
  // With `namesNobody` set, a session can be signed in and still give no principal: isSignedIn()
  // answers true while this answers nothing.
  std::optional<kit::Principal> value = signedIn && !namesNobody ? std::optional(who) : std::nullopt;
  co_return value;
}
async::Task<kit::SessionEvents> GatedSignIn::events() {
  // Each subscriber gets a queue of its own. `queues` keeps them all, even after a subscriber has
  // gone; only the count in `unsubscribed` tells of that.
  auto queue = kit::SessionEvents::makeQueue();
  queues.push_back(queue);
  GatedSignIn* self = this;
  co_return kit::SessionEvents(queue, [self] { ++self->unsubscribed; });
}
async::Task<kit::Principal> GatedSignIn::signIn(kit::BrowserAuthenticating* page, kit::SignInOptions options) {
  hints.push_back(options.loginHint.value_or(""));
  // A browser, where a test gives the model one, is asked first, as the real sign-in does.
  if (page) (void)co_await page->authenticate(browserUrl, "com.corvane.chat:/auth/callback", true);
  GatedSignIn* self = this;
  // `signedIn` turns true only when this function runs. If the test holds the browser gate and
  // resolves the sign-in itself, the flag stays as it was unless the test sets it too.
  std::function<kit::Principal()> answer = [self]() -> kit::Principal {
    if (self->signInFailure) std::rethrow_exception(self->signInFailure);
    self->signedIn = true;
    return self->who;
  };
  co_return co_await browser.pass(std::move(answer));
}
async::Task<void> GatedSignIn::signOut() {
  log_->push_back("auth.signOut");
  // The hook runs while `signedIn` is still true. The flag falls before the broadcast, so a
  // subscriber that reacts by asking isSignedIn() is told false.
  if (onSignOut) onSignOut();
  signedIn = false;
  broadcast(kit::SessionEvent::signedOut());
  co_return;
}
void GatedSignIn::broadcast(const kit::SessionEvent& event) {
  for (const auto& queue : queues) kit::SessionEvents::deliver(queue, event);
}

async::Task<kit::HTTPResponse> GatedHttp::send(kit::HTTPRequest request) {
  // The three notes are taken before the gate, so a held request can already be inspected. They
  // grow together: the same index in `requests`, `sent` and `bodies` means the same request.
  requests.push_back(request.method + " " + request.url);
  sent.push_back(request);
  bodies.emplace_back(request.body.begin(), request.body.end());
  // The responder is copied for this request, so one that replaces `respond` while it runs does
  // not destroy itself.
  std::function<kit::HTTPResponse()> answer = [responder = respond, request] {
    return responder ? responder(request) : kit::HTTPResponse{204, {}, {}};
  };
  co_return co_await gate.pass(std::move(answer));
}
kit::HTTPResponse GatedHttp::answer(int status, std::string_view body) {
  return kit::HTTPResponse{status, {}, kit::Bytes(body.begin(), body.end())};
}
void GatedHttp::route(std::map<std::string, kit::HTTPResponse> table) {
  // Replaces any earlier responder or table as a whole; tables are not merged.
  respond = [table = std::move(table)](const kit::HTTPRequest& request) {
    const std::string_view base = "https://chat.test/api/chat/v1";
    std::string path = request.url;
    if (path.starts_with(base)) path.erase(0, base.size());
    const auto found = table.find(request.method + " " + path);
    return found != table.end() ? found->second : answer(404, "");
  };
}

void HeldPool::post(async::Job job) {
  // Held jobs are counted as well, so `posted` tells what was handed to the pool, not what has
  // run.
  ++posted;
  if (held) {
    waiting.push_back(std::move(job));
  } else {
    main_.post(std::move(job));
  }
}
void HeldPool::release() {
  // Lowered before the jobs move on, so later posts go straight to the main executor. The waiting
  // jobs keep their order and run when that executor is drained.
  held = false;
  for (async::Job& job : waiting) main_.post(std::move(job));
  waiting.clear();
}

ModelFixture::ModelFixture() {
  deployment.chatClientId = "customer-client";
  deployment.chatStaffClientId = "staff-client";
  deployment.staffEmailDomain = "corvane.com";
  // The transport made in services() and the base in GatedHttp::route spell out this same root, so
  // a change here has to be made there too.
  deployment.apiRoot = "https://chat.test/api";
}
ModelFixture::~ModelFixture() {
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
  // The cancelled tasks finish here while the model and the fakes still exist. The second drain
  // runs what the model's own end has posted.
  main.drain();
  model.reset();
  main.drain();
  // Retry waits still on the manual timers end once they fire, finding the model gone.
  for (int round = 0; round < 8 && timers->pending() > 0; ++round) {
    // Firing a timer may lead to another one, hence the rounds; eight of them cover at most 480
    // seconds of manual time, which keeps the teardown finite.
    timers->advance(std::chrono::seconds(60));
    main.drain();
  }
}

// The functions below capture the fixture, so it has to outlive the model. The plain values are
// copied now: a test changes `deployment`, `stores` or `lock` before makeModel, not after.
AppModelServices ModelFixture::services() {
  AppModelServices made;
  made.openSession = [this](std::string product, std::shared_ptr<bridge::NativeTransport> transport,
                            std::shared_ptr<bridge::NativeStore> store, std::shared_ptr<bridge::NativeEvents> events,
                            std::shared_ptr<bridge::NativeUploads>, bool cacheHistory) {
    // Noted before the opening gate, so an opening that is held back still shows in the log.
    log->push_back("session");
    EXPECT_EQ(product, "corvane");
    EXPECT_TRUE(transport && store && cacheHistory);
    openedEvents.push_back(events);
    return openCore();
  };
  made.makeSignIn = [this](Audience audience) {
    signIns.push_back(std::make_shared<GatedSignIn>(audience, log));
    // Read as each sign-in is made; a later change of `signedInAtStart` does not reach the
    // existing ones.
    signIns.back()->signedIn = signedInAtStart;
    return signIns.back();
  };
  made.makeTransport = [this](std::shared_ptr<kit::SignInAccess> access, kit::Principal principal) {
    ++transportsMade;
    // The transport is the real one over the fake HTTP side, so `http` sees the requests as the
    // real code builds them.
    return std::make_shared<kit::ChatTransport>("https://chat.test/api", std::move(access), std::move(principal),
                                                http, kit::ClientIdentity::current(), *timers, storeFixture.clock);
  };
  made.makeSocket = [this](std::shared_ptr<bridge::ChatSessionProtocol>, std::shared_ptr<kit::ChatTransport>) {
    log->push_back("socket");
    sockets.push_back(std::make_shared<LoggingSocket>(log, this));
    return sockets.back();
  };
  // The empty pointer means no browser; given a null page, GatedSignIn::signIn goes straight to
  // its gate.
  made.makeBrowser = [] { return std::unique_ptr<kit::BrowserAuthenticating>(); };
  made.stores = stores;
  made.defaults = storeFixture.defaults;
  made.lock = lock;
  made.deployment = deployment;
  made.startNotifications = [this]() -> async::Task<void> {
    // This note marks the call and the one in notificationTask marks the task's run, so a test can
    // tell a task that was made from one that ran.
    log->push_back("permission");
    return notificationTask(log);
  };
  made.stopNotifications = [this] { log->push_back("stopNotifications"); };
  made.main = &main;
  made.pool = &pool;
  made.timers = timers;
  made.clock = storeFixture.clock;
  made.monotonic = monotonic;
  return made;
}

void ModelFixture::LoggingSocket::start() {
  // The phase is read through the fixture, so `model` has to be assigned before any socket starts;
  // makeModel does so before a test can start the model.
  log_->push_back(fixture_->model->phase() == AppModel::Phase::ready ? "start(ready)" : "start(not ready)");
  ++starts;
}
void ModelFixture::LoggingSocket::stop() {
  log_->push_back("stop");
  ++stops;
}
void ModelFixture::LoggingSocket::reconnectNow() {
  log_->push_back("reconnect");
  ++reconnects;
}

// Static and given its own copy of the log, so the suspended task depends on neither the fixture
// nor the lambda that made it.
async::Task<void> ModelFixture::notificationTask(Log log) {
  log->push_back("permission task ran");
  co_return;
}

async::Task<std::shared_ptr<bridge::ChatSessionProtocol>> ModelFixture::openCore() {
  ModelFixture* self = this;
  std::function<std::shared_ptr<bridge::ChatSessionProtocol>()> answer =
      [self]() -> std::shared_ptr<bridge::ChatSessionProtocol> {
    // Checked before a core is made, so a failed opening adds nothing to `cores`. A held one adds
    // nothing either, and the test then supplies the session itself.
    if (self->openFailure) std::rethrow_exception(self->openFailure);
    self->cores.push_back(self->makeCore ? self->makeCore(self->log) : std::make_shared<FakeChatSession>(self->log));
    self->cores.back()->queued = self->queuedAtOpen;
    self->cores.back()->beforeOutbox = [self] {
      // Read when the outbox is asked for, not when the core opens, so the log shows which push
      // owner was stored by that point.
      const auto owner = self->storeFixture.defaults->pushOwner();
      self->log->push_back("pushOwner " + owner.value_or("none"));
    };
    return self->cores.back();
  };
  return opening.pass(std::move(answer));
}

AppModel& ModelFixture::makeModel() {
  model = std::make_unique<AppModel>(services());
  // Connected once the model is built, so signals from its constructor are not recorded. `changes`
  // is not emptied for a second model.
  QObject::connect(model.get(), &AppModel::changed, [this](AppField field) { changes.push_back(field); });
  return *model;
}

bool ModelFixture::run(async::Task<void> task) {
  // Shared with the callback, because a task that still waits at a gate may end after this
  // function has returned false.
  auto ended = std::make_shared<bool>(false);
  async::start<void>(main, std::move(task), [ended](async::detail::Outcome<void> outcome) {
    EXPECT_FALSE(outcome.failure) << "a model operation failed";
    *ended = true;
  });
  main.drain();
  return *ended;
}
std::shared_ptr<bool> ModelFixture::begin(async::Task<void> task) {
  auto ended = std::make_shared<bool>(false);
  // The outcome is ignored: the flag turns true on failure and cancellation too, and neither fails
  // the test.
  async::start<void>(main, std::move(task), [ended](async::detail::Outcome<void>) { *ended = true; });
  main.drain();
  return ended;
}

void ModelFixture::openReady() {
  // Has to come before the model starts, since a sign-in takes this value when it is made.
  signedInAtStart = true;
  makeModel();
  ASSERT_TRUE(run(model->start()));
  ASSERT_EQ(model->phase(), AppModel::Phase::ready);
}

void ModelFixture::settleLoaderWork() {
  for (auto& core : cores) {
    // The gates open before the waiting calls are cancelled, so a retry set off by a cancellation
    // is answered and does not wait again.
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

void ModelFixture::forgetModel() {
  http->gate.closed = false;
  // The model goes first and the executor is drained before the fakes are dropped, because their
  // pending functions hold plain pointers to them. The log, `changes`, `sockets` and
  // `transportsMade` keep what the first model left.
  model.reset();
  main.drain();
  cores.clear();
  signIns.clear();
  http->gate.waiting.clear();
  http->sent.clear();
  http->requests.clear();
  http->bodies.clear();
}

void ModelFixture::seedFromScenario(std::string_view name) {
  const Scenario scenario = loadScenario(name);
  // Reaches only the cores already open; one opened later has its default user. The model must
  // exist as well, since it is seeded directly.
  for (auto& core : cores) core->user = scenario.me;
  ::corvane::app::model::testing::seedScenario(*model, scenarioValues(scenario));
}

void ModelFixture::openOnAStoreInUse() {
  // The first opening is an ordinary one, so that a value can be put in the store and then found
  // by the second model.
  openReady();
  stores->open(aliceOwner)->put("device", kit::Bytes{1, 2, 3});
  forgetModel();
  // Set before settings() is called, because the stores made earlier were built from the former
  // settings; hence the new DeviceStores.
  storeFixture.busyWait = std::chrono::milliseconds(0);
  stores = std::make_shared<kit::DeviceStores>(storeFixture.settings());
  sqlite3* holder = nullptr;
  const int opened = sqlite3_open(stores->databaseFile(aliceOwner).c_str(), &holder);
  // SQLite can hand back a connection even when opening fails, so it gets its owner before the
  // check and is closed either way.
  storeHolder.reset(holder);
  ASSERT_EQ(opened, SQLITE_OK);
  // The transaction is left open on purpose: the lock lasts until releaseStore closes this
  // connection.
  ASSERT_EQ(sqlite3_exec(holder, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE", nullptr, nullptr, nullptr),
            SQLITE_OK);
  makeModel();
  ASSERT_TRUE(run(model->start()));
  ASSERT_TRUE(model->storeInUse());
}

void ModelFixture::openOnAnUnreadableStore() {
  openReady();
  stores->open(aliceOwner)->put("device", kit::Bytes{1});
  forgetModel();
  // Only the key is removed; the file with its value stays in place for the second model to find.
  storeFixture.keychain->remove(kit::DeviceStores::keyService, kit::DeviceStores::ownerId(aliceOwner));
  makeModel();
  ASSERT_TRUE(run(model->start()));
  ASSERT_TRUE(model->storeUnreadable());
}

}  // namespace corvane::app::model::testing
