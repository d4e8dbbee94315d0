#include "app/desktop/conversation/AppModelHistory.h"

#include "app/async/Run.h"
#include "app/desktop/components/DesktopLog.h"

namespace corvane::app::desktop {

void AppModelHistory::send(const std::string& room, model::Payload payload) {
  // The model shows a refusal itself; only what was thrown past it is logged here.
  async::start<bool>(*main_, model_->send(room, std::move(payload)),
                     [](async::detail::Outcome<bool> outcome) { logFailure("sending", outcome.failure); });
}

void AppModelHistory::setFlag(const std::string& room, const std::string& msgId, bool on) {
  async::start<void>(
      *main_,
      model::ignoringAnswer(model::SessionScope::reported(model_->scope(), model_->followUps().set(room, msgId, on))),
      [](async::detail::Outcome<void> outcome) { logFailure("flagging", outcome.failure); });
}

}  // namespace corvane::app::desktop
