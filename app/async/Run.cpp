#include "app/async/Run.h"

#include <cstdio>

namespace corvane::app::async {

void spawnDetached(Executor& executor, Task<void> task, CancellationToken token) {
  auto report = [](detail::Outcome<void> outcome) {
    if (!outcome.failure) return;
    try {
      std::rethrow_exception(outcome.failure);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "a detached task failed: %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "a detached task failed\n");
    }
  };
  start<void>(executor, std::move(task), std::move(report), std::move(token));
}

}  // namespace corvane::app::async
