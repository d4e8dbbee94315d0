/*
 * Keeps a cancelled flag and a table of handlers in one state, which sources and tokens share and
 * registrations point to weakly. Handlers join the table under the mutex while the flag is unset.
 * Cancelling sets the flag and takes the whole table in one locked step, then runs the handlers
 * unlocked. A child source is linked by a handler on its parent's token.
 */
#include "app/async/Cancellation.h"

#include <atomic>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace corvane::app::async {

namespace detail {

struct CancelState {
  std::atomic<bool> cancelled{false};
  std::mutex mutex;
  // Starts at 1 because an empty registration holds id 0.
  std::uint64_t nextId = 1;
  std::map<std::uint64_t, std::function<void()>> handlers;
  CancelRegistration parentLink;  // keeps a child source linked to its parent's token

  void cancel() {
    std::map<std::uint64_t, std::function<void()>> run;
    {
      std::lock_guard lock(mutex);
      // Set under the lock, so onCancel either adds its handler before the swap or sees the flag
      // and runs it itself.
      if (cancelled.exchange(true)) return;
      run.swap(handlers);
    }
    for (auto& [id, handler] : run) handler();
  }
};

}  // namespace detail

CancelRegistration::CancelRegistration(CancelRegistration&& other) noexcept
    : state_(std::move(other.state_)), id_(std::exchange(other.id_, 0)) {}

CancelRegistration& CancelRegistration::operator=(CancelRegistration&& other) noexcept {
  if (this != &other) {
    reset();
    state_ = std::move(other.state_);
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

void CancelRegistration::reset() noexcept {
  if (auto state = state_.lock()) {
    std::function<void()> removed;  // destroyed outside the lock: it may own the last references
    {
      std::lock_guard lock(state->mutex);
      // Finds nothing once cancel() has taken the table, even if the handler has yet to run.
      if (auto found = state->handlers.find(id_); found != state->handlers.end()) {
        removed = std::move(found->second);
        state->handlers.erase(found);
      }
    }
  }
  state_.reset();
  id_ = 0;
}

bool CancellationToken::isCancelled() const noexcept {
  return state_ != nullptr && state_->cancelled.load(std::memory_order_acquire);
}

CancelRegistration CancellationToken::onCancel(std::function<void()> handler) const {
  if (!state_) return {};
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->cancelled.load(std::memory_order_acquire)) {
      const auto id = state_->nextId++;
      state_->handlers.emplace(id, std::move(handler));
      return CancelRegistration(state_, id);
    }
  }
  handler();
  return {};
}

CancellationSource::CancellationSource() : state_(std::make_shared<detail::CancelState>()) {}

CancellationSource::CancellationSource(const CancellationToken& parent) : CancellationSource() {
  // Weak, so the handler held by the parent does not keep a dropped child alive.
  std::weak_ptr<detail::CancelState> child = state_;
  state_->parentLink = parent.onCancel([child] {
    if (auto state = child.lock()) state->cancel();
  });
}

void CancellationSource::cancel() const { state_->cancel(); }

bool CancellationSource::isCancelled() const noexcept { return state_->cancelled.load(std::memory_order_acquire); }

}  // namespace corvane::app::async
