/*
 * Gives one session's work a single test of whether it may go on: the scope has not been cancelled
 * and its owner still exists. Resumed waits, detached starts and banner messages all pass through
 * it.
 */
#include "app/model/SessionScope.h"

#include "app/async/Run.h"
#include "app/model/Notices.h"

namespace corvane::app::model {

SessionScope::SessionScope(std::weak_ptr<ModelAnchor> anchor, std::uint64_t generation,
                           const async::CancellationToken& parent, Notices& notices)
    : anchor_(std::move(anchor)), generation_(generation), source_(parent), notices_(&notices) {}

bool SessionScope::current() const noexcept { return !source_.isCancelled() && !anchor_.expired(); }

void SessionScope::check() const {
  if (!current()) throw async::CancelledError();
}

namespace {

async::Task<void> startedWhileCurrent(std::shared_ptr<const SessionScope> scope, async::Task<void> task) {
  // Tested when the executor first runs this, not when spawn is called, so a scope that ends in
  // between leaves the task's body unentered.
  if (!scope->current()) co_return;
  co_await std::move(task);
}

}  // namespace

void SessionScope::spawn(async::Executor& executor, async::Task<void> task, async::CancellationToken token) const {
  async::spawnDetached(executor, startedWhileCurrent(shared_from_this(), std::move(task)), std::move(token));
}

void SessionScope::show(const Failure& failure) const {
  if (failure.shown() && current()) notices_->error.set(failure.message);
}

}  // namespace corvane::app::model
