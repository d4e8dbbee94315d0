#pragma once
// A feature's outcome cut down to what a test checks: its value, none, or a thrown failure.
#include <optional>
#include <stdexcept>
#include <utility>

#include "app/async/Cancellation.h"
#include "app/async/Task.h"
#include "app/model/Failure.h"

namespace corvane::app::model::testing {

// The value, or none after any failure.
template <class T>
async::Task<std::optional<T>> valueOrNone(async::Task<Outcome<T>> outcome) {
  Outcome<T> answer = co_await std::move(outcome);
  if (answer) co_return std::optional<T>(std::move(*answer));
  co_return std::nullopt;
}

// The value, or T's empty value after any failure.
template <class T>
async::Task<T> valueOrEmpty(async::Task<Outcome<T>> outcome) {
  Outcome<T> answer = co_await std::move(outcome);
  if (answer) co_return std::move(*answer);
  co_return T{};
}

// Throws the failure: a cancellation as async::CancelledError, any other with its sentence.
inline async::Task<void> throwingFailure(async::Task<Done> outcome) {
  Done answer = co_await std::move(outcome);
  if (answer) co_return;
  if (!answer.error().shown()) throw async::CancelledError();
  throw std::runtime_error(answer.error().message);
}

}  // namespace corvane::app::model::testing
