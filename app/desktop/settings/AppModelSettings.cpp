#include "app/desktop/settings/AppModelSettings.h"

#include <utility>

namespace corvane::app::desktop {

AppModelSettings::AppModelSettings(model::AppModel& model, std::shared_ptr<const SignedInFacts> facts,
                                   std::function<model::Instant()> now)
    : model_(&model), facts_(std::move(facts)), now_(std::move(now)) {
  if (!now_) now_ = [] { return std::chrono::system_clock::now(); };
  connect(model_, &model::AppModel::changed, this, &SettingsScreenModel::changed);
}

std::optional<std::string> AppModelSettings::thisDeviceId() const {
  const auto& session = model_->session();
  if (!session) return std::nullopt;
  return session->deviceId();
}

}  // namespace corvane::app::desktop
