#pragma once
// What the application does when it stops or starts being the active one: the app lock hears of
// it, the model reconnects, and an update check runs when one is due.
#include <functional>

namespace corvane::app::desktop {

struct AppActivityHooks {
  std::function<void()> wentAway;         // the lock's
  std::function<void()> cameBack;         // the lock's
  std::function<void()> didBecomeActive;  // the model's
  std::function<void()> checkForUpdates;  // an automatic check
};

// Follows the application's state. Only real changes count: active to inactive is "went away";
// inactive to active is "came back", then the model's "became active", then the update check.
class AppActivity {
 public:
  explicit AppActivity(AppActivityHooks hooks) : hooks_(std::move(hooks)) {}
  void setActive(bool active);
  bool active() const { return active_; }

 private:
  AppActivityHooks hooks_;
  bool active_ = false;
};

}  // namespace corvane::app::desktop
