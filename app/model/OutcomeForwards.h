#pragma once
// The older answers of the model's public operations, made from a feature object's outcome: the
// forwards on AppModel keep what their callers were promised.
#include <optional>
#include <stdexcept>
#include <utility>

#include "app/async/Task.h"
#include "app/model/Failure.h"

namespace corvane::app::model {

// A failure thrown to a caller that catches: its what() is the sentence a person reads.
class FailedOperation : public std::runtime_error {
 public:
  explicit FailedOperation(Failure failure);
  const Failure& failure() const noexcept { return failure_; }

 private:
  Failure failure_;
};

// Throws the outcome's failure: a cancellation as async::CancelledError, any other as FailedOperation.
async::Task<void> throwingFailure(async::Task<Done> outcome);

// The value, or none after any failure.
template <class T>
async::Task<std::optional<T>> valueOrNone(async::Task<Outcome<T>> outcome) {
  Outcome<T> answer = co_await std::move(outcome);
  if (answer) co_return std::optional<T>(std::move(*answer));
  co_return std::nullopt;
}

// The answer of `outcome`, or T's empty value after any failure: for lists a page shows as empty.
template <class T>
async::Task<T> valueOrEmpty(async::Task<Outcome<T>> outcome) {
  Outcome<T> answer = co_await std::move(outcome);
  if (answer) co_return std::move(*answer);
  co_return T{};
}

// Awaits `task` and drops its answer: for the forwards whose callers wait only for the end.
template <class T>
async::Task<void> ignoringAnswer(async::Task<T> task) {
  co_await std::move(task);
}

}  // namespace corvane::app::model
