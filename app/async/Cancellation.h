#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>

namespace corvane::app::async {

namespace detail {
struct CancelState;
}

// What an awaiting task throws when it was cancelled: from a sleep or another interruptible wait
// that cancellation cut short, or from `checkCancellation()`.
class CancelledError : public std::runtime_error {
 public:
  CancelledError() : std::runtime_error("cancelled") {}
};

// Keeps one cancellation handler registered; destroying it (or `reset`) unregisters the handler.
// A handler already running on another thread is not waited for.
class CancelRegistration {
 public:
  CancelRegistration() = default;
  CancelRegistration(std::weak_ptr<detail::CancelState> state, std::uint64_t id) noexcept
      : state_(std::move(state)), id_(id) {}
  CancelRegistration(CancelRegistration&& other) noexcept;
  CancelRegistration& operator=(CancelRegistration&& other) noexcept;
  CancelRegistration(const CancelRegistration&) = delete;
  CancelRegistration& operator=(const CancelRegistration&) = delete;
  ~CancelRegistration() { reset(); }

  void reset() noexcept;

 private:
  std::weak_ptr<detail::CancelState> state_;
  std::uint64_t id_ = 0;
};

// The reading side of a cancellation: a task checks it, and interruptible waits register handlers
// on it. A default token is never cancelled.
class CancellationToken {
 public:
  CancellationToken() = default;
  explicit CancellationToken(std::shared_ptr<detail::CancelState> state) noexcept : state_(std::move(state)) {}

  bool isCancelled() const noexcept;
  bool canBeCancelled() const noexcept { return state_ != nullptr; }

  // Calls `handler` once when the token is cancelled, on the cancelling thread, outside any lock.
  // When it is cancelled already, the handler runs here, before this returns.
  [[nodiscard]] CancelRegistration onCancel(std::function<void()> handler) const;

 private:
  std::shared_ptr<detail::CancelState> state_;
};

// The owning side: `cancel()` marks the token and runs its handlers, once. A source made from a
// parent token is cancelled with the parent too (a child task's cancellation).
class CancellationSource {
 public:
  CancellationSource();
  explicit CancellationSource(const CancellationToken& parent);

  void cancel() const;
  bool isCancelled() const noexcept;
  CancellationToken token() const noexcept { return CancellationToken(state_); }

 private:
  std::shared_ptr<detail::CancelState> state_;
};

}  // namespace corvane::app::async
