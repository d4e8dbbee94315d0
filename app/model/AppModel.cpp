#include "app/model/AppModel.h"

#include <cstdio>

#include "app/async/Run.h"
#include "app/model/ModelLog.h"

namespace corvane::app::model {

namespace {

async::Task<std::optional<std::string>> draftIn(std::shared_ptr<const SessionScope> scope, DraftStore& drafts,
                                                std::string key) {
  // A read that starts after its session ended (or the model went) finds nothing. Once begun it
  // needs no guard: the store's read touches the model no more, and drops a text of another store.
  if (!scope->current()) co_return std::nullopt;
  co_return co_await drafts.draft(std::move(key));
}

}  // namespace

AppModel::AppModel(AppModelServices services, QObject* parent)
    : QObject(parent),
      services_(std::move(services)),
      anchor_(std::make_shared<ModelAnchor>()),
      phase_(AppField::phase, *this, Phase::starting),
      changes_(*services_.main),
      directory_(*this, changes_),
      histories_(*this, changes_, *services_.main),
      outbox_(*this, changes_),
      presence_(*this, changes_),
      notices_(*this),
      account_(*this),
      drafts_(services_.main, services_.pool),
      audience_(storedAudience(services_.defaults->audience())),
      auth_(services_.makeSignIn(audience_)),
      sink_(std::make_shared<EventSink>(anchor_, *services_.main)) {
  // Older versions kept drafts here in the clear; they now live sealed in the device store.
  services_.defaults->removeDrafts();
  scope_ = std::make_shared<SessionScope>(anchor_, sessionGeneration_, background_.token(), notices_);
  lifetime_ = std::make_shared<SessionScope>(anchor_, sessionGeneration_, background_.token(), notices_);
  // Last: from here on the sink's events and the model's tasks find the model.
  anchor_->handleEvent = [this](const bridge::ChatEvent& event) { handleEvent(event); };
}

AppModel::~AppModel() {
  anchor_->handleEvent = nullptr;
  anchor_.reset();
  scope_->end();
  if (watcher_) watcher_->cancel();
  background_.cancel();
}

void AppModel::closeSession() {
  if (socket_) socket_->stop();
  if (session_) session_->shutdown();
  socket_.reset();
  session_.reset();
  drafts_.attach(nullptr);
  services_.lock->attachStore(nullptr);
}

std::shared_ptr<SessionScope> AppModel::beginScope() {
  scope_->end();
  refresher_.scopeBegan();
  ++sessionGeneration_;
  scope_ = std::make_shared<SessionScope>(anchor_, sessionGeneration_, background_.token(), notices_);
  return scope_;
}

std::string AppModel::ownUserId() const { return session_ ? session_->userId() : std::string(); }

std::optional<std::string> AppModel::thisDeviceId() const {
  if (!session_) return std::nullopt;
  return session_->deviceId();
}

std::string AppModel::orgId() const { return session_ ? session_->orgId() : std::string(); }

AppModel::StartedWork AppModel::started() const { return {refresher_.begun(), roomOpening_.begun()}; }

std::string AppModel::diagnosticsText(const kit::ClientIdentity::Bundle& bundle) const {
  const DiagnosticsState state{directory_, histories_, presence_, account_, thisDeviceId()};
  return diagnosticsReport(state, services_.defaults->storeEvents(), bundle);
}

void AppModel::dismissSecurityAlert(const std::string& identity) {
  const std::optional<SecurityAlert>& shown = notices_.securityAlert.get();
  if (shown && shown->identity() == identity) notices_.securityAlert.set(std::nullopt);
}

void AppModel::noteKeys(bridge::KeysNeed keys) {
  const bool linked = account_.keys.get() == bridge::KeysNeed::link && keys != bridge::KeysNeed::link;
  account_.keys.set(keys);
  if (keys != bridge::KeysNeed::link && owner_) spawn(replacedDevices_.removeOnceSetUp(*owner_));
  if (!linked) return;
  for (const RoomSummary& room : directory_.rooms.get()) loader_.enqueue(room.roomId);
}

void AppModel::resetSession() {
  beginScope();
  closeSession();
  loader_.reset();
  directory_.clearSessionState();
  histories_.clearLogs();
  notices_.linkPrompt.set(std::nullopt);
  notices_.openingRetry.set(std::nullopt);
  notices_.storeUnreadable.set(false);
  notices_.storeInUse.set(false);
  notices_.roomsUnread.set(false);
  notices_.roomListFailure.set(std::nullopt);
  presence_.connected.set(false);
  setPhase(Phase::signedOut);
}

async::Task<std::optional<std::string>> AppModel::draft(std::string key) {
  return draftIn(scope_, drafts_, std::move(key));
}

void AppModel::restoreOutbox() {
  if (!session_) return;
  outbox_.restore(*session_);
  sending_.outboxMoved();
}

void AppModel::clearAccountState() {
  // The loader's records, queue and slots are of the last account's rooms; its loads still under
  // way write nothing.
  loader_.reset();
  // The last account's rooms, people and lines too, even when no reset came between the two
  // sessions: the next person's refresh would replace them only once it answers.
  directory_.clearSessionState();
  histories_.clearLogs();
  directory_.clearAccountState();
  presence_.clearAccountState();
  account_.clearAccountState();
  pictures_.clearCaches();
  notices_.securityAlert.set(std::nullopt);
}

void AppModel::startWatcher() {
  if (watcher_) watcher_->cancel();
  watcher_.emplace();
  lifetime_->spawn(*services_.main, watchAuthEvents(auth_), watcher_->token());
}

void AppModel::replaceAudience(Audience audience) {
  audience_ = audience;
  services_.defaults->setAudience(std::string(rawValue(audience)));
  auth_ = services_.makeSignIn(audience);
  transport_.reset();
  transportPrincipal_.reset();
  startWatcher();
}

std::shared_ptr<kit::ChatTransport> AppModel::transportFor(const kit::Principal& principal) {
  if (!transport_ || transportPrincipal_ != principal) {
    transport_ = services_.makeTransport(auth_->access(), principal);
    transportPrincipal_ = principal;
  }
  return transport_;
}

}  // namespace corvane::app::model
