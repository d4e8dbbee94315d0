#include "app/desktop/shell/ApplicationShell.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QSystemTrayIcon>
#include <QTimer>
#include <cstdlib>

#include "app/async/Run.h"
#include "app/desktop/components/AppModelComponents.h"
#include "app/desktop/components/AppModelFacts.h"
#include "app/desktop/components/WidgetLook.h"
#include "app/desktop/help/AppModelHelp.h"
#include "app/desktop/help/HelpSheet.h"
#include "app/desktop/help/HelpStack.h"
#include "app/desktop/help/HelpView.h"
#include "app/desktop/lock/AppModelKeys.h"
#include "app/desktop/lock/LinkPromptView.h"
#include "app/desktop/lock/LockView.h"
#include "app/desktop/shell/AppMenuBar.h"
#include "app/desktop/shell/AppModelShell.h"
#include "app/desktop/shell/MessageNotifications.h"
#include "app/desktop/shell/SignInView.h"
#include "app/desktop/shell/SingleInstance.h"
#include "app/desktop/shell/TrayRules.h"
#include "app/desktop/shell/UpdateAlertBoxes.h"
#include "app/desktop/shell/WindowGeometry.h"
#include "app/desktop/shell/WindowRaise.h"
#include "app/kit/service/APIClient.h"
#include "app/kit/signin/LoopbackSignInBrowser.h"
#include "app/model/AuthSessionSignIn.h"
#include "app/platform/APIReportSender.h"
#include "app/platform/AppBundle.h"
#include "app/platform/AppLock.h"
#include "app/platform/CrashReporter.h"
#include "app/platform/DockBadge.h"

namespace corvane::app::desktop {
namespace {

constexpr int kMainWindowWidth = 1100;
constexpr int kMainWindowHeight = 720;
constexpr int kMainWindowMinWidth = 820;
constexpr int kMainWindowMinHeight = 560;
// Turns of the event loop for the model's cancelled tasks to end at shutdown; past them the loop
// turns on until the work in flight has settled, up to the options' shutdown wait.
constexpr int kShutdownRounds = 8;
constexpr int kShutdownTurnMilliseconds = 10;

// Turns the event loop at least kShutdownRounds times, then on until `settled` holds twice in a
// row (a job that ran may have posted a task's next step to another executor), or `wait` passed.
template <class Settled>
void turnUntilSettled(const Settled& settled, std::chrono::milliseconds wait) {
  QElapsedTimer waited;
  waited.start();
  bool settledBefore = false;
  for (int round = 1;; ++round) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    const bool now = settled();
    const bool twice = now && settledBefore;
    settledBefore = now;
    if (round < kShutdownRounds) continue;
    if (twice || waited.elapsed() >= wait.count()) return;
    QEventLoop turn;
    QTimer::singleShot(kShutdownTurnMilliseconds, &turn, &QEventLoop::quit);
    turn.exec();
  }
}

std::optional<std::string> shellEnvironmentValue(const char* name) {
  if (const char* value = std::getenv(name)) return std::string(value);
  return std::nullopt;
}

}  // namespace

// What the launch reads before anything starts.
struct ApplicationShell::Configuration {
  kit::AuthDeployment deployment;
  bool loopbackSignIn = false;
};

ShellOptions ShellOptions::fromProcess(int argc, char** argv) {
  ShellOptions options;
  for (int index = 0; index < argc; ++index) options.arguments.emplace_back(argv[index]);
  options.programFolder = QCoreApplication::applicationDirPath().toStdString();
  options.developmentSignIn = shellEnvironmentValue(kit::kDevelopmentSignInVariable);
  return options;
}

