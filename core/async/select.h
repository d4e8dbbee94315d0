#pragma once

#include <coroutine>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <variant>

#include "async/strand.h"
#include "async/task.h"

// A two-way select: runs two tasks side by side within the awaiting operation and gives the result
// of the first to finish, as alternative 0 or 1 of a std::variant (std::monostate for a task without
// a result). The other one, the loser, is dropped at once: its frames are destroyed and whatever it
// waited for is deregistered, so a late answer to it goes nowhere.
//
// When both could finish in the same poll, the first one wins; the second has not run further by
// then. Any kit awaitable can take part: it is wrapped in a task.
//
//   auto first = co_await select(std::move(answer), transport.sleep(timeout_ms));
//   if (first.index() == 1) ...  // timed out
namespace corvane::async {

namespace detail {

template <class T>
using ValueOf = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

template <class A>
struct AwaitResultOf {
  using type = decltype(std::declval<A&>().await_resume());
};
template <class T>
struct AwaitResultOf<Task<T>> {
  using type = T;
};

template <class A>
using AwaitResult = typename AwaitResultOf<A>::type;

// Turns any kit awaitable into a task. Takes it by value: the frame owns it.
template <class A>
requires(!std::is_void_v<AwaitResult<A>>) Task<AwaitResult<A>> as_task(A awaitable) {
  co_return co_await std::move(awaitable);
}
template <class A>
requires std::is_void_v<AwaitResult<A>> Task<void> as_task(A awaitable) { co_await std::move(awaitable); }
template <class T>
Task<T> as_task(Task<T> task) noexcept {
  return task;
}

}  // namespace detail

template <class A, class B>
class [[nodiscard]] Select : private WaitPoint {
 public:
  using kit_awaitable = void;
  using Result = std::variant<detail::ValueOf<A>, detail::ValueOf<B>>;

  Select(Task<A> first, Task<B> second) : first_(std::move(first)), second_(std::move(second)) {}
  // Only before it is awaited (so that selects nest); the branches run on strands inside it.
  Select(Select&& other) noexcept : first_(std::move(other.first_)), second_(std::move(other.second_)) {}
  Select& operator=(Select&&) = delete;

  bool await_ready() const noexcept { return false; }

  template <class Promise>
  bool await_suspend(std::coroutine_handle<Promise> waiter) {
    if (!first_ || detail::TaskAccess::empty(*first_) || !second_ || detail::TaskAccess::empty(*second_)) {
      throw std::logic_error("select over a task that was moved from");
    }
    Strand& strand = *waiter.promise().strand;
    first_strand_.emplace(strand.waker());
    second_strand_.emplace(strand.waker());
    detail::TaskAccess::start(*first_, *first_strand_);
    detail::TaskAccess::start(*second_, *second_strand_);
    if (decide()) return false;
    strand.park(waiter, *this);
    return true;
  }

  // The winner's result; a failure that escaped the winner is thrown again here.
  Result await_resume() {
    if (winner_ == 0) return take<0>(first_);
    return take<1>(second_);
  }

 private:
  // Runs the branches as far as they can go; true once one of them has finished.
  bool ready() override { return decide(); }

  bool decide() {
    if (winner_) return true;
    if (first_strand_->advance()) {
      winner_ = 0;
      second_.reset();
    } else if (second_strand_->advance()) {
      winner_ = 1;
      first_.reset();
    }
    return winner_.has_value();
  }

  template <size_t Index, class T>
  static Result take(std::optional<Task<T>>& task) {
    if constexpr (std::is_void_v<T>) {
      detail::TaskAccess::finish(*task);
      return Result(std::in_place_index<Index>);
    } else {
      return Result(std::in_place_index<Index>, detail::TaskAccess::finish(*task));
    }
  }

  std::optional<Task<A>> first_;
  std::optional<Task<B>> second_;
  std::optional<Strand> first_strand_;
  std::optional<Strand> second_strand_;
  std::optional<size_t> winner_;
};

template <KitAwaitable A, KitAwaitable B>
auto select(A first, B second) {
  using First = detail::AwaitResult<A>;
  using Second = detail::AwaitResult<B>;
  return Select<First, Second>(detail::as_task(std::move(first)), detail::as_task(std::move(second)));
}

}  // namespace corvane::async
