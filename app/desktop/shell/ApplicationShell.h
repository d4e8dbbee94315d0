#pragma once
// The program put together: one instance per user, the main window with the root view and the
// menu bar, the delegate with its error reporter and updater, the lock window, the badge, the tray
// icon, the notifications and the application's activity, over one application model.
#include <QDialog>
#include <QMainWindow>
#include <QObject>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/async/QtThreadExecutor.h"
#include "app/async/QtTimerSource.h"
#include "app/async/ThreadPool.h"
#include "app/desktop/components/PictureViews.h"
#include "app/desktop/help/HelpScreenModel.h"
#include "app/desktop/lock/KeysScreenModel.h"
#include "app/desktop/lock/OwnerPasswordDialog.h"
#include "app/desktop/shell/AppActivity.h"
#include "app/desktop/shell/AppDelegate.h"
#include "app/desktop/shell/ApplicationServices.h"
#include "app/desktop/shell/DesktopNotifier.h"
#include "app/desktop/shell/HomeCommands.h"
#include "app/desktop/shell/HomeScreen.h"
#include "app/desktop/shell/LockWindow.h"
#include "app/desktop/shell/MessageNotificationWatch.h"
#include "app/desktop/shell/RootView.h"
#include "app/desktop/shell/ShellCommands.h"
#include "app/desktop/shell/ShellModelWatch.h"
#include "app/desktop/shell/TrayIcon.h"
#include "app/desktop/shell/WindowGeometry.h"
#include "app/kit/http/URLSessionTransport.h"
#include "app/kit/secrets/StoreFolderLock.h"
#include "app/kit/signin/CallbackHandOff.h"
#include "app/lock/ChatLock.h"
#include "app/look/CurrentAppearance.h"
#include "app/look/LookAppearance.h"
#include "app/model/AppModel.h"
#include "app/offline/NetworkPathMonitor.h"

namespace corvane::app::desktop {

struct ShellOptions {
  std::vector<std::string> arguments;   // the program's, its name first
  std::filesystem::path programFolder;  // where the program's bundle is looked for
  std::string instanceName = kit::callbackServerName();
  // CORVANE_DEV_SIGN_IN's value, absent when unset.
  std::optional<std::string> developmentSignIn;
  // The home screen; none: the home window with its conversations.
  HomeFactory home;
  // How long quitting goes on turning the event loop while work in flight (an answer of the
  // network or the keyring) still holds the sign-in or the chat session, or a request of the HTTP
  // transport has not answered. A quit never hangs on it: requests still running then are
  // aborted, and their tasks end with a failure; other work cut off is left suspended, which a
  // leak check counts.
  std::chrono::milliseconds shutdownWait{5000};
  // What the quit command (the menu, its key, the tray, an update's restart) asks for; none: the
  // application's event loop ends.
  std::function<void()> quit;

  // The running process's arguments, folder and environment.
  static ShellOptions fromProcess(int argc, char** argv);
};

// What `launch` throws when another process holds this user's device stores and took nothing of
// the launch (it hangs, or listens in another runtime folder): this process must not run.
class AlreadyRunningError : public std::runtime_error {
 public:
  AlreadyRunningError();
};

// Tells the person that Corvane Chat is already running, in a window of its own; the application
// quits when it closes.
void showAlreadyRunning();

// The settings key of the main window's saved geometry (QWidget::saveGeometry's bytes).
inline constexpr const char* kMainWindowGeometryKey = "mainWindowGeometry";

class ApplicationShell : public QObject {
  Q_OBJECT

 public:
  // The running instance, or none when the launch went to the instance already running (the
  // process then exits with 0). Needs a QApplication. Throws AlreadyRunningError when another
  // process holds the stores' lock and took nothing; std::invalid_argument for a configuration
  // that cannot run (the development sign-in with an issuer off this machine),
  // kit::ExtraTrustError for an extra CA file that cannot be used, and std::system_error when the
  // stores' lock cannot be taken; the message says why.
  static std::unique_ptr<ApplicationShell> launch(ShellOptions options);
  ~ApplicationShell() override;

  // Shows the main window and starts the model, then the automatic update check; once.
  void start();

