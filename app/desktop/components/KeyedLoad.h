#pragma once
// A load tied to a widget and keyed by what it shows (a user and photo version, a file id, a url):
// a task on the main executor whose result is stored only while the owner lives and its key is
// unchanged. A new key cancels the running load; the same key starts nothing.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/async/Cancellation.h"
#include "app/async/Run.h"
#include "app/desktop/components/DesktopLog.h"

namespace corvane::app::desktop {

template <class T>
class KeyedLoad {
 public:
  explicit KeyedLoad(async::Executor& executor) : executor_(executor), owner_(std::make_shared<Owner>()) {}
  ~KeyedLoad() { cancel(); }
  KeyedLoad(const KeyedLoad&) = delete;
  KeyedLoad& operator=(const KeyedLoad&) = delete;

  // Starts `makeTask()` for `key` unless `key` is the current one; `store` gets its value later,
  // on the executor. A failure or a cancellation stores nothing; a failure of the current load is
  // logged.
  void load(const std::string& key, const std::function<async::Task<T>()>& makeTask, std::function<void(T)> store) {
    if (key_ == key) return;
    cancel();
    key_ = key;
    ++started_;
    running_.emplace();
    const std::uint64_t generation = ++owner_->generation;
    std::weak_ptr<Owner> owner = owner_;
    auto finish = [owner, generation, store = std::move(store)](async::detail::Outcome<T> outcome) {
      const std::shared_ptr<Owner> alive = owner.lock();
      if (!alive || alive->generation != generation) return;
      if (outcome.failure) logFailure("keyed load", outcome.failure);
      if (outcome.failure || !outcome.value) return;
      store(std::move(*outcome.value));
    };
    async::start<T>(executor_, unlessCancelled(makeTask, running_->token()), std::move(finish), running_->token());
  }

  // Cancels the running load and forgets the key.
  void reset() {
    cancel();
    key_.reset();
  }

  const std::optional<std::string>& key() const { return key_; }
  // How many loads were started, for tests.
  std::uint64_t started() const { return started_; }

 private:
  struct Owner {
    std::uint64_t generation = 0;
  };

  // A load whose owner went, or whose key changed, before it ran asks the model nothing.
  static async::Task<T> unlessCancelled(std::function<async::Task<T>()> makeTask, async::CancellationToken token) {
    if (token.isCancelled()) throw async::CancelledError();
    T value = co_await makeTask();
    co_return value;
  }

  void cancel() {
    ++owner_->generation;
    if (running_) running_->cancel();
    running_.reset();
  }

  async::Executor& executor_;
  std::shared_ptr<Owner> owner_;
  std::optional<async::CancellationSource> running_;
  std::optional<std::string> key_;
  std::uint64_t started_ = 0;
};

}  // namespace corvane::app::desktop
