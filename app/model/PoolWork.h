#pragma once
// Blocking work (the device store's files and keychain item) moved off the main thread: the task
// waits for it on the pool and resumes on its own executor.
#include <exception>
#include <functional>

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

}  // namespace corvane::app::model
