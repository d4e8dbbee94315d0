/*
 * Sorts incoming frames into per-room queues and hands each room to one worker at a time. push()
 * stores a frame and puts an unowned room's name on the ready list; a worker gets a name from
 * claim(), then calls take() until it returns nothing, which also ends its ownership, or stops
 * early with release(). When the byte bound would be passed, all queued frames are traded for
 * replay points, and pushes add only such points until resume(). Functions ending in _locked
 * expect the caller to hold mutex_, which is not recursive.
 */
#include "chat/room_queues.h"

#include <algorithm>
#include <utility>

namespace corvane::chat {
namespace {

// The earlier of two replay points; a known point beats none.
std::optional<std::uint64_t> earlier_replay_point(std::optional<std::uint64_t> a, std::optional<std::uint64_t> b) {
  if (!a) return b;
  if (!b) return a;
  return std::min(*a, *b);
}

}  // namespace

RoomQueues::Pushed RoomQueues::push(const std::string& room, RoomFrame frame, std::size_t text_bytes) {
  const std::lock_guard lock(mutex_);
  if (dropping_) {
    note_replay_locked(room, frame);
    return Pushed::Ignored;
  }
  // Compared by subtraction so that a huge text_bytes cannot wrap a sum. With max_bytes_ 1000 and
  // bytes_ 600, 400 are left: a text of 144 fits exactly with its 256 overhead, one of 145
  // overflows.
  const std::size_t room_left = max_bytes_ - std::min(bytes_, max_bytes_);
  if (text_bytes > room_left || kFrameOverheadBytes > room_left - text_bytes) {
    drop_frames_locked();
    note_replay_locked(room, frame);
    dropping_ = true;
    return Pushed::Overflowed;
  }
  const std::size_t cost = text_bytes + kFrameOverheadBytes;
  Entry& entry = entries_.try_emplace(room).first->second;
  entry.frames.push_back(QueuedFrame{std::move(frame), cost});
  bytes_ += cost;
  // An owned room is not listed: its owner meets the frame in take(), or release() lists it.
  if (!entry.owned && !entry.ready) {
    entry.ready = true;
    ready_.push_back(room);
  }
  return Pushed::Queued;
}

void RoomQueues::resume() {
  const std::lock_guard lock(mutex_);
  dropping_ = false;
}

RoomQueues::ReplayPoints RoomQueues::take_replay_points() {
  const std::lock_guard lock(mutex_);
  return std::exchange(replay_, {});
}

void RoomQueues::put_back(const ReplayPoints& points) {
  const std::lock_guard lock(mutex_);
  // Merged rather than assigned, because frames dropped since the take may have noted other points
  // for the same rooms.
  for (const auto& [room, point] : points) merge_replay_point_locked(room, point);
}

void RoomQueues::note_replay_locked(const std::string& room, const RoomFrame& frame) {
  merge_replay_point_locked(room, replay_point_of(frame));
}

void RoomQueues::merge_replay_point_locked(const std::string& room, std::optional<std::uint64_t> point) {
  auto found = replay_.find(room);
  if (found != replay_.end()) {
    found->second = earlier_replay_point(found->second, point);
  } else if (replay_.size() < kMaxReplayRooms) {
    replay_.emplace(room, point);
  }
}

void RoomQueues::drop_frames_locked() {
  for (auto entry = entries_.begin(); entry != entries_.end();) {
    for (const QueuedFrame& queued : entry->second.frames) note_replay_locked(entry->first, queued.frame);
    entry->second.frames.clear();
    entry->second.ready = false;
    // An owned room stays: its owner finds no frame and gives it up.
    if (!entry->second.owned && entry->second.timers.empty()) {
      entry = entries_.erase(entry);
    } else {
      ++entry;
    }
  }
  // Every ready flag was cleared above, so the list must be emptied too, or a later push would
  // list a room twice.
  ready_.clear();
  bytes_ = 0;
}

void RoomQueues::forget_if_empty_locked(Entries::iterator entry) {
  if (entry->second.frames.empty() && entry->second.timers.empty() && !entry->second.owned) entries_.erase(entry);
}

std::optional<std::string> RoomQueues::claim() {
  const std::lock_guard lock(mutex_);
  while (!ready_.empty()) {
    std::string room = std::move(ready_.front());
    ready_.pop_front();
    auto found = entries_.find(room);
    if (found == entries_.end() || !found->second.ready) continue;
    found->second.ready = false;
    found->second.owned = true;
    return room;
  }
  return std::nullopt;
}

std::optional<RoomFrame> RoomQueues::take(const std::string& room) {
  const std::lock_guard lock(mutex_);
  auto found = entries_.find(room);
  if (found == entries_.end()) return std::nullopt;
  Entry& entry = found->second;
  // Ownership ends under the same lock that saw the queue empty, so a frame pushed afterwards
  // finds the room unowned and lists it; none is stranded.
  if (entry.frames.empty()) {
    entry.owned = false;
    forget_if_empty_locked(found);
    return std::nullopt;
  }
  QueuedFrame queued = std::move(entry.frames.front());
  entry.frames.pop_front();
  bytes_ -= std::min(bytes_, queued.bytes);
  return std::move(queued.frame);
}

void RoomQueues::release(const std::string& room) {
  const std::lock_guard lock(mutex_);
  auto found = entries_.find(room);
  if (found == entries_.end()) return;
  Entry& entry = found->second;
  entry.owned = false;
  if (!entry.frames.empty() && !entry.ready) {
    entry.ready = true;
    ready_.push_back(room);
  }
  forget_if_empty_locked(found);
}

// Timers are ignored. A room whose last frame was taken is still not idle until its owner calls
// take() again or release().
bool RoomQueues::idle(std::string_view room) const {
  const std::lock_guard lock(mutex_);
  const auto found = entries_.find(room);
  return found == entries_.end() || (found->second.frames.empty() && !found->second.owned);
}

std::vector<RoomFrame> RoomQueues::frames(std::string_view room) const {
  const std::lock_guard lock(mutex_);
  const auto found = entries_.find(room);
  if (found == entries_.end()) return {};
  std::vector<RoomFrame> out;
  out.reserve(found->second.frames.size());
  for (const QueuedFrame& queued : found->second.frames) out.push_back(queued.frame);
  return out;
}

void RoomQueues::add_timer(const std::string& room, Timer timer) {
  const std::lock_guard lock(mutex_);
  // A timer keeps an entry alive but does not make the room claimable.
  entries_[room].timers.push_back(timer);
}

std::optional<RoomQueues::Timer> RoomQueues::take_due(const std::string& room, std::int64_t now) {
  const std::lock_guard lock(mutex_);
  auto found = entries_.find(room);
  if (found == entries_.end()) return std::nullopt;
  // With now 100 and timers due at 50, 150 and 90, added in that order, 90 is returned and 150
  // kept; 50 is dropped.
  std::optional<Timer> due;
  std::vector<Timer> waiting;
  for (const Timer& timer : found->second.timers) {
    // Of the timers due, the last one added stands for them all.
    if (timer.due_ms <= now) {
      due = timer;
    } else {
      waiting.push_back(timer);
    }
  }
  found->second.timers = std::move(waiting);
  forget_if_empty_locked(found);
  return due;
}

std::size_t RoomQueues::queued_bytes() const {
  const std::lock_guard lock(mutex_);
  return bytes_;
}

std::size_t RoomQueues::rooms() const {
  const std::lock_guard lock(mutex_);
  return entries_.size();
}

}  // namespace corvane::chat
