#pragma once
// Awaiting a task for its end only: the model's background work, whose failures the feature that
// runs it prints or reports itself.
#include <utility>

#include "app/async/Task.h"

namespace corvane::app::model {

// Awaits `task` and drops its answer.
template <class T>
async::Task<void> ignoringAnswer(async::Task<T> task) {
  co_await std::move(task);
}

}  // namespace corvane::app::model
