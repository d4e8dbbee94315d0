/*
 * Starts sends and flag changes as tasks whose results do not go back to the caller. An error that
 * a send answers with goes to the model's showFailure, while a failure of the started task itself
 * goes to logFailure.
 */
#include "app/desktop/conversation/AppModelHistory.h"

#include "app/async/Run.h"
#include "app/desktop/components/DesktopLog.h"

namespace corvane::app::desktop {

namespace {

// A refusal shows in the banner; only what was thrown past the outcome is logged.
async::Task<void> sendShowingFailure(model::AppModel& model, std::string room, model::Payload payload) {
  // Room and payload are held by value to last across the await; the model is a reference and must
  // still exist afterwards.
  const model::Done sent = co_await model.sending().send(std::move(room), std::move(payload));
  if (!sent) model.showFailure(sent.error());
}

}  // namespace

void AppModelHistory::send(const std::string& room, model::Payload payload) {
  async::start<void>(*main_, sendShowingFailure(*model_, room, std::move(payload)),
                     [](async::detail::Outcome<void> outcome) { logFailure("sending", outcome.failure); });
}

void AppModelHistory::setFlag(const std::string& room, const std::string& msgId, bool on) {
  async::start<void>(
      *main_,
      model::ignoringAnswer(model::SessionScope::reported(model_->scope(), model_->followUps().set(room, msgId, on))),
      [](async::detail::Outcome<void> outcome) { logFailure("flagging", outcome.failure); });
}

}  // namespace corvane::app::desktop