std::unique_ptr<ApplicationShell> ApplicationShell::launch(ShellOptions options) {
  Configuration configuration;
  configuration.deployment = kit::AuthDeployment::load();
  configuration.loopbackSignIn =
      kit::developmentSignInWanted(options.developmentSignIn, configuration.deployment.centralIssuer);

  // Held for the process's life, before anything reads the stores.
  std::optional<kit::StoreFolderLock> stores =
      kit::StoreFolderLock::take(kit::DeviceStores::folderIn(kit::DeviceStoreSettings::applicationDataFolder()));
  auto listener = std::make_unique<kit::CallbackListener>(kAppScheme, options.instanceName);
  const std::string instanceName = options.instanceName;
  const InstanceRole role = claimInstance(
      *listener, options.arguments,
      [&instanceName](const std::string& url) { return kit::handOffCallback(url, instanceName); }, stores.has_value());
  if (role == InstanceRole::handedOff) return nullptr;
  if (role == InstanceRole::alreadyRunning || !stores) throw AlreadyRunningError();
  return std::unique_ptr<ApplicationShell>(
      new ApplicationShell(std::move(options), std::move(listener), std::move(*stores), configuration));
}

std::shared_ptr<lock::ChatLock> ApplicationShell::makeAppLock(std::shared_ptr<kit::Keychain> keychain,
                                                              std::shared_ptr<const kit::KitClock> clock) {
  // Over the lock window while it shows (any other window waits hidden until the unlock), else over
  // the active window, else the main one.
  ownerPrompt_ = std::make_shared<OwnerPasswordDialog>([this]() -> QWidget* {
    if (lock_ && lock_->lockWindow()) return lock_->lockWindow();
    if (QWidget* active = QApplication::activeWindow()) return active;
    return &window_;
  });
  const platform::AppLockSetup owner{ownerPrompt_, &main_, std::nullopt};
  lock::ChatLockSetup setup{
      std::move(keychain), std::move(clock),
      lock::OwnerCheck{[] { return platform::AppLock::isAvailable(); },
                       [owner](std::string reason) { return platform::AppLock::unlock(std::move(reason), owner); }}};
  setup.pool = &pinHashing_;
  return std::make_shared<lock::ChatLock>(std::move(setup));
}

void showAlreadyRunning() {
  QMessageBox* box = makePlainMessageBox(
      nullptr, QStringLiteral("Corvane Chat is already running"), QStringLiteral("Corvane Chat is already running"),
      QStringLiteral("It's open on this computer with your chats, but it didn't answer. Switch to its window, or "
                     "quit it and open Corvane Chat again."));
  box->setAttribute(Qt::WA_DeleteOnClose);
  QPushButton* ok = box->addButton(QMessageBox::Ok);
  ok->setAccessibleName(QStringLiteral("OK"));
  QObject::connect(box, &QMessageBox::finished, QCoreApplication::instance(), [] { QCoreApplication::quit(); });
  box->open();
}

AlreadyRunningError::AlreadyRunningError()
    : std::runtime_error("Corvane Chat is already running on this user's chat stores, and it did not answer.") {}

