/*
 * Measures how far a reading of a room's history goes, decides whether the cached one settles the
 * load, and maps load states to and from their raw text.
 */
#include "app/model/values/RoomLoad.h"

#include <algorithm>
#include <array>
#include <utility>

namespace corvane::app::model {

namespace {

// Both lookups below use this table: a status without a row would give an empty raw value.
constexpr std::array<std::pair<RoomLoad::Status, std::string_view>, 6> kRawValues{{
    {RoomLoad::Status::queued, "queued"},
    {RoomLoad::Status::loading, "loading"},
    {RoomLoad::Status::done, "done"},
    {RoomLoad::Status::cached, "cached"},
    {RoomLoad::Status::partial, "partial"},
    {RoomLoad::Status::failed, "failed"},
}};

}  // namespace

HistoryReach historyReach(std::span<const bridge::ChatMessage> messages, std::uint64_t upTo) {
  const auto unreadable =
      std::count_if(messages.begin(), messages.end(), [](const bridge::ChatMessage& m) { return !m.payloadJson; });
  return HistoryReach{upTo, static_cast<std::int64_t>(messages.size()), static_cast<std::int64_t>(unreadable)};
}

bool noteCacheRead(RoomLoad& record, const HistoryReach& cache) {
  record.cacheRead = true;
  record.unreadable = cache.unreadable;
  record.loaded = cache.loaded;
  record.after = cache.upTo;
  // With head 40, an unforced cache through 40 without unreadable lines settles the load; one
  // through 39 does not. The test against 0 keeps a reach of 0 from passing while head is still 0.
  const bool reachesHead = !record.force && cache.upTo != 0 && cache.upTo >= record.head && record.unreadable == 0;
  if (reachesHead) {
    record.status = RoomLoad::Status::cached;
    record.attempts = 0;
    record.lastError.reset();
  } else {
    // The force is spent on this reading; status, attempts and lastError stay as they were.
    record.force = false;
  }
  return reachesHead;
}

std::string_view rawValue(RoomLoad::Status status) {
  for (const auto& [value, raw] : kRawValues) {
    if (value == status) return raw;
  }
  return {};
}

std::optional<RoomLoad::Status> roomLoadStatus(std::string_view raw) {
  for (const auto& [value, text] : kRawValues) {
    if (text == raw) return value;
  }
  return std::nullopt;
}

}  // namespace corvane::app::model
