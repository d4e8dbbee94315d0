/*
 * A turn lives in current_ and is moved out when it ends, so its entry is handed to the caller
 * once. Idle expiry, an explicit end and a finished call share endWith; begin swaps the entry
 * itself.
 */
#include "app/offline/WorkingAsSession.h"

#include <chrono>
#include <utility>

namespace corvane::app::offline {

std::optional<WorkingAs> WorkingAsSession::begin(WorkingAs next) {
  if (current_ && current_->personId == next.personId) {
    // Only the start is carried over. Last activity comes from `next`, so continuing also moves
    // the idle deadline.
    next.startedAt = current_->startedAt;
    current_ = std::move(next);
    return std::nullopt;
  }
  std::optional<WorkingAs> replaced = std::exchange(current_, std::move(next));
  if (replaced) lastEnd_ = WorkingAsEnd::someoneElse;
  return replaced;
}

void WorkingAsSession::touch(kit::Date at) {
  if (current_) current_->lastActivityAt = at;
}

std::optional<kit::Date> WorkingAsSession::idleDeadline() const {
  if (!current_) return std::nullopt;
  return current_->lastActivityAt + std::chrono::duration<double>(idleTimeout);
}

std::optional<WorkingAs> WorkingAsSession::expireIfIdle(kit::Date now) {
  const auto deadline = idleDeadline();
  if (!deadline || now < *deadline) return std::nullopt;
  return endWith(WorkingAsEnd::idle);
}

std::optional<WorkingAs> WorkingAsSession::end(WorkingAsEnd reason) { return endWith(reason); }

std::optional<WorkingAs> WorkingAsSession::callChanged(bool active) {
  // The new state is stored before the test, so a second false in a row finds false stored and
  // ends nothing.
  const bool cleared = std::exchange(callWasActive_, active) && !active;
  return cleared ? endWith(WorkingAsEnd::callCleared) : std::nullopt;
}

std::optional<WorkingAs> WorkingAsSession::endWith(WorkingAsEnd reason) {
  if (!current_) return std::nullopt;
  lastEnd_ = reason;
  return std::exchange(current_, std::nullopt);
}

}  // namespace corvane::app::offline
