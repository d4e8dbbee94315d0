/*
 * Passes session events from the broadcasting side to one subscriber through a shared queue. An
 * event goes straight to a reader waiting in `next`, otherwise into the queue, from which `next`
 * or `poll` takes it later. Delivery, cancellation and destruction each take the reader out under
 * the queue's mutex and complete it only after unlocking.
 */
#include "app/kit/signin/SessionEvents.h"

#include <deque>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "app/async/Callback.h"

namespace corvane::app::kit {

struct SessionEvents::Queue {
  std::mutex mutex;
  std::deque<SessionEvent> events;
  std::optional<async::Completion<SessionEvent>> reader;  // a reader waiting in `next`

  std::optional<async::Completion<SessionEvent>> takeReader() {
    std::lock_guard lock(mutex);
    auto taken = std::move(reader);
    // Moving out of an optional leaves it engaged. Without the reset the next reader would be
    // refused as a second one.
    reader.reset();
    return taken;
  }
};

namespace {

async::Task<SessionEvent> nextOf(std::shared_ptr<SessionEvents::Queue> queue) {
  auto wait = [queue](async::Completion<SessionEvent> done) {
    std::unique_lock lock(queue->mutex);
    if (!queue->events.empty()) {
      SessionEvent event = std::move(queue->events.front());
      queue->events.pop_front();
      // Unlocked first, so that code resumed by the completion can use the queue without meeting a
      // held mutex.
      lock.unlock();
      done.resolve(std::move(event));
      return;
    }
    if (queue->reader) {
      lock.unlock();
      done.fail(std::logic_error("session events are read by one reader at a time"));
      return;
    }
    queue->reader = done;
    lock.unlock();
    // The cancel handler holds the queue weakly: the queue stores the reader, and a strong
    // reference back could keep both alive.
    std::weak_ptr<SessionEvents::Queue> weak = queue;
    done.onCancel([weak] {
      auto alive = weak.lock();
      if (!alive) return;
      if (auto reader = alive->takeReader()) reader->fail(async::CancelledError());
    });
  };
  co_return co_await async::callback<SessionEvent>(std::move(wait));
}

}  // namespace

SessionEvents::SessionEvents(std::shared_ptr<Queue> queue, std::function<void()> unsubscribe)
    : queue_(std::move(queue)), unsubscribe_(std::move(unsubscribe)) {}

SessionEvents::SessionEvents(SessionEvents&& other) noexcept
    : queue_(std::move(other.queue_)), unsubscribe_(std::exchange(other.unsubscribe_, nullptr)) {}

SessionEvents& SessionEvents::operator=(SessionEvents&& other) noexcept {
  if (this != &other) {
    // Takes over the old subscription; its unsubscribing and the cancelling of its reader run when
    // `ended` leaves this block, after the new members are in place.
    SessionEvents ended(std::move(*this));
    queue_ = std::move(other.queue_);
    unsubscribe_ = std::exchange(other.unsubscribe_, nullptr);
  }
  return *this;
}

SessionEvents::~SessionEvents() {
  if (unsubscribe_) unsubscribe_();
  // A moved-from stream has neither queue nor function left, so its subscription is not ended a
  // second time.
  if (queue_) {
    if (auto reader = queue_->takeReader()) reader->fail(async::CancelledError());
  }
}

async::Task<SessionEvent> SessionEvents::next() { return nextOf(queue_); }

// Needs a stream that has not been moved from, since the queue is used without a null check.
std::optional<SessionEvent> SessionEvents::poll() {
  std::lock_guard lock(queue_->mutex);
  if (queue_->events.empty()) return std::nullopt;
  SessionEvent event = std::move(queue_->events.front());
  queue_->events.pop_front();
  return event;
}

std::shared_ptr<SessionEvents::Queue> SessionEvents::makeQueue() { return std::make_shared<Queue>(); }

// The reader is looked for and the event queued under one lock, so that a reader registering
// meanwhile cannot wait behind an event already queued.
void SessionEvents::deliver(const std::shared_ptr<Queue>& queue, const SessionEvent& event) {
  std::unique_lock lock(queue->mutex);
  if (!queue->reader) {
    queue->events.push_back(event);
    return;
  }
  auto reader = std::move(*queue->reader);
  queue->reader.reset();
  lock.unlock();
  if (reader.resolve(event)) return;
  lock.lock();
  queue->events.push_front(event);  // the reader had gone meanwhile: keep the event first in line
}

}  // namespace corvane::app::kit
