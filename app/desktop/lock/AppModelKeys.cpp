/*
 * Passes the application model's change signal on as this object's own, so the screens connect to
 * one object.
 */
#include "app/desktop/lock/AppModelKeys.h"

#include <utility>

namespace corvane::app::desktop {

AppModelKeys::AppModelKeys(model::AppModel& model, std::shared_ptr<const SignedInFacts> facts, QObject* parent)
    : KeysScreenModel(parent), model_(&model), facts_(std::move(facts)) {
  connect(model_, &model::AppModel::changed, this, &KeysScreenModel::changed);
}

}  // namespace corvane::app::desktop
