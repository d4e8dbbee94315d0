/*
 * Builds the self-updater from the program's bundle and carries an update from the check through
 * the offer to the install. checkForUpdates is one coroutine: it asks the feed, lets the alerts
 * put the offer, then downloads and installs, with offering_ shared between overlapping runs so
 * that one offer is open at a time. A failed check that the user asked for is logged and shown,
 * while failed downloads and installs go to the crash reporter. A clicked notification takes a
 * separate, synchronous path to the navigator.
 */
#include "app/desktop/shell/AppDelegate.h"

#include "app/desktop/components/DesktopLog.h"
#include "app/desktop/shell/NotificationRules.h"
#include "app/kit/service/UserMessage.h"
#include "app/platform/UpdateVerifier.h"

namespace corvane::app::desktop {

std::unique_ptr<platform::Updater> makeUpdater(const std::optional<platform::AppBundle>& bundle, UpdaterParts parts) {
  // Tested before anything is built, since both the verifier and the feed address need the domain;
  // a domain that is present but empty counts as none.
  if (!bundle || bundle->updatePublicKeys.empty() || !bundle->makerDomain || bundle->makerDomain->empty()) {
    return nullptr;
  }
  std::shared_ptr<const platform::UpdateVerifier> verifier;
  try {
    verifier = std::make_shared<const platform::UpdateVerifier>("chat", bundle->updatePublicKeys, *bundle->makerDomain);
  } catch (const std::exception&) {
    // A key that does not decode: no updater, and nothing to tell the user.
    logFailure("update keys", std::current_exception());
    return nullptr;
  }
  platform::Updater::Setup setup;
  setup.feedURL = "https://" + *bundle->makerDomain + "/chat/download/linux/feed.json";
  setup.verifier = std::move(verifier);
  setup.transport = std::move(parts.transport);
  setup.bundle = *bundle;
  setup.osVersion = std::move(parts.osVersion);
  setup.mainThread = parts.mainThread;
  setup.quit = std::move(parts.quit);
  return std::make_unique<platform::Updater>(std::move(setup));
}

std::string updateDownloadPage(const std::string& makerDomain) { return "https://" + makerDomain + "/chat"; }

AppDelegate::AppDelegate(Setup setup) : setup_(std::move(setup)) {}

async::Task<void> AppDelegate::checkForUpdates(bool userInitiated) {
  if (!setup_.updater || offering_) co_return;
  std::optional<platform::UpdateCheck> result;
  if (userInitiated) {
    std::exception_ptr failure;
    try {
      result = co_await setup_.updater->check();
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure) {
      logFailure("update check", failure);
      // Telling the user it is up to date would be wrong: say the check failed, and why.
      if (setup_.alerts) setup_.alerts->checkFailed(kit::userMessage(failure));
      co_return;
    }
  } else {
    result = co_await setup_.updater->checkIfDue();
  }
  if (!result || result->isUpToDate()) {
    if (userInitiated && setup_.alerts) setup_.alerts->upToDate();
    co_return;
  }
  // A second check started meanwhile may have got here first.
  if (offering_) co_return;
  // No co_await lies between the test above and this set, so two checks resumed in turn cannot
  // both go on to offer.
  offering_ = true;
  const platform::UpdateFeed feed = *result->available;
  bool install = false;
  // With no alerts to ask, install stays false and the run ends without a download.
  if (setup_.alerts) install = co_await setup_.alerts->offer(feed);
  if (!install) {
    offering_ = false;
    co_return;
  }
  std::exception_ptr failure;
  try {
    const std::filesystem::path fresh = co_await setup_.updater->download(feed);
    setup_.updater->install(fresh, setup_.runningBundle);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    reportUpdateFailure(failure);
    if (setup_.alerts) setup_.alerts->installFailed(updateInstallFailedText(setup_.downloadPage));
  }
  // Cleared only once the download and install have ended, after a caught failure too: checks made
  // meanwhile return at once, and later ones can offer again.
  offering_ = false;
}

void AppDelegate::reportUpdateFailure(const std::exception_ptr& failure) {
  if (setup_.crashes) setup_.crashes->report(failure, std::string("update"), true);
}

void AppDelegate::notificationClicked(const QVariantMap& userInfo) {
  const std::optional<std::string> room = clickedRoom(userInfo);
  if (setup_.activate) setup_.activate();
  if (room && setup_.navigator) setup_.navigator->showRoom(*room);
}

}  // namespace corvane::app::desktop
