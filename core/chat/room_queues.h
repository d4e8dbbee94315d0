#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chat/frames.h"

namespace corvane::chat {

// The frames received for each room, waiting to be worked off in arrival order, and the delayed
// commits that proposal frames asked for.
//
// A room is owned by at most one worker at a time. Rooms with frames that nobody owns wait in a
// ready list in the order they became ready, so claiming costs the same however many rooms the
// service named, and no room waits behind one that keeps getting frames. A room's entry goes as
// soon as it holds no frame, no timer and no owner.
//
// The frames kept are bounded: each counts its text plus kFrameOverheadBytes, and a frame that
// would take the total past the bound is not kept. Then every queued frame is dropped, and each
// room's point to replay from is noted (the seq before its oldest dropped record or commit, a
// fetch-more's "fromSeq"; none for kinds without one): the service sends them again after those
// points when asked. Until resume(), frames are not kept, only their replay points noted.
// Every member takes the one lock for a map operation; none is held across an await.
class RoomQueues {
 public:
  // A delayed commit: due at `due_ms` (Unix milliseconds) while the room is still in `epoch`.
  struct Timer {
    std::int64_t due_ms = 0;
    std::uint64_t epoch = 0;
    friend bool operator==(const Timer&, const Timer&) = default;
  };
  enum class Pushed { Queued, Overflowed, Ignored };
  // Room → the seq after which its frames are wanted again; none: from its stored cursor.
  using ReplayPoints = std::map<std::string, std::optional<std::uint64_t>, std::less<>>;

  // Twice the largest frame the application's socket accepts (16 MiB), and room for 100,000
  // small record frames.
  static constexpr std::size_t kMaxQueuedBytes = 64 * 1024 * 1024;
  // What keeping one frame costs beside its text: its typed value and its place in the queue.
  static constexpr std::size_t kFrameOverheadBytes = 256;
  // Rooms whose replay points are noted at most; frames of further rooms that come while the
  // socket is being dropped are not noted (their rooms are still read from the room list).
  static constexpr std::size_t kMaxReplayRooms = 100'000;

  explicit RoomQueues(std::size_t max_bytes = kMaxQueuedBytes) : max_bytes_(max_bytes) {}
  RoomQueues(const RoomQueues&) = delete;
  RoomQueues& operator=(const RoomQueues&) = delete;

  // Keeps the frame, whose text was `text_bytes` long: Queued. Overflowed when it would pass the
  // bound: nothing is kept any more (the frame and every queued one become replay points) until
  // resume(). Ignored, noting its replay point, while not resumed since.
  [[nodiscard]] Pushed push(const std::string& room, RoomFrame frame, std::size_t text_bytes);
  // Frames are kept again (a new socket).
  void resume();
  // The replay points noted so far, taken; put_back() returns them when they could not be used.
  [[nodiscard]] ReplayPoints take_replay_points();
  void put_back(const ReplayPoints& points);

  // A room with frames that nobody owns, now owned by the caller; none when there is none.
  [[nodiscard]] std::optional<std::string> claim();
  // The oldest frame of a room the caller owns; none, and the room no longer owned, once it has none.
  [[nodiscard]] std::optional<RoomFrame> take(const std::string& room);
  // The owner gives the room up early; frames still queued make it ready again.
  void release(const std::string& room);

  // Neither frames waiting nor an owner.
  [[nodiscard]] bool idle(std::string_view room) const;
  // The frames queued for the room, oldest first.
  [[nodiscard]] std::vector<RoomFrame> frames(std::string_view room) const;

  void add_timer(const std::string& room, Timer timer);
  // Removes the room's timers due at `now`; the last one added of them, which stands for them all.
  [[nodiscard]] std::optional<Timer> take_due(const std::string& room, std::int64_t now);

  // What the queued frames count against the bound; how many rooms have an entry.
  [[nodiscard]] std::size_t queued_bytes() const;
  [[nodiscard]] std::size_t rooms() const;

 private:
  struct QueuedFrame {
    RoomFrame frame;
    std::size_t bytes = 0;
  };
  struct Entry {
    std::deque<QueuedFrame> frames;
    std::vector<Timer> timers;
    bool owned = false;
    bool ready = false;  // in ready_
  };
  using Entries = std::map<std::string, Entry, std::less<>>;

  void note_replay_locked(const std::string& room, const RoomFrame& frame);
  // Keeps the earlier of the room's known point and `point`, for at most kMaxReplayRooms rooms.
  void merge_replay_point_locked(const std::string& room, std::optional<std::uint64_t> point);
  void drop_frames_locked();
  void forget_if_empty_locked(Entries::iterator entry);

  mutable std::mutex mutex_;
  Entries entries_;
  std::deque<std::string> ready_;
  std::size_t bytes_ = 0;
  const std::size_t max_bytes_;
  bool dropping_ = false;
  ReplayPoints replay_;
};

}  // namespace corvane::chat
