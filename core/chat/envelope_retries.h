#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace corvane::chat {

// When a room's envelopes are opened again for lines that stay unreadable. A room key this person
// lacks comes in an envelope only once a member who holds it fills envelopes, which may be after
// the line arrived; no frame says when. So each epoch first seen unreadable gets one opening at
// once, then one at each call back the room asked for, the delays doubling, until it had its few
// tries. Lines that name ever new epochs (a hostile sender's) get tries for a few epochs only: the
// work per room and session is bounded, whatever arrives. One lock, held for one map operation.
class EnvelopeRetries {
 public:
  // Openings per epoch and session, the first included.
  static constexpr std::size_t kMaxOpens = 7;
  // Epochs per room and session that get openings at all.
  static constexpr std::size_t kMaxEpochs = 16;
  // The first call back comes after this long; each next one after twice the one before.
  static constexpr std::uint64_t kFirstDelayMs = 1'000;

  // A reading of `room` shows unreadable lines of `epochs`; `opened` when its envelopes were opened
  // just before that reading. Counts an opening for each epoch seen for the first time, and, once
  // the room was called back, for each that has tries left. True when the envelopes are to be
  // opened now: something was counted and they were not just opened.
  [[nodiscard]] bool take_open(std::string_view room, const std::set<std::uint64_t>& epochs, bool opened);
  // The last reading of `room` still shows unreadable lines of `epochs`: how long until the room is
  // to be called back, unless a call back is already asked for or none of them has tries left.
  [[nodiscard]] std::optional<std::uint64_t> recheck_after(std::string_view room,
                                                           const std::set<std::uint64_t>& epochs);
  // The room was called back: the next reading that shows unreadable lines may open again.
  void called_back(std::string_view room);

 private:
  struct RoomTries {
    std::map<std::uint64_t, std::size_t> opens;  // epoch → openings counted for it
    bool asked = false;                          // a call back is asked for and has not come
    bool due = false;                            // a call back came; no opening counted since
  };

  mutable std::mutex mutex_;
  std::map<std::string, RoomTries, std::less<>> rooms_;
};

}  // namespace corvane::chat
