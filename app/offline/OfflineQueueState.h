#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/async/SerialExecutor.h"
#include "app/offline/OfflineQueue.h"
#include "app/offline/SQLiteDatabase.h"

// The queue's state and the steps its operations share; only the queue's sources include this.
namespace corvane::app::offline {

struct OfflineQueue::State {
  State(Services services, std::filesystem::path directory, kit::FailurePolicy policy, PrincipalFunction principal);

  // Seconds since 1970 by the queue's clock.
  double now() const;
  std::filesystem::path filesFolder() const { return directory / "files"; }
  // Yields one signal to every watcher.
  void notifyWatchers();
  // The first row holding the key, whatever its owner.
  std::optional<QueuedItem> item(const std::string& idempotencyKey);
  // Throws QueueError keyInUse when a row of another owner holds the key.
  void checkKeyFree(const std::string& idempotencyKey, const std::string& owner);
  // Deletes the row and, for an upload, its copy of the file.
  void deleteOp(const SQLiteDatabase::Row& row);
  // Removes an upload row's file when its stored name is a plain one; failures are ignored.
  void removeQueuedFile(const SQLiteDatabase::Row& row) const;
  // Runs `work` between BEGIN IMMEDIATE and COMMIT, rolling back when it or the commit throws.
  template <class Work>
  void transaction(Work&& work) {
    db->query("BEGIN IMMEDIATE");
    try {
      work();
      db->query("COMMIT");
    } catch (...) {
      try {
        db->query("ROLLBACK");
      } catch (...) {  // NOLINT(bugprone-empty-catch): the first failure is the one to report
      }
      throw;
    }
  }

  // Touched only on the serial executor.
  std::unique_ptr<SQLiteDatabase> db;
  std::shared_ptr<kit::APIClient> client;
  std::shared_ptr<const kit::KitClock> clock;
  std::filesystem::path directory;
  kit::FailurePolicy policy;
  PrincipalFunction principal;
  bool flushing = false;
  bool rerunRequested = false;
  std::optional<std::int64_t> inFlightId;
  std::map<std::uint64_t, std::shared_ptr<QueueChanges::Signal>> watchers;
  std::uint64_t nextWatcher = 1;

  // Read and set from any thread.
  mutable std::mutex settingsLock;
  double sendTimeout = 60;
  double uploadTimeout = 120;
  std::vector<std::string> laneOrder{"default"};

  async::SerialExecutor serial;
};

// The flush, run on the serial executor.
async::Task<FlushReport> flushOn(std::shared_ptr<OfflineQueue::State> state);

// The text a failed send is recorded with.
std::string failureText(const std::exception_ptr& failure);

}  // namespace corvane::app::offline
