#include "app/desktop/lock/LinkTask.h"

#include <exception>

#include "app/async/Cancellation.h"
#include "app/desktop/lock/KeysRules.h"
#include "app/kit/service/UserMessage.h"

namespace corvane::app::desktop {
namespace {

// One link request to its end: true when it ended linked, false after a failure shown.
async::Task<bool> linkUntilDone(std::shared_ptr<bridge::ChatSessionProtocol> session, async::TimerSource* timers,
                                LinkTaskHooks hooks) {
  bridge::LinkStart start = co_await session->startLink();
  co_await async::checkCancellation();
  hooks.started(start);
  while (true) {
    co_await async::checkCancellation();
    const bridge::LinkState state = co_await session->checkLink();
    co_await async::checkCancellation();
    hooks.digits(session->linkDigits());
    switch (state) {
      case bridge::LinkState::linked:
        co_await hooks.checkKeys();
        co_return true;
      case bridge::LinkState::denied: {
        hooks.message(std::string(keys_text::kDenied));
        bridge::LinkStart next = co_await session->startLink();
        co_await async::checkCancellation();
        hooks.started(next);
        hooks.digits(std::nullopt);
        break;
      }
      case bridge::LinkState::waiting: break;
    }
    co_await async::sleep(*timers, kLinkCheckInterval);
  }
}

}  // namespace

async::Task<void> runLinkTask(std::shared_ptr<bridge::ChatSessionProtocol> session, async::TimerSource* timers,
                              LinkTaskHooks hooks) {
  if (!session) co_return;
  std::exception_ptr failure;
  try {
    co_await linkUntilDone(session, timers, hooks);
  } catch (const async::CancelledError&) {
    co_return;
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) co_return;
  // A failure that lands after the step went is not shown either.
  const async::CancellationToken token = co_await async::currentCancellation();
  if (token.isCancelled()) co_return;
  hooks.message(kit::userMessage(failure));
}

}  // namespace corvane::app::desktop
