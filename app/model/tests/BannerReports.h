#pragma once
// A feature's outcome taken as a screen that shows failures in the banner takes it, for the tests
// of the whole model: a failure is shown in the banner of the session the operation began in, and
// the answer is cut down to what the test checks.
#include <memory>
#include <optional>
#include <utility>

#include "app/async/Task.h"
#include "app/model/AppModel.h"
#include "app/model/IgnoringAnswer.h"

namespace corvane::app::model::testing {

// True on success; the failure shown in the banner of `scope`.
inline async::Task<bool> shownIn(std::shared_ptr<const SessionScope> scope, async::Task<Done> outcome) {
  const Done answer = co_await std::move(outcome);
  if (!answer) scope->show(answer.error());
  co_return answer.has_value();
}

// The value, or none with the failure shown in the banner of `scope`.
template <class T>
async::Task<std::optional<T>> shownIn(std::shared_ptr<const SessionScope> scope, async::Task<Outcome<T>> outcome) {
  Outcome<T> answer = co_await std::move(outcome);
  if (answer) co_return std::optional<T>(std::move(*answer));
  scope->show(answer.error());
  co_return std::nullopt;
}

// The session is the one open when the operation is asked for.
template <class Answer>
auto inBanner(const AppModel& model, async::Task<Answer> outcome) {
  return shownIn(model.scope(), std::move(outcome));
}

inline async::Task<void> shownInBanner(const AppModel& model, async::Task<Done> outcome) {
  return ignoringAnswer(inBanner(model, std::move(outcome)));
}

}  // namespace corvane::app::model::testing
