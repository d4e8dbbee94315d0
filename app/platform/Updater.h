#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/async/Executor.h"
#include "app/async/Task.h"
#include "app/kit/http/HTTPTransport.h"
#include "app/kit/http/KitClock.h"
#include "app/platform/AppBundle.h"
#include "app/platform/UpdateCheck.h"
#include "app/platform/UpdateError.h"
#include "app/platform/UpdateSchedule.h"
#include "app/platform/UpdateTools.h"
#include "app/platform/UpdateVerifier.h"

namespace corvane::app::platform {

// The self-updater: fetches the signed feed, decides whether it offers a newer build this system
// can run, downloads and proves the archive (size, SHA-256, then the bundle's identity), and swaps
// the installed bundle for the new one. The updater must outlive the tasks it gives.
class Updater {
 public:
  // The feed request's own time-out: it replaces the transport's for that request.
  static constexpr double feedTimeoutSeconds = 60;

  struct Setup {
    std::string feedURL;
    std::shared_ptr<const UpdateVerifier> verifier;
    std::optional<UpdateSchedule> schedule;  // absent: one day, the application's settings
    std::shared_ptr<kit::HTTPTransport> transport;
    AppBundle bundle;                               // the running bundle
    std::string osVersion;                          // "major.minor.patch" of the running system
    std::shared_ptr<ArchiveDownloader> downloader;  // absent: NetworkArchiveDownloader
    std::shared_ptr<AppLauncher> launcher;          // absent: ProcessLauncher
    async::Executor* mainThread = nullptr;          // where quit runs after an install
    std::function<void()> quit;
    std::filesystem::path temporaryFolder;  // empty: the system's
    std::shared_ptr<const kit::KitClock> clock = std::make_shared<kit::SystemClock>();
  };

  explicit Updater(Setup setup);

  // "CFBundleVersion" read as an optional sign and decimal digits; anything else, or a number
  // out of range, is 0.
  static std::int64_t buildNumber(const std::optional<std::string>& version);

  // A check when the schedule says one is due; nothing when it is not, or when it failed.
  async::Task<std::optional<UpdateCheck>> checkIfDue();
  // Fetches and decodes the feed, records the check, evaluates it. Throws UpdateError
  // (downloadFailed "feed HTTP <status>", badSignature, needsNewerSystem), UpdateFeedDecodingError
  // or kit::TransportError.
  async::Task<UpdateCheck> check();
  UpdateCheck evaluate(const UpdateFeed& feed, const SystemVersion& os) const;

  // Downloads, proves and unpacks the feed's archive into a new private work folder; gives the new
  // bundle's folder. Every failure removes the work folder.
  async::Task<std::filesystem::path> download(UpdateFeed feed);

  // The new bundle's identity: its "bundle.json" must name `bundleID` and `team`. Throws
  // bundleIdentityInvalid "unreadable" (missing or not JSON) or "requirement" (an empty id or team
  // of ours), or bundleIdentityMismatch (another id or team).
  static void checkBundleIdentity(const std::filesystem::path& bundle, const std::string& bundleID,
                                  const std::string& team);

  // Swaps `target` for `newBundle` (staged beside it, swapped atomically, the old tree removed),
  // removes the update's work folder, starts the new program and quits on the main thread. Throws
  // installFailed with the system's text, leaving `target` as it was.
  void install(const std::filesystem::path& newBundle, const std::filesystem::path& target);

  std::int64_t currentBuild() const noexcept { return currentBuild_; }
  const std::string& bundleID() const noexcept { return bundleID_; }
  const std::string& teamID() const noexcept { return teamID_; }
  const UpdateSchedule& schedule() const noexcept { return schedule_; }

 private:
  std::filesystem::path temporaryFolder() const;

  Setup setup_;
  UpdateSchedule schedule_;
  std::int64_t currentBuild_;
  std::string bundleID_;
  std::string teamID_;
};

}  // namespace corvane::app::platform
