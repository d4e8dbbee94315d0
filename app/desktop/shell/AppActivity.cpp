/*
 * Runs the hooks that are set when the active state changes, storing the new state first so a hook
 * reads it.
 */
#include "app/desktop/shell/AppActivity.h"

namespace corvane::app::desktop {

void AppActivity::setActive(bool active) {
  if (active == active_) return;
  active_ = active;
  if (!active) {
    if (hooks_.wentAway) hooks_.wentAway();
    return;
  }
  if (hooks_.cameBack) hooks_.cameBack();
  if (hooks_.didBecomeActive) hooks_.didBecomeActive();
  if (hooks_.checkForUpdates) hooks_.checkForUpdates();
}

}  // namespace corvane::app::desktop
