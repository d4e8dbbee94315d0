#include "app/desktop/lock/LinkTask.h"

#include "app/async/Cancellation.h"
#include "app/desktop/lock/KeysRules.h"

namespace corvane::app::desktop {
namespace {

// One link request to its end: linked, or the failure that ended it (a cancellation without a
// session or once the step went).
async::Task<model::Done> linkUntilDone(LinkCalls calls, async::TimerSource* timers, LinkTaskHooks hooks) {
  model::Outcome<bridge::LinkStart> start = co_await calls.start();
  if (!start) co_return std::unexpected(std::move(start.error()));
  co_await async::checkCancellation();
  hooks.started(*start);
  while (true) {
    co_await async::checkCancellation();
    const model::Outcome<bridge::LinkState> state = co_await calls.check();
    if (!state) co_return std::unexpected(state.error());
    co_await async::checkCancellation();
    hooks.digits(calls.digits());
    switch (*state) {
      case bridge::LinkState::linked:
        // Linked whatever the read: its failure is the hook's to show.
        (void)co_await hooks.checkKeys();
        co_return model::Done{};
      case bridge::LinkState::denied: {
        hooks.message(std::string(keys_text::kDenied));
        model::Outcome<bridge::LinkStart> next = co_await calls.start();
        if (!next) co_return std::unexpected(std::move(next.error()));
        co_await async::checkCancellation();
        hooks.started(*next);
        hooks.digits(std::nullopt);
        break;
      }
      case bridge::LinkState::waiting: break;
    }
    co_await async::sleep(*timers, kLinkCheckInterval);
  }
}

}  // namespace

async::Task<void> runLinkTask(LinkCalls calls, async::TimerSource* timers, LinkTaskHooks hooks) {
  model::Done ended = model::Done{};
  try {
    ended = co_await linkUntilDone(std::move(calls), timers, hooks);
  } catch (const async::CancelledError&) {
    co_return;
  }
  if (ended || !ended.error().shown()) co_return;
  // A failure that lands after the step went is not shown either.
  const async::CancellationToken token = co_await async::currentCancellation();
  if (token.isCancelled()) co_return;
  hooks.message(ended.error().message);
}

}  // namespace corvane::app::desktop
