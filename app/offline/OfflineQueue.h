#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/async/Executor.h"
#include "app/async/Task.h"
#include "app/kit/http/KitClock.h"
#include "app/kit/service/APIClient.h"
#include "app/kit/service/APIRequest.h"
#include "app/kit/service/FailurePolicy.h"
#include "app/kit/service/UploadRequest.h"
#include "app/offline/QueueChanges.h"
#include "app/offline/QueueRecords.h"

namespace corvane::app::kit {
class AuthSession;
}

namespace corvane::app::offline {

// A durable queue of service operations recorded while offline and sent later, in order within
// each lane, each with an idempotency key so that the service recognises a repeat. Rows belong to
// the principal signed in when they were queued; lists and edits see only the current owner's.
//
// Every operation hops onto the queue's serial executor, the only place the database connection
// is used; while an operation awaits (the principal, a send) other operations take turns. Failures
// are thrown: SQLiteDatabase::SQLiteError, QueueError, kit::APIError (not signed in), file errors;
// `flush` never throws.
//
// Destroying the queue closes its database before the destructor returns, once every operation
// started on it has answered its caller. An operation still running (a flush awaiting its send)
// keeps the queue's state, and the database, open until it ends.
class OfflineQueue {
 public:
  using PrincipalFunction = std::function<async::Task<std::optional<kit::Principal>>()>;

  struct Services {
    std::shared_ptr<kit::APIClient> client;
    // The serial executor runs its jobs here (usually the worker pool); it must outlive the queue
    // and every task the queue started.
    async::Executor* executor = nullptr;
    std::shared_ptr<const kit::KitClock> clock;
  };

  // Opens the queue in `directory` (default: "CorvaneOffline" in the user's data folder): makes the
  // folder and its "files" folder (0700), marks the folder as a cache, opens "queue.sqlite" (0600)
  // and creates the schema. Throws std::invalid_argument for a missing service, the file system's
  // error, or SQLiteError.
  static std::unique_ptr<OfflineQueue> open(Services services, std::optional<std::filesystem::path> directory,
                                            kit::FailurePolicy policy, PrincipalFunction principal);
  // The same, asking the sign-in session for the current principal.
  static std::unique_ptr<OfflineQueue> open(Services services, std::shared_ptr<kit::AuthSession> auth,
                                            std::optional<std::filesystem::path> directory,
                                            kit::FailurePolicy policy);

  // "CorvaneOffline" in $XDG_DATA_HOME (or ~/.local/share).
  static std::filesystem::path defaultDirectory();

  ~OfflineQueue();
  OfflineQueue(const OfflineQueue&) = delete;
  OfflineQueue& operator=(const OfflineQueue&) = delete;

  const std::filesystem::path& directory() const noexcept;

  // Read when used; settable from any thread. Defaults 60 s, 120 s and ["default"].
  double sendTimeout() const;
  void setSendTimeout(double seconds);
  double uploadTimeout() const;
  void setUploadTimeout(double seconds);
  std::vector<std::string> laneOrder() const;
  void setLaneOrder(std::vector<std::string> lanes);

  // The placeholder of a reference name in a request body.
  static std::string reference(const std::string& name);

  // Queues a request. The key is `idempotencyKey`, else the request's own, else a new UUID. A key
  // already queued by the same owner leaves that row as it is and gives it. Throws APIError auth
  // (notSignedIn) without a principal, QueueError keyInUse when another owner's row holds the key,
  // JSONError for headers that are not UTF-8; nothing is written then.
  async::Task<QueuedItem> enqueue(kit::APIRequest request, std::string label, std::string lane,
                                  std::optional<std::string> idempotencyKey, std::set<std::string> successCodes,
                                  std::vector<std::string> requiredNames);
  // Queues an upload of a copy of its file (kept in "files" as key-name, 0600); `produces` names the
  // reference its file key becomes. Throws as `enqueue`, QueueError badFileName when the key or
  // the file name is not one plain path component, and the copy's file error.
  async::Task<QueuedItem> enqueueUpload(kit::UploadRequest upload, std::optional<std::string> produces,
                                        std::string label, std::string lane);

  async::Task<std::vector<QueuedItem>> pending();
  async::Task<std::int64_t> pendingCount();
  async::Task<std::vector<RefusedItem>> refusedItems();
  async::Task<void> discardRefused(std::vector<std::int64_t> ids);
  // True when the owner's operation was removed; QueueError inFlight while it is being sent.
  async::Task<bool> cancelPending(std::int64_t id);
  // A request with a new body (and label) under a new key, in its old place; none for an unknown
  // id. QueueError inFlight or notARequest.
  async::Task<std::optional<QueuedItem>> replacePending(std::int64_t id, kit::Bytes body,
                                                        std::optional<std::string> label);
  // A refused item queued again at the end of its lane (a new key with a new body); none for an
  // unknown id. QueueError keyInUse when another owner's row holds its key; it then stays refused.
  async::Task<std::optional<QueuedItem>> resubmitRefused(std::int64_t id, std::optional<kit::Bytes> body);
  // Removes the owner's references unless a queued operation still requires one.
  async::Task<void> clearReferences();
  // Adds the items whose keys are not queued yet, all or none; gives how many were added.
  async::Task<std::int64_t> importItems(std::vector<ImportedItem> items);
  async::Task<QueueChanges> changes();
  // How many watchers are subscribed (a dropped one leaves at the executor's next turn).
  async::Task<std::size_t> watcherCount();

  // Sends the owner's operations lane by lane; never throws. See FlushReport.
  async::Task<FlushReport> flush();

  struct State;

 private:
  explicit OfflineQueue(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
};

}  // namespace corvane::app::offline
