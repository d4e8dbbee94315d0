#pragma once
// The loaded history of each room and the history loader's state. Logs and loads have no
// equality: every assignment tells observers, so writers change them only when something changed.
// Merges say what they did by room (ModelChanges). The loader's writes of a start-up (hundreds of
// rooms read from the device's cache one after the other) are told in batches: once for a run of
// them, once a few turns of the main executor passed without more, or after kMaxRoomsPerBatch.
// Each tell of the loads says by room which records changed since the last (KeyedMapNotices).
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "app/async/Executor.h"
#include "app/model/KeyedMapNotices.h"
#include "app/model/ModelChanges.h"
#include "app/model/TrackedField.h"
#include "app/model/values/RoomLoad.h"
#include "app/model/values/RoomLog.h"

namespace corvane::app::model {

class RoomHistories {
 public:
  // Batched writes told at the latest after this many of them.
  static constexpr std::uint64_t kMaxRoomsPerBatch = 500;
  // Turns without a batched write after which a run is told.
  static constexpr int kQuietTurns = 4;

  RoomHistories(FieldObserver& observer, ModelChanges& changes, async::Executor& main)
      : loadNotices_(observer, AppField::loads, [&changes](const std::string& room) { changes.noteLoad(room); }),
        notices_(loadNotices_, main),
        changes_(changes),
        logs(AppField::logs, notices_),
        loads(AppField::loads, notices_) {
    loadNotices_.attach(loads.get());
  }
  RoomHistories(const RoomHistories&) = delete;
  RoomHistories& operator=(const RoomHistories&) = delete;

 private:
  // Between the fields and the model's observer: tells at once, or, for writes inside `batched`,
  // once for a run of them.
  class BatchedNotices final : public FieldObserver {
   public:
    BatchedNotices(FieldObserver& observer, async::Executor& main)
        : observer_(observer), main_(main), self_(std::make_shared<BatchedNotices*>(this)) {}
    void fieldChanged(AppField field) override;
    void begin() { ++depth_; }
    void end();

   private:
    void post();
    void tellHeld();

    FieldObserver& observer_;
    async::Executor& main_;
    std::shared_ptr<BatchedNotices*> self_;
    int depth_ = 0;
    std::set<AppField> held_;
    bool posted_ = false;
    // Batched writes made so far, and when the posted tell was posted; held since the last tell.
    std::uint64_t writes_ = 0;
    std::uint64_t writesAtPost_ = 0;
    std::uint64_t heldWrites_ = 0;
    int quietTurns_ = 0;
  };
  // Records compared field by field: a load has no equality of its own (every assignment tells).
  struct SameLoad {
    bool operator()(const RoomLoad& a, const RoomLoad& b) const;
  };
  // After the batching: a run of writes is compared once, when it is told.
  KeyedMapNotices<RoomLoad, SameLoad> loadNotices_;
  BatchedNotices notices_;
  ModelChanges& changes_;

 public:
  TrackedField<std::map<std::string, RoomLog>, FieldEquality::always> logs;
  TrackedField<std::map<std::string, RoomLoad>, FieldEquality::always> loads;
  // The rooms whose log has had the device's cached page merged in (addSeedLogs): a log that an
  // event made first still lacks the room's earlier lines.
  std::set<std::string> cacheSeeded;
  // Taken from the front one at a time as slots free up.
  std::deque<std::string> loadQueue;
  std::int64_t loadActive = 0;
  // Raised by every reset of the loader: how many there were. The loader's run, not this count,
  // keeps an earlier run's loads from writing (HistoryLoader).
  std::uint64_t loadGeneration = 0;

  // Runs `writes` (of logs and loads) with their telling batched.
  template <class Writes>
  void batched(Writes&& writes) {
    notices_.begin();
    try {
      std::forward<Writes>(writes)();
    } catch (...) {
      notices_.end();
      throw;
    }
    notices_.end();
  }

  // Merges the batch into the room's log (made when there is none) and says what changed.
  MergeResult merge(const std::string& room, std::span<const bridge::ChatMessage> batch, Instant now);
  // Merges one line made here into the room's log (made when there is none) and says what changed.
  MergeResult mergeLine(const std::string& room, Line line);
  // Merges each room's batch in one change of the logs; a room's `more` is set from its page.
  struct Page {
    std::string room;
    std::span<const bridge::ChatMessage> messages;
    bool more = false;
  };
  void mergePages(std::span<const Page> pages, Instant now);
  // A room's seed page merged into a log of its own away from the main thread (any thread may
  // make one: makeSeedLog reads nothing but the page).
  struct SeedLog {
    std::string room;
    RoomLog log;
    MergeResult merged;
    // The page, for a room that has a log by the time the seed joins.
    std::span<const bridge::ChatMessage> messages;
  };
  static SeedLog makeSeedLog(std::string room, std::span<const bridge::ChatMessage> messages, bool more, Instant now);
  // The seed logs join the logs in one change, as mergePages of their pages would: a room without
  // a log takes its seed log as it is; a room that has one by now (an event merged lines
  // meanwhile) has the page merged into it, under those lines, with the page's `more`. Each room
  // counts as cache-seeded from then on.
  void addSeedLogs(std::vector<SeedLog> seeds, Instant now);
  // No log, and no room counted as cache-seeded.
  void clearLogs() {
    logs.set({});
    cacheSeeded.clear();
  }
  // Says what a change of the room's log did.
  void report(const std::string& room, const MergeResult& result);

  // The loader starts over: a new generation, no loads, nothing queued or running.
  void resetLoader() {
    ++loadGeneration;
    loads.set({});
    loadQueue.clear();
    loadActive = 0;
  }

  // A forced load of the room: its record (a new queued one when it has none) is marked forced; a
  // room that is loading, or queued with its place in the queue, stays as it is. True when the
  // room joined the queue now and the loader should start what it can.
  bool requestForcedLoad(const std::string& room);
  // The rooms whose load failed, with their attempts set back to 0, for a forced load each.
  std::vector<std::string> failedRoomsForRetry();
  // The message event's part: `head` raised to `seq`, and for a readable message that directly
  // continues loaded history, `after` too. False when the room has no record.
  bool noteMessage(const std::string& room, std::uint64_t seq, bool readable);
  // The room event's part: a partial or failed load gets its attempts back to 0.
  void resetAttemptsOfUnfinished(const std::string& room);
};

}  // namespace corvane::app::model
