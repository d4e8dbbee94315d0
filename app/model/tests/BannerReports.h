#pragma once
// A feature's outcome taken as the screens take it, for the tests of the whole model: a failure is
// shown in the banner of the session the operation began in, and the answer is flattened to what
// the test checks.
#include <optional>
#include <utility>

#include "app/async/Task.h"
#include "app/model/AppModel.h"
#include "app/model/OutcomeForwards.h"

namespace corvane::app::model::testing {

inline async::Task<void> shownInBanner(const AppModel& model, async::Task<Done> outcome) {
  return ignoringAnswer(SessionScope::reported(model.scope(), std::move(outcome)));
}

// True on success.
inline async::Task<bool> succeededOrShown(const AppModel& model, async::Task<Done> outcome) {
  return SessionScope::reported(model.scope(), std::move(outcome));
}

// The value; none after a failure.
template <class T>
async::Task<std::optional<T>> valueOrShown(const AppModel& model, async::Task<Outcome<T>> outcome) {
  return SessionScope::reported(model.scope(), std::move(outcome));
}

}  // namespace corvane::app::model::testing
