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

// The answer as a screen takes it: true on success for a `Done`, the value or none for an
// `Outcome`, the failure shown in the banner either way.
template <class Answer>
auto inBanner(const AppModel& model, async::Task<Answer> outcome) {
  return SessionScope::reported(model.scope(), std::move(outcome));
}

}  // namespace corvane::app::model::testing
