#include "app/desktop/lock/AppModelKeys.h"

#include <utility>

namespace corvane::app::desktop {

AppModelKeys::AppModelKeys(model::AppModel& model, std::shared_ptr<const SignedInFacts> facts, QObject* parent)
    : KeysScreenModel(parent), model_(&model), facts_(std::move(facts)) {
  connect(model_, &model::AppModel::changed, this, &KeysScreenModel::changed);
}

async::Task<void> AppModelKeys::approveLink(std::string session, std::string code) {
  const model::Done approved = co_await model_->linkPrompts().approve(std::move(session), std::move(code));
  if (!approved) model_->showFailure(approved.error());
}

}  // namespace corvane::app::desktop
