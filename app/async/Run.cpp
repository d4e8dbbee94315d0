/*
 * Starts a task that nobody awaits, giving start() a callback that ignores success and logs
 * failure.
 */
#include "app/async/Run.h"

#include "app/async/AsyncLog.h"

namespace corvane::app::async {

void spawnDetached(Executor& executor, Task<void> task, CancellationToken token) {
  auto report = [](detail::Outcome<void> outcome) {
    if (!outcome.failure) return;
    // Rethrown because an exception_ptr gives access to its exception only through a catch.
    try {
      std::rethrow_exception(outcome.failure);
    } catch (const std::exception& e) {
      qCWarning(lcAsync) << "a detached task failed:" << e.what();
    } catch (...) {
      qCWarning(lcAsync) << "a detached task failed";
    }
  };
  start<void>(executor, std::move(task), std::move(report), std::move(token));
}

}  // namespace corvane::app::async
