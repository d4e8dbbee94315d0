#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "app/async/Task.h"
#include "app/kit/secrets/TokenSet.h"

namespace corvane::app::kit {

// A change of the sign-in session, as its subscribers see it.
struct SessionEvent {
  enum class Kind { signedIn, signedOut, sessionEnded };

  static SessionEvent signedIn(Principal principal) { return SessionEvent{Kind::signedIn, std::move(principal)}; }
  static SessionEvent signedOut() { return SessionEvent{Kind::signedOut, std::nullopt}; }
  static SessionEvent sessionEnded() { return SessionEvent{Kind::sessionEnded, std::nullopt}; }

  bool operator==(const SessionEvent&) const = default;

  Kind kind;
  std::optional<Principal> principal;  // the person now signed in, for signedIn only
};

// One subscriber's events, in the order they were broadcast, from its subscription on (nothing is
// replayed). The queue is unbounded: broadcasting never waits for a reader. Dropping the stream
// ends the subscription (the session forgets it a moment later, on its own executor).
class SessionEvents {
 public:
  struct Queue;

  SessionEvents(std::shared_ptr<Queue> queue, std::function<void()> unsubscribe);
  SessionEvents(SessionEvents&& other) noexcept;
  SessionEvents& operator=(SessionEvents&& other) noexcept;
  SessionEvents(const SessionEvents&) = delete;
  SessionEvents& operator=(const SessionEvents&) = delete;
  ~SessionEvents();

  // The next event, waiting for one. One reader at a time; cancelling the waiting task fails the
  // wait with async::CancelledError and loses no event.
  async::Task<SessionEvent> next();
  // The next event when one is queued, without waiting.
  std::optional<SessionEvent> poll();

  // The broadcasting side: queues the event, or hands it to the waiting reader.
  static void deliver(const std::shared_ptr<Queue>& queue, const SessionEvent& event);
  static std::shared_ptr<Queue> makeQueue();

 private:
  std::shared_ptr<Queue> queue_;
  std::function<void()> unsubscribe_;
};

}  // namespace corvane::app::kit