ApplicationShell::ApplicationShell(ShellOptions options, std::unique_ptr<kit::CallbackListener> listener,
                                   kit::StoreFolderLock stores, const Configuration& configuration)
    : stores_(std::move(stores)),
      listener_(std::move(listener)),
      shutdownWait_(options.shutdownWait),
      quit_(options.quit ? std::move(options.quit) : [] { QCoreApplication::quit(); }) {
  const LastWindowRule lastWindow = lastWindowRule(QSystemTrayIcon::isSystemTrayAvailable());
  QGuiApplication::setQuitOnLastWindowClosed(lastWindow.quitOnLastWindowClosed);
  look_.setPreference(QSettings().value(QStringLiteral("appearance")).toString());

  kit::DeviceStoreSettings storeSettings = kit::DeviceStoreSettings::forApplication();
  defaults_ = storeSettings.defaults;
  ApplicationServiceParts parts;
  parts.deployment = configuration.deployment;
  parts.identity = kit::ClientIdentity::current();
  parts.keychain = storeSettings.keychain;
  parts.defaults = defaults_;
  parts.clock = storeSettings.clock;
  parts.stores = std::make_shared<kit::DeviceStores>(std::move(storeSettings));
  parts.network = kit::ApplicationNetwork::make(*defaults_);
  http_ = parts.network.http;
  signInHttp_ = model::makeSignInTransport(defaults_->extraCAFile());
  parts.signInHttp = signInHttp_;
  parts.listener = listener_.get();
  parts.browsers = browsers_;
  parts.loopbackSignIn = configuration.loopbackSignIn;
  parts.main = &main_;
  parts.pool = &pool_;
  parts.timers = timers_;
  appLock_ = makeAppLock(parts.keychain, parts.clock);
  parts.lock = appLock_;

  buildDelegate(options, configuration, parts.network.http);
  delegate_->crashes()->install();

  model_ = std::make_unique<model::AppModel>(applicationModelServices(parts));
  auto facts = std::make_shared<AppModelFacts>(*model_);
  components_.emplace(ComponentContext{std::make_shared<AppModelComponents>(*model_, facts), main_, appearance_});
  // After the facts, so that a turn's people are said before the turn's end.
  shell_ = std::make_shared<AppModelShell>(*model_, facts);
  keys_ = std::make_shared<AppModelKeys>(*model_, facts);
  if (options.home) {
    home_ = std::move(options.home);
  } else {
    HomeScreenParts homeParts{
        *model_,
        main_,
        pool_,
        timers_,
        *components_,
        facts,
        &homeCommands_,
        defaults_,
        [clock = parts.clock] { return std::chrono::time_point_cast<model::Instant::duration>(clock->now()); },
        appLock_.get(),
        shell_};
    homeParts.deployment = configuration.deployment;
    homeParts.applyAppearance = [this](const QString& appearance) { applyAppearance(appearance); };
    // The help desk's model is made below; the help home reads it when the page opens.
    homeParts.helpPage = [this](QWidget* parent) -> QWidget* {
      const help::HelpContext context{help_, &main_, timers_.get(), &appearance_, &pool_};
      // The settings sheet's header names the page: the help home's own title would repeat it.
      auto* stack = new help::HelpStack(context, new help::HelpView(context), parent);
      stack->setRootTitled(false);
      return stack;
    };
    home_ = makeHomeScreen(std::move(homeParts));
  }

  window_.setWindowTitle(QStringLiteral("Corvane Chat"));
  window_.setAccessibleName(QStringLiteral("Corvane Chat"));
  window_.resize(kMainWindowWidth, kMainWindowHeight);
  window_.setMinimumSize(kMainWindowMinWidth, kMainWindowMinHeight);
  // The size and place the window had when it last closed, when they still fit the screens.
  geometry_ = new WindowGeometryKeeper(window_, QString::fromLatin1(kMainWindowGeometryKey));
  root_ = new RootView(*shell_, rootFactories(configuration.deployment.chatClientId), main_, appearance_, &window_);
  window_.setCentralWidget(root_);

  help_ = std::make_shared<help::AppModelHelp>(*model_, configuration.deployment, parts.network.http);
  ShellCommands::Hooks hooks{[this] {
                               if (openSettings_) {
                                 openSettings_();
                               } else {
                                 homeCommands_.openSettings();
                               }
                             },
                             [this] { quit_(); }, [this]() -> QWidget* { return &window_; },
                             [this] { openHelp(); },
                             [this] { return model_->phase() == model::AppModel::Phase::ready; }};
  commands_ = std::make_unique<ShellCommands>(*delegate_, main_, std::move(hooks));
  QMenuBar* menuBar = buildAppMenuBar(*commands_, &window_);
  window_.setMenuBar(menuBar);
  connect(model_.get(), &model::AppModel::changed, menuBar, [this, menuBar](model::AppField field) {
    if (field == model::AppField::phase) refreshAppMenuBar(*menuBar, *commands_);
  });

  lock_ = std::make_unique<LockWindowController>([this]() -> std::unique_ptr<QWidget> {
    return std::make_unique<LockView>(LockViewContext{appLock_.get(), &main_, timers_.get(), &appearance_,
                                                      [this] { async::spawnDetached(main_, model_->signOut(true)); }});
  });
  watch_ = std::make_unique<ShellModelWatch>(*shell_, *lock_, [this](int count) {
    platform::DockBadgeOutlets outlets;
    outlets.title = [this](const std::optional<std::string>& label) {
      window_.setWindowTitle(QString::fromStdString(platform::DockBadge::windowTitle(label)));
    };
    platform::DockBadge::set(count, outlets);
    if (tray_) tray_->setUnreadCount(count);
  });
  if (lastWindow.showTrayIcon) {
    tray_ = std::make_unique<TrayIcon>(
        QIcon::fromTheme(QStringLiteral("com.corvane.chat"),
                         QIcon(symbolPixmap("BrandMark", std::nullopt, 64, kSymbolRatio))),
        TrayIcon::Hooks{[this] { raiseApplicationWindow(window_, *lock_); }, [this] { quit_(); }});
  }

  notifier_ = std::make_unique<DesktopNotifier>(
      [this](const QVariantMap& userInfo) { delegate_->notificationClicked(userInfo); });
  connect(model_.get(), &model::AppModel::changed, this, [this](model::AppField field) {
    if (field == model::AppField::securityAlert && model_->securityAlert()) {
      notifier_->post(securityAlertNotification(*model_->securityAlert()));
    }
  });

  messages_ = std::make_unique<MessageNotificationWatch>(
      *shell_,
      MessageNotificationWatch::Hooks{[this](const DesktopNotification& each) { notifier_->post(each); },
                                      [] { return QGuiApplication::applicationState() == Qt::ApplicationActive; },
                                      {}});

  // A link no sign-in waits for (a plain second launch among them) brings the application forward.
  listener_->onUnclaimed([this](const std::string&) { raiseApplicationWindow(window_, *lock_); });
  followApplicationState();
}

