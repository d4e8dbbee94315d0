/*
 * Edits the room logs and load records and tells which rooms an edit touched. A merge changes the
 * logs first and then hands its result to report, which passes it on room by room. The load
 * functions copy a record, change the copy and write it back in one edit. Field notices from both
 * maps go through BatchedNotices, which passes them on at once outside a batch and otherwise holds
 * them until a run of batches ends.
 */
#include "app/model/RoomHistories.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <utility>

#include "app/model/KeyOrder.h"

namespace corvane::app::model {

// A field left out here would let a record change without its room being named in the next tell of
// the loads.
bool RoomHistories::SameLoad::operator()(const RoomLoad& a, const RoomLoad& b) const {
  return a.status == b.status && a.head == b.head && a.after == b.after && a.force == b.force &&
         a.attempts == b.attempts && a.cacheRead == b.cacheRead && a.unreadable == b.unreadable &&
         a.loaded == b.loaded && a.lastError == b.lastError;
}

void RoomHistories::BatchedNotices::fieldChanged(AppField field) {
  if (depth_ == 0) {
    // Told now: a held tell of the same field has nothing more to say.
    held_.erase(field);
    observer_.fieldChanged(field);
    return;
  }
  // A set, so a field written many times in a run is told once.
  held_.insert(field);
}

// Counts batches, not single writes: a batch that edits both maps adds one. The count is checked
// before posting, so a long run is told here, inside the call, and a turn still posted then finds
// nothing held and stops.
void RoomHistories::BatchedNotices::end() {
  --depth_;
  ++writes_;
  ++heldWrites_;
  if (held_.empty()) return;
  if (heldWrites_ >= kMaxRoomsPerBatch) {
    tellHeld();
    return;
  }
  if (!posted_) post();
}

// Posts one turn that posts the next while something is held. For a fresh run with no further
// batch, turns one to three raise quietTurns_ to 3 and the fourth tells; a batch seen at the third
// turn sets it back to 0, and four more quiet turns are needed.
void RoomHistories::BatchedNotices::post() {
  posted_ = true;
  writesAtPost_ = writes_;
  // The task may run after this object is gone. Only the object owns self_, so the weak pointer
  // then fails to lock and nothing is touched.
  main_.post([weak = std::weak_ptr<BatchedNotices*>(self_)] {
    const auto self = weak.lock();
    if (!self) return;
    BatchedNotices& notices = **self;
    notices.posted_ = false;
    if (notices.held_.empty()) return;
    // The run goes on while writes come, with a few turns between them (a load's answer resumes
    // its task a turn or two after the last one wrote); it is told once they stop.
    if (notices.writes_ != notices.writesAtPost_) {
      notices.quietTurns_ = 0;
    } else if (++notices.quietTurns_ >= kQuietTurns) {
      notices.tellHeld();
      return;
    }
    notices.post();
  });
}

void RoomHistories::BatchedNotices::tellHeld() {
  heldWrites_ = 0;
  quietTurns_ = 0;
  // Emptied before anyone is told, so a field held again by an observer's own write stays for the
  // next tell.
  const std::set<AppField> told = std::exchange(held_, {});
  for (const AppField field : told) observer_.fieldChanged(field);
}

MergeResult RoomHistories::merge(const std::string& room, std::span<const bridge::ChatMessage> batch, Instant now) {
  MergeResult result;
  logs.edit([&](std::map<std::string, RoomLog>& all) { result = all[room].mergeMessages(batch, now); });
  report(room, result);
  return result;
}

MergeResult RoomHistories::mergeLine(const std::string& room, Line line) {
  MergeResult result;
  logs.edit([&](std::map<std::string, RoomLog>& all) { result = all[room].mergeLine(std::move(line)); });
  report(room, result);
  return result;
}

void RoomHistories::mergePages(std::span<const Page> pages, Instant now) {
  if (pages.empty()) return;
  std::vector<MergeResult> results;
  results.reserve(pages.size());
  logs.edit([&](std::map<std::string, RoomLog>& all) {
    for (const Page& page : pages) {
      RoomLog& log = all[page.room];
      // Results are kept by position to pair with their pages below. A room on two pages is merged
      // twice, and the later page's `more` stands.
      results.push_back(log.mergeMessages(page.messages, now));
      log.more = page.more;
    }
  });
  for (std::size_t at = 0; at < pages.size(); ++at) report(pages[at].room, results[at]);
}

RoomHistories::SeedLog RoomHistories::makeSeedLog(std::string room, std::span<const bridge::ChatMessage> messages,
                                                  bool more, Instant now) {
  // The seed keeps a view of the messages, not a copy: their storage must last until addSeedLogs
  // has run.
  SeedLog seed{std::move(room), RoomLog{}, MergeResult{}, messages};
  seed.merged = seed.log.mergeMessages(messages, now);
  seed.log.more = more;
  return seed;
}

void RoomHistories::addSeedLogs(std::vector<SeedLog> seeds, Instant now) {
  if (seeds.empty()) return;
  logs.edit([&](std::map<std::string, RoomLog>& all) {
    // In the rooms' order, each placed from just after the one before: a first start's thousand logs
    // go in with no search of the map. A room listed twice is merged in the list's order.
    const auto roomAt = [&seeds](std::size_t position) -> const std::string& { return seeds[position].room; };
    auto hint = all.begin();
    for (const std::size_t at : keyOrder(seeds.size(), roomAt)) {
      SeedLog& seed = seeds[at];
      // The hinted try_emplace returns only an iterator, so the map's size tells whether the room
      // was new. When it was not, try_emplace leaves the seed's log unmoved, and its `more` can
      // still be read.
      const std::size_t held = all.size();
      // The seed's log is moved only into a room that had none.
      const auto place = all.try_emplace(hint, seed.room, std::move(seed.log));
      hint = std::next(place);
      if (all.size() != held) continue;
      const bool more = seed.log.more;
      // Replaces the result of the seed's own merge, so the report says what changed in the log
      // that is kept.
      seed.merged = place->second.mergeMessages(seed.messages, now);
      place->second.more = more;
    }
  });
  for (const SeedLog& seed : seeds) {
    cacheSeeded.insert(seed.room);
    report(seed.room, seed.merged);
  }
}

void RoomHistories::report(const std::string& room, const MergeResult& result) {
  if (result.inserted) changes_.noteLinesInserted(room, *result.inserted);
  for (const std::string& msgId : result.changed) changes_.noteLineChanged(room, msgId);
  // Seqs that no line shows still move what the room's history reaches.
  if (result.roomState || (result.seqsTaken && !result.inserted)) changes_.noteRoomSummary(room);
}

bool RoomHistories::requestForcedLoad(const std::string& room) {
  const auto found = loads.get().find(room);
  RoomLoad record = found != loads.get().end() ? found->second : RoomLoad{};
  record.force = true;
  // The status alone is not enough: a record marked queued whose room is missing from the queue
  // would not be picked up from there, so it joins again.
  const bool queuedInPlace = record.status == RoomLoad::Status::queued &&
                             std::find(loadQueue.begin(), loadQueue.end(), room) != loadQueue.end();
  const bool joins = record.status != RoomLoad::Status::loading && !queuedInPlace;
  if (joins) record.status = RoomLoad::Status::queued;
  // A room that is loading or already in place is written too, since its record still takes the
  // forced mark.
  loads.edit([&room, &record](std::map<std::string, RoomLoad>& all) { all[room] = std::move(record); });
  if (joins) loadQueue.push_back(room);
  return joins;
}

std::vector<std::string> RoomHistories::failedRoomsForRetry() {
  std::vector<std::string> failed;
  for (const auto& [room, record] : loads.get()) {
    if (record.status == RoomLoad::Status::failed) failed.push_back(room);
  }
  // Leaves before the edit, which would tell observers even with nothing to reset. The rooms
  // returned keep their failed status.
  if (failed.empty()) return failed;
  loads.edit([&failed](std::map<std::string, RoomLoad>& all) {
    for (const std::string& room : failed) all[room].attempts = 0;
  });
  return failed;
}

bool RoomHistories::noteMessage(const std::string& room, std::uint64_t seq, bool readable) {
  const auto found = loads.get().find(room);
  if (found == loads.get().end()) return false;
  RoomLoad record = found->second;
  record.head = std::max(record.head, seq);
  const bool loaded = record.status == RoomLoad::Status::done || record.status == RoomLoad::Status::cached;
  // `after` + 1 saturates: a record at the top of the range continues with nothing.
  const std::uint64_t next = record.after == UINT64_MAX ? UINT64_MAX : record.after + 1;
  // With `after` at 7, seq 8 moves it to 8. Seq 9 leaves a gap, so only `head` rises and `after`
  // stays 7; an old seq 5 passes the test, but the maximum keeps 7.
  if (readable && loaded && next >= seq) record.after = std::max(record.after, seq);
  loads.edit([&room, &record](std::map<std::string, RoomLoad>& all) { all[room] = std::move(record); });
  return true;
}

void RoomHistories::resetAttemptsOfUnfinished(const std::string& room) {
  const auto found = loads.get().find(room);
  if (found == loads.get().end()) return;
  const auto status = found->second.status;
  // Records in any other status keep their attempts, and no edit is made for them.
  if (status != RoomLoad::Status::partial && status != RoomLoad::Status::failed) return;
  loads.edit([&room](std::map<std::string, RoomLoad>& all) { all[room].attempts = 0; });
}

}  // namespace corvane::app::model
