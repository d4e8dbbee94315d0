#pragma once

#include <concepts>
#include <coroutine>
#include <expected>
#include <functional>
#include <type_traits>
#include <utility>

#include "async/oneshot.h"

// An operation that the host carries out and completes from any thread: an HTTP request, a sleep,
// a store or upload call. When first awaited, on the polling thread, `start` is called with a
// Sender<T>, the completion handle; the host keeps it and calls send() with the result, from
// whatever thread it likes, possibly before `start` even returns. Completion only stores the
// result and wakes the root. A host that drops the sender without sending gives Closed; a
// completion after the waiting operation was dropped goes nowhere.
//
// The start function is a named local, never a capturing lambda inside the co_await expression
// (see the warning atop task.h):
//   auto start = [host, request](Sender<Response> done) { host->fetch(request, std::move(done)); };
//   auto answer = co_await host_operation<Response>(std::move(start));
namespace corvane::async {

template <class T, class Start>
requires std::invocable<Start&, Sender<T>>
class [[nodiscard]] HostOperation {
 public:
  using kit_awaitable = void;

  explicit HostOperation(Start start) : start_(std::move(start)) {}

  bool await_ready() {
    if (!started_) {
      started_ = true;
      auto [sender, receiver] = make_oneshot<T>();
      receiver_ = std::move(receiver);
      std::invoke(start_, std::move(sender));
    }
    return receiver_.await_ready();
  }
  template <class Promise>
  bool await_suspend(std::coroutine_handle<Promise> waiter) {
    return receiver_.await_suspend(waiter);
  }
  std::expected<T, Closed> await_resume() { return receiver_.await_resume(); }

 private:
  Start start_;
  bool started_ = false;
  Receiver<T> receiver_;
};

template <class T, class Start>
HostOperation<T, std::decay_t<Start>> host_operation(Start&& start) {
  return HostOperation<T, std::decay_t<Start>>(std::forward<Start>(start));
}

}  // namespace corvane::async
