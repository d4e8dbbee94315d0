/*
 * Counts openings per room and epoch to decide when envelopes are opened again. take_open spends
 * tries, recheck_after turns the counts into a delay, and called_back permits the next round.
 */
#include "chat/envelope_retries.h"

#include <algorithm>
#include <limits>

namespace corvane::chat {

bool EnvelopeRetries::take_open(std::string_view room, const std::set<std::uint64_t>& epochs, bool opened) {
  const std::lock_guard lock(mutex_);
  auto found = rooms_.find(room);
  if (found == rooms_.end()) found = rooms_.emplace(std::string(room), RoomTries{}).first;
  RoomTries& tries = found->second;
  bool counted = false;
  for (const std::uint64_t epoch : epochs) {
    auto entry = tries.opens.find(epoch);
    if (entry == tries.opens.end()) {
      // A full table turns away only new epochs; the loop goes on because later ones may already
      // have an entry.
      if (tries.opens.size() >= kMaxEpochs) continue;
      entry = tries.opens.emplace(epoch, 0).first;
    }
    if (entry->second >= kMaxOpens || (entry->second > 0 && !tries.due)) continue;
    ++entry->second;
    counted = true;
  }
  // One call back serves every epoch of this reading, so it is spent after the loop, and only if
  // something was counted.
  if (counted) tries.due = false;
  return counted && !opened;
}

std::optional<std::uint64_t> EnvelopeRetries::recheck_after(std::string_view room,
                                                            const std::set<std::uint64_t>& epochs) {
  const std::lock_guard lock(mutex_);
  const auto found = rooms_.find(room);
  if (found == rooms_.end() || found->second.asked) return std::nullopt;
  RoomTries& tries = found->second;
  // The least tried epoch sets the delay: counts 3 and 5 give 1000 << 2, or 4000 ms.
  std::size_t fewest = std::numeric_limits<std::size_t>::max();
  for (const std::uint64_t epoch : epochs) {
    const auto entry = tries.opens.find(epoch);
    if (entry != tries.opens.end() && entry->second > 0 && entry->second < kMaxOpens) {
      fewest = std::min(fewest, entry->second);
    }
  }
  if (fewest == std::numeric_limits<std::size_t>::max()) return std::nullopt;
  tries.asked = true;
  // fewest < kMaxOpens: the shift stays far below the width.
  return kFirstDelayMs << (fewest - 1);
}

void EnvelopeRetries::called_back(std::string_view room) {
  const std::lock_guard lock(mutex_);
  const auto found = rooms_.find(room);
  // A call back that was not asked for grants no further try.
  if (found == rooms_.end() || !found->second.asked) return;
  found->second.asked = false;
  found->second.due = true;
}

}  // namespace corvane::chat
