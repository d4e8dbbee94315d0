#pragma once
// A page's operation whose failure goes to the banner whatever becomes of the page: the answer
// comes back as it was, for the page to act on while it is still shown.
#include <exception>
#include <memory>
#include <optional>
#include <utility>

#include "app/async/Task.h"
#include "app/desktop/settings/SettingsScreenModel.h"
#include "app/model/Failure.h"

namespace corvane::app::desktop {

// What was thrown past the model is shown too, and then passed on for the page's task to log.
template <class T>
async::Task<model::Outcome<T>> shownInBanner(std::shared_ptr<SettingsScreenModel> model,
                                             async::Task<model::Outcome<T>> operation) {
  std::optional<model::Outcome<T>> answer;
  std::exception_ptr thrown;
  try {
    answer.emplace(co_await std::move(operation));
  } catch (...) {
    thrown = std::current_exception();
  }
  if (thrown) {
    model->showFailure(model::Failure::of(thrown));
    std::rethrow_exception(thrown);
  }
  if (!*answer) model->showFailure(answer->error());
  co_return std::move(*answer);
}

}  // namespace corvane::app::desktop
