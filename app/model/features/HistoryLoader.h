#pragma once
// The history loader: each room of the list brought up to date in the background, at most three
// at a time. A load first reads the device's own cache, and asks the service only for what the
// cache does not reach. Its records, queue and slots are RoomHistories' (the events and the room
// opening read them too); what loads write is told to observers in batches there.
//
// Two lifetimes bound a load. The loader's run lasts from one reset of the loader to the next (or
// the model's end): a load or retry of an ended run writes nothing at all. The session scope is
// shorter: the same person's session opened again without a reset keeps the loader's records, so
// the answer of the earlier session is dropped and its room queued again for the new one. Another
// person's session starts the loader over.
//
// A long queue (a start with hundreds of rooms) has the caches of the rooms at its front read ahead
// on the pool, a batch of rooms at a time, so that its loads do not each wait for a trip to the
// pool: a load whose room is in a batch being read waits for that batch, and takes its answer as
// its cache step. The slots still bound the loads; what was read ahead is dropped with the run.
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "app/async/Callback.h"
#include "app/async/Cancellation.h"
#include "app/async/Task.h"
#include "app/bridge/ChatSessionProtocol.h"
#include "app/model/AppModelServices.h"
#include "app/model/RoomHistories.h"
#include "app/model/SessionAccess.h"
#include "app/model/SessionScope.h"
#include "app/model/values/RoomLoad.h"
#include "app/model/values/RoomSummary.h"

namespace corvane::app::model {

class HistoryLoader {
 public:
  HistoryLoader(SessionAccess access, RoomHistories& histories, const AppModelServices& services)
      : access_(access), histories_(histories), services_(services) {}
  ~HistoryLoader() { run_.cancel(); }
  HistoryLoader(const HistoryLoader&) = delete;
  HistoryLoader& operator=(const HistoryLoader&) = delete;

  // Starts over: no records, nothing queued or running; what the last run still waits for is
  // dropped when it comes, and its retries end.
  void reset();
  // A forced load of the room.
  void enqueue(const std::string& room);
  // Every failed load, from its first attempt again.
  void retryFailed();
  // Starts queued loads while slots are free (none without a session).
  void pump();
  // The room list's heads: each room's record raised, new and behind rooms queued; then pumps. A
  // new room whose whole cache is in `wholeCaches` (its seed page held all of it) takes that as its
  // cache step; it is queued only when the service has more.
  void noteRoomHeads(const std::vector<RoomSummary>& rooms,
                     const std::unordered_map<std::string, HistoryReach>& wholeCaches = {});
  // Rooms whose seed pages are still being read: each without a record gets one, queued at the
  // list's head but held out of the queue, so that its row says it is loading; its next
  // noteRoomHeads takes it as a new room, with the whole cache its page may have held.
  void holdForSeeding(const std::vector<RoomSummary>& rooms);

 private:
  // `run` and `scope` are the ones current when the load was started.
  async::Task<void> load(async::CancellationToken run, std::shared_ptr<SessionScope> scope,
                         std::shared_ptr<bridge::ChatSessionProtocol> session, std::string room);
  async::Task<void> retryLater(async::CancellationToken run, std::string room, std::int64_t attempts);
  // The cache's answer written; true when it reaches the room's head and the load is over.
  bool applyCache(const std::string& room, const bridge::CachedHistory& cache);
  void applyHistory(const std::string& room, const std::vector<bridge::ChatMessage>& batch);
  void failed(const std::string& room, const std::exception_ptr& failure);
  // The session the load read from ended without a reset: a loading room is queued again.
  void requeue(const std::string& room);
  // Frees the load's slot and starts what can start.
  void complete();

  // The rooms of one batch read ahead, and the loads waiting for it.
  struct ReadBatch {
    std::vector<async::Completion<void>> waiting;
  };
  // A cache read ahead, in the scope it was read in.
  struct ReadAnswer {
    std::shared_ptr<SessionScope> scope;
    bridge::CachedHistory cache;
  };
  // Starts batches of reads ahead while the queue is long and fewer than two are under way.
  void readAhead(const std::shared_ptr<bridge::ChatSessionProtocol>& session);
  async::Task<void> readBatch(async::CancellationToken run, std::shared_ptr<SessionScope> scope,
                              std::shared_ptr<bridge::ChatSessionProtocol> session, std::vector<std::string> rooms,
                              std::shared_ptr<ReadBatch> batch);
  // The room's cache read ahead in `scope`, taken; none when there is none.
  std::optional<bridge::CachedHistory> takeReadAhead(const std::string& room, const SessionScope& scope);

  SessionAccess access_;
  RoomHistories& histories_;
  const AppModelServices& services_;
  async::CancellationSource run_;
  // Of the current run: the rooms whose batch is being read, the answers read, and the batches
  // under way.
  std::map<std::string, std::shared_ptr<ReadBatch>> reading_;
  std::map<std::string, ReadAnswer> readAhead_;
  int batchesReading_ = 0;
  // Of the current run: the rooms held for their seed pages (holdForSeeding).
  std::unordered_set<std::string> heldForSeeding_;
};

}  // namespace corvane::app::model
