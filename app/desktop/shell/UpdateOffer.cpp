/*
 * Adapts the platform's updater to UpdateSource and builds the sentences that the update alerts
 * show. updateSourceOver makes the adapter, which owns the updater and forwards to it, handing
 * back the updater's own tasks and letting its exceptions through. The text functions keep no
 * state: they join the feed's fields or the download page into fixed sentences.
 */
#include "app/desktop/shell/UpdateOffer.h"

namespace corvane::app::desktop {
namespace {

class PlatformUpdateSource final : public UpdateSource {
 public:
  explicit PlatformUpdateSource(std::unique_ptr<platform::Updater> updater) : updater_(std::move(updater)) {}
  async::Task<platform::UpdateCheck> check() override { return updater_->check(); }
  async::Task<std::optional<platform::UpdateCheck>> checkIfDue() override { return updater_->checkIfDue(); }
  async::Task<std::filesystem::path> download(platform::UpdateFeed feed) override {
    return updater_->download(std::move(feed));
  }
  void install(const std::filesystem::path& newBundle, const std::filesystem::path& target) override {
    updater_->install(newBundle, target);
  }

 private:
  std::unique_ptr<platform::Updater> updater_;
};

}  // namespace

std::unique_ptr<UpdateSource> updateSourceOver(std::unique_ptr<platform::Updater> updater) {
  // No updater in gives no source out, so callers test one pointer and the adapter can use
  // updater_ without a check.
  if (!updater) return nullptr;
  return std::make_unique<PlatformUpdateSource>(std::move(updater));
}

std::string updateOfferTitle(const platform::UpdateFeed& feed) {
  return "Corvane Chat " + feed.version + " is available";
}

std::string updateOfferDetail(const platform::UpdateFeed& feed) {
  // Only absent notes bring the default; an empty string counts as notes and is returned as it is.
  return feed.notes.value_or("Install it now? Corvane Chat restarts to finish.");
}

std::string updateInstallFailedText(const std::string& downloadPage) {
  return "The update couldn't be installed. Try again later, or download it from " + downloadPage + ".";
}

}  // namespace corvane::app::desktop
