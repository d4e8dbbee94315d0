#pragma once
// A load tied to a widget and keyed by what it shows (a user and photo version, a file id, a url):
// a task on the main executor whose result is stored only while the owner lives and its key is
// unchanged. A new key cancels the running load; the same key starts nothing.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app/async/Cancellation.h"
#include "app/async/Task.h"
#include "app/desktop/components/ViewTasks.h"

namespace corvane::app::desktop {

template <class T>
class KeyedLoad {
 public:
  explicit KeyedLoad(async::Executor& executor) : tasks_(executor) {}
  KeyedLoad(const KeyedLoad&) = delete;
  KeyedLoad& operator=(const KeyedLoad&) = delete;

  // Starts `makeTask()` for `key` unless `key` is the current one; `store` gets its value later,
  // on the executor. A failure or a cancellation stores nothing; a failure is logged.
  void load(const std::string& key, const std::function<async::Task<T>()>& makeTask, std::function<void(T)> store) {
    if (key_ == key) return;
    key_ = key;
    ++started_;
    tasks_.load<T>(latest_, "keyed load", unlessCancelled(makeTask), std::move(store));
  }

  // Cancels the running load and forgets the key.
  void reset() {
    latest_.cancel();
    key_.reset();
  }

  const std::optional<std::string>& key() const { return key_; }
  // How many loads were started, for tests.
  std::uint64_t started() const { return started_; }

 private:
  // A load whose owner went, or whose key changed, before it ran asks the model nothing.
  static async::Task<T> unlessCancelled(std::function<async::Task<T>()> makeTask) {
    const async::CancellationToken token = co_await async::currentCancellation();
    if (token.isCancelled()) throw async::CancelledError();
    T value = co_await makeTask();
    co_return value;
  }

  // The tasks go first, so that no answer lands; the run's going then cancels what still runs.
  LatestLoad latest_;
  ViewTasks tasks_;
  std::optional<std::string> key_;
  std::uint64_t started_ = 0;
};

}  // namespace corvane::app::desktop
