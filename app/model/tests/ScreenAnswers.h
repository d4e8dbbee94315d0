#pragma once
// What a screen makes of a feature's answer, for the tests that drive the whole model: the value,
// or none with the failure shown in the model's banner (nothing for a cancellation). The failure
// goes through the scope current when the operation began, so an answer that lands after the model
// went shows nothing and touches nothing.
#include <memory>
#include <optional>
#include <utility>

#include "app/async/Task.h"
#include "app/model/AppModel.h"

namespace corvane::app::model::testing {

inline async::Task<bool> shownThrough(std::shared_ptr<const SessionScope> scope, async::Task<Done> outcome) {
  const Done answer = co_await std::move(outcome);
  if (!answer) scope->show(answer.error());
  co_return answer.has_value();
}

template <class T>
async::Task<std::optional<T>> shownThrough(std::shared_ptr<const SessionScope> scope,
                                           async::Task<Outcome<T>> outcome) {
  Outcome<T> answer = co_await std::move(outcome);
  if (!answer) {
    scope->show(answer.error());
    co_return std::nullopt;
  }
  co_return std::move(*answer);
}

template <class Answer>
auto inBanner(const AppModel& model, async::Task<Answer> outcome) {
  return shownThrough(model.scope(), std::move(outcome));
}

}  // namespace corvane::app::model::testing
