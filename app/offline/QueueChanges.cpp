/*
 * Passes "something changed" from the queue's side to one waiting reader through a shared one-slot
 * signal. `raise` wakes the reader if one waits and otherwise keeps the signal for the next `next`
 * or `poll`. The signal's mutex guards both the flag and the waiting completion, as raising,
 * cancelling and dropping the watcher may compete for the same reader.
 */
#include "app/offline/QueueChanges.h"

#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>

#include "app/async/Callback.h"

namespace corvane::app::offline {

struct QueueChanges::Signal {
  std::mutex mutex;
  bool kept = false;
  std::optional<async::Completion<void>> reader;

  // Whoever takes the reader out under the lock completes it; a later taker finds none.
  std::optional<async::Completion<void>> takeReader() {
    std::lock_guard lock(mutex);
    auto taken = std::move(reader);
    reader.reset();
    return taken;
  }
};

namespace {

async::Task<void> nextOf(std::shared_ptr<QueueChanges::Signal> signal) {
  auto wait = [signal](async::Completion<void> done) {
    std::unique_lock lock(signal->mutex);
    if (signal->kept) {
      signal->kept = false;
      // Unlocked first, so that whatever the completion resumes does not run under this mutex.
      lock.unlock();
      done.resolve();
      return;
    }
    if (signal->reader) {
      lock.unlock();
      done.fail(std::logic_error("queue changes are read by one reader at a time"));
      return;
    }
    signal->reader = done;
    lock.unlock();
    // The signal holds the completion, so its cancel handler keeps a weak pointer rather than
    // owning the signal in turn.
    std::weak_ptr<QueueChanges::Signal> weak = signal;
    done.onCancel([weak] {
      auto alive = weak.lock();
      if (!alive) return;
      if (auto reader = alive->takeReader()) reader->fail(async::CancelledError());
    });
  };
  co_await async::callback<void>(std::move(wait));
}

}  // namespace

QueueChanges::QueueChanges(std::shared_ptr<Signal> signal, std::function<void()> unsubscribe)
    : signal_(std::move(signal)), unsubscribe_(std::move(unsubscribe)) {}

// A moved-from std::function may still hold its target; the exchange empties it, so `other` does
// not unsubscribe on destruction.
QueueChanges::QueueChanges(QueueChanges&& other) noexcept
    : signal_(std::move(other.signal_)), unsubscribe_(std::exchange(other.unsubscribe_, nullptr)) {}

QueueChanges& QueueChanges::operator=(QueueChanges&& other) noexcept {
  if (this != &other) {
    // Takes over the old subscription and ends it when this block closes, after the new members
    // are in place.
    QueueChanges ended(std::move(*this));
    signal_ = std::move(other.signal_);
    unsubscribe_ = std::exchange(other.unsubscribe_, nullptr);
  }
  return *this;
}

QueueChanges::~QueueChanges() {
  if (unsubscribe_) unsubscribe_();
  if (signal_) {
    if (auto reader = signal_->takeReader()) reader->fail(async::CancelledError());
  }
}

async::Task<void> QueueChanges::next() { return nextOf(signal_); }

bool QueueChanges::poll() {
  std::lock_guard lock(signal_->mutex);
  return std::exchange(signal_->kept, false);
}

std::shared_ptr<QueueChanges::Signal> QueueChanges::makeSignal() { return std::make_shared<Signal>(); }

void QueueChanges::raise(const std::shared_ptr<Signal>& signal) {
  std::unique_lock lock(signal->mutex);
  if (!signal->reader) {
    signal->kept = true;
    return;
  }
  auto reader = std::move(*signal->reader);
  signal->reader.reset();
  lock.unlock();
  if (reader.resolve()) return;
  lock.lock();
  signal->kept = true;  // the reader went away meanwhile: keep the signal for the next one
}

}  // namespace corvane::app::offline
