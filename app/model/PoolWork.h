#pragma once
// Blocking or long work (the device store's files and keychain item, decoding many cached pages)
// moved off the main thread: the task waits for it on the pool and resumes on its own executor.
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "app/async/Callback.h"
#include "app/async/Executor.h"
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

// Every one of `works` posted to the pool at once, so that they run side by side on its threads;
// the task resumes on its own executor with their results in the order of `works` once all ended.
// One that throws fails the whole with its failure, after the others ended.
template <class T>
async::Task<std::vector<T>> eachOnPool(async::Executor* pool, std::vector<std::function<T()>> works) {
  if (works.empty()) co_return std::vector<T>{};
  struct Gathered {
    std::mutex mutex;
    std::vector<std::optional<T>> results;
    std::size_t left = 0;
    std::exception_ptr failure;
  };
  auto start = [pool, works = std::move(works)](async::Completion<std::vector<T>> done) mutable {
    auto gathered = std::make_shared<Gathered>();
    gathered->results.resize(works.size());
    gathered->left = works.size();
    for (std::size_t at = 0; at < works.size(); ++at) {
      pool->post([gathered, at, work = std::move(works[at]), done]() mutable {
        std::optional<T> result;
        std::exception_ptr failure;
        try {
          result.emplace(work());
        } catch (...) {
          failure = std::current_exception();
        }
        std::unique_lock lock(gathered->mutex);
        if (result) {
          gathered->results[at] = std::move(result);
        } else if (!gathered->failure) {
          gathered->failure = failure;
        }
        if (--gathered->left != 0) return;
        lock.unlock();
        // The last one to end answers; the others wrote before it took the lock.
        if (gathered->failure) {
          done.fail(gathered->failure);
          return;
        }
        std::vector<T> all;
        all.reserve(gathered->results.size());
        for (std::optional<T>& each : gathered->results) all.push_back(std::move(*each));
        done.resolve(std::move(all));
      });
    }
  };
  co_return co_await async::callback<std::vector<T>>(std::move(start));
}

}  // namespace corvane::app::model
