#pragma once
// The history-load state of one room, kept by the application model and advanced by the history
// loader. It has no equality on purpose: every assignment of a load tells observers.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/bridge/SessionRecords.h"

namespace corvane::app::model {

struct RoomLoad {
  enum class Status { queued, loading, done, cached, partial, failed };

  Status status = Status::queued;
  std::uint64_t head = 0;   // the highest seq the room is known to have
  std::uint64_t after = 0;  // the seq through which history has been read
  bool force = false;       // the next load asks the service even when the cache reaches head
  std::int64_t attempts = 0;
  bool cacheRead = false;
  std::int64_t unreadable = 0;
  std::int64_t loaded = 0;
  std::optional<std::string> lastError{};
};

// What a reading of a room's history holds: the seq through which it reaches, its lines, and those
// this device could not read.
struct HistoryReach {
  std::uint64_t upTo = 0;
  std::int64_t loaded = 0;
  std::int64_t unreadable = 0;
};
HistoryReach historyReach(std::span<const bridge::ChatMessage> messages, std::uint64_t upTo);

// The cache's reach written into the record; true when it answers the load alone: it reaches the
// head, holds no line this device could not read (keys that arrived since open those only when the
// core reads the room again) and the load was not forced.
bool noteCacheRead(RoomLoad& record, const HistoryReach& cache);

// The raw value of a status: its case name.
std::string_view rawValue(RoomLoad::Status status);
// Only the exact raw values; "Queued" gives no status.
std::optional<RoomLoad::Status> roomLoadStatus(std::string_view raw);

}  // namespace corvane::app::model
