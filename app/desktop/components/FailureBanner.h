#pragma once
// The one way an area's action puts its failure in the window's banner: through the area's own
// `showFailure(const Failure&)`. A cancellation shows nothing and is not handed on: the session, or
// the model with it, may have gone, and the area must not reach for it then. The answer is handed on
// unchanged, so the screen that asked may show the same failure inline, or close on success.
#include <exception>
#include <memory>
#include <optional>
#include <utility>

#include <QPointer>

#include "app/async/Task.h"
#include "app/model/Failure.h"

namespace corvane::app::desktop {

// The outcome, its failure shown in the banner. The area is held until the end: the sheet that
// asked may be gone by then. What is thrown past the model is shown too, then passed on for the
// view's task to log.
template <class Area, class T>
async::Task<model::Outcome<T>> showFailure(std::shared_ptr<Area> area, async::Task<model::Outcome<T>> outcome) {
  std::optional<model::Outcome<T>> answer;
  std::exception_ptr thrown;
  try {
    answer.emplace(co_await std::move(outcome));
  } catch (...) {
    thrown = std::current_exception();
  }
  if (thrown) {
    const model::Failure failure = model::Failure::of(thrown);
    if (failure.shown()) area->showFailure(failure);
    std::rethrow_exception(thrown);
  }
  if (!*answer && answer->error().shown()) area->showFailure(answer->error());
  co_return std::move(*answer);
}

// The same for an area a widget holds by pointer: shown while the area is still there.
template <class Area, class T>
async::Task<model::Outcome<T>> showFailure(QPointer<Area> area, async::Task<model::Outcome<T>> outcome) {
  model::Outcome<T> answer = co_await std::move(outcome);
  if (!answer && answer.error().shown() && area) area->showFailure(answer.error());
  co_return answer;
}

}  // namespace corvane::app::desktop
