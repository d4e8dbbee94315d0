#include "app/model/RoomHistories.h"

#include <algorithm>

namespace corvane::app::model {

bool RoomHistories::requestForcedLoad(const std::string& room) {
  const auto found = loads.get().find(room);
  RoomLoad record = found != loads.get().end() ? found->second : RoomLoad{};
  record.force = true;
  const bool queuedInPlace = record.status == RoomLoad::Status::queued &&
                             std::find(loadQueue.begin(), loadQueue.end(), room) != loadQueue.end();
  const bool joins = record.status != RoomLoad::Status::loading && !queuedInPlace;
  if (joins) record.status = RoomLoad::Status::queued;
  loads.edit([&room, &record](std::map<std::string, RoomLoad>& all) { all[room] = std::move(record); });
  if (joins) loadQueue.push_back(room);
  return joins;
}

std::vector<std::string> RoomHistories::failedRoomsForRetry() {
  std::vector<std::string> failed;
  for (const auto& [room, record] : loads.get()) {
    if (record.status == RoomLoad::Status::failed) failed.push_back(room);
  }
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
  if (readable && loaded && next >= seq) record.after = std::max(record.after, seq);
  loads.edit([&room, &record](std::map<std::string, RoomLoad>& all) { all[room] = std::move(record); });
  return true;
}

void RoomHistories::resetAttemptsOfUnfinished(const std::string& room) {
  const auto found = loads.get().find(room);
  if (found == loads.get().end()) return;
  const auto status = found->second.status;
  if (status != RoomLoad::Status::partial && status != RoomLoad::Status::failed) return;
  loads.edit([&room](std::map<std::string, RoomLoad>& all) { all[room].attempts = 0; });
}

}  // namespace corvane::app::model
