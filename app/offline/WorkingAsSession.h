#pragma once

#include <optional>

#include "app/kit/http/Bytes.h"
#include "app/offline/WorkingAs.h"

namespace corvane::app::offline {

// The rules of one shared device: one person at a time, whose turn ends when they stay idle, when
// a call they were in ends, when someone else begins, or when the caller ends it. A plain value:
// copies evolve separately.
class WorkingAsSession {
 public:
  explicit WorkingAsSession(double idleTimeoutSeconds) : idleTimeout(idleTimeoutSeconds) {}

  // Seconds without activity after which a turn is idle; read at every deadline.
  double idleTimeout;

  const std::optional<WorkingAs>& current() const noexcept { return current_; }
  std::optional<WorkingAsEnd> lastEnd() const noexcept { return lastEnd_; }

  // The same person continues (keeping the turn's start; result none), or `next` replaces another
  // person (whose entry is the result; the end is `someoneElse`) or starts on an empty device.
  std::optional<WorkingAs> begin(WorkingAs next);
  // The current person's last activity becomes `at`, also when it is earlier.
  void touch(kit::Date at);
  // Last activity plus the time-out; none without a current person.
  std::optional<kit::Date> idleDeadline() const;
  // Ends the turn with `idle` when `now` is at or after the deadline; the ended entry.
  std::optional<WorkingAs> expireIfIdle(kit::Date now);
  // Ends the turn with `reason`; none, and nothing kept, on an empty device.
  std::optional<WorkingAs> end(WorkingAsEnd reason);
  // Only a call that was active and no longer is ends a turn (`callCleared`).
  std::optional<WorkingAs> callChanged(bool active);

  bool operator==(const WorkingAsSession&) const = default;

 private:
  std::optional<WorkingAs> endWith(WorkingAsEnd reason);

  std::optional<WorkingAs> current_;
  std::optional<WorkingAsEnd> lastEnd_;
  bool callWasActive_ = false;
};

}  // namespace corvane::app::offline
