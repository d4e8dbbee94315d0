#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

// How a waiting operation learns that it can make progress again. A host drives an operation by
// polling it; when a poll leaves the operation waiting, the host's continuation is parked in the
// operation's slot and called once, by whoever makes progress possible. This is the only thing a
// completion from another thread touches: it never runs the operation itself.
namespace corvane::async {

// The host's continuation: called exactly once per poll with one of the codes below and the data
// word the host gave to that poll. Plain function and data word, so a C host can be handed it as is.
using Continuation = void (*)(uint64_t data, int8_t code);

// The operation is finished (or cancelled): complete it, do not poll again.
inline constexpr int8_t kPollReady = 0;
// The operation may be able to make progress: poll it again.
inline constexpr int8_t kPollMaybeReady = 1;

// The continuation slot of one polled operation: empty, woken (a wake came while nothing was
// parked), cancelled, or holding one continuation. Every method may be called from any thread.
// Continuations are called after the slot's lock is let go, so one may poll again at once.
class ContinuationSlot {
 public:
  // Wakes the operation: a parked continuation is taken out and called with kPollMaybeReady;
  // with nothing parked the slot remembers the wake, so a wake that arrives before the
  // continuation is parked is not lost. Nothing happens once the slot is cancelled.
  void wake();

  // At the start of a poll: forgets an earlier wake, since the poll is about to look anyway.
  void begin_poll();

  // After a poll that left the operation waiting: parks the continuation, or answers it at once
  // (kPollMaybeReady when a wake came during the poll, kPollReady when the slot was cancelled).
  // A continuation still parked from an earlier poll is answered kPollReady first.
  void park(Continuation continuation, uint64_t data);

  // Marks the slot cancelled for good and answers a parked continuation with kPollReady.
  void cancel();

  [[nodiscard]] bool cancelled() const;

 private:
  enum class State { Empty, Woken, Cancelled, Holding };

  mutable std::mutex mutex_;
  State state_ = State::Empty;
  Continuation continuation_ = nullptr;
  uint64_t data_ = 0;
};

// A shared reference to an operation's continuation slot, handed to whatever the operation waits
// for. Copies are cheap; an empty waker does nothing. The slot lives as long as any waker, so a
// wake that comes after the operation is gone only finds a cancelled slot.
class Waker {
 public:
  Waker() = default;
  explicit Waker(std::shared_ptr<ContinuationSlot> slot) noexcept : slot_(std::move(slot)) {}

  void wake() const {
    if (slot_) slot_->wake();
  }
  [[nodiscard]] explicit operator bool() const noexcept { return slot_ != nullptr; }

 private:
  std::shared_ptr<ContinuationSlot> slot_;
};

}  // namespace corvane::async