  QMainWindow& window() { return window_; }
  RootView& root() { return *root_; }
  model::AppModel& model() { return *model_; }
  AppDelegate& delegate() { return *delegate_; }
  LockWindowController& lockWindow() { return *lock_; }
  // Made with the model, at the start.
  const ComponentContext& componentContext() const { return *components_; }
  // The "appearance" setting changed ("light", "dark", anything else follows the desktop): the
  // settings sheet calls this after writing it.
  void applyAppearance(const QString& appearance) { look_.setPreference(appearance); }
  // No request of the HTTP transport is on its way and neither the pool nor the main executor has
  // a job left: what quitting waits for (with the sessions), and what a test waits for before it
  // looks for something that must not have happened.
  bool settled() const { return requestsInFlight() == 0 && pool_.idle() && main_.idle(); }
  // Requests of the HTTP transports (the model's and the sign-ins') whose task has not yet taken
  // the answer.
  std::size_t requestsInFlight() const { return http_->inFlight() + signInHttp_->inFlight(); }
  // "Help and support": the help sheet over the main window.
  QDialog* openHelp();
  // What the "Settings…" command does instead of asking the home window for its settings sheet.
  void setOpenSettings(std::function<void()> openSettings) { openSettings_ = std::move(openSettings); }

 private:
  struct Configuration;
  ApplicationShell(ShellOptions options, std::unique_ptr<kit::CallbackListener> listener, kit::StoreFolderLock stores,
                   const Configuration& configuration);
  async::Task<void> runStart();
  RootViewFactories rootFactories(const std::string& clientId);
  void buildDelegate(const ShellOptions& options, const Configuration& configuration,
                     const std::shared_ptr<kit::HTTPTransport>& http);
  void followApplicationState();
  // The app lock on the keychain's item "com.corvane.chat.lock" / "settings", its owner check
  // the login password through PAM with the password dialog.
  std::shared_ptr<lock::ChatLock> makeAppLock(std::shared_ptr<kit::Keychain> keychain,
                                              std::shared_ptr<const kit::KitClock> clock);

  // First, so that it goes last: the stores are this process's until everything else has ended.
  kit::StoreFolderLock stores_;
  async::MainThreadExecutor main_;
  async::ThreadPool pool_{4};
  // The app lock's PIN derivations, on a thread of their own: a PIN at the lock screen never
  // waits behind the pool's work (store reads, keychain calls) while the application starts.
  async::ThreadPool pinHashing_{1};
  std::shared_ptr<async::QtTimerSource> timers_ = std::make_shared<async::QtTimerSource>();
  // The HTTP transport of the model, help and updates: closed on quitting once its requests in
  // flight have answered, or the wait for them has passed.
  std::shared_ptr<kit::URLSessionTransport> http_;
  // The sign-ins' transport, closed with it.
  std::shared_ptr<kit::URLSessionTransport> signInHttp_;
  std::unique_ptr<kit::CallbackListener> listener_;
  std::shared_ptr<SignInBrowserSlot> browsers_ = std::make_shared<SignInBrowserSlot>();
  look::LookAppearance look_;
  // Made after look_, which installs the first palette; every screen paints from it.
  look::CurrentAppearance appearance_;
  std::shared_ptr<kit::UserDefaults> defaults_;
  std::unique_ptr<AppDelegate> delegate_;
  // The app lock and the password dialog of its owner check; the model holds the lock too.
  std::shared_ptr<OwnerPasswordDialog> ownerPrompt_;
  std::shared_ptr<lock::ChatLock> appLock_;
  std::unique_ptr<model::AppModel> model_;
  std::optional<ComponentContext> components_;
  // The shell's screens' view of the model.
  std::shared_ptr<ShellScreenModel> shell_;
  // The new-login sheet's view of the model.
  std::shared_ptr<KeysScreenModel> keys_;
  HomeCommands homeCommands_;
  HomeFactory home_;
  std::function<void()> openSettings_;
  std::shared_ptr<help::HelpScreenModel> help_;
  std::unique_ptr<ShellCommands> commands_;
  QMainWindow window_;
  WindowGeometryKeeper* geometry_ = nullptr;  // a child of the window
  std::chrono::milliseconds shutdownWait_;
  std::function<void()> quit_;
  RootView* root_ = nullptr;
  std::unique_ptr<LockWindowController> lock_;
  std::unique_ptr<ShellModelWatch> watch_;
  // Only where the desktop has a tray.
  std::unique_ptr<TrayIcon> tray_;
  std::unique_ptr<DesktopNotifier> notifier_;
  std::unique_ptr<MessageNotificationWatch> messages_;
  AppActivity activity_{AppActivityHooks{}};
  // The network's return cuts the chat socket's wait for a reconnect short.
  offline::NetworkPathMonitor network_;
  offline::PathChangeGate networkReturns_;
  bool started_ = false;
};

}  // namespace corvane::app::desktop
