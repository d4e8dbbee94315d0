#pragma once
// The application's delegate: it owns the error reporter and the self-updater, runs the update
// check with its alerts, and opens the room of a clicked notification.
#include <QPointer>
#include <QVariantMap>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/async/Executor.h"
#include "app/async/Task.h"
#include "app/desktop/components/WindowNavigator.h"
#include "app/desktop/shell/UpdateOffer.h"
#include "app/kit/http/HTTPTransport.h"
#include "app/model/AppModel.h"
#include "app/platform/AppBundle.h"
#include "app/platform/CrashReporter.h"

namespace corvane::app::desktop {

// What the updater is made with besides the program's bundle.
struct UpdaterParts {
  std::shared_ptr<kit::HTTPTransport> transport;
  std::string osVersion;                   // "major.minor.patch" of the running system
  async::Executor* mainThread = nullptr;   // where the quit after an install runs
  std::function<void()> quit;
};

// The updater, only for a bundle with update keys and a maker domain whose keys all decode; its
// feed is "https://<maker>/chat/download/linux/feed.json".
std::unique_ptr<platform::Updater> makeUpdater(const std::optional<platform::AppBundle>& bundle, UpdaterParts parts);

// Where the failure alert sends the user: "https://<maker>/chat".
std::string updateDownloadPage(const std::string& makerDomain);

class AppDelegate {
 public:
  struct Setup {
    std::shared_ptr<platform::CrashReporter> crashes;
    std::unique_ptr<UpdateSource> updater;  // none: checks do nothing
    std::shared_ptr<UpdateAlerts> alerts;
    std::filesystem::path runningBundle;  // what an install replaces
    std::string downloadPage;
    // Brings the application's window to the front.
    std::function<void()> activate;
    // Where a clicked notification's room opens; it must outlive the clicks. None: no room opens.
    WindowNavigator* navigator = nullptr;
  };

  explicit AppDelegate(Setup setup);

  // Held weakly: the delegate never keeps the model alive.
  void setModel(model::AppModel* model) { model_ = model; }
  model::AppModel* model() const { return model_.data(); }
  bool hasUpdater() const { return setup_.updater != nullptr; }
  bool offering() const { return offering_; }
  const std::shared_ptr<platform::CrashReporter>& crashes() const { return setup_.crashes; }

  // A user-initiated check always asks the feed and tells its answer; an automatic one asks only
  // when one is due and shows only an offer. While an offer is open every check returns at once.
  // The delegate must outlive the task.
  async::Task<void> checkForUpdates(bool userInitiated);

  // A click on one of the application's notifications: the window comes to the front and the
  // notification's room, when it names one, opens through the navigator.
  void notificationClicked(const QVariantMap& userInfo);

 private:
  void reportUpdateFailure(const std::exception_ptr& failure);

  Setup setup_;
  QPointer<model::AppModel> model_;
  bool offering_ = false;
};

}  // namespace corvane::app::desktop
