// The history loader: each room of the list brought up to date in the background, at most three
// at a time. A load first reads the device's own cache, and asks the service only for what the
// cache does not reach. What loads write is told to observers in batches (RoomHistories). Every
// load carries the loader's generation, raised by each reset, and the session's: an answer of an
// earlier one writes nothing.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>
#include <optional>
#include <span>

#include "app/async/Run.h"
#include "app/async/TimerSource.h"
#include "app/kit/service/UserMessage.h"
#include "app/model/AppModel.h"
#include "app/model/ModelLog.h"

namespace corvane::app::model {

namespace {

// Room heads from the list become load records and queue entries; pumpLoads starts a runLoad for
// each queued room while a slot is free, and completeLoad frees the slot and pumps again. In a
// record, `after` is the sequence number the loads have reached and `head` the newest one known,
// and the gap between them decides whether a room is loaded again. Records, queue and the count of
// running loads are shared, so a load of the current loader generation must pass completeLoad once
// on each way out, failures included. A failed load first passes loadFailed, which may start a
// timed retry.
constexpr std::int64_t kLoadSlots = 3;
// Failures after which no retry timer starts: the retries wait 2, 4, 8 and 16 s.
constexpr std::int64_t kTimedLoadRetries = 4;

// `partial` counts as loaded, so unreadable messages alone do not queue a room again. `failed`
// does not: a new head leaves such a room to its retry.
bool hasLoadedHistory(RoomLoad::Status status) {
  return status == RoomLoad::Status::done || status == RoomLoad::Status::cached || status == RoomLoad::Status::partial;
}

std::int64_t countUnreadable(std::span<const bridge::ChatMessage> batch) {
  return static_cast<std::int64_t>(
      std::count_if(batch.begin(), batch.end(), [](const bridge::ChatMessage& m) { return !m.payloadJson; }));
}

std::int64_t batchSize(std::span<const bridge::ChatMessage> batch) { return static_cast<std::int64_t>(batch.size()); }

}  // namespace

void AppModel::noteRoomHeads(const std::vector<RoomSummary>& rooms) {
  if (!rooms.empty()) {
    auto& queue = histories_.loadQueue;
    histories_.loads.edit([&rooms, &queue](std::map<std::string, RoomLoad>& loads) {
      for (const RoomSummary& summary : rooms) {
        // The record head is preferred; lastSeq stands in when the list gives none.
        const std::uint64_t listHead = summary.lastRecordSeq.value_or(summary.lastSeq);
        const auto found = loads.find(summary.roomId);
        // The new record keeps RoomLoad's default status, which has to be `queued` for pumpLoads
        // to take the entry.
        if (found == loads.end()) {
          RoomLoad record;
          record.head = listHead;
          loads.emplace(summary.roomId, std::move(record));
          queue.push_back(summary.roomId);
          continue;
        }
        RoomLoad& record = found->second;
        record.head = std::max(record.head, listHead);
        // A room loaded up to 40 is queued again for a list head of 45, but not for 40. One that
        // is loading is not queued twice; only its head rises.
        if (hasLoadedHistory(record.status) && record.after < listHead) {
          record.status = RoomLoad::Status::queued;
          queue.push_back(summary.roomId);
        }
      }
    });
  }
  // Runs for an empty list too, because earlier entries may still be waiting for a session or a
  // slot.
  pumpLoads();
}

void AppModel::pumpLoads() {
  if (!session_) return;
  auto& queue = histories_.loadQueue;
  // With five rooms queued and no load running, three start now and the others as completeLoad
  // frees slots.
  while (histories_.loadActive < kLoadSlots && !queue.empty()) {
    const std::string room = queue.front();
    queue.erase(queue.begin());
    const auto found = histories_.loads.get().find(room);
    // A room may stay in the queue after it left `queued`: such entries are skipped.
    if (found == histories_.loads.get().end() || found->second.status != RoomLoad::Status::queued) continue;
    // Leaving `queued` before the load starts makes a second queue entry of the same room fall
    // under the skip above.
    histories_.batched([this, &room] {
      histories_.loads.edit(
          [&room](std::map<std::string, RoomLoad>& loads) { loads[room].status = RoomLoad::Status::loading; });
    });
    ++histories_.loadActive;
    // The session and both generations are passed as they are now, so the load can later tell
    // whether it has been overtaken.
    async::spawnDetached(*services_.main,
                         runLoad(anchor_, room, session_, histories_.loadGeneration, sessionGeneration_));
  }
}

async::Task<void> AppModel::runLoad(std::weak_ptr<ModelAnchor> anchor, std::string room,
                                    std::shared_ptr<bridge::ChatSessionProtocol> session, std::uint64_t generation,
                                    std::uint64_t sessionGeneration) {
  AppModel* model = alive(anchor);
  if (!model) co_return;
  // After each wait: nothing at all for an earlier loader generation; for another session, the
  // answer is dropped and the room waits for a load of the new one.
  const auto stale = [&anchor, generation, sessionGeneration, &room](AppModel*& current) {
    current = alive(anchor);
    if (!current || current->histories_.loadGeneration != generation) return true;
    if (current->sessionGeneration_ != sessionGeneration) {
      current->completeLoad(room, generation, true);
      return true;
    }
    return false;
  };

  // Once set, the cache is done with and the service is asked from this number; 0 is a valid
  // start, hence the optional.
  std::optional<std::uint64_t> serviceAfter;
  {
    const auto found = model->histories_.loads.get().find(room);
    if (found == model->histories_.loads.get().end()) {
      model->completeLoad(room, generation, false);
      co_return;
    }
    // An earlier load already read the cache, for instance before its service request failed, so
    // this one resumes from `after`. The service is asked in any case, which uses up `force`.
    if (found->second.cacheRead) {
      serviceAfter = found->second.after;
      model->histories_.loads.edit([&room](std::map<std::string, RoomLoad>& loads) { loads[room].force = false; });
    }
  }

  if (!serviceAfter) {
    std::optional<bridge::CachedHistory> cache;
    std::exception_ptr failure;
    try {
      cache = co_await session->cachedHistory(room);
    } catch (...) {
      failure = std::current_exception();
    }
    // Checked before the failure is looked at, so an error from a replaced session is not held
    // against the room. The call also refreshes `model`, which may have been destroyed during the
    // wait.
    if (stale(model)) co_return;
    if (failure) {
      // loadFailed only records the failure; the slot is freed by completeLoad.
      model->loadFailed(room, failure, generation);
      model->completeLoad(room, generation, false);
      co_return;
    }
    // The record as it is now: a head raised or a load forced while the cache was read counts.
    const auto found = model->histories_.loads.get().find(room);
    if (found == model->histories_.loads.get().end()) {
      model->completeLoad(room, generation, false);
      co_return;
    }
    // A copy is changed and written back whole below; with no wait in between, no other change can
    // be lost.
    RoomLoad record = found->second;
    const std::span<const bridge::ChatMessage> cached(cache->messages);
    record.cacheRead = true;
    record.unreadable = countUnreadable(cached);
    record.loaded = batchSize(cached);
    record.after = cache->upTo;
    // With a cache up to 40 and a head of 40, the load ends here; with a head of 45, the service
    // is asked for what follows 40. A cache that reaches 0 always leads to the service, even when
    // the head is 0 too.
    const bool reachesHead = !record.force && cache->upTo != 0 && cache->upTo >= record.head;
    if (reachesHead) {
      record.status = RoomLoad::Status::cached;
      record.attempts = 0;
      record.lastError.reset();
    } else {
      record.force = false;
    }
    RoomHistories& histories = model->histories_;
    histories.batched([&histories, &room, &record, cached] {
      bool roomState = false;
      histories.logs.edit([&room, cached, &roomState](std::map<std::string, RoomLog>& logs) {
        // The cached messages are applied only as room state here; they are not merged into the
        // log as lines.
        roomState = logs[room].applyRoomState(cached);
      });
      histories.loads.edit([&room, &record](std::map<std::string, RoomLoad>& loads) { loads[room] = record; });
      if (!roomState) return;
      histories.report(room,
                       MergeResult{.inserted = std::nullopt, .changed = {}, .roomState = true, .seqsTaken = false});
    });
    if (reachesHead) {
      model->completeLoad(room, generation, false);
      co_return;
    }
    serviceAfter = cache->upTo;
  }

  std::vector<bridge::ChatMessage> batch;
  std::exception_ptr failure;
  try {
    batch = co_await session->history(room, *serviceAfter);
  } catch (...) {
    failure = std::current_exception();
  }
  if (stale(model)) co_return;
  if (failure) {
    model->loadFailed(room, failure, generation);
    model->completeLoad(room, generation, false);
    co_return;
  }
  // The record may have been removed during the wait, and `loads[room]` below would silently
  // create it again.
  if (model->histories_.loads.get().count(room) == 0) {
    model->completeLoad(room, generation, false);
    co_return;
  }
  const std::span<const bridge::ChatMessage> fetched(batch);
  const Instant at = model->now();
  RoomHistories& histories = model->histories_;
  // One batch covers the merged messages and the record, so observers are not told of one without
  // the other.
  histories.batched([&histories, &room, fetched, at] {
    histories.merge(room, fetched, at);
    histories.loads.edit([&room, fetched](std::map<std::string, RoomLoad>& loads) {
      RoomLoad& record = loads[room];
      // Taking the maximum makes the order of the messages irrelevant: from 40, a batch of 43 and
      // 41 gives 43, and an empty batch leaves 40. The head then rises to at least that number.
      for (const bridge::ChatMessage& message : fetched) record.after = std::max(record.after, message.seq);
      record.head = std::max(record.head, record.after);
      record.attempts = 0;
      record.lastError.reset();
      record.loaded = std::max(record.loaded, batchSize(fetched));
      record.unreadable = countUnreadable(fetched);
      record.status = record.unreadable > 0 ? RoomLoad::Status::partial : RoomLoad::Status::done;
    });
  });
  model->completeLoad(room, generation, false);
}

void AppModel::completeLoad(const std::string& room, std::uint64_t generation, bool sessionChanged) {
  // A load of an earlier generation must not free a slot counted for the current one.
  if (histories_.loadGeneration != generation) return;
  if (sessionChanged) {
    // The session this load read from was replaced without a reset: the room loads again.
    const auto found = histories_.loads.get().find(room);
    // The room is queued again before the slot is freed, so the pump below can already start it
    // with the new session.
    if (found != histories_.loads.get().end() && found->second.status == RoomLoad::Status::loading) {
      histories_.loads.edit(
          [&room](std::map<std::string, RoomLoad>& loads) { loads[room].status = RoomLoad::Status::queued; });
      histories_.loadQueue.push_back(room);
    }
  }
  if (histories_.loadActive > 0) --histories_.loadActive;
  pumpLoads();
}

void AppModel::loadFailed(const std::string& room, const std::exception_ptr& failure, std::uint64_t generation) {
  if (histories_.loadGeneration != generation) return;
  if (histories_.loads.get().count(room) == 0) return;
  const std::string sentence = kit::userMessage(failure);
  std::int64_t attempts = 0;
  histories_.loads.edit([&room, &sentence, &attempts](std::map<std::string, RoomLoad>& loads) {
    RoomLoad& record = loads[room];
    // Successful loads set the count back to 0, so it counts failures in a row; it stops at the
    // maximum instead of overflowing.
    if (record.attempts < std::numeric_limits<std::int64_t>::max()) ++record.attempts;
    record.status = RoomLoad::Status::failed;
    record.lastError = sentence;
    attempts = record.attempts;
  });
  printChatLine("load " + room + ": " + sentence);
  // The fifth failure in a row starts no timer, and the room stays `failed` until something else
  // queues it.
  if (attempts >= 1 && attempts <= kTimedLoadRetries) {
    async::spawnDetached(*services_.main, retryLoadLater(anchor_, room, generation, attempts), background_.token());
  }
}

async::Task<void> AppModel::retryLoadLater(std::weak_ptr<ModelAnchor> anchor, std::string room,
                                           std::uint64_t generation, std::int64_t attempts) {
  AppModel* model = alive(anchor);
  if (!model) co_return;
  // Held by the coroutine itself, so the timers outlive a model destroyed during the sleep.
  const std::shared_ptr<async::TimerSource> timers = model->services_.timers;
  // The count starts at 1: the first retry waits 1000 << 1 = 2000 ms, the fourth 1000 << 4 = 16000
  // ms.
  const auto delay = std::chrono::milliseconds(std::int64_t{1000} << attempts);
  try {
    co_await async::sleep(*timers, delay);
  } catch (const async::CancelledError&) {
    co_return;
  }
  model = alive(anchor);
  // After a reset the retry is dropped, since its failure belongs to records of the earlier
  // generation.
  if (!model || model->histories_.loadGeneration != generation) co_return;
  model->enqueueLoad(room);
}

}  // namespace corvane::app::model
