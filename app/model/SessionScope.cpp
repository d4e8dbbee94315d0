#include "app/model/SessionScope.h"

#include "app/model/Notices.h"

namespace corvane::app::model {

SessionScope::SessionScope(std::weak_ptr<ModelAnchor> anchor, std::uint64_t generation,
                           const async::CancellationToken& parent, Notices& notices)
    : anchor_(std::move(anchor)), generation_(generation), source_(parent), notices_(&notices) {}

bool SessionScope::current() const noexcept { return model() != nullptr; }

AppModel* SessionScope::model() const noexcept {
  if (source_.isCancelled()) return nullptr;
  const auto held = anchor_.lock();
  return held ? held->model : nullptr;
}

void SessionScope::check() const {
  if (!current()) throw async::CancelledError();
}

void SessionScope::show(const Failure& failure) const {
  if (failure.shown() && current()) notices_->error.set(failure.message);
}

async::Task<bool> SessionScope::reported(std::shared_ptr<const SessionScope> scope, async::Task<Done> outcome) {
  const Done answer = co_await std::move(outcome);
  if (answer) co_return true;
  scope->show(answer.error());
  co_return false;
}

}  // namespace corvane::app::model
