#pragma once
// What the keys sheet and the new-login sheet are built with: the model they read and ask, the main
// executor their tasks run on, the timers of the link checks and the appearance they paint in.
#include <memory>

#include "app/async/Executor.h"
#include "app/async/TimerSource.h"
#include "app/desktop/components/NotNull.h"
#include "app/desktop/lock/KeysScreenModel.h"
#include "app/look/CurrentAppearance.h"

namespace corvane::app::desktop {

struct KeysContext {
  std::shared_ptr<KeysScreenModel> model = {};
  // Both must outlive every task the sheets start (a save outlives its sheet).
  NotNull<async::Executor> main;
  NotNull<async::TimerSource> timers;
  NotNull<const look::CurrentAppearance> appearance;
};

}  // namespace corvane::app::desktop
