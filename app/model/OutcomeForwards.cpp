/*
 * Translates an outcome's failure into an exception, with shown() choosing which kind is thrown.
 */
#include "app/model/OutcomeForwards.h"

#include "app/async/Cancellation.h"

namespace corvane::app::model {

// The base takes its copy of the sentence before the failure is moved into the member.
FailedOperation::FailedOperation(Failure failure) : std::runtime_error(failure.message), failure_(std::move(failure)) {}

async::Task<void> throwingFailure(async::Task<Done> outcome) {
  Done answer = co_await std::move(outcome);
  if (answer) co_return;
  if (!answer.error().shown()) throw async::CancelledError();
  throw FailedOperation(std::move(answer.error()));
}

}  // namespace corvane::app::model
