#pragma once
// The linking step's task: it starts a link request, then checks it every two seconds until another
// device approves it (then the model reads the keys again), refuses it (a new request follows) or a
// failure ends it. It runs on the main thread while the step is on screen; the step cancels it when
// it goes, and a cancellation ends it without a word.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/async/Task.h"
#include "app/async/TimerSource.h"
#include "app/bridge/SessionRecords.h"
#include "app/model/Failure.h"

namespace corvane::app::desktop {

inline constexpr std::chrono::milliseconds kLinkCheckInterval{2000};

// What the task asks of the model (KeysScreenModel's linking calls): a cancellation without a
// session.
struct LinkCalls {
  std::function<async::Task<model::Outcome<bridge::LinkStart>>()> start;
  std::function<async::Task<model::Outcome<bridge::LinkState>>()> check;
  std::function<std::optional<std::string>()> digits;
};

// What the task shows; each is called on the task's executor, never after its cancellation.
struct LinkTaskHooks {
  std::function<void(const bridge::LinkStart& start)> started;  // a new request and its QR text
  std::function<void(const std::optional<std::string>& digits)> digits;
  std::function<void(const std::string& sentence)> message;     // the problem to show
  std::function<async::Task<model::Done>()> checkKeys;           // the model reads the keys again
};

// Does nothing without a session. `timers` must outlive the task.
async::Task<void> runLinkTask(LinkCalls calls, async::TimerSource* timers, LinkTaskHooks hooks);

}  // namespace corvane::app::desktop
