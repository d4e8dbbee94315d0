#pragma once
// What the application delegate's update check works with: the updater behind a small interface,
// and the alerts it shows.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/async/Task.h"
#include "app/platform/UpdateCheck.h"
#include "app/platform/UpdateFeed.h"
#include "app/platform/Updater.h"

namespace corvane::app::desktop {

// The self-updater as the delegate drives it.
class UpdateSource {
 public:
  virtual ~UpdateSource() = default;
  virtual async::Task<platform::UpdateCheck> check() = 0;
  virtual async::Task<std::optional<platform::UpdateCheck>> checkIfDue() = 0;
  virtual async::Task<std::filesystem::path> download(platform::UpdateFeed feed) = 0;
  // Replaces `target` and restarts the program; throws when the replacement fails.
  virtual void install(const std::filesystem::path& newBundle, const std::filesystem::path& target) = 0;
};

// The platform's updater behind the interface.
std::unique_ptr<UpdateSource> updateSourceOver(std::unique_ptr<platform::Updater> updater);

// The alerts of the update check; each is opened and not waited for, except the offer.
class UpdateAlerts {
 public:
  virtual ~UpdateAlerts() = default;
  // "Corvane Chat is up to date."
  virtual void upToDate() = 0;
  // "Updates aren't set up for this copy of Corvane Chat.": a check asked for by a build without
  // update keys.
  virtual void notSetUp() = 0;
  // "Corvane Chat couldn't check for updates.", with the failure's sentence.
  virtual void checkFailed(const std::string& reason) = 0;
  // The offer of a newer version: true for "Install and Restart", false for "Later" or a close.
  virtual async::Task<bool> offer(platform::UpdateFeed feed) = 0;
  // "The update couldn't be installed. …" with the download page.
  virtual void installFailed(const std::string& message) = 0;
};

// The offer's texts: "Corvane Chat <version> is available", and the feed's notes or the default.
std::string updateOfferTitle(const platform::UpdateFeed& feed);
std::string updateOfferDetail(const platform::UpdateFeed& feed);
// "The update couldn't be installed. Try again later, or download it from <page>."
std::string updateInstallFailedText(const std::string& downloadPage);

}  // namespace corvane::app::desktop
