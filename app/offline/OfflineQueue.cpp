/*
 * Opens a queue over a private folder holding an SQLite database, and turns the queue's calls into
 * tasks over one shared State. State carries the database, the watchers, the clock and the
 * principal function, and is passed to the tasks by shared pointer. Database and watcher work is
 * sent to the serial executor, while the timeouts and the lane order are plain calls guarded by
 * settingsLock. Opening has a fixed order: private folders, private database file, database
 * connection, schema, and only then a queue object.
 */
#include "app/offline/OfflineQueue.h"

#include <QStandardPaths>
#include <stdexcept>
#include <utility>

#include "app/async/Callback.h"
#include "app/async/Run.h"
#include "app/kit/signin/AuthSession.h"
#include "app/offline/OfflineQueueState.h"
#include "app/offline/QueueFolder.h"
#include "app/offline/QueueOperations.h"
#include "app/offline/QueueText.h"

// Each public operation is a task that hops onto the queue's serial executor, runs one of the
// coroutines of QueueOperations.cpp or QueueFlush.cpp there, and hands its outcome back to the
// caller's executor with the caller's cancellation.
namespace corvane::app::offline {

using State = OfflineQueue::State;

namespace {

template <class T>
async::Task<T> onQueue(std::shared_ptr<State> state, async::Task<T> work) {
  // Taken before the call because state is moved in the same argument list, and arguments have no
  // fixed order of evaluation. The reference stays good after the move, which changes the
  // pointer's holder and not the State.
  async::Executor& serial = state->serial;
  return async::runOn<T>(serial, std::move(work), std::move(state));
}

}  // namespace

// Leaves db unset; open assigns it afterwards, and the methods that query must not run before
// that. The executor is dereferenced here, so it must not be null, which open checks.
State::State(Services services, std::filesystem::path folder, kit::FailurePolicy failurePolicy,
             PrincipalFunction principalFunction)
    : client(std::move(services.client)),
      clock(std::move(services.clock)),
      directory(std::move(folder)),
      policy(std::move(failurePolicy)),
      principal(std::move(principalFunction)),
      serial(*services.executor) {}

// Counts in the clock's own tick unit, so it compares only with times taken from the same kind of
// clock.
double State::now() const { return clock->now().time_since_epoch().count(); }

// Passes on no detail of what changed, only the signal.
void State::notifyWatchers() {
  for (const auto& [id, signal] : watchers) QueueChanges::raise(signal);
}

// Looks at the key alone and not at the owner, so it may return an item that belongs to another
// principal; checkKeyFree is the test for that.
std::optional<QueuedItem> State::item(const std::string& idempotencyKey) {
  const auto rows = db->query("SELECT * FROM ops WHERE idempotency_key = ?", {idempotencyKey});
  if (rows.empty()) return std::nullopt;
  return decodeQueuedItem(rows.front());
}

void State::checkKeyFree(const std::string& idempotencyKey, const std::string& owner) {
  const auto rows = db->query("SELECT owner FROM ops WHERE idempotency_key = ?", {idempotencyKey});
  for (const auto& row : rows) {
    // A row of the same owner passes without an error: with a row owned by "u1", the key is free
    // for "u1" and refused for "u2". A row without an owner differs from any owner and is refused
    // too.
    if (textColumn(row, "owner") != owner) throw QueueError(QueueError::Kind::keyInUse);
  }
}

void State::removeQueuedFile(const SQLiteDatabase::Row& row) const {
  // Only uploads have a file of their own on disk; for other kinds there is nothing to remove.
  if (textColumn(row, "kind") != "upload") return;
  const auto name = textColumn(row, "file_name");
  // A stored name that is not one plain component could name a file outside "files".
  if (!name || !isPlainFileName(*name)) return;
  std::error_code ignored;
  // The error_code form doesn't throw when the removal fails, and a file that is already gone is
  // no error.
  std::filesystem::remove(filesFolder() / diskFileName(*name), ignored);
}

// The row passed in must hold the id, kind and file_name columns, since both steps read from it
// and not from the table.
void State::deleteOp(const SQLiteDatabase::Row& row) {
  // The row goes before the file: if the DELETE throws, the operation is still stored and its file
  // is still there to send.
  db->query("DELETE FROM ops WHERE id = ?", {columnOrNull(row, "id")});
  removeQueuedFile(row);
}

OfflineQueue::OfflineQueue(std::shared_ptr<State> state) : state_(std::move(state)) {}
OfflineQueue::~OfflineQueue() = default;

std::filesystem::path OfflineQueue::defaultDirectory() {
  const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  return std::filesystem::path(data.toStdString()) / "CorvaneOffline";
}

std::unique_ptr<OfflineQueue> OfflineQueue::open(Services services, std::optional<std::filesystem::path> directory,
                                                 kit::FailurePolicy policy, PrincipalFunction principal) {
  // Checked before the disk is touched, so a bad call leaves no folder behind.
  if (!services.client || !services.executor || !services.clock || !principal) {
    throw std::invalid_argument("the offline queue needs a client, an executor, a clock and a principal function");
  }
  std::filesystem::path folder = directory ? *directory : defaultDirectory();
  // The folders must exist before the database file can be made in them.
  preparePrivateFolders(folder);
  markAsCache(folder);
  const std::filesystem::path file = folder / "queue.sqlite";
  // SQLite gives its -wal and -shm files the database file's mode.
  ensurePrivateFile(file);
  // The folder is copied into the state, while the services, the policy and the principal function
  // are moved and can't be used here afterwards.
  auto state = std::make_shared<State>(std::move(services), folder, std::move(policy), std::move(principal));
  state->db = std::make_unique<SQLiteDatabase>(file);
  // Runs before a queue exists, so no operation can meet a database without its tables. A throw
  // here releases the state, and the caller gets no queue.
  state->db->createSchema();
  return std::unique_ptr<OfflineQueue>(new OfflineQueue(std::move(state)));
}

std::unique_ptr<OfflineQueue> OfflineQueue::open(Services services, std::shared_ptr<kit::AuthSession> auth,
                                                 std::optional<std::filesystem::path> directory,
                                                 kit::FailurePolicy policy) {
  if (!auth) throw std::invalid_argument("the offline queue needs a sign-in session");
  // The captured pointer keeps the session alive as long as the queue's state holds the function.
  // The principal is asked for at each call rather than fixed at opening, so a later change of
  // account is seen.
  PrincipalFunction principal = [auth]() { return auth->principal(); };
  return open(std::move(services), std::move(directory), std::move(policy), std::move(principal));
}

const std::filesystem::path& OfflineQueue::directory() const noexcept { return state_->directory; }

// The settings are read and written on the caller's thread, not on the serial executor, so this
// lock is what keeps them from being read half written. The same holds for the upload timeout and
// the lane order.
double OfflineQueue::sendTimeout() const {
  std::lock_guard lock(state_->settingsLock);
  return state_->sendTimeout;
}
void OfflineQueue::setSendTimeout(double seconds) {
  std::lock_guard lock(state_->settingsLock);
  state_->sendTimeout = seconds;
}
double OfflineQueue::uploadTimeout() const {
  std::lock_guard lock(state_->settingsLock);
  return state_->uploadTimeout;
}
void OfflineQueue::setUploadTimeout(double seconds) {
  std::lock_guard lock(state_->settingsLock);
  state_->uploadTimeout = seconds;
}
std::vector<std::string> OfflineQueue::laneOrder() const {
  std::lock_guard lock(state_->settingsLock);
  // The copy is made while the lock is held, so the caller's list can't change under it.
  return state_->laneOrder;
}
void OfflineQueue::setLaneOrder(std::vector<std::string> lanes) {
  std::lock_guard lock(state_->settingsLock);
  state_->laneOrder = std::move(lanes);
}

std::string OfflineQueue::reference(const std::string& name) { return referencePlaceholder(name); }

async::Task<QueuedItem> OfflineQueue::enqueue(kit::APIRequest request, std::string label, std::string lane,
                                              std::optional<std::string> idempotencyKey,
                                              std::set<std::string> successCodes, std::vector<std::string> requiredNames) {
  // Filled by position, so the order here must match the order of the struct's fields. Everything
  // is moved in, and the task doesn't depend on the caller's arguments.
  EnqueueRequest work{std::move(request), std::move(label), std::move(lane), std::move(idempotencyKey),
                      std::move(successCodes), std::move(requiredNames)};
  // The state goes in twice: once for the coroutine that works on it, once for the hop that runs
  // the coroutine.
  return onQueue<QueuedItem>(state_, enqueueOn(state_, std::move(work)));
}

async::Task<QueuedItem> OfflineQueue::enqueueUpload(kit::UploadRequest upload, std::optional<std::string> produces,
                                                    std::string label, std::string lane) {
  EnqueueUpload work{std::move(upload), std::move(produces), std::move(label), std::move(lane)};
  return onQueue<QueuedItem>(state_, enqueueUploadOn(state_, std::move(work)));
}

async::Task<std::vector<QueuedItem>> OfflineQueue::pending() {
  return onQueue<std::vector<QueuedItem>>(state_, pendingOn(state_));
}

async::Task<std::int64_t> OfflineQueue::pendingCount() { return onQueue<std::int64_t>(state_, pendingCountOn(state_)); }

async::Task<std::vector<RefusedItem>> OfflineQueue::refusedItems() {
  return onQueue<std::vector<RefusedItem>>(state_, refusedItemsOn(state_));
}

async::Task<void> OfflineQueue::discardRefused(std::vector<std::int64_t> ids) {
  // The ids are moved into the work because the task can outlive this call.
  return onQueue<void>(state_, discardRefusedOn(state_, std::move(ids)));
}

async::Task<bool> OfflineQueue::cancelPending(std::int64_t id) { return onQueue<bool>(state_, cancelPendingOn(state_, id)); }

async::Task<std::optional<QueuedItem>> OfflineQueue::replacePending(std::int64_t id, kit::Bytes body,
                                                                    std::optional<std::string> label) {
  return onQueue<std::optional<QueuedItem>>(state_, replacePendingOn(state_, id, std::move(body), std::move(label)));
}

async::Task<std::optional<QueuedItem>> OfflineQueue::resubmitRefused(std::int64_t id, std::optional<kit::Bytes> body) {
  return onQueue<std::optional<QueuedItem>>(state_, resubmitRefusedOn(state_, id, std::move(body)));
}

async::Task<void> OfflineQueue::clearReferences() { return onQueue<void>(state_, clearReferencesOn(state_)); }

async::Task<std::int64_t> OfflineQueue::importItems(std::vector<ImportedItem> items) {
  return onQueue<std::int64_t>(state_, importItemsOn(state_, std::move(items)));
}

async::Task<QueueChanges> OfflineQueue::changes() { return onQueue<QueueChanges>(state_, changesOn(state_)); }

namespace {
// Reads the watchers without a lock, which is right only on the serial executor, so it must be
// started through onQueue. The pointer is taken by value to keep the state alive in the
// coroutine's frame.
async::Task<std::size_t> watcherCountOn(std::shared_ptr<State> state) { co_return state->watchers.size(); }
}  // namespace

async::Task<std::size_t> OfflineQueue::watcherCount() { return onQueue<std::size_t>(state_, watcherCountOn(state_)); }

// Uses the same serial executor as the edits, so no step of a flush runs at the same moment as a
// step of enqueue, cancelPending or replacePending.
async::Task<FlushReport> OfflineQueue::flush() { return onQueue<FlushReport>(state_, flushOn(state_)); }

}  // namespace corvane::app::offline
