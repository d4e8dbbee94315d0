#pragma once

#include <atomic>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

#include "app/async/Cancellation.h"
#include "app/async/Task.h"

namespace corvane::app::async {

// What an awaiting task throws when every copy of its Completion was dropped unanswered.
class AbandonedError : public std::runtime_error {
 public:
  AbandonedError() : std::runtime_error("the operation ended without an answer") {}
};

namespace detail {

template <class T>
struct Outcome {
  std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
  std::exception_ptr failure;
};

// Shared by the awaiter and every copy of its Completion. The first answer wins; the task is then
// resumed by a job posted to the executor it awaited on (never inline, even when the answer comes
// before the task has finished suspending).
template <class T>
class CallbackState : public std::enable_shared_from_this<CallbackState<T>> {
 public:
  template <class Fill>
  bool complete(Fill&& fill) {
    if (done_.exchange(true, std::memory_order_acq_rel)) return false;
    fill(outcome_);
    std::vector<CancelRegistration> registrations;
    {
      std::lock_guard lock(mutex_);
      registrations.swap(registrations_);
    }
    registrations.clear();  // unregistered outside our lock; their handlers may own completions
    auto self = this->shared_from_this();
    executor_->post([self] { self->waiter_.resume(); });
    return true;
  }

  bool isDone() const noexcept { return done_.load(std::memory_order_acquire); }

  // The awaiting task went away unanswered: a later answer resumes nothing and posts nothing (its
  // executor may be gone with it).
  void abandon() {
    if (done_.exchange(true, std::memory_order_acq_rel)) return;
    std::vector<CancelRegistration> registrations;
    {
      std::lock_guard lock(mutex_);
      registrations.swap(registrations_);
    }
  }

  void keep(CancelRegistration registration) {
    std::unique_lock lock(mutex_);
    if (!isDone()) {
      registrations_.push_back(std::move(registration));
      return;
    }
    lock.unlock();  // answered meanwhile: drop it at once
  }

  void arm(Executor* executor, CancellationToken token, std::coroutine_handle<> waiter) {
    executor_ = executor;
    token_ = std::move(token);
    waiter_ = waiter;
  }
  const CancellationToken& token() const noexcept { return token_; }
  Outcome<T>& outcome() noexcept { return outcome_; }

 private:
  std::atomic<bool> done_{false};
  Outcome<T> outcome_;
  Executor* executor_ = nullptr;
  CancellationToken token_;
  std::coroutine_handle<> waiter_;
  std::mutex mutex_;
  std::vector<CancelRegistration> registrations_;
};

// Answers with AbandonedError when the last Completion copy goes without an answer.
template <class T>
struct Resolver {
  explicit Resolver(std::shared_ptr<CallbackState<T>> s) : state(std::move(s)) {}
  ~Resolver() {
    state->complete([](Outcome<T>& out) { out.failure = std::make_exception_ptr(AbandonedError()); });
  }
  Resolver(const Resolver&) = delete;
  Resolver& operator=(const Resolver&) = delete;
  std::shared_ptr<CallbackState<T>> state;
};

}  // namespace detail

// The answering side of `callback<T>`: copyable, callable from any thread, answered once (later
// answers are ignored and return false).
template <class T>
class Completion {
 public:
  explicit Completion(std::shared_ptr<detail::Resolver<T>> resolver) noexcept : resolver_(std::move(resolver)) {}

  template <class U = T>
  requires(!std::is_void_v<U>) bool resolve(U value) const {
    return resolver_->state->complete([&](detail::Outcome<T>& out) { out.value.emplace(std::move(value)); });
  }
  template <class U = T>
  requires std::is_void_v<U>
  bool resolve() const {
    return resolver_->state->complete([](detail::Outcome<T>& out) { out.value.emplace(true); });
  }
  bool fail(std::exception_ptr failure) const {
    return resolver_->state->complete([&](detail::Outcome<T>& out) { out.failure = std::move(failure); });
  }
  template <class E>
  bool fail(E error) const {
    return fail(std::make_exception_ptr(std::move(error)));
  }

  bool isDone() const noexcept { return resolver_->state->isDone(); }

  // The awaiting task's cancellation.
  const CancellationToken& cancellation() const noexcept { return resolver_->state->token(); }
  bool isCancelled() const noexcept { return cancellation().isCancelled(); }

  // Runs `handler` if the awaiting task is cancelled before the answer (at once when it already
  // is). Without a handler a cancelled task goes on waiting for the answer.
  void onCancel(std::function<void()> handler) const {
    std::weak_ptr<detail::CallbackState<T>> weak = resolver_->state;
    auto guarded = [weak, handler = std::move(handler)] {
      if (auto state = weak.lock(); state && !state->isDone()) handler();
    };
    resolver_->state->keep(cancellation().onCancel(std::move(guarded)));
  }

 private:
  std::shared_ptr<detail::Resolver<T>> resolver_;
};

namespace detail {

template <class T, class Start>
class CallbackAwaiter {
 public:
  explicit CallbackAwaiter(Start start) : start_(std::move(start)) {}
  CallbackAwaiter(const CallbackAwaiter&) = delete;
  CallbackAwaiter& operator=(const CallbackAwaiter&) = delete;
  // Destroyed while still suspended here: its task's frame is going away.
  ~CallbackAwaiter() {
    if (state_) state_->abandon();
  }

  bool await_ready() const noexcept { return false; }
  template <class P>
  void await_suspend(std::coroutine_handle<P> waiter) {
    PromiseBase& promise = promiseOf(waiter);
    state_ = std::make_shared<CallbackState<T>>();
    state_->arm(promise.executor, promise.token, waiter);
    // From here the task may be resumed on another thread at any moment: touch no member after the
    // start function has been handed the completion.
    Start start = std::move(start_);
    start(Completion<T>(std::make_shared<Resolver<T>>(state_)));
  }
  T await_resume() {
    auto& outcome = state_->outcome();
    if (outcome.failure) std::rethrow_exception(outcome.failure);
    if constexpr (!std::is_void_v<T>) return std::move(*outcome.value);
  }

 private:
  Start start_;
  std::shared_ptr<CallbackState<T>> state_;
};

}  // namespace detail

// `co_await callback<T>(start)`: calls `start(Completion<T>)` and waits for its answer, which may
// come from any thread, before `start` returns, or never (AbandonedError once every copy of the
// completion is gone). The task resumes on its own executor. `start` runs while the task suspends:
// it must not block.
template <class T, class Start>
detail::CallbackAwaiter<T, std::decay_t<Start>> callback(Start&& start) {
  return detail::CallbackAwaiter<T, std::decay_t<Start>>(std::forward<Start>(start));
}

}  // namespace corvane::app::async
