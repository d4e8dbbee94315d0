#pragma once
// Blocking or long work (the device store's files and keychain item, decoding many cached pages)
// moved off the main thread: the task waits for it on the pool and resumes on its own executor.
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "app/async/Callback.h"
#include "app/async/Cancellation.h"
#include "app/async/Executor.h"
#include "app/async/Run.h"
#include "app/async/Task.h"

namespace corvane::app::model {

template <class T>
async::Task<T> onPool(async::Executor* pool, std::function<T()> work) {
  auto start = [pool, work = std::move(work)](async::Completion<T> done) mutable {
    pool->post([work = std::move(work), done] {
      try {
        if constexpr (std::is_void_v<T>) {
          work();
          done.resolve();
        } else {
          done.resolve(work());
        }
      } catch (...) {
        done.fail(std::current_exception());
      }
    });
  };
  co_return co_await async::callback<T>(std::move(start));
}

// Lets `spent` go on the pool: freeing the messages of hundreds of rooms read from the cache is
// work the main thread need not wait for. Without a pool it goes here.
template <class T>
void releaseOnPool(async::Executor* pool, T spent) {
  if (pool == nullptr) return;
  pool->post([held = std::move(spent)]() mutable { T gone = std::move(held); });
}

namespace detail {

// The answers of work run side by side, kept in the order of the work. Once the last one ended
// and the answer is awaited (either may come first), the awaiter is answered once: the results
// in that order, or the first failure.
template <class T>
class Gathered {
 public:
  explicit Gathered(std::size_t count) : left_(count) { results_.resize(count); }
  Gathered(std::size_t count, async::Completion<std::vector<T>> done) : Gathered(count) {
    done_.emplace(std::move(done));
  }

  void end(std::size_t at, std::optional<T> result, std::exception_ptr failure) {
    std::unique_lock lock(mutex_);
    if (result) {
      results_[at] = std::move(result);
    } else if (!failure_) {
      failure_ = failure;
    }
    if (--left_ != 0 || !done_) return;
    async::Completion<std::vector<T>> done = std::move(*done_);
    done_.reset();
    lock.unlock();
    answer(done);
  }

  // `done` is answered once every work ended: here and now when they all have.
  void await(async::Completion<std::vector<T>> done) {
    std::unique_lock lock(mutex_);
    if (left_ != 0) {
      done_.emplace(std::move(done));
      return;
    }
    lock.unlock();
    answer(done);
  }

 private:
  // Only once all ended, by the one caller that found the awaiter: nothing writes any more.
  void answer(const async::Completion<std::vector<T>>& done) {
    if (failure_) {
      done.fail(failure_);
      return;
    }
    std::vector<T> all;
    all.reserve(results_.size());
    for (std::optional<T>& each : results_) all.push_back(std::move(*each));
    done.resolve(std::move(all));
  }

  std::optional<async::Completion<std::vector<T>>> done_;
  std::mutex mutex_;
  std::vector<std::optional<T>> results_;
  std::size_t left_;
  std::exception_ptr failure_;
};

}  // namespace detail

// Every one of `works` posted to the pool at once, so that they run side by side on its threads;
// the task resumes on its own executor with their results in the order of `works` once all ended.
// One that throws fails the whole with its failure, after the others ended.
template <class T>
async::Task<std::vector<T>> eachOnPool(async::Executor* pool, std::vector<std::function<T()>> works) {
  if (works.empty()) co_return std::vector<T>{};
  auto start = [pool, works = std::move(works)](async::Completion<std::vector<T>> done) mutable {
    auto gathered = std::make_shared<detail::Gathered<T>>(works.size(), done);
    for (std::size_t at = 0; at < works.size(); ++at) {
      pool->post([gathered, at, work = std::move(works[at])]() mutable {
        std::optional<T> result;
        std::exception_ptr failure;
        try {
          result.emplace(work());
        } catch (...) {
          failure = std::current_exception();
        }
        gathered->end(at, std::move(result), failure);
      });
    }
  };
  co_return co_await async::callback<std::vector<T>>(std::move(start));
}

// As eachOnPool, for work that waits between its steps (the core's calls): every task started on
// the pool at once with `token`, each resuming there after its waits.
template <class T>
async::Task<std::vector<T>> eachTaskOnPool(async::Executor* pool, std::vector<async::Task<T>> tasks,
                                           async::CancellationToken token = {}) {
  if (tasks.empty()) co_return std::vector<T>{};
  auto start = [pool, tasks = std::move(tasks), token](async::Completion<std::vector<T>> done) mutable {
    auto gathered = std::make_shared<detail::Gathered<T>>(tasks.size(), done);
    for (std::size_t at = 0; at < tasks.size(); ++at) {
      async::start<T>(
          *pool, std::move(tasks[at]),
          [gathered, at](async::detail::Outcome<T> outcome) {
            gathered->end(at, std::move(outcome.value), outcome.failure);
          },
          token);
    }
  };
  co_return co_await async::callback<std::vector<T>>(std::move(start));
}

// Tasks started on the pool as soon as they are known, their results awaited later: every task
// begins at once with a cancellation of its own under `parent`, and `results()` answers, on the
// awaiting task's executor, with their results in the order of `tasks` once all ended, or the
// first failure. Dropped before that, it cancels what still runs: nobody waits for it any more.
template <class T>
class StartedOnPool {
 public:
  StartedOnPool(async::Executor& pool, std::vector<async::Task<T>> tasks, const async::CancellationToken& parent)
      : cancel_(parent), gathered_(std::make_shared<detail::Gathered<T>>(tasks.size())) {
    for (std::size_t at = 0; at < tasks.size(); ++at) {
      async::start<T>(
          pool, std::move(tasks[at]),
          [gathered = gathered_, at](async::detail::Outcome<T> outcome) {
            gathered->end(at, std::move(outcome.value), outcome.failure);
          },
          cancel_.token());
    }
  }
  ~StartedOnPool() { cancel_.cancel(); }
  StartedOnPool(const StartedOnPool&) = delete;
  StartedOnPool& operator=(const StartedOnPool&) = delete;

  async::Task<std::vector<T>> results() {
    // Made before the await: GCC 12 destroys the captures of a lambda made inside one twice.
    auto start = [gathered = gathered_](async::Completion<std::vector<T>> done) { gathered->await(std::move(done)); };
    co_return co_await async::callback<std::vector<T>>(std::move(start));
  }

 private:
  async::CancellationSource cancel_;
  std::shared_ptr<detail::Gathered<T>> gathered_;
};

}  // namespace corvane::app::model
