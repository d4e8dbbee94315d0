/*
 * Passes the model's change signal on to the settings pages, and answers for the remembered email
 * and the chosen photo, which take more than a forwarded call.
 */
#include "app/desktop/settings/AppModelSettings.h"

#include <functional>
#include <utility>

#include "app/desktop/components/PhotoFile.h"
#include "app/model/PoolWork.h"

namespace corvane::app::desktop {

AppModelSettings::AppModelSettings(model::AppModel& model, std::shared_ptr<const SignedInFacts> facts,
                                   std::function<model::Instant()> now,
                                   std::shared_ptr<const kit::UserDefaults> defaults)
    : model_(&model), facts_(std::move(facts)), now_(std::move(now)), defaults_(std::move(defaults)) {
  // now() calls now_ without a check, so an empty clock is replaced here by the system clock.
  if (!now_) now_ = [] { return std::chrono::system_clock::now(); };
  connect(model_, &model::AppModel::changed, this, &SettingsScreenModel::changed);
}

std::optional<std::string> AppModelSettings::lastEmail() const {
  return defaults_ ? defaults_->lastEmail() : std::nullopt;
}

// The lambda holds its own copy of path, so on a pool thread it doesn't touch this object. Without
// a pool the coroutine reads the file itself.
async::Task<std::optional<QImage>> AppModelSettings::readPhoto(QString path) {
  std::function<std::optional<QImage>()> read = [path] { return readPhotoFile(path); };
  if (model_->pool() == nullptr) co_return read();
  co_return co_await model::onPool<std::optional<QImage>>(model_->pool(), std::move(read));
}

}  // namespace corvane::app::desktop
