#pragma once

#include <coroutine>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "async/strand.h"
#include "async/waker.h"

// A one-shot channel: one value, sent once from any thread, awaited once by a kit coroutine.
// Sending only stores the value and wakes the waiting root; it never runs core code. A sender
// dropped without sending closes the channel, and a value sent after the receiver is gone is
// dropped: neither end can leave the other waiting or touching freed state.
//
//   auto [sender, receiver] = make_oneshot<Answer>();
//   ... hand `sender` to whoever answers ...
//   std::expected<Answer, Closed> answer = co_await std::move(receiver);
namespace corvane::async {

// The receiver's result when the sender went away without sending, or the value was taken already.
struct Closed {
  friend bool operator==(Closed, Closed) = default;
};

namespace detail {

template <class T>
using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

template <class T>
struct OneShotState {
  std::mutex mutex;
  std::optional<Stored<T>> value;
  bool sender_done = false;  // sent, or dropped without sending
  bool receiver_gone = false;
  Waker waiter;  // the root to wake; empty while no one waits
};

}  // namespace detail

template <class T>
class Sender {
 public:
  Sender() = default;
  explicit Sender(std::shared_ptr<detail::OneShotState<T>> state) noexcept : state_(std::move(state)) {}
  Sender(Sender&&) noexcept = default;
  Sender& operator=(Sender&& other) noexcept {
    if (this != &other) {
      close();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  Sender(const Sender&) = delete;
  Sender& operator=(const Sender&) = delete;
  ~Sender() { close(); }

  // Any thread. Stores the value and wakes the receiver's root. False, dropping the value, when
  // the receiver is gone or this sender was used already.
  bool send(detail::Stored<T> value) requires(!std::is_void_v<T>) { return deliver(std::move(value)); }
  bool send() requires std::is_void_v<T> { return deliver(std::monostate{}); }

  // Whether sending could still reach anyone: false once the receiver is gone.
  [[nodiscard]] bool receiver_alive() const {
    if (!state_) return false;
    std::lock_guard lock(state_->mutex);
    return !state_->receiver_gone;
  }

 private:
  bool deliver(detail::Stored<T> value) {
    if (!state_) return false;
    Waker waiter;
    {
      std::lock_guard lock(state_->mutex);
      if (state_->sender_done || state_->receiver_gone) return false;
      state_->value.emplace(std::move(value));
      state_->sender_done = true;
      waiter = std::exchange(state_->waiter, {});
    }
    state_.reset();
    waiter.wake();
    return true;
  }

  void close() noexcept {
    if (!state_) return;
    Waker waiter;
    {
      std::lock_guard lock(state_->mutex);
      if (!state_->sender_done) {
        state_->sender_done = true;
        waiter = std::exchange(state_->waiter, {});
      }
    }
    state_.reset();
    waiter.wake();
  }

  std::shared_ptr<detail::OneShotState<T>> state_;
};

// Awaited once: `co_await std::move(receiver)` gives the value, or Closed. Must stay where it is
// while it is awaited (it is, inside the coroutine frame).
template <class T>
class Receiver : private WaitPoint {
 public:
  using kit_awaitable = void;

  Receiver() = default;
  explicit Receiver(std::shared_ptr<detail::OneShotState<T>> state) noexcept : state_(std::move(state)) {}
  Receiver(Receiver&& other) noexcept : state_(std::move(other.state_)) {}
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      leave();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  // Deregisters: a value sent later is dropped by the sender.
  ~Receiver() override { leave(); }

  bool await_ready() { return ready(); }

  template <class Promise>
  bool await_suspend(std::coroutine_handle<Promise> waiter) {
    Strand& strand = *waiter.promise().strand;
    {
      std::lock_guard lock(state_->mutex);
      if (state_->sender_done) return false;
      state_->waiter = strand.waker();
    }
    strand.park(waiter, *this);
    return true;
  }

  std::expected<T, Closed> await_resume() {
    if (!state_) return std::unexpected(Closed{});
    std::optional<detail::Stored<T>> value;
    {
      std::lock_guard lock(state_->mutex);
      state_->waiter = {};
      value = std::exchange(state_->value, std::nullopt);
    }
    if (!value) return std::unexpected(Closed{});
    if constexpr (std::is_void_v<T>) {
      return {};
    } else {
      return std::move(*value);
    }
  }

 private:
  // Sent, or closed: either way the wait is over.
  bool ready() override {
    if (!state_) return true;
    std::lock_guard lock(state_->mutex);
    return state_->sender_done;
  }

  void leave() noexcept {
    if (!state_) return;
    {
      std::lock_guard lock(state_->mutex);
      state_->receiver_gone = true;
      state_->waiter = {};
    }
    state_.reset();
  }

  std::shared_ptr<detail::OneShotState<T>> state_;
};

template <class T>
struct OneShot {
  Sender<T> sender;
  Receiver<T> receiver;
};

template <class T>
OneShot<T> make_oneshot() {
  auto state = std::make_shared<detail::OneShotState<T>>();
  return OneShot<T>{Sender<T>(state), Receiver<T>(state)};
}

}  // namespace corvane::async
