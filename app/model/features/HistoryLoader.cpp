#include "app/model/features/HistoryLoader.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "app/async/Run.h"
#include "app/async/TimerSource.h"
#include "app/kit/service/UserMessage.h"
#include "app/model/ModelLog.h"
#include "app/model/PoolWork.h"
#include "app/model/values/Line.h"
#include "app/model/values/RoomLog.h"

namespace corvane::app::model {

namespace {

constexpr std::int64_t kLoadSlots = 3;
// Failures after which no retry timer starts: the retries wait 2, 4, 8 and 16 s.
constexpr std::int64_t kTimedLoadRetries = 4;
// Reading ahead: the rooms of a batch, the rooms one job of the pool reads (the batch's jobs share
// the pool's threads), the fewest rooms waiting that start a batch (a short queue loads as it is),
// the batches under way at once, and how far into the queue the rooms of a batch are looked for.
constexpr std::size_t kReadAheadRooms = 64;
constexpr std::size_t kReadAheadRoomsPerJob = 16;
constexpr std::size_t kReadAheadFewest = 8;
constexpr int kReadAheadBatches = 2;
constexpr std::size_t kReadAheadLooksAt = 4 * kReadAheadRooms;

bool hasLoadedHistory(RoomLoad::Status status) {
  return status == RoomLoad::Status::done || status == RoomLoad::Status::cached || status == RoomLoad::Status::partial;
}

// The seq just before the first numbered line of the room's log that this device could not read;
// none when every line reads.
std::optional<std::uint64_t> beforeFirstUnreadable(const std::map<std::string, RoomLog>& logs, const std::string& room) {
  const auto log = logs.find(room);
  if (log == logs.end()) return std::nullopt;
  for (const Line& line : log->second.lines()) {
    if (!line.payload && line.seq > 0) return line.seq - 1;
  }
  return std::nullopt;
}

// What one wait of a load heard: its answer, or what it threw (a cancellation when its session
// ended meanwhile).
template <class T>
struct Heard {
  std::optional<T> answer;
  std::exception_ptr failure;
};

template <class T>
async::Task<Heard<T>> heard(const SessionScope& scope, async::Task<T> call) {
  Heard<T> result;
  try {
    result.answer.emplace(co_await scope.guard(std::move(call)));
  } catch (...) {
    result.failure = std::current_exception();
  }
  co_return result;
}

using ReadShare = std::vector<std::pair<std::string, bridge::CachedHistory>>;

// Reads the rooms' caches one after the other; run on the pool, where the core polls its reads. A
// room whose read fails is left out: its own load reads it again and records why.
async::Task<ReadShare> readShare(std::shared_ptr<bridge::ChatSessionProtocol> session,
                                 std::vector<std::string> rooms) {
  ReadShare read;
  for (std::string& room : rooms) {
    co_await async::checkCancellation();
    try {
      bridge::CachedHistory cache = co_await session->cachedHistory(room);
      read.emplace_back(std::move(room), std::move(cache));
    } catch (const async::CancelledError&) {
      throw;
    } catch (...) {
    }
  }
  co_return read;
}

async::Task<void> awaitBatch(std::vector<async::Completion<void>>& waiting) {
  co_await async::callback<void>([&waiting](async::Completion<void> done) { waiting.push_back(std::move(done)); });
}

}  // namespace

void HistoryLoader::reset() {
  run_.cancel();
  run_ = async::CancellationSource();
  reading_.clear();
  readAhead_.clear();
  batchesReading_ = 0;
  heldForSeeding_.clear();
  histories_.resetLoader();
}

void HistoryLoader::enqueue(const std::string& room) {
  heldForSeeding_.erase(room);
  if (histories_.requestForcedLoad(room)) pump();
}

void HistoryLoader::retryFailed() {
  for (const std::string& room : histories_.failedRoomsForRetry()) enqueue(room);
}

void HistoryLoader::noteRoomHeads(const std::vector<RoomSummary>& rooms,
                                  const std::unordered_map<std::string, HistoryReach>& wholeCaches) {
  if (!rooms.empty()) {
    auto& queue = histories_.loadQueue;
    auto& held = heldForSeeding_;
    histories_.loads.edit([&rooms, &wholeCaches, &queue, &held](std::map<std::string, RoomLoad>& loads) {
      for (const RoomSummary& summary : rooms) {
        const std::uint64_t listHead = summary.lastRecordSeq.value_or(summary.lastSeq);
        // Searched once: a new room's record goes where the search ended.
        const auto found = loads.lower_bound(summary.roomId);
        const bool isNew = found == loads.end() || found->first != summary.roomId;
        // A room held for its seed page is new to the loader, unless something began its load.
        const bool wasHeld = !isNew && !held.empty() && held.erase(summary.roomId) > 0 &&
                             found->second.status == RoomLoad::Status::queued;
        if (isNew || wasHeld) {
          RoomLoad record;
          record.head = std::max(listHead, wasHeld ? found->second.head : 0);
          // A whole cache known already is the load's cache step: it is not read again.
          const auto whole = wholeCaches.find(summary.roomId);
          const bool answered = whole != wholeCaches.end() && noteCacheRead(record, whole->second);
          if (isNew) {
            loads.emplace_hint(found, summary.roomId, std::move(record));
          } else {
            found->second = std::move(record);
          }
          if (!answered) queue.push_back(summary.roomId);
          continue;
        }
        RoomLoad& record = found->second;
        record.head = std::max(record.head, listHead);
        if (hasLoadedHistory(record.status) && record.after < listHead) {
          record.status = RoomLoad::Status::queued;
          queue.push_back(summary.roomId);
        }
      }
    });
  }
  pump();
}

void HistoryLoader::holdForSeeding(const std::vector<RoomSummary>& rooms) {
  if (rooms.empty()) return;
  auto& held = heldForSeeding_;
  histories_.loads.edit([&rooms, &held](std::map<std::string, RoomLoad>& loads) {
    for (const RoomSummary& summary : rooms) {
      RoomLoad record;
      record.head = summary.lastRecordSeq.value_or(summary.lastSeq);
      if (loads.try_emplace(summary.roomId, std::move(record)).second) held.insert(summary.roomId);
    }
  });
}

void HistoryLoader::pump() {
  const std::shared_ptr<bridge::ChatSessionProtocol>& session = access_.session;
  if (!session) return;
  auto& queue = histories_.loadQueue;
  // The caches applied in this turn, let go on the pool.
  std::vector<bridge::CachedHistory> applied;
  while (histories_.loadActive < kLoadSlots && !queue.empty()) {
    const std::string room = std::move(queue.front());
    queue.pop_front();
    const auto found = histories_.loads.get().find(room);
    // A room may stay in the queue after it left `queued`: such entries are skipped.
    if (found == histories_.loads.get().end() || found->second.status != RoomLoad::Status::queued) continue;
    histories_.batched([this, &room] {
      histories_.loads.edit(
          [&room](std::map<std::string, RoomLoad>& loads) { loads[room].status = RoomLoad::Status::loading; });
    });
    // A cache read ahead is the load's cache step, taken here: the rooms of a batch are applied
    // in this one turn instead of a turn each, and only those it leaves behind their head take a
    // slot to ask the service.
    if (const std::shared_ptr<SessionScope>& scope = access_.scope) {
      if (std::optional<bridge::CachedHistory> ahead = takeReadAhead(room, *scope)) {
        const bool reachesHead = applyCache(room, *ahead);
        applied.push_back(std::move(*ahead));
        if (reachesHead) continue;
      }
    }
    ++histories_.loadActive;
    async::spawnDetached(*services_.main, load(run_.token(), access_.scope, session, room));
  }
  if (!applied.empty()) releaseOnPool(services_.pool, std::move(applied));
  readAhead(session);
}

void HistoryLoader::readAhead(const std::shared_ptr<bridge::ChatSessionProtocol>& session) {
  const auto& queue = histories_.loadQueue;
  const auto& loads = histories_.loads.get();
  while (batchesReading_ < kReadAheadBatches) {
    std::vector<std::string> rooms;
    std::size_t looked = 0;
    for (const std::string& room : queue) {
      if (rooms.size() == kReadAheadRooms || ++looked > kReadAheadLooksAt) break;
      const auto found = loads.find(room);
      if (found == loads.end() || found->second.status != RoomLoad::Status::queued || found->second.cacheRead) continue;
      if (reading_.contains(room) || readAhead_.contains(room)) continue;
      // A room queued twice is read once.
      if (std::find(rooms.begin(), rooms.end(), room) == rooms.end()) rooms.push_back(room);
    }
    if (rooms.size() < kReadAheadFewest) return;
    auto batch = std::make_shared<ReadBatch>();
    for (const std::string& room : rooms) reading_[room] = batch;
    ++batchesReading_;
    async::spawnDetached(*services_.main, readBatch(run_.token(), access_.scope, session, std::move(rooms), batch));
  }
}

async::Task<void> HistoryLoader::readBatch(async::CancellationToken run, std::shared_ptr<SessionScope> scope,
                                           std::shared_ptr<bridge::ChatSessionProtocol> session,
                                           std::vector<std::string> rooms, std::shared_ptr<ReadBatch> batch) {
  std::vector<async::Task<ReadShare>> shares;
  for (std::size_t first = 0; first < rooms.size(); first += kReadAheadRoomsPerJob) {
    const auto from = rooms.begin() + static_cast<std::ptrdiff_t>(first);
    const auto to = rooms.begin() + static_cast<std::ptrdiff_t>(std::min(rooms.size(), first + kReadAheadRoomsPerJob));
    shares.push_back(readShare(session, std::vector<std::string>(from, to)));
  }
  Heard<std::vector<ReadShare>> read =
      co_await heard(*scope, eachTaskOnPool(services_.pool, std::move(shares), scope->token()));
  // An ended run means the loader may be gone: only the batch's own waiters are answered.
  if (!run.isCancelled()) {
    --batchesReading_;
    for (const std::string& room : rooms) {
      const auto found = reading_.find(room);
      if (found != reading_.end() && found->second == batch) reading_.erase(found);
    }
    if (read.answer && scope->current()) {
      for (ReadShare& share : *read.answer) {
        for (auto& [room, cache] : share) readAhead_.insert_or_assign(room, ReadAnswer{scope, std::move(cache)});
      }
    }
  }
  // Each waiting load goes on, with the answer read or to a read of its own.
  for (const async::Completion<void>& waiter : std::exchange(batch->waiting, {})) waiter.resolve();
  if (!run.isCancelled() && scope->current()) pump();
}

std::optional<bridge::CachedHistory> HistoryLoader::takeReadAhead(const std::string& room, const SessionScope& scope) {
  const auto found = readAhead_.find(room);
  if (found == readAhead_.end()) return std::nullopt;
  ReadAnswer answer = std::move(found->second);
  readAhead_.erase(found);
  if (answer.scope.get() != &scope) return std::nullopt;
  return std::move(answer.cache);
}

async::Task<void> HistoryLoader::load(async::CancellationToken run, std::shared_ptr<SessionScope> scope,
                                      std::shared_ptr<bridge::ChatSessionProtocol> session, std::string room) {
  // A current run means the loader, and the model with it, is still there; after each wait an
  // ended run writes nothing, and an ended session gives the room back to the queue.
  if (run.isCancelled()) co_return;
  const auto found = histories_.loads.get().find(room);
  if (found == histories_.loads.get().end()) {
    complete();
    co_return;
  }
  // A load whose cache was read already goes straight to the service.
  std::optional<std::uint64_t> serviceAfter;
  if (found->second.cacheRead) {
    serviceAfter = found->second.after;
    // A forced load (keys arrived, a message came unreadable) reads again from the first line the
    // log shows unreadable: the core answers only what lies after the point asked, and another
    // reading of the room may have taken up the new keys before this one.
    if (found->second.force) {
      if (const auto before = beforeFirstUnreadable(histories_.logs.get(), room)) {
        serviceAfter = std::min(*serviceAfter, *before);
      }
    }
    histories_.loads.edit([&room](std::map<std::string, RoomLoad>& loads) { loads[room].force = false; });
  }

  if (!serviceAfter) {
    // A batch reading the room ahead answers for it.
    if (const auto reading = reading_.find(room); reading != reading_.end()) {
      const std::shared_ptr<ReadBatch> batch = reading->second;
      try {
        co_await scope->guard(awaitBatch(batch->waiting));
      } catch (...) {
        // Ended unanswered: the scope's check below, or a read of its own.
      }
      if (run.isCancelled()) co_return;
      if (!scope->current()) {
        requeue(room);
        co_return;
      }
    }
    Heard<bridge::CachedHistory> cache;
    if (std::optional<bridge::CachedHistory> ahead = takeReadAhead(room, *scope)) {
      cache.answer = std::move(ahead);
    } else {
      // Read on the pool: the core opens the room, reads the device store and decodes the lines
      // on the thread that polls it, which must not be the main thread; the answer is applied here.
      cache = co_await heard(*scope, async::runOn(*services_.pool, session->cachedHistory(room)));
    }
    if (run.isCancelled()) co_return;
    if (!scope->current()) {
      requeue(room);
      co_return;
    }
    if (cache.failure) {
      failed(room, cache.failure);
      complete();
      co_return;
    }
    if (histories_.loads.get().count(room) == 0 || applyCache(room, *cache.answer)) {
      complete();
      co_return;
    }
    serviceAfter = cache.answer->upTo;
  }

  Heard<std::vector<bridge::ChatMessage>> batch = co_await heard(*scope, session->history(room, *serviceAfter));
  if (run.isCancelled()) co_return;
  if (!scope->current()) {
    requeue(room);
    co_return;
  }
  if (batch.failure) {
    failed(room, batch.failure);
  } else if (histories_.loads.get().count(room) != 0) {
    applyHistory(room, *batch.answer);
  }
  complete();
}

bool HistoryLoader::applyCache(const std::string& room, const bridge::CachedHistory& cache) {
  // The record as it is now: a head raised or a load forced while the cache was read counts.
  RoomLoad record = histories_.loads.get().at(room);
  const std::span<const bridge::ChatMessage> cached(cache.messages);
  const bool reachesHead = noteCacheRead(record, historyReach(cached, cache.upTo));
  RoomHistories& histories = histories_;
  histories.batched([&histories, &room, &record, cached] {
    bool roomState = false;
    histories.logs.edit([&room, cached, &roomState](std::map<std::string, RoomLog>& logs) {
      roomState = logs[room].applyRoomState(cached);
    });
    histories.loads.edit([&room, &record](std::map<std::string, RoomLoad>& loads) { loads[room] = record; });
    if (!roomState) return;
    histories.report(room, MergeResult{.inserted = std::nullopt, .changed = {}, .roomState = true, .seqsTaken = false});
  });
  return reachesHead;
}

void HistoryLoader::applyHistory(const std::string& room, const std::vector<bridge::ChatMessage>& batch) {
  const std::span<const bridge::ChatMessage> fetched(batch);
  const Instant at = std::chrono::time_point_cast<Instant::duration>(services_.clock->now());
  RoomHistories& histories = histories_;
  histories.batched([&histories, &room, fetched, at] {
    histories.merge(room, fetched, at);
    bool again = false;
    histories.loads.edit([&room, fetched, &again](std::map<std::string, RoomLoad>& loads) {
      RoomLoad& record = loads[room];
      for (const bridge::ChatMessage& message : fetched) record.after = std::max(record.after, message.seq);
      record.head = std::max(record.head, record.after);
      record.attempts = 0;
      record.lastError.reset();
      const HistoryReach read = historyReach(fetched, record.after);
      record.loaded = std::max(record.loaded, read.loaded);
      record.unreadable = read.unreadable;
      record.status = record.unreadable > 0 ? RoomLoad::Status::partial : RoomLoad::Status::done;
      // A forced load asked for while this one read the service (keys that arrived meanwhile, a
      // message it could not read) would be lost with it: the room is queued again.
      if (record.force) {
        record.status = RoomLoad::Status::queued;
        again = true;
      }
    });
    if (again) histories.loadQueue.push_back(room);
  });
}

void HistoryLoader::requeue(const std::string& room) {
  const auto found = histories_.loads.get().find(room);
  if (found != histories_.loads.get().end() && found->second.status == RoomLoad::Status::loading) {
    histories_.loads.edit(
        [&room](std::map<std::string, RoomLoad>& loads) { loads[room].status = RoomLoad::Status::queued; });
    histories_.loadQueue.push_back(room);
  }
  complete();
}

void HistoryLoader::complete() {
  if (histories_.loadActive > 0) --histories_.loadActive;
  pump();
}

void HistoryLoader::failed(const std::string& room, const std::exception_ptr& failure) {
  if (histories_.loads.get().count(room) == 0) return;
  const std::string sentence = kit::userMessage(failure);
  std::int64_t attempts = 0;
  histories_.loads.edit([&room, &sentence, &attempts](std::map<std::string, RoomLoad>& loads) {
    RoomLoad& record = loads[room];
    if (record.attempts < std::numeric_limits<std::int64_t>::max()) ++record.attempts;
    record.status = RoomLoad::Status::failed;
    record.lastError = sentence;
    attempts = record.attempts;
  });
  printChatLine("load " + room + ": " + sentence);
  if (attempts >= 1 && attempts <= kTimedLoadRetries) {
    // Timed by the run, not the session: a session opened again without a reset still retries.
    async::spawnDetached(*services_.main, retryLater(run_.token(), room, attempts), run_.token());
  }
}

async::Task<void> HistoryLoader::retryLater(async::CancellationToken run, std::string room, std::int64_t attempts) {
  if (run.isCancelled()) co_return;
  const std::shared_ptr<async::TimerSource> timers = services_.timers;
  const auto delay = std::chrono::milliseconds(std::int64_t{1000} << attempts);
  try {
    co_await async::sleep(*timers, delay);
  } catch (const async::CancelledError&) {
    co_return;
  }
  // The timer may have fired just before the run ended.
  if (run.isCancelled()) co_return;
  enqueue(room);
}

}  // namespace corvane::app::model