ApplicationShell::~ApplicationShell() {
  // Quitting closes no window: the window's geometry is kept here.
  geometry_->save();
  // The event loop turns on below, after the model is gone: a change of the application's state or
  // of the network reported then must not reach it.
  disconnect(qApp, &QGuiApplication::applicationStateChanged, this, nullptr);
  network_.cancel();
  // Nothing hears the socket or the model's session once the windows are gone. The session itself
  // lives on while a call of the core is on its way (a request in flight); its answer is delivered
  // through the main executor, which must outlive it.
  const std::weak_ptr<bridge::ChatSessionProtocol> session = model_->session();
  model_->resetSession();
  // The views and watchers go before the model they read.
  messages_.reset();
  notifier_.reset();
  tray_.reset();
  watch_.reset();
  lock_.reset();
  delete window_.takeCentralWidget();
  root_ = nullptr;
  // So do the sheets and dialogs open over the window (help, settings, a room's details), which read
  // the model as well; one closed just before is still here until its deferred deletion.
  for (QWidget* child : window_.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (child->isWindow()) delete child;
  }
  const std::weak_ptr<model::SignInSession> signIn = model_->auth();
  model_.reset();
  // The model's tasks, cancelled now, end on the main executor, and the requests of views already
  // gone (a room left for another, a picture) answer: their tasks resume on this shell's
  // executors, so they end before those go, none left suspended holding the sign-in or the session.
  const auto released = [&] { return signIn.expired() && session.expired() && settled(); };
  turnUntilSettled(released, shutdownWait_);
  // A request still running past the wait fails now, while its task can still end here: answered
  // after the executors went, it would resume into freed memory. The failure reaches a call of the
  // session through the core and the bridge's own workers, which `settled` does not see: the wait
  // goes on until the session and the sign-in have gone too.
  http_->close();
  signInHttp_->close();
  turnUntilSettled(released, shutdownWait_);
}

