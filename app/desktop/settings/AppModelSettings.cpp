#include "app/desktop/settings/AppModelSettings.h"

#include <functional>
#include <utility>

#include "app/desktop/components/PhotoFile.h"
#include "app/model/PoolWork.h"

namespace corvane::app::desktop {

namespace {

// Awaits a change whose failure goes to the banner of the session it began in.
async::Task<void> reportedInBanner(std::shared_ptr<const model::SessionScope> scope, async::Task<model::Done> change) {
  const model::Done done = co_await std::move(change);
  if (!done) scope->show(done.error());
}

}  // namespace

AppModelSettings::AppModelSettings(model::AppModel& model, std::shared_ptr<const SignedInFacts> facts,
                                   std::function<model::Instant()> now,
                                   std::shared_ptr<const kit::UserDefaults> defaults)
    : model_(&model), facts_(std::move(facts)), now_(std::move(now)), defaults_(std::move(defaults)) {
  if (!now_) now_ = [] { return std::chrono::system_clock::now(); };
  connect(model_, &model::AppModel::changed, this, &SettingsScreenModel::changed);
}

async::Task<void> AppModelSettings::setNotify(std::optional<std::string> level, std::optional<bool> preview) {
  return reportedInBanner(model_->scope(), model_->preferences().setNotify(std::move(level), preview));
}

async::Task<void> AppModelSettings::setQuiet(std::optional<model::UserPrefs::Quiet> quiet) {
  return reportedInBanner(model_->scope(), model_->preferences().setQuiet(std::move(quiet)));
}

async::Task<void> AppModelSettings::pauseNotifications(std::optional<model::Instant> until) {
  return reportedInBanner(model_->scope(), model_->preferences().pauseNotifications(until));
}

async::Task<void> AppModelSettings::renameFolder(std::string id, std::string name) {
  return reportedInBanner(model_->scope(), model_->preferences().renameFolder(std::move(id), std::move(name)));
}

async::Task<void> AppModelSettings::deleteFolder(std::string id) {
  return reportedInBanner(model_->scope(), model_->preferences().deleteFolder(std::move(id)));
}

std::optional<std::string> AppModelSettings::lastEmail() const {
  return defaults_ ? defaults_->lastEmail() : std::nullopt;
}

async::Task<std::optional<QImage>> AppModelSettings::readPhoto(QString path) {
  std::function<std::optional<QImage>()> read = [path] { return readPhotoFile(path); };
  if (model_->pool() == nullptr) co_return read();
  co_return co_await model::onPool<std::optional<QImage>>(model_->pool(), std::move(read));
}

async::Task<void> AppModelSettings::setProfilePhoto(std::vector<std::uint8_t> jpeg) {
  return reportedInBanner(model_->scope(), model_->pictures().setProfilePhoto(std::move(jpeg)));
}

async::Task<void> AppModelSettings::removeProfilePhoto() {
  return reportedInBanner(model_->scope(), model_->pictures().removeProfilePhoto());
}

}  // namespace corvane::app::desktop
