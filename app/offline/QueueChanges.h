#pragma once

#include <functional>
#include <memory>

#include "app/async/Task.h"

namespace corvane::app::offline {

// A watcher of an offline queue: tells that the queue changed, not what changed; the reader then
// reads the lists again. At most one signal is kept, so a slow reader sees one however many
// changes happened meanwhile. Dropping it unsubscribes from the queue.
class QueueChanges {
 public:
  struct Signal;

  QueueChanges(std::shared_ptr<Signal> signal, std::function<void()> unsubscribe);
  QueueChanges(QueueChanges&& other) noexcept;
  QueueChanges& operator=(QueueChanges&& other) noexcept;
  QueueChanges(const QueueChanges&) = delete;
  QueueChanges& operator=(const QueueChanges&) = delete;
  ~QueueChanges();

  // Waits for the next signal (or takes the kept one). One reader at a time; cancelling the
  // waiting task fails the wait with async::CancelledError and keeps a later signal.
  async::Task<void> next();
  // Takes the kept signal without waiting; false when there is none.
  bool poll();

  // The queue's side: keeps a signal or wakes the waiting reader.
  static void raise(const std::shared_ptr<Signal>& signal);
  static std::shared_ptr<Signal> makeSignal();

 private:
  std::shared_ptr<Signal> signal_;
  std::function<void()> unsubscribe_;
};

}  // namespace corvane::app::offline