void ApplicationShell::buildDelegate(const ShellOptions& options, const Configuration& configuration,
                                     const std::shared_ptr<kit::HTTPTransport>& http) {
  const kit::ClientIdentity identity = kit::ClientIdentity::current();
  // Reports go out without anyone's sign-in.
  auto api = std::make_shared<kit::APIClient>(configuration.deployment.apiRoot, nullptr, http, identity, *timers_);
  platform::CrashReporter::Setup crashSetup;
  crashSetup.api = std::make_shared<platform::APIReportSender>(std::move(api));
  crashSetup.identity = identity;

  const std::optional<platform::AppBundle> bundle = platform::AppBundle::locate(options.programFolder);
  UpdaterParts updaterParts{http, identity.osVersion, &main_, [this] { quit_(); }};

  AppDelegate::Setup setup;
  setup.crashes = platform::CrashReporter::create(std::move(crashSetup), main_);
  setup.updater = updateSourceOver(makeUpdater(bundle, std::move(updaterParts)));
  setup.alerts = std::make_shared<UpdateAlertBoxes>([this]() -> QWidget* { return &window_; });
  if (bundle) setup.runningBundle = bundle->folder;
  if (bundle && bundle->makerDomain) setup.downloadPage = updateDownloadPage(*bundle->makerDomain);
  setup.activate = [this] { raiseApplicationWindow(window_, *lock_); };
  setup.navigator = &homeCommands_;
  delegate_ = std::make_unique<AppDelegate>(std::move(setup));
}

QDialog* ApplicationShell::openHelp() {
  return help::HelpSheet::open(&window_, help::HelpContext{help_, &main_, timers_.get(), &appearance_, &pool_});
}

RootViewFactories ApplicationShell::rootFactories(const std::string& clientId) {
  RootViewFactories factories;
  factories.signIn = [this, clientId] {
    std::shared_ptr<SignInBrowserSlot> browsers = browsers_;
    return std::make_unique<SignInView>(
        SignInSetup{*shell_, main_, clientId, defaults_, [browsers] { browsers->cancel(); }, {}}, appearance_);
  };
  factories.home = [this] { return std::unique_ptr<QWidget>(home_(nullptr)); };
  factories.linkPrompt = [this](const bridge::LinkPrompt& prompt, QWidget* parent) -> QDialog* {
    return new LinkPromptView(KeysContext{keys_, &main_, timers_.get(), &appearance_}, prompt, parent);
  };
  factories.lockDown = [this](model::SecurityAlert alert) { return model_->refresher().answerSecurityAlert(std::move(alert)); };
  return factories;
}

void ApplicationShell::followApplicationState() {
  activity_ = AppActivity(AppActivityHooks{
      [this] { model_->lock().wentAway(); },
      [this] { model_->lock().cameBack(); },
      [this] { model_->refresher().becameActive(); },
      [this] { async::spawnDetached(main_, delegate_->checkForUpdates(false)); },
  });
  connect(qApp, &QGuiApplication::applicationStateChanged, this,
          [this](Qt::ApplicationState state) { activity_.setActive(state == Qt::ApplicationActive); });
  // Reported on the main thread, while this shell and its model live (the monitor goes first).
  network_.start([this](bool satisfied) {
    if (networkReturns_.report(satisfied)) model_->networkReturned();
  });
}

void ApplicationShell::start() {
  window_.show();
  if (started_) return;
  started_ = true;
  async::spawnDetached(main_, runStart());
}

async::Task<void> ApplicationShell::runStart() {
  // Quit before this task's first turn, the shell's event loop turns on without its model.
  if (!model_) co_return;
  delegate_->setModel(model_.get());
  co_await model_->start();
  co_await delegate_->checkForUpdates(false);
}

}  // namespace corvane::app::desktop
