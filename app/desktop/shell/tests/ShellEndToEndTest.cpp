// The program against corvane-devservice on a private Secret Service (with_secret_service.sh): the
// development sign-in refused for an issuer off this machine; a new user typing an address and
// pressing Continue reaches the home window; a restart on the same keyring and store opens signed
// in. The program's composition runs in this process so that its controls can be driven.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <signal.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QDialog>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QEvent>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWindow>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "app/async/QtThreadExecutor.h"
#include "app/async/Run.h"
#include "app/async/tests/TestSupport.h"
#include "app/desktop/components/AnimatedImage.h"
#include "app/desktop/components/Avatars.h"
#include "app/desktop/components/CropperView.h"
#include "app/desktop/components/EmojiPickerView.h"
#include "app/desktop/components/FilterChips.h"
#include "app/desktop/components/FormSection.h"
#include "app/desktop/components/GifPickerView.h"
#include "app/desktop/components/KeysBanner.h"
#include "app/desktop/components/ListPersonAvatars.h"
#include "app/desktop/components/PictureViews.h"
#include "app/desktop/components/RoomMenu.h"
#include "app/desktop/components/Segmented.h"
#include "app/desktop/components/WrappingText.h"
#include "app/desktop/conversation/Composer.h"
#include "app/desktop/conversation/ComposerState.h"
#include "app/desktop/conversation/MessageRow.h"
#include "app/desktop/conversation/Quote.h"
#include "app/desktop/conversation/ReactionChipButton.h"
#include "app/desktop/conversation/RoomView.h"
#include "app/desktop/conversation/ThreadView.h"
#include "app/desktop/help/ArticleBrowser.h"
#include "app/desktop/help/HelpArticleView.h"
#include "app/desktop/help/HelpRow.h"
#include "app/desktop/help/HelpSheet.h"
#include "app/desktop/help/HelpStack.h"
#include "app/desktop/help/HelpTicketsView.h"
#include "app/desktop/help/HelpView.h"
#include "app/desktop/lock/KeysRules.h"
#include "app/desktop/lock/KeysView.h"
#include "app/desktop/lock/LinkPromptView.h"
#include "app/desktop/lock/LinkThisDevice.h"
#include "app/desktop/lock/LockView.h"
#include "app/desktop/lock/PinField.h"
#include "app/desktop/lock/QRCode.h"
#include "app/desktop/lock/SaveRecoveryKey.h"
#include "app/desktop/rooms/CustomizeTiles.h"
#include "app/desktop/rooms/CustomizeView.h"
#include "app/desktop/rooms/IntegrationsView.h"
#include "app/desktop/rooms/MemberList.h"
#include "app/desktop/rooms/NewRoomRules.h"
#include "app/desktop/rooms/NewRoomView.h"
#include "app/desktop/rooms/PeopleList.h"
#include "app/desktop/rooms/RoomInfoView.h"
#include "app/desktop/rooms/SecurityCodeSection.h"
#include "app/desktop/settings/AppLockSettings.h"
#include "app/desktop/settings/FolderItems.h"
#include "app/desktop/settings/FoldersSettingsPage.h"
#include "app/desktop/settings/ProfileCard.h"
#include "app/desktop/settings/SecurityActivityPage.h"
#include "app/desktop/settings/SecurityEventItems.h"
#include "app/desktop/settings/SettingsSheetRows.h"
#include "app/desktop/settings/SettingsView.h"
#include "app/desktop/shell/ApplicationShell.h"
#include "app/desktop/shell/HomeListColumn.h"
#include "app/desktop/shell/RailItem.h"
#include "app/desktop/shell/RoomListView.h"
#include "app/desktop/shell/RoomRowPainter.h"
#include "app/desktop/shell/SearchResultItems.h"
#include "app/desktop/shell/SearchResultText.h"
#include "app/desktop/shell/SearchField.h"
#include "app/desktop/shell/SearchResults.h"
#include "app/desktop/shell/SingleInstance.h"
#include "app/desktop/shell/tests/ShellWidgetFixture.h"
#include "app/desktop/testing/ItemRows.h"
#include "app/desktop/testing/OffscreenWidgets.h"
#include "app/kit/http/URLSessionTransport.h"
#include "app/kit/secrets/SecretServiceKeychain.h"
#include "app/kit/secrets/TokenStore.h"
#include "app/kit/service/ApplicationNetwork.h"
#include "app/kit/signin/CallbackHandOff.h"
#include "app/lock/ChatLock.h"
#include "app/look/LookAppearance.h"
#include "app/model/Audience.h"
#include "app/model/IgnoringAnswer.h"
#include "app/model/tests/ModelServiceFixture.h"
#include "app/model/values/TextLimits.h"
#include "app/platform/KeychainSecret.h"
#include "testing/build_paths.h"

namespace corvane::app::desktop {
namespace {

using namespace std::chrono_literals;

// What corvane-devservice is started with besides its port and data folder: the demo seed's
// peers, once the service has them.
const QStringList kEndToEndSeedArguments{"--seed", "demo"};
const bool kEndToEndSeeded = !kEndToEndSeedArguments.isEmpty();

using async::testing::kHangGuard;

// Runs the event loop, waking every `step`, until `done` holds or `limit` passes.
template <class Done>
bool waitInEventLoop(Done done, std::chrono::milliseconds limit, std::chrono::milliseconds step = 20ms) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > limit.count()) return false;
    QEventLoop loop;
    QTimer::singleShot(step, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return true;
}

// Sets environment variables for the test's time and puts the earlier values back after.
class EndToEndEnvironment {
 public:
  void set(const char* name, const std::string& value) {
    if (!saved_.contains(name)) {
      const char* before = std::getenv(name);
      saved_[name] = before ? std::optional<std::string>(before) : std::nullopt;
    }
    ::setenv(name, value.c_str(), 1);
  }
  ~EndToEndEnvironment() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

// The program's "appearance" setting while in scope; the earlier value comes back after.
class EndToEndAppearanceSetting {
 public:
  explicit EndToEndAppearanceSetting(look::Appearance appearance) : saved_(QSettings().value(kKey)) {
    QSettings().setValue(kKey, appearance == look::Appearance::dark ? QStringLiteral("dark") : QStringLiteral("light"));
  }
  ~EndToEndAppearanceSetting() {
    if (saved_.isValid()) {
      QSettings().setValue(kKey, saved_);
    } else {
      QSettings().remove(kKey);
    }
  }
  EndToEndAppearanceSetting(const EndToEndAppearanceSetting&) = delete;
  EndToEndAppearanceSetting& operator=(const EndToEndAppearanceSetting&) = delete;

 private:
  static constexpr QLatin1StringView kKey{"appearance"};
  QVariant saved_;
};

constexpr QSize kEndToEndWindowSize(1100, 720);

// The local socket the tests' program listens on for second launches.
std::string endToEndInstanceName() { return "shell-e2e-" + std::to_string(::getpid()); }

class ShellEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("CORVANE_SECRET_SERVICE_TEST") == nullptr) GTEST_SKIP() << "runs under with_secret_service.sh";
    ASSERT_TRUE(data.isValid());
    service.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    service.start(QString::fromUtf8(corvane::build_paths::devservice_tool),
                  QStringList{"--port", "0", "--data", data.path()} + kEndToEndSeedArguments);
    ASSERT_TRUE(app::async::testing::childStarted(service));
    const std::string line = app::async::testing::nextLineOf(service).toStdString();
    const std::string prefix = "listening on ";
    ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
    base = line.substr(prefix.size());
    // The run command's environment, for this service's port.
    environment.set("CORVANE_CENTRAL_ISSUER", base + "/api/auth");
    environment.set("CORVANE_API_ROOT", base + "/api");
    environment.set("CORVANE_ALLOWED_DOMAIN", "127.0.0.1");
    environment.set("CORVANE_CHAT_CLIENT_ID", "corvane-chat-dev");
    environment.set("CORVANE_EXTRA_CA_FILE", data.path().toStdString() + "/ca.pem");
    // A store of this test's own: one kept from an earlier test holds that service's keys.
    environment.set("XDG_DATA_HOME", data.path().toStdString() + "/client");
    // The settings file is this process's too: each test's program starts at the default window size
    // and with nothing an earlier test marked (a person verified, a room muted), whose user had the
    // same id on that test's service.
    QSettings().clear();
    QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("group.com.corvane.chat")).clear();
    forgetEarlierTestsSignIn();
  }

  // The keyring is this process's, shared by its tests: a sign-in an earlier test kept there would
  // make this test's first start open a session for a service that is gone, and reach the sign-in
  // screen only once that failed (seconds on a loaded machine, sometimes half a minute); a lock an
  // earlier test left on would lock it. Each test starts as a new user on this computer.
  static void forgetEarlierTestsSignIn() {
    const auto keychain = std::make_shared<kit::SecretServiceKeychain>();
    for (const model::Audience audience : {model::Audience::staff, model::Audience::customer}) {
      kit::KeychainTokenStore::forAudience(keychain, std::string(model::rawValue(audience))).clear();
    }
    platform::KeychainSecret(lock::ChatLock::kService, lock::ChatLock::kAccount).remove();
  }

  void TearDown() override {
    closeShell();
    QGuiApplication::setQuitOnLastWindowClosed(true);
    if (service.state() != QProcess::NotRunning) {
      service.terminate();
      if (!app::async::testing::childEnded(service)) service.kill();
      service.waitForFinished(5000);
    }
  }

  std::unique_ptr<ApplicationShell> launchShell(std::chrono::milliseconds shutdownWait = kHangGuard) {
    ShellOptions options;
    options.arguments = {"corvane-chat"};
    options.programFolder = QCoreApplication::applicationDirPath().toStdString();
    options.instanceName = endToEndInstanceName();
    options.developmentSignIn = "1";
    // A request still on its way when a test ends (a GIF's bytes on a loaded machine) is waited
    // for, not cut off: cut off, its task stays suspended and the leak check fails the run.
    options.shutdownWait = shutdownWait;
    // Quitting is counted, not done: the test goes on to see what asked for it.
    options.quit = [this] { ++quitsAsked; };
    std::unique_ptr<ApplicationShell> launched = ApplicationShell::launch(std::move(options));
    EXPECT_TRUE(launched);
    if (launched) launched->start();
    return launched;
  }

  // The session's work ends before the next instance opens the same store.
  void closeShell() {
    if (!shell) return;
    // A room opened just before has its members still on the way: the requests in flight finish
    // first, so that none is cut off with its task waiting for ever.
    waitInEventLoop(
        [this] {
          for (const RoomView* view : shell->root().findChildren<RoomView*>()) {
            if (!shell->model().members().contains(view->roomId())) return false;
          }
          return true;
        },
        kHangGuard);
    std::weak_ptr<bridge::ChatSessionProtocol> session = shell->model().session();
    shell->model().resetSession();
    // The program goes only once its session has: destroyed while the session still opens or
    // closes, the core's answers in flight would resume into it (a use after free). On a loaded
    // machine that took over 30 s; the bound only guards against a hang.
    EXPECT_TRUE(waitInEventLoop([&session] { return session.expired(); }, kHangGuard));
    // The program's own quitting waits for the requests of views already gone (a room left for
    // another) and for what their answers post; what its windows left for deletion goes after it.
    shell.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  // The program has nothing on its way: no request in flight and no job left on its executors,
  // twice in a row across a turn of the event loop. What an answer or a frame already here would
  // make it do has been done by then.
  bool settles() {
    return waitInEventLoop(app::model::testing::twiceInARow([this] { return shell->settled(); }), kHangGuard);
  }

  // A room made elsewhere (by the service's demo seed for a new user: Echo, the demo team; or by
  // another device) reaches this program's list only after its device has connected and the
  // room's maker has made and welcomed it: on a loaded machine that took over 30 s. Its row is
  // awaited until it shows; this bound only guards against a hang.
  static constexpr std::chrono::minutes kRoomArrivalGuard{5};

  bool reaches(model::AppModel::Phase phase, std::chrono::milliseconds limit = kHangGuard) {
    return waitInEventLoop([this, phase] { return shell->model().phase() == phase; }, limit);
  }

  RoomListView* chatList() const { return shell->root().findChild<RoomListView*>(); }
  // The rows' names as the accessibility tree gives them.
  QStringList chatNames() const {
    QStringList names;
    RoomListView* rooms = chatList();
    if (rooms == nullptr) return names;
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(rooms->list());
    if (list == nullptr) return names;
    for (int index = 0; index < list->childCount(); ++index) {
      if (QAccessibleInterface* row = list->child(index)) names << row->text(QAccessible::Name);
    }
    // Without an assistive technology listening (offscreen), views send no accessibility updates,
    // so the list's cached items would outlive the rows they stood for: ask afresh each time.
    QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(list));
    return names;
  }

  // The row of the list named `name`: its description (the preview among it) and its rectangle in
  // the list's viewport; nothing when no row has that name.
  struct ChatRowSeen {
    QString description;
    QRect rect;
  };
  std::optional<ChatRowSeen> chatRow(const QString& name) const {
    RoomListView* rooms = chatList();
    if (rooms == nullptr) return std::nullopt;
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(rooms->list());
    if (list == nullptr) return std::nullopt;
    std::optional<ChatRowSeen> seen;
    for (int index = 0; index < list->childCount() && !seen; ++index) {
      QAccessibleInterface* row = list->child(index);
      if (row == nullptr || row->text(QAccessible::Name) != name) continue;
      const QRect global = row->rect();
      QWidget* viewport = rooms->list()->viewport();
      seen = ChatRowSeen{row->text(QAccessible::Description),
                         QRect(viewport->mapFromGlobal(global.topLeft()), global.size())};
    }
    QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(list));
    return seen;
  }

  // The row named `name` once its preview holds `text`; nothing (the failure said) when it never
  // does.
  std::optional<ChatRowSeen> chatRowPreviewing(const QString& name, const QString& text) {
    std::optional<ChatRowSeen> row;
    const bool seen = waitInEventLoop(
        [&] {
          row = chatRow(name);
          return row && row->description.contains(text);
        },
        kHangGuard);
    EXPECT_TRUE(seen) << name.toStdString() << ": " << (row ? row->description.toStdString() : "no row");
    return seen ? row : std::nullopt;
  }

  // A new user types an address and presses Continue, and reaches the home window's room list.
  void signInNewUser() {
    ASSERT_TRUE(reaches(model::AppModel::Phase::signedOut, kHangGuard));
    auto* email = testing::namedWidget<QLineEdit>(shell->root(), QStringLiteral("Work email"));
    auto* next = testing::namedWidget<QAbstractButton>(shell->root(), QStringLiteral("Continue"));
    ASSERT_TRUE(email && next);
    // The field may hold the address of an earlier sign-in: it is replaced, as a person would.
    QTest::keyClick(email, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(email, QStringLiteral("you@example.test"));
    ASSERT_TRUE(next->isEnabled());
    next->click();
    ASSERT_TRUE(reaches(model::AppModel::Phase::ready)) << shell->model().error().value_or("no error");
    ASSERT_TRUE(waitInEventLoop([this] { return chatList() != nullptr; }, kHangGuard));
  }

  // Opens the chat of the row named `name` with a click inside the row's rectangle, as a person
  // would, and gives its composer's field.
  void openChatFromItsRow(const QString& name, QPlainTextEdit*& field) {
    std::optional<ChatRowSeen> row;
    ASSERT_TRUE(waitInEventLoop([&] { return (row = chatRow(name)).has_value(); }, kRoomArrivalGuard))
        << chatNames().join(", ").toStdString();
    QWidget* viewport = chatList()->list()->viewport();
    ASSERT_TRUE(viewport->rect().contains(row->rect.center())) << "the row is out of sight";
    QTest::mouseClick(viewport, Qt::LeftButton, {}, row->rect.center());
    ASSERT_TRUE(waitInEventLoop(
        [&] {
          field = testing::namedWidget<QPlainTextEdit>(shell->root(), QStringLiteral("Message"));
          return field != nullptr && field->isVisible();
        },
        kHangGuard))
        << "no composer after opening " << name.toStdString();
    field->setFocus();
  }

  // The unread state a person sees: the count in the window title ("Corvane Chat (2)"; 0 without
  // one), the rail's "Chats" badge, and whether the row named `name` carries the unread dot.
  int titleUnreadCount() {
    static const QRegularExpression kCounted(QStringLiteral("^Corvane Chat \\((\\d+)\\+?\\)$"));
    const QRegularExpressionMatch counted = kCounted.match(shell->window().windowTitle());
    return counted.hasMatch() ? counted.captured(1).toInt() : 0;
  }
  QString railChatsBadge() {
    auto* chats = testing::namedWidget<RailItem>(shell->root(), QStringLiteral("Chats"));
    return chats != nullptr ? chats->badgeText() : QStringLiteral("no rail");
  }
  bool rowShowsUnread(const QString& name) {
    const std::optional<ChatRowSeen> row = chatRow(name);
    return row && row->description.contains(QStringLiteral("Unread"));
  }
  std::string unreadStateSeen() {
    std::string seen = "title \"" + shell->window().windowTitle().toStdString() + "\", rail badge \"" +
                       railChatsBadge().toStdString() + "\"";
    for (const model::RoomSummary& room : shell->model().rooms()) {
      seen += "; " + std::string(room.type.text()) + " last " + std::to_string(room.lastSeq) + " record " +
              (room.lastRecordSeq ? std::to_string(*room.lastRecordSeq) : std::string("-")) + " read " +
              (room.readSeq ? std::to_string(*room.readSeq) : std::string("-"));
    }
    return seen;
  }

  // Settings ▸ "Log out and remove this computer's keys", confirmed, until the sign-in screen shows.
  void logOutRemovingTheKeys(QWidget& settings) {
    QWidget* row = nullptr;
    for (QWidget* each : settings.findChildren<QWidget*>(QStringLiteral("controlRow"))) {
      if (each->accessibleName() == QStringLiteral("Log out and remove this computer's keys")) row = each;
    }
    ASSERT_NE(row, nullptr);
    testing::namedWidget<QPushButton>(*row, QStringLiteral("Remove"))->click();
    QMessageBox* confirm = nullptr;
    ASSERT_TRUE(waitInEventLoop([&] { return (confirm = settings.findChild<QMessageBox*>()) != nullptr; }, kHangGuard));
    testing::namedWidget<QPushButton>(*confirm, QStringLiteral("Log out and remove"))->click();
    ASSERT_TRUE(reaches(model::AppModel::Phase::signedOut, kHangGuard)) << shell->model().error().value_or("no error");
  }

  // The keys sheet, opened with a click on the room list's banner once it reads `title`; null (the
  // failure said) when no such banner shows in time.
  QPointer<KeysView> keysSheetFromTheBanner(const QString& title) {
    QPointer<KeysBanner> banner;
    const bool shown = waitInEventLoop(
        [&] {
          banner = shell->root().findChild<KeysBanner*>();
          return banner != nullptr && banner->isVisible() && banner->accessibleName() == title;
        },
        kHangGuard);
    EXPECT_TRUE(shown) << (banner ? banner->accessibleName().toStdString() : "no banner");
    if (!shown) return nullptr;
    QTest::mouseClick(banner, Qt::LeftButton, {}, QPoint(20, 20));
    return qobject_cast<KeysView*>(banner->openSheet());
  }

  // Starts the program, signs a new user in and opens the chat `name`, giving its composer's field.
  void startWithChatOpen(const QString& name, QPlainTextEdit*& field) {
    shell = launchShell();
    ASSERT_TRUE(shell);
    ASSERT_NO_FATAL_FAILURE(signInNewUser());
    ASSERT_NO_FATAL_FAILURE(openChatFromItsRow(name, field));
  }

  // A second launch of the run command, run apart from this event loop as another process would:
  // the role it took once it ended; nothing when it did not end in time.
  std::optional<InstanceRole> secondLaunch() {
    const std::string instance = endToEndInstanceName();
    std::atomic<int> role{-1};
    std::thread second([&role, instance] {
      kit::CallbackListener listener(kAppScheme, instance);
      const auto handOff = [&instance](const std::string& url) { return kit::handOffCallback(url, instance); };
      role = static_cast<int>(claimInstance(listener, {"corvane-chat"}, handOff, false));
    });
    const bool ended = waitInEventLoop([&role] { return role.load() != -1; }, kHangGuard);
    second.join();
    if (!ended) return std::nullopt;
    return static_cast<InstanceRole>(role.load());
  }

  // A new user signs in and sets `pin`, and the program starts again, locked, with its lock window
  // up and its main window hidden behind it.
  void startAgainLockedWithPin(const QString& pin);

  QTemporaryDir data;
  QProcess service;
  std::string base;
  EndToEndEnvironment environment;
  std::unique_ptr<ApplicationShell> shell;
  int quitsAsked = 0;
};

TEST_F(ShellEndToEndTest, TheDevelopmentSignInIsRefusedForAnIssuerOffThisMachine) {
  QProcess program;
  QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
  variables.insert("CORVANE_DEV_SIGN_IN", "1");
  variables.insert("CORVANE_CENTRAL_ISSUER", "https://id.corvane.com/api/auth");
  variables.insert("QT_QPA_PLATFORM", "offscreen");
  program.setProcessEnvironment(variables);
  program.start(QString::fromUtf8(corvane::build_paths::chat_program), {});
  ASSERT_TRUE(app::async::testing::childEnded(program));
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 2);
  const QString said = QString::fromUtf8(program.readAllStandardError());
  EXPECT_TRUE(said.contains("CORVANE_DEV_SIGN_IN")) << said.toStdString();
  EXPECT_TRUE(said.contains("https://id.corvane.com/api/auth")) << said.toStdString();
}

TEST_F(ShellEndToEndTest, ANewUserSignsInWithoutABrowserAndARestartOpensSignedIn) {
  QGuiApplication::setQuitOnLastWindowClosed(false);
  shell = launchShell();
  ASSERT_TRUE(shell);
  QMainWindow& window = shell->window();
  EXPECT_EQ(window.windowTitle(), QStringLiteral("Corvane Chat"));
  EXPECT_EQ(window.size(), QSize(1100, 720));
  EXPECT_EQ(window.minimumSize(), QSize(820, 560));
  EXPECT_EQ(QGuiApplication::quitOnLastWindowClosed(), !QSystemTrayIcon::isSystemTrayAvailable())
      << "without a tray, closing the last window quits";
  ASSERT_NE(window.menuBar(), nullptr);
  EXPECT_FALSE(shell->delegate().hasUpdater()) << "a build without update keys has no updater";
  ASSERT_NO_FATAL_FAILURE(signInNewUser());
  if (kEndToEndSeeded) {
    EXPECT_TRUE(waitInEventLoop(
        [this] {
          const QStringList names = chatNames();
          return names.contains("Demo team") && names.contains("Echo");
        },
        kHangGuard))
        << chatNames().join(", ").toStdString() << " of " << shell->model().rooms().size() << " rooms";
  }
  for (const look::Appearance appearance : {look::Appearance::light, look::Appearance::dark}) {
    const testing::AppearanceScope scope(appearance);
    testing::saveShellScreenshot(shell->window(), QSize(1100, 720),
                                 QStringLiteral("end-to-end-home-") + testing::appearanceLabel(appearance));
  }
  closeShell();

  shell = launchShell();
  ASSERT_TRUE(shell);
  ASSERT_TRUE(reaches(model::AppModel::Phase::ready)) << shell->model().error().value_or("no error");
  EXPECT_NE(chatList(), nullptr);
}

// Holds a process while in scope (SIGSTOP, then SIGCONT): what is sent to it reaches it, but it
// answers nothing until it goes on.
class HeldProcess {
 public:
  explicit HeldProcess(qint64 pid) : pid_(static_cast<pid_t>(pid)), held_(pid > 0 && ::kill(pid_, SIGSTOP) == 0) {}
  ~HeldProcess() {
    if (held_) ::kill(pid_, SIGCONT);
  }
  HeldProcess(const HeldProcess&) = delete;
  HeldProcess& operator=(const HeldProcess&) = delete;
  bool held() const { return held_; }

 private:
  pid_t pid_;
  bool held_;
};

// Quitting while the service keeps a request waiting: past its shutdown wait the program ends the
// request, and the task that awaits it, before its executors go. The service's answer, when it
// comes after all, resumes nothing of the program.
// The event loop turns on while the program quits, after its model is gone. Quit at once after
// its launch, the start that had not had its first turn yet, and the application going inactive
// and active again, then reach nothing.
TEST_F(ShellEndToEndTest, QuittingAtOnceLeavesTheStartAndTheApplicationsStateNoModelToReach) {
  shell = launchShell();
  ASSERT_TRUE(shell);
  for (const Qt::ApplicationState state : {Qt::ApplicationActive, Qt::ApplicationInactive, Qt::ApplicationActive}) {
    QMetaObject::invokeMethod(
        qApp, [state] { emit qApp->applicationStateChanged(state); }, Qt::QueuedConnection);
  }
  shell.reset();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(ShellEndToEndTest, QuittingWhileTheServiceKeepsARequestWaitingEndsItsTaskFirst) {
  if (!kEndToEndSeeded) GTEST_SKIP() << "needs the demo seed";
  shell = launchShell(1s);
  ASSERT_TRUE(shell);
  ASSERT_NO_FATAL_FAILURE(signInNewUser());
  const QString echo = QStringLiteral("Echo");
  ASSERT_TRUE(waitInEventLoop([&] { return chatRow(echo).has_value(); }, kRoomArrivalGuard))
      << chatNames().join(", ").toStdString();
  ASSERT_TRUE(settles());
  {
    const HeldProcess held(service.processId());
    ASSERT_TRUE(held.held());
    // Echo, opened now, asks for its members, and the service keeps the request.
    QPlainTextEdit* field = nullptr;
    ASSERT_NO_FATAL_FAILURE(openChatFromItsRow(echo, field));
    ASSERT_TRUE(waitInEventLoop([this] { return shell->requestsInFlight() > 0; }, kHangGuard));
    const std::weak_ptr<bridge::ChatSessionProtocol> session = shell->model().session();
    shell.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The held request failed when quitting gave up on it, and the calls waiting for it ended
    // before the program's executors went.
    EXPECT_TRUE(session.expired()) << "the program went before its session";
  }

  // The service goes on, and answers first what it held: a request of this test's own is
  // answered after those.
  kit::URLSessionTransport probe(kit::ApplicationNetwork::requestTimeout);
  async::MainThreadExecutor main;
  kit::HTTPRequest request;
  request.url = base + "/api/link-sessions";
  auto answered = std::make_shared<std::optional<int>>();
  async::start<kit::HTTPResponse>(main, probe.send(request), [answered](async::detail::Outcome<kit::HTTPResponse> outcome) {
    *answered = outcome.value ? outcome.value->status : -1;
  });
  ASSERT_TRUE(waitInEventLoop([&] { return answered->has_value(); }, kHangGuard));
  EXPECT_GE(**answered, 100) << "the service did not answer";
}

// The threads of this process named `name` (Qt names a thread after its object name).
int threadsNamed(const std::string& name) {
  int found = 0;
  std::error_code ignored;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ignored)) {
    std::ifstream comm(task.path() / "comm");
    std::string line;
    if (std::getline(comm, line) && line == name) ++found;
  }
  return found;
}

// Quitting while the chat socket waits to reconnect to a service that went away: stopping the
// socket ends that wait (a timer of the program's) and its connection before the program's
// executors and timers go, and nothing of the socket resumes after them.
TEST_F(ShellEndToEndTest, QuittingWhileTheChatSocketWaitsToReconnectEndsTheWaitFirst) {
  shell = launchShell();
  ASSERT_TRUE(shell);
  ASSERT_NO_FATAL_FAILURE(signInNewUser());
  ASSERT_TRUE(waitInEventLoop([this] { return shell->model().connected(); }, kHangGuard));
  ASSERT_TRUE(settles());
  service.kill();
  ASSERT_TRUE(app::async::testing::childEnded(service));
  // The socket has heard of the close, and waits to connect again.
  ASSERT_TRUE(waitInEventLoop([this] { return !shell->model().connected(); }, kHangGuard));
  std::weak_ptr<bridge::ChatSessionProtocol> session = shell->model().session();
  ASSERT_EQ(threadsNamed("websocket"), 1);
  shell.reset();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(session.expired()) << "the program went before its session";
  // The network thread has been told to stop and waited for; the system may list it a moment
  // longer while it exits.
  EXPECT_TRUE(waitInEventLoop([] { return threadsNamed("websocket") == 0; }, kHangGuard))
      << "the socket's network thread outlived the program";
}

// The first message row on screen whose accessible name ends with `text` (after "<sender>: ").
MessageRow* endToEndMessageRow(QWidget& root, const QString& text) {
  for (MessageRow* row : root.findChildren<MessageRow*>()) {
    if (row->isVisible() && row->accessibleName().endsWith(QStringLiteral(": ") + text)) return row;
  }
  return nullptr;
}

// Whether `row` shows the time line `wanted` ("Sending…"), or with an empty `wanted` a clock time.
bool endToEndRowShowsTime(MessageRow* row, const QString& wanted) {
  if (row == nullptr) return false;
  static const QRegularExpression kClockTime(QStringLiteral("^\\d{1,2}[:.]\\d{2}"));
  for (const QWidget* part : row->findChildren<QWidget*>()) {
    const QString name = part->accessibleName();
    if (wanted.isEmpty() ? kClockTime.match(name).hasMatch() : name == wanted) return true;
  }
  return false;
}

TEST_F(ShellEndToEndTest, AMessageToEchoIsSentAnsweredWithAQuoteAndPreviewedInTheList) {
  if (!kEndToEndSeeded) GTEST_SKIP() << "needs the demo seed";
  const QString sent = QStringLiteral("hello from the test");
  const QString reply = QStringLiteral("Got it: ") + sent;
  {
    const EndToEndAppearanceSetting appearance(look::Appearance::light);
    QPlainTextEdit* field = nullptr;
    ASSERT_NO_FATAL_FAILURE(startWithChatOpen(QStringLiteral("Echo"), field));

    QTest::keyClicks(field, sent);
    QTest::keyClick(field, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_TRUE(field->toPlainText().isEmpty()) << field->toPlainText().toStdString();

    // One close watch over the whole exchange: under load the short states (the pending line, Echo
    // typing for a second) may come and go while another step is still being waited for.
    QWidget& root = shell->root();
    bool sawSending = false;
    bool sawTime = false;
    bool sawTyping = false;
    waitInEventLoop(
        [&] {
          MessageRow* mine = endToEndMessageRow(root, sent);
          sawSending = sawSending || endToEndRowShowsTime(mine, QStringLiteral("Sending\u2026"));
          sawTime = sawTime || (sawSending && endToEndRowShowsTime(mine, {}));
          QWidget* typing = testing::namedWidget(root, QStringLiteral("Echo typing"));
          sawTyping = sawTyping || (typing != nullptr && typing->isVisible());
          return sawTime && endToEndMessageRow(root, reply) != nullptr;
        },
        kHangGuard, 2ms);
    EXPECT_TRUE(sawSending) << "the line never showed \"Sending…\"";
    EXPECT_TRUE(sawTime) << "the line never showed its time";
    EXPECT_TRUE(sawTyping) << "Echo's typing row never appeared";
    MessageRow* answer = nullptr;
    ASSERT_TRUE(waitInEventLoop([&] { return (answer = endToEndMessageRow(root, reply)) != nullptr; }, kHangGuard))
        << "no reply from Echo";
    EXPECT_TRUE(answer->accessibleName().startsWith(QStringLiteral("Echo:"))) << answer->accessibleName().toStdString();
    auto* quote = answer->findChild<Quote*>();
    ASSERT_NE(quote, nullptr) << "the reply quotes nothing";
    EXPECT_EQ(quote->preview(), sent);

    EXPECT_TRUE(chatRowPreviewing(QStringLiteral("Echo"), reply).has_value());
    testing::saveScreenshot(shell->window(), QStringLiteral("conversation"), QStringLiteral("end-to-end-echo"),
                            look::Appearance::light, kEndToEndWindowSize);
  }
  closeShell();

  // The views take their colours when built: the dark rendering is of a program started dark, on
  // the same store, showing the same conversation again.
  const EndToEndAppearanceSetting appearance(look::Appearance::dark);
  shell = launchShell();
  ASSERT_TRUE(shell);
  ASSERT_TRUE(reaches(model::AppModel::Phase::ready)) << shell->model().error().value_or("no error");
  QPlainTextEdit* field = nullptr;
  ASSERT_NO_FATAL_FAILURE(openChatFromItsRow(QStringLiteral("Echo"), field));
  MessageRow* answer = nullptr;
  ASSERT_TRUE(waitInEventLoop([&] { return (answer = endToEndMessageRow(shell->root(), reply)) != nullptr; }, kHangGuard))
      << "the reply is not shown after a restart";
  EXPECT_NE(answer->findChild<Quote*>(), nullptr);
  testing::saveScreenshot(shell->window(), QStringLiteral("conversation"), QStringLiteral("end-to-end-echo"),
                          look::Appearance::dark, kEndToEndWindowSize);
}

TEST_F(ShellEndToEndTest, AskAIOpensTheAssistantsConversationAndTheDemoAssistantAnswers) {
  if (!kEndToEndSeeded) GTEST_SKIP() << "needs the demo seed";
  const EndToEndAppearanceSetting appearance(look::Appearance::light);
  shell = launchShell();
  ASSERT_TRUE(shell);
  ASSERT_NO_FATAL_FAILURE(signInNewUser());
  QWidget& root = shell->root();
  auto* askAI = testing::namedWidget<QWidget>(root, QStringLiteral("Ask AI"));
  ASSERT_NE(askAI, nullptr);
  QTest::mouseClick(askAI, Qt::LeftButton, {}, askAI->rect().center());
  QPlainTextEdit* field = nullptr;
  ASSERT_TRUE(waitInEventLoop(
      [&] {
        field = testing::namedWidget<QPlainTextEdit>(root, QStringLiteral("Message"));
        return field != nullptr && field->isVisible();
      },
      kHangGuard))
      << "Ask AI opened no conversation: " << shell->model().error().value_or("no error");
  field->setFocus();

  const QString question = QStringLiteral("what is on my calendar?");
  QTest::keyClicks(field, question);
  QTest::keyClick(field, Qt::Key_Return, Qt::ControlModifier);
  const QString answer = QStringLiteral(
      "I'm the development service's stand-in for the assistant, so I can't really answer here. You said: ") + question;
  MessageRow* reply = nullptr;
  ASSERT_TRUE(waitInEventLoop([&] { return (reply = endToEndMessageRow(root, answer)) != nullptr; }, kHangGuard))
      << "the assistant did not answer";
  EXPECT_NE(endToEndMessageRow(root, question), nullptr);
  testing::saveScreenshot(shell->window(), QStringLiteral("conversation"), QStringLiteral("end-to-end-ask-ai"),
                          look::Appearance::light, kEndToEndWindowSize);
}

TEST_F(ShellEndToEndTest, AnOpenedRoomTakesTheKeyboardAndTheEditMenuAndCtrlFWorkInTheWindow) {
  if (!kEndToEndSeeded) GTEST_SKIP() << "needs the demo seed";
  shell = launchShell();
  ASSERT_TRUE(shell);
  ASSERT_NO_FATAL_FAILURE(signInNewUser());
  QApplication::setActiveWindow(&shell->window());
  std::optional<ChatRowSeen> row;
  ASSERT_TRUE(waitInEventLoop([&] { return (row = chatRow(QStringLiteral("Echo"))).has_value(); }, kRoomArrivalGuard));
  QTest::mouseClick(chatList()->list()->viewport(), Qt::LeftButton, {}, row->rect.center());
  QPlainTextEdit* field = nullptr;
  ASSERT_TRUE(waitInEventLoop(
      [&] {
        field = testing::namedWidget<QPlainTextEdit>(shell->root(), QStringLiteral("Message"));
        return field != nullptr && field->isVisible();
      },
      kHangGuard));
  EXPECT_TRUE(waitInEventLoop([&] { return field->hasFocus(); }, kHangGuard)) << "the composer has no focus";
  QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("typed at once"));
  EXPECT_EQ(field->toPlainText(), QStringLiteral("typed at once"));

  auto* selectAll = shell->window().menuBar()->findChild<QAction*>(QStringLiteral("Select All"));
  ASSERT_NE(selectAll, nullptr);
  EXPECT_TRUE(selectAll->isEnabled());
  selectAll->trigger();
  EXPECT_EQ(field->textCursor().selectedText(), QStringLiteral("typed at once"));

  QTest::keySequence(field, QKeySequence(QKeySequence::Find));
  auto* search = testing::namedWidget<QLineEdit>(shell->root(), QStringLiteral("Search messages"));
  ASSERT_NE(search, nullptr);
  EXPECT_TRUE(search->hasFocus());
  EXPECT_EQ(field->toPlainText(), QStringLiteral("typed at once")) << "Ctrl+F is not typing";
}

// The settings sheet of the running program, once Ctrl+, opened it.
SettingsView* endToEndSettingsSheet(QMainWindow& window) {
  QApplication::setActiveWindow(&window);
  QTest::keySequence(&window, QKeySequence(Qt::CTRL | Qt::Key_Comma));
  SettingsView* sheet = nullptr;
  EXPECT_TRUE(waitInEventLoop(
      [&] {
        sheet = window.findChild<SettingsView*>();
        return sheet != nullptr && sheet->isVisible();
      },
      kHangGuard));
  return sheet;
}

// The count the folders page shows for the folder named `name`; none when it does not in time.
std::optional<QString> endToEndFolderCount(SettingsView& sheet, const QString& name) {
  std::optional<QString> count;
  waitInEventLoop(
      [&] {
        auto* page = qobject_cast<FoldersSettingsPage*>(sheet.pageWidget());
        const QModelIndex row = page != nullptr ? testing::rowNamed(*page->folderList(), name) : QModelIndex();
        if (row.isValid()) count = row.data(FolderItems::CountRole).toString();
        return count.has_value();
      },
      kHangGuard);
  return count;
}

TEST_F(ShellEndToEndTest, TheSettingsSheetListsTheSecurityActivityAndMakesAFolder) {
  const EndToEndAppearanceSetting started(look::Appearance::light);
  shell = launchShell();
  ASSERT_TRUE(shell);
  ASSERT_NO_FATAL_FAILURE(signInNewUser());
  SettingsView* sheet = endToEndSettingsSheet(shell->window());
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->page(), std::nullopt) << "Ctrl+, opens the home page";

  testing::namedWidget<PageRow>(*sheet, QStringLiteral("Security activity"))->click();
  auto* activity = qobject_cast<SecurityActivityPage*>(sheet->pageWidget());
  ASSERT_NE(activity, nullptr);
  EXPECT_TRUE(waitInEventLoop(
      [&] {
        const SecurityEventItems* items = activity->items();
        for (int row = 0; row < items->rowCount(); ++row) {
          if (items->data(items->index(row), Qt::DisplayRole).toString() == "A new device asked to sign in") return true;
        }
        return false;
      },
      kHangGuard));
  testing::namedWidget<QAbstractButton>(*sheet, QStringLiteral("Back"))->click();

  testing::namedWidget<PageRow>(*sheet, QStringLiteral("Folders"))->click();
  auto* name = testing::namedWidget<QLineEdit>(*sheet, QStringLiteral("New folder"));
  ASSERT_NE(name, nullptr);
  QTest::keyClicks(name, QStringLiteral("Work"));
  testing::namedWidget<QPushButton>(*sheet, QStringLiteral("Add"))->click();
  std::optional<QString> count = endToEndFolderCount(*sheet, QStringLiteral("Work"));
  EXPECT_EQ(count, QStringLiteral("0"));
  EXPECT_TRUE(waitInEventLoop([this] { return shell->model().prefs().folders.size() == 1; }, kHangGuard));
  // The field empties once the service has the folder.
  EXPECT_TRUE(waitInEventLoop([name] { return name->text().isEmpty(); }, kHangGuard));
  EXPECT_FALSE(testing::saveScreenshot(*sheet, QStringLiteral("shell"), QStringLiteral("end-to-end-settings-folders"),
                                       look::Appearance::light, QSize(600, 700))
                   .isNull());
  closeShell();

  // Started again with "dark": the same page, dark.
  const EndToEndAppearanceSetting dark(look::Appearance::dark);
  shell = launchShell();
  ASSERT_TRUE(shell);
  ASSERT_TRUE(reaches(model::AppModel::Phase::ready)) << shell->model().error().value_or("no error");
  ASSERT_TRUE(waitInEventLoop([this] { return chatList() != nullptr; }, kHangGuard));
  sheet = endToEndSettingsSheet(shell->window());
  ASSERT_TRUE(sheet);
  PageRow* folders = testing::namedWidget<PageRow>(*sheet, QStringLiteral("Folders"));
  EXPECT_TRUE(waitInEventLoop([folders] { return folders->value() == "1"; }, kHangGuard)) << folders->value().toStdString();
  folders->click();
  count = endToEndFolderCount(*sheet, QStringLiteral("Work"));
  EXPECT_EQ(count, QStringLiteral("0"));
  EXPECT_FALSE(testing::saveScreenshot(*sheet, QStringLiteral("shell"), QStringLiteral("end-to-end-settings-folders"),
                                       look::Appearance::dark, QSize(600, 700))
                   .isNull());
}

async::Task<void> endToEndRefresh(model::AppModel& model, bool& done) {
  co_await model::ignoringAnswer(model.refresher().run());
  done = true;
}

TEST_F(ShellEndToEndTest, AnOpenedRoomStaysReadAfterLeavingItAndWhileMessagesArrive) {
  if (!kEndToEndSeeded) GTEST_SKIP() << "needs the demo seed";
  shell = launchShell();
  ASSERT_TRUE(shell);
  ASSERT_NO_FATAL_FAILURE(signInNewUser());
  const QString echo = QStringLiteral("Echo");
  const QString team = QStringLiteral("Demo team");

  // Echo's welcome arrives in both rooms while neither is open: both unread, both counted.
  ASSERT_TRUE(waitInEventLoop([&] { return rowShowsUnread(echo) && rowShowsUnread(team); }, kHangGuard))
      << chatNames().join(", ").toStdString() << "; " << unreadStateSeen();
  ASSERT_TRUE(waitInEventLoop([&] { return titleUnreadCount() == 2 && railChatsBadge() == "2"; }, kHangGuard))
      << unreadStateSeen();

  // Opening Echo reads it: its dot goes, and the title and the rail count one room fewer.
  QPlainTextEdit* field = nullptr;
  ASSERT_NO_FATAL_FAILURE(openChatFromItsRow(echo, field));
  EXPECT_TRUE(waitInEventLoop([&] { return !rowShowsUnread(echo) && titleUnreadCount() == 1; }, kHangGuard))
      << unreadStateSeen();
  EXPECT_EQ(railChatsBadge(), "1") << unreadStateSeen();

  // Leaving it for the team's room, with nothing new in Echo, keeps it read, also once the room
  // list is read again from the service (as coming back to the program does).
  ASSERT_NO_FATAL_FAILURE(openChatFromItsRow(team, field));
  EXPECT_TRUE(waitInEventLoop([&] { return titleUnreadCount() == 0; }, kHangGuard)) << unreadStateSeen();
  async::MainThreadExecutor main;
  bool refreshed = false;
  async::spawnDetached(main, endToEndRefresh(shell->model(), refreshed));
  ASSERT_TRUE(waitInEventLoop([&] { return refreshed; }, kHangGuard));
  EXPECT_FALSE(rowShowsUnread(echo)) << unreadStateSeen();
  EXPECT_FALSE(rowShowsUnread(team)) << unreadStateSeen();
  EXPECT_EQ(titleUnreadCount(), 0) << unreadStateSeen();
  EXPECT_EQ(railChatsBadge(), "") << unreadStateSeen();

  // Mirror's answer arrives in the open room and is read as it comes.
  const QString sent = QStringLiteral("read while open");
  QTest::keyClicks(field, sent);
  QTest::keyClick(field, Qt::Key_Return, Qt::ControlModifier);
  ASSERT_TRUE(waitInEventLoop(
      [&] { return endToEndMessageRow(shell->root(), QStringLiteral("Got it: ") + sent) != nullptr; }, kHangGuard))
      << "no answer from Mirror";
  // Mirror says nothing after its answer: once the program has taken it in, the room would show
  // unread if the answer had not been read.
  ASSERT_TRUE(settles());
  EXPECT_FALSE(rowShowsUnread(team)) << unreadStateSeen();
  EXPECT_EQ(titleUnreadCount(), 0) << unreadStateSeen();
  EXPECT_EQ(railChatsBadge(), "") << unreadStateSeen();

  // A chat one starts holds no message yet, only the group's own records: it opens read.
  auto* askAI = testing::namedWidget<QAbstractButton>(shell->root(), QStringLiteral("Ask AI"));
  ASSERT_NE(askAI, nullptr);
  askAI->click();
  ASSERT_TRUE(waitInEventLoop([&] { return chatRow(QStringLiteral("Corvane AI")).has_value(); }, kRoomArrivalGuard))
      << chatNames().join(", ").toStdString();
  // Its records come in over a few turns (more on a loaded machine): it settles read, and the
  // counts follow at the end of the turn that said so.
  EXPECT_TRUE(waitInEventLoop(
      [&] { return !rowShowsUnread(QStringLiteral("Corvane AI")) && titleUnreadCount() == 0; }, kHangGuard))
      << unreadStateSeen();
  EXPECT_EQ(titleUnreadCount(), 0) << unreadStateSeen();
  EXPECT_EQ(railChatsBadge(), "") << unreadStateSeen();
}

// Whether `widget` is visible and no widget between it and its window cuts any of it off.
bool endToEndShownWhole(const QWidget& widget) {
  const QWidget* window = widget.window();
  const QRect whole(widget.mapTo(window, QPoint(0, 0)), widget.size());
  QRect shown = whole;
  for (const QWidget* up = widget.parentWidget(); up != nullptr && up != window; up = up->parentWidget()) {
    shown &= QRect(up->mapTo(window, QPoint(0, 0)), up->size());
  }
  shown &= window->rect();
  return widget.isVisible() && shown == whole;
}

// Whether the label's whole text fits the room it is given: on one line, or wrapped within its height.
bool endToEndLabelTextFits(const QLabel& label) {
  const QRect room = label.contentsRect();
  if (label.wordWrap()) return label.heightForWidth(label.width()) <= label.height();
  return label.fontMetrics().horizontalAdvance(label.text()) <= room.width();
}

TEST_F(ShellEndToEndTest, TheHomeWindowsTextsFitAtTheSmallestAndAFullWindowSize) {
  if (!kEndToEndSeeded) GTEST_SKIP() << "needs the demo seed";
  bool signedIn = false;
  for (const look::Appearance appearance : testing::kScreenshotAppearances) {
    // The views take their colours when built: each appearance is a program started in it.
    const EndToEndAppearanceSetting setting(appearance);
    shell = launchShell();
    ASSERT_TRUE(shell);
    if (signedIn) {
      ASSERT_TRUE(reaches(model::AppModel::Phase::ready)) << shell->model().error().value_or("no error");
    } else {
      ASSERT_NO_FATAL_FAILURE(signInNewUser());
      signedIn = true;
    }
    QPlainTextEdit* field = nullptr;
    ASSERT_NO_FATAL_FAILURE(openChatFromItsRow(QStringLiteral("Demo team"), field));
    ASSERT_TRUE(field->toPlainText().isEmpty());
    auto* banner = shell->root().findChild<KeysBanner*>();
    ASSERT_NE(banner, nullptr) << "a new user's list shows the keys banner";
    QLabel* bannerTitle = nullptr;
    for (QLabel* label : banner->findChildren<QLabel*>()) {
      if (label->text() == banner->accessibleName()) bannerTitle = label;
    }
    ASSERT_NE(bannerTitle, nullptr);

    for (const QSize size : {shell->window().minimumSize(), QSize(1440, 900)}) {
      const QString sizeName = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
      SCOPED_TRACE(sizeName.toStdString() + " " + testing::appearanceLabel(appearance));
      const QImage shot = testing::saveScreenshot(shell->window(), QStringLiteral("shell"),
                                                  QStringLiteral("end-to-end-room-") + sizeName, appearance, size);
      ASSERT_EQ(shell->window().size(), size);

      for (FilterChip* chip : shell->root().findChildren<FilterChip*>()) {
        EXPECT_TRUE(endToEndShownWhole(*chip)) << chip->text().toStdString() << " is cut off";
        EXPECT_LE(chip->sizeHint().width(), chip->width()) << chip->text().toStdString() << " is squeezed";
      }
      EXPECT_TRUE(endToEndShownWhole(*bannerTitle));
      EXPECT_TRUE(endToEndLabelTextFits(*bannerTitle)) << bannerTitle->text().toStdString() << " is cut";

      // The placeholder is one line, whole or cut short with an ellipsis, never a wrapped second
      // line peeking out under the first.
      ASSERT_FALSE(field->placeholderText().isEmpty());
      QWidget* place = field->viewport();
      const QRect area(place->mapTo(&shell->window(), QPoint(0, 0)), place->size());
      const std::optional<testing::InkRows> inked = testing::inkRows(shot, area);
      ASSERT_TRUE(inked) << "no placeholder drawn";
      EXPECT_LE(inked->height(), field->fontMetrics().height())
          << "ink from row " << inked->first - area.top() << " to " << inked->last - area.top();
    }
    closeShell();
  }
}

TEST_F(ShellEndToEndTest, AnEmojiPickedForEchoShowsInColourInTheFieldTheRowsAndTheList) {
  if (!kEndToEndSeeded) GTEST_SKIP() << "needs the demo seed";
  const QString sleeping = QString::fromUtf8("\U0001F634");
  const QString reply = QStringLiteral("Got it: ") + sleeping;
  const EndToEndAppearanceSetting appearance(look::Appearance::light);
  QPlainTextEdit* field = nullptr;
  ASSERT_NO_FATAL_FAILURE(startWithChatOpen(QStringLiteral("Echo"), field));
  QWidget& root = shell->root();

  auto* emojiButton = testing::namedWidget<QAbstractButton>(root, QStringLiteral("Emoji"));
  ASSERT_NE(emojiButton, nullptr);
  emojiButton->click();
  EmojiPickerView* picker = nullptr;
  ASSERT_TRUE(waitInEventLoop([&] { return (picker = root.findChild<EmojiPickerView*>()) != nullptr; }, kHangGuard));
  QToolButton* cell = nullptr;
  for (QToolButton* candidate : picker->findChildren<QToolButton*>(QStringLiteral("emojiCell"))) {
    if (candidate->text() == sleeping) cell = candidate;
  }
  ASSERT_NE(cell, nullptr);
  QApplication::processEvents();
  const QImage pickerCell = cell->grab().toImage();
  EXPECT_GT(testing::colouredPixels(pickerCell), 100);
  EXPECT_FALSE(testing::colourTouchesEdge(pickerCell));
  cell->click();
  ASSERT_EQ(field->toPlainText(), sleeping);
  QApplication::processEvents();
  EXPECT_GT(testing::colouredPixels(field->viewport()->grab().toImage()), 30) << "the field draws the emoji in outline";

  QTest::keyClick(field, Qt::Key_Return, Qt::ControlModifier);
  MessageRow* answer = nullptr;
  ASSERT_TRUE(waitInEventLoop([&] { return (answer = endToEndMessageRow(root, reply)) != nullptr; }, kHangGuard))
      << "no reply from Echo";
  QApplication::processEvents();
  WrappingText* text = nullptr;
  for (WrappingText* candidate : answer->findChildren<WrappingText*>()) {
    if (candidate->accessibleName() == reply) text = candidate;
  }
  ASSERT_NE(text, nullptr);
  const QImage answerText = text->grab().toImage();
  EXPECT_GT(testing::colouredPixels(answerText), 30);
  EXPECT_FALSE(testing::colourTouchesEdge(answerText));
  auto* quote = answer->findChild<Quote*>();
  ASSERT_NE(quote, nullptr);
  EXPECT_EQ(quote->preview(), sleeping);
  EXPECT_GT(testing::colouredPixels(quote->grab().toImage()), 30);

  const std::optional<ChatRowSeen> echo = chatRowPreviewing(QStringLiteral("Echo"), reply);
  ASSERT_TRUE(echo);
  const QRect preview = roomRowGeometry(echo->rect).previewLine.toAlignedRect();
  EXPECT_GT(testing::colouredPixels(chatList()->list()->viewport()->grab(preview).toImage()), 30)
      << "the list's preview draws the emoji in outline";
  testing::saveScreenshot(shell->window(), QStringLiteral("conversation"), QStringLiteral("end-to-end-emoji"),
                          look::Appearance::light, kEndToEndWindowSize);
}

// The visible message row of the signed-in user's GIF; null when none is shown.
MessageRow* endToEndOwnGifRow(QWidget& root) {
  for (MessageRow* row : root.findChildren<MessageRow*>()) {
    const model::Line& line = row->line();
    if (row->isVisible() && row->spec().mine && line.payload && line.payload->gif) return row;
  }
  return nullptr;
}

// The conversation the detail column shows; null while none is.
RoomView* endToEndShownRoom(QWidget& root) {
  for (RoomView* view : root.findChildren<RoomView*>()) {
    if (view->isVisible()) return view;
  }
  return nullptr;
}

// Opens the GIF picker with the composer's button, chooses the first GIF it shows from the
// service's catalogue and sends it.
void endToEndSendTheFirstGif(QWidget& root) {
  auto* gifButton = testing::namedWidget<QToolButton>(root, QStringLiteral("GIF"));
  ASSERT_NE(gifButton, nullptr);
  gifButton->click();
  GifPickerView* picker = nullptr;
  GifCell* cell = nullptr;
  ASSERT_TRUE(waitInEventLoop(
      [&] {
        picker = root.findChild<GifPickerView*>();
        if (picker == nullptr) return false;
        for (GifCell* shown : picker->findChildren<GifCell*>()) {
          if (shown->isVisible()) cell = shown;
        }
        return cell != nullptr;
      },
      kHangGuard))
      << "the GIF picker shows no GIFs from the service's catalogue";
  QTest::mouseClick(cell, Qt::LeftButton, {}, cell->rect().center());
  auto* send = testing::namedWidget<QAbstractButton>(*picker, QStringLiteral("Send"));
  ASSERT_TRUE(send != nullptr && send->isVisible()) << "choosing a GIF shows no Send button";
  send->click();
}

TEST_F(ShellEndToEndTest, AGifFromThePickerIsDrawnInItsRowAndEchoAnswersIt) {
  if (!kEndToEndSeeded) GTEST_SKIP() << "needs the demo seed";
  const EndToEndAppearanceSetting appearance(look::Appearance::light);
  QPlainTextEdit* field = nullptr;
  ASSERT_NO_FATAL_FAILURE(startWithChatOpen(QStringLiteral("Echo"), field));
  QWidget& root = shell->root();

  ASSERT_NO_FATAL_FAILURE(endToEndSendTheFirstGif(root));

  MessageRow* gifRow = nullptr;
  GifView* gif = nullptr;
  MessageRow* answer = nullptr;
  ASSERT_TRUE(waitInEventLoop(
      [&] {
        gifRow = endToEndOwnGifRow(root);
        gif = gifRow ? gifRow->findChild<GifView*>() : nullptr;
        answer = endToEndMessageRow(root, QStringLiteral("Got it: GIF"));
        return gif != nullptr && gif->player() != nullptr && gif->player()->hasImage() && answer != nullptr;
      },
      kHangGuard))
      << (gif == nullptr ? "no GIF row" : answer == nullptr ? "no answer from Echo" : "the GIF's picture never came");
  // The service's GIFs are coloured drawings: a blank or grey picture means nothing was drawn.
  QApplication::processEvents();
  EXPECT_GT(testing::colouredPixels(gif->grab().toImage()), 100) << "the GIF is not drawn";
  EXPECT_TRUE(answer->accessibleName().startsWith(QStringLiteral("Echo:"))) << answer->accessibleName().toStdString();
  testing::saveScreenshot(shell->window(), QStringLiteral("conversation"), QStringLiteral("end-to-end-gif"),
                          look::Appearance::light, kEndToEndWindowSize);
}

// Where the window's keys go, for the failure messages.
std::string endToEndFocusSeen(QWidget& window) {
  QWidget* focus = window.focusWidget();
  if (focus == nullptr) return "no focus";
  return std::string(focus->metaObject()->className()) + " \"" + focus->accessibleName().toStdString() + "\"";
}

// In the running program the keys stay the message's: after a GIF sent from its picker, a file
// sent through the attach menu, and a reaction chosen from a message's menu, the composer has
// them again; the thread sheet opens with its reply field taking them (typing never presses
// "Done"), and once it closes they are back in the room's composer.
TEST_F(ShellEndToEndTest, TheComposerKeepsTheKeysAfterAGifAFileAReactionAndTheThreadSheet) {
  if (!kEndToEndSeeded) GTEST_SKIP() << "needs the demo seed";
  const EndToEndAppearanceSetting appearance(look::Appearance::light);
  QPlainTextEdit* field = nullptr;
  ASSERT_NO_FATAL_FAILURE(startWithChatOpen(QStringLiteral("Echo"), field));
  QMainWindow& window = shell->window();
  QApplication::setActiveWindow(&window);
  QWidget& root = shell->root();
  // The window's focus: what gets the keys once the window is active again, which the window
  // manager does when a sheet over it closes (the offscreen platform has none to do it).
  const auto composerHasTheKeys = [&] { return window.focusWidget() == field; };
  const auto typeIntoTheWindow = [&](const QString& text) {
    QApplication::setActiveWindow(&window);
    QTest::keyClicks(window.focusWidget() != nullptr ? window.focusWidget() : &window, text);
  };
  ASSERT_TRUE(waitInEventLoop(composerHasTheKeys, kHangGuard)) << endToEndFocusSeen(window);

  // A GIF, with the keyboard last on the button that opened the picker.
  auto* gifButton = testing::namedWidget<QToolButton>(root, QStringLiteral("GIF"));
  ASSERT_NE(gifButton, nullptr);
  gifButton->setFocus();
  ASSERT_NO_FATAL_FAILURE(endToEndSendTheFirstGif(root));
  ASSERT_TRUE(waitInEventLoop([&] { return endToEndOwnGifRow(root) != nullptr; }, kHangGuard)) << "the GIF was not sent";
  EXPECT_TRUE(waitInEventLoop(composerHasTheKeys, kHangGuard)) << "after a GIF: " << endToEndFocusSeen(window);
  typeIntoTheWindow(QStringLiteral("a"));
  EXPECT_EQ(field->toPlainText(), QStringLiteral("a"));
  field->clear();

  // A file, through the attach menu's "File" and its picker.
  QTemporaryDir files;
  ASSERT_TRUE(files.isValid());
  const QString notes = files.filePath(QStringLiteral("notes.txt"));
  {
    QFile file(notes);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("the notes of the meeting\n");
  }
  auto* attach = testing::namedWidget<QToolButton>(root, QStringLiteral("Attach"));
  ASSERT_TRUE(attach != nullptr && attach->menu() != nullptr);
  attach->setFocus();
  QAction* fileItem = nullptr;
  for (QAction* action : attach->menu()->actions()) {
    if (action->text() == QStringLiteral("File")) fileItem = action;
  }
  ASSERT_NE(fileItem, nullptr);
  fileItem->trigger();
  QFileDialog* dialog = nullptr;
  ASSERT_TRUE(waitInEventLoop(
      [&] {
        dialog = shell->window().findChild<QFileDialog*>();
        return dialog != nullptr && dialog->isVisible();
      },
      kHangGuard));
  dialog->selectFile(notes);
  // "Open", as the dialog's own button does it.
  static_cast<QDialog*>(dialog)->accept();
  ASSERT_TRUE(waitInEventLoop(
      [&] {
        for (MessageRow* row : root.findChildren<MessageRow*>()) {
          if (row->isVisible() && testing::namedWidget(*row, QStringLiteral("notes.txt")) != nullptr) return true;
        }
        return false;
      },
      kHangGuard))
      << "the file was not sent";
  EXPECT_TRUE(waitInEventLoop(composerHasTheKeys, kHangGuard)) << "after a file: " << endToEndFocusSeen(window);

  // A reaction from Echo's welcome's menu, with the keyboard last elsewhere.
  const QString welcomeText = QStringLiteral("Welcome! This chat runs on your machine.");
  MessageRow* welcome = nullptr;
  ASSERT_TRUE(waitInEventLoop([&] { return (welcome = endToEndMessageRow(root, welcomeText)) != nullptr; }, kHangGuard));
  gifButton->setFocus();
  {
    std::unique_ptr<QMenu> menu(welcome->makeContextMenu(&shell->window()));
    ASSERT_NE(menu, nullptr);
    auto* thumbsUp = testing::namedWidget<QToolButton>(*menu, QString::fromUtf8("\U0001F44D"));
    ASSERT_NE(thumbsUp, nullptr);
    thumbsUp->click();
  }
  EXPECT_TRUE(waitInEventLoop(
      [&] {
        MessageRow* row = endToEndMessageRow(root, welcomeText);
        return row != nullptr && row->findChild<ReactionChipButton*>() != nullptr;
      },
      kHangGuard))
      << "the reaction never showed";
  EXPECT_TRUE(waitInEventLoop(composerHasTheKeys, kHangGuard)) << "after a reaction: " << endToEndFocusSeen(window);

  // The thread sheet, from the same message's "Reply in thread", opened as a right-click does it:
  // with the focus left on the message's text.
  welcome = endToEndMessageRow(root, welcomeText);
  ASSERT_NE(welcome, nullptr);
  QWidget* clickedText = nullptr;
  for (QWidget* child : welcome->findChildren<QWidget*>()) {
    if (clickedText == nullptr && qobject_cast<WrappingText*>(child) != nullptr && child->focusPolicy() != Qt::NoFocus) {
      clickedText = child;
    }
  }
  ASSERT_NE(clickedText, nullptr) << "the message's text takes no focus";
  clickedText->setFocus(Qt::MouseFocusReason);
  ASSERT_TRUE(waitInEventLoop([&] { return clickedText->hasFocus(); }, kHangGuard));
  {
    std::unique_ptr<QMenu> menu(welcome->makeContextMenu(&shell->window()));
    QAction* thread = nullptr;
    for (QAction* action : menu->actions()) {
      if (action->text() == QStringLiteral("Reply in thread")) thread = action;
    }
    ASSERT_NE(thread, nullptr);
    thread->trigger();
  }
  QPointer<ThreadView> sheet;
  ASSERT_TRUE(waitInEventLoop(
      [&] {
        sheet = shell->window().findChild<ThreadView*>();
        return sheet != nullptr && sheet->isVisible();
      },
      kHangGuard));
  QPlainTextEdit* reply = nullptr;
  ASSERT_TRUE(waitInEventLoop(
      [&] {
        reply = qobject_cast<QPlainTextEdit*>(sheet->focusWidget());
        return reply != nullptr;
      },
      kHangGuard))
      << "the thread sheet opened with the keys on " << endToEndFocusSeen(*sheet);
  QApplication::setActiveWindow(sheet);
  QTest::keyClicks(sheet->focusWidget(), QStringLiteral(" ok"));
  EXPECT_EQ(reply->toPlainText(), QStringLiteral(" ok"));
  EXPECT_TRUE(sheet->isVisible()) << "typing pressed Done";
  sheet->doneButton()->click();
  EXPECT_TRUE(sheet == nullptr || !sheet->isVisible());
  EXPECT_TRUE(waitInEventLoop(composerHasTheKeys, kHangGuard)) << "after the thread sheet: " << endToEndFocusSeen(window);
}

// The run command started again while the program runs starts a second launch of it: that launch
// hands over to the running program (it cannot take the stores, which the first holds) and ends,
// and the running program's window comes forward.
TEST_F(ShellEndToEndTest, ASecondLaunchHandsOverAndTheRunningWindowComesForward) {
  shell = launchShell();
  ASSERT_TRUE(shell);
  ASSERT_NO_FATAL_FAILURE(signInNewUser());
  // The person is in another window, and the program's is closed to the tray.
  QWidget elsewhere;
  elsewhere.show();
  QApplication::setActiveWindow(&elsewhere);
  shell->window().hide();
  ASSERT_FALSE(shell->window().isVisible());
  const auto windowInFront = [this] {
    return shell->window().isVisible() && shell->window().windowHandle() != nullptr &&
           QGuiApplication::focusWindow() == shell->window().windowHandle();
  };
  ASSERT_TRUE(waitInEventLoop([&] { return QGuiApplication::focusWindow() == elsewhere.windowHandle(); }, kHangGuard));

  EXPECT_EQ(secondLaunch(), InstanceRole::handedOff);
  EXPECT_TRUE(waitInEventLoop([this] { return shell->window().isVisible(); }, kHangGuard)) << "the window stayed hidden";
  EXPECT_TRUE(waitInEventLoop(windowInFront, kHangGuard)) << "the window did not come forward";
  EXPECT_EQ(shell->model().phase(), model::AppModel::Phase::ready) << "the running program carries on";
}

// Runs `task` on this thread's event loop until it ends: its value, or nothing when it failed or
// did not end in time.
template <class T>
std::optional<T> endToEndValue(async::Task<T> task) {
  async::MainThreadExecutor main;
  auto ended = std::make_shared<std::optional<async::detail::Outcome<T>>>();
  async::start<T>(main, std::move(task), [ended](async::detail::Outcome<T> outcome) { *ended = std::move(outcome); });
  if (!waitInEventLoop([&] { return ended->has_value(); }, kHangGuard) || (*ended)->failure) return std::nullopt;
  return std::move(*(*ended)->value);
}

// A program locked with its main window minimised, to which a second launch hands over: the lock
// window comes forward, the chats stay hidden, and once the PIN unlocks it the main window comes
// forward too, no longer minimised.
void ShellEndToEndTest::startAgainLockedWithPin(const QString& pin) {
  shell = launchShell();
  ASSERT_TRUE(shell);
  ASSERT_NO_FATAL_FAILURE(signInNewUser());
  auto* chatLock = dynamic_cast<lock::ChatLock*>(&shell->model().lock());
  ASSERT_NE(chatLock, nullptr);
  const std::optional<std::optional<bool>> stored = endToEndValue(chatLock->storePin(pin.toStdString()));
  ASSERT_TRUE(stored && *stored && **stored) << "the PIN was not kept";
  closeShell();
  shell = launchShell();
  ASSERT_TRUE(shell);
  ASSERT_TRUE(reaches(model::AppModel::Phase::ready)) << shell->model().error().value_or("no error");
  ASSERT_TRUE(waitInEventLoop([this] { return shell->lockWindow().lockWindow() != nullptr; }, kHangGuard));
  ASSERT_FALSE(shell->window().isVisible());
}

TEST_F(ShellEndToEndTest, AfterAHandOverToALockedProgramUnlockingBringsTheMinimisedMainWindowForward) {
  QGuiApplication::setQuitOnLastWindowClosed(false);
  const QString pin = QStringLiteral("845217");
  // The next start is locked; its main window was minimised when the lock came.
  ASSERT_NO_FATAL_FAILURE(startAgainLockedWithPin(pin));
  QMainWindow& window = shell->window();
  window.setWindowState(window.windowState() | Qt::WindowMinimized);
  // The person is in another program's window: a tool window stands in for it, as the lock holds
  // back every window of this program's own shown while locked.
  QWidget elsewhere(nullptr, Qt::Tool);
  elsewhere.show();
  QApplication::setActiveWindow(&elsewhere);
  ASSERT_TRUE(waitInEventLoop([&] { return QGuiApplication::focusWindow() == elsewhere.windowHandle(); }, kHangGuard));

  EXPECT_EQ(secondLaunch(), InstanceRole::handedOff);
  QWidget* lockWindow = shell->lockWindow().lockWindow();
  ASSERT_NE(lockWindow, nullptr);
  EXPECT_TRUE(waitInEventLoop([&] { return QGuiApplication::focusWindow() == lockWindow->windowHandle(); }, kHangGuard))
      << "the lock window did not come forward";
  EXPECT_FALSE(window.isVisible()) << "the chats stay hidden while locked";

  auto* view = lockWindow->findChild<LockView*>();
  ASSERT_NE(view, nullptr);
  QTest::keyClicks(view->pinField(), pin);
  ASSERT_TRUE(waitInEventLoop([this] { return shell->lockWindow().lockWindow() == nullptr; }, kHangGuard))
      << view->status().toStdString();
  EXPECT_TRUE(window.isVisible());
  EXPECT_FALSE(window.isMinimized()) << "the main window stayed minimised";
  EXPECT_TRUE(waitInEventLoop([&] { return QGuiApplication::focusWindow() == window.windowHandle(); }, kHangGuard))
      << "the main window did not come forward";
}

// A locked program whose lock window the person minimised, to which a second launch hands over:
// the lock window comes forward, no longer minimised, and the chats stay hidden behind it.
TEST_F(ShellEndToEndTest, AHandOverToALockedProgramBringsItsMinimisedLockWindowForward) {
  QGuiApplication::setQuitOnLastWindowClosed(false);
  // The next start is locked, and the person minimises its lock window and works elsewhere.
  ASSERT_NO_FATAL_FAILURE(startAgainLockedWithPin(QStringLiteral("845217")));
  QWidget* lockWindow = shell->lockWindow().lockWindow();
  lockWindow->showMinimized();
  ASSERT_TRUE(lockWindow->isMinimized());
  QWidget elsewhere(nullptr, Qt::Tool);
  elsewhere.show();
  QApplication::setActiveWindow(&elsewhere);
  ASSERT_TRUE(waitInEventLoop([&] { return QGuiApplication::focusWindow() == elsewhere.windowHandle(); }, kHangGuard));

  EXPECT_EQ(secondLaunch(), InstanceRole::handedOff);
  ASSERT_EQ(shell->lockWindow().lockWindow(), lockWindow) << "the hand-over made another lock window";
  EXPECT_TRUE(waitInEventLoop([&] { return !lockWindow->isMinimized() && lockWindow->isVisible(); }, kHangGuard))
      << "the lock window stayed minimised";
  EXPECT_TRUE(waitInEventLoop([&] { return QGuiApplication::focusWindow() == lockWindow->windowHandle(); }, kHangGuard))
      << "the lock window did not come forward";
  EXPECT_FALSE(shell->window().isVisible()) << "the chats stay hidden while locked";
}

// Settings, open on a page when the lock comes (the person left with the lock set to lock at
// once), is hidden behind the lock and comes back as it was once the PIN unlocks.
TEST_F(ShellEndToEndTest, SettingsOpenWhenTheLockCameComeBackAsTheyWereAfterUnlocking) {
  QGuiApplication::setQuitOnLastWindowClosed(false);
  const QString pin = QStringLiteral("845217");
  shell = launchShell();
  ASSERT_TRUE(shell);
  ASSERT_NO_FATAL_FAILURE(signInNewUser());
  auto* chatLock = dynamic_cast<lock::ChatLock*>(&shell->model().lock());
  ASSERT_NE(chatLock, nullptr);
  const std::optional<std::optional<bool>> stored = endToEndValue(chatLock->storePin(pin.toStdString()));
  ASSERT_TRUE(stored && *stored && **stored) << "the PIN was not kept";
  QPointer<SettingsView> settings = endToEndSettingsSheet(shell->window());
  ASSERT_TRUE(settings);
  testing::namedWidget<PageRow>(*settings, QStringLiteral("Folders"))->click();
  ASSERT_EQ(settings->page(), SettingsPage::folders);

  // The person leaves: the lock comes (once the lock has settled after its change).
  ASSERT_TRUE(waitInEventLoop(
      [&] {
        chatLock->wentAway();
        return shell->lockWindow().lockWindow() != nullptr;
      },
      kHangGuard));
  EXPECT_TRUE(settings && !settings->isVisible()) << "the settings show while locked";
  chatLock->cameBack();

  QWidget* lockWindow = shell->lockWindow().lockWindow();
  ASSERT_NE(lockWindow, nullptr);
  auto* view = lockWindow->findChild<LockView*>();
  ASSERT_NE(view, nullptr);
  QTest::keyClicks(view->pinField(), pin);
  ASSERT_TRUE(waitInEventLoop([this] { return shell->lockWindow().lockWindow() == nullptr; }, kHangGuard))
      << view->status().toStdString();
  ASSERT_TRUE(settings) << "the settings sheet was closed";
  EXPECT_TRUE(waitInEventLoop([&] { return settings && settings->isVisible(); }, kHangGuard))
      << "the settings sheet stayed hidden";
  EXPECT_EQ(settings->page(), SettingsPage::folders);
  EXPECT_TRUE(shell->window().isVisible());
}

// The command's key quits from the settings sheet and from the help sheet, each modal over the
// main window, as from the main window itself.
TEST_F(ShellEndToEndTest, CtrlQQuitsWhileSettingsOrHelpIsOpen) {
  shell = launchShell();
  ASSERT_TRUE(shell);
  ASSERT_NO_FATAL_FAILURE(signInNewUser());
  const auto pressQuitIn = [](QWidget& sheet) {
    QApplication::setActiveWindow(&sheet);
    QWidget* focus = QApplication::focusWidget();
    QWidget* keys = focus != nullptr && focus->window() == &sheet ? focus : &sheet;
    QTest::keyClick(keys, Qt::Key_Q, Qt::ControlModifier);
  };

  SettingsView* settings = endToEndSettingsSheet(shell->window());
  ASSERT_TRUE(settings);
  ASSERT_TRUE(settings->isModal() || settings->windowModality() != Qt::NonModal);
  pressQuitIn(*settings);
  EXPECT_EQ(quitsAsked, 1) << "Ctrl+Q in Settings";
  settings->reject();

  const QPointer<QDialog> help = shell->openHelp();
  ASSERT_TRUE(help);
  ASSERT_TRUE(waitInEventLoop([&] { return help->isVisible(); }, kHangGuard));
  ASSERT_NE(help->windowModality(), Qt::NonModal);
  pressQuitIn(*help);
  EXPECT_EQ(quitsAsked, 2) << "Ctrl+Q in Help";
  help->close();

  QApplication::setActiveWindow(&shell->window());
  QTest::keyClick(&shell->window(), Qt::Key_Q, Qt::ControlModifier);
  EXPECT_EQ(quitsAsked, 3) << "Ctrl+Q in the main window";
}

// The composer holds what a message may carry: 25,000 characters say by how much they are too
// long and are not sent; a paste of 10 MB is cut to the 20,000 that fit, and says so.
TEST_F(ShellEndToEndTest, AMessageTooLongIsNotSentAndAHugePasteIsCutToTheLimit) {
  if (!kEndToEndSeeded) GTEST_SKIP() << "needs the demo seed";
  QPlainTextEdit* field = nullptr;
  ASSERT_NO_FATAL_FAILURE(startWithChatOpen(QStringLiteral("Echo"), field));
  Composer* composer = nullptr;
  for (QWidget* up = field; up != nullptr && composer == nullptr; up = up->parentWidget()) {
    composer = qobject_cast<Composer*>(up);
  }
  ASSERT_NE(composer, nullptr);
  auto* send = testing::namedWidget<QAbstractButton>(*composer, QStringLiteral("Send"));
  ASSERT_NE(send, nullptr);
  // The line under the field, as shown.
  const auto noteShown = [composer] {
    for (QLabel* label : composer->findChildren<QLabel*>()) {
      if (label->isVisible() && label->text() == composer->lengthNote() && !label->text().isEmpty()) return label->text();
    }
    return QString();
  };

  field->setPlainText(QString(25'000, u'a'));
  EXPECT_FALSE(send->isEnabled());
  EXPECT_EQ(noteShown(), tooLongNote(5'000));
  QTest::keyClick(field, Qt::Key_Return, Qt::ControlModifier);
  EXPECT_EQ(field->toPlainText().size(), 25'000) << "the message was sent";

  field->clear();
  EXPECT_EQ(noteShown(), QString());
  QApplication::clipboard()->setText(QString(10 * 1024 * 1024, u'b'));
  QTest::keySequence(field, QKeySequence::Paste);
  QApplication::clipboard()->clear();
  EXPECT_EQ(field->toPlainText().size(), 20'000);
  EXPECT_EQ(noteShown(), QString::fromUtf8(kPasteCutNote));
  EXPECT_TRUE(send->isEnabled()) << "what fits can be sent";
}

TEST_F(ShellEndToEndTest, ASearchResultShowsItsSenderAndOpensItsConversation) {
  if (!kEndToEndSeeded) GTEST_SKIP() << "needs the demo seed";
  const QString sent = QStringLiteral("pineapple meeting notes");
  const EndToEndAppearanceSetting appearance(look::Appearance::light);
  QPlainTextEdit* field = nullptr;
  ASSERT_NO_FATAL_FAILURE(startWithChatOpen(QStringLiteral("Echo"), field));
  QWidget& root = shell->root();
  QTest::keyClicks(field, sent);
  QTest::keyClick(field, Qt::Key_Return, Qt::ControlModifier);
  ASSERT_TRUE(waitInEventLoop([&] { return endToEndMessageRow(root, QStringLiteral("Got it: ") + sent) != nullptr; },
                              kHangGuard))
      << "no reply from Echo";
  // Another conversation is open when the result is chosen.
  ASSERT_NO_FATAL_FAILURE(openChatFromItsRow(QStringLiteral("Demo team"), field));

  auto* search = testing::namedWidget<QLineEdit>(root, QStringLiteral("Search messages"));
  ASSERT_NE(search, nullptr);
  search->setFocus();
  QTest::keyClicks(search, QStringLiteral("PINEAPPLE"));
  // The user's own line, named as the directory names them like anyone else's.
  const std::string me = shell->model().session() ? shell->model().session()->userId() : std::string();
  const QString ownText = QString::fromStdString(shell->model().titles().personName(me)) + QStringLiteral(": ") + sent;
  // The results are taken again as the model changes: the hit is looked up afresh each time.
  const auto results = [&]() -> SearchResults* { return chatList() ? chatList()->searchResults() : nullptr; };
  const auto ownResult = [&]() -> int {
    SearchResults* shown = results();
    if (shown == nullptr || !shown->isVisible()) return -1;
    for (int hit = 0; hit < shown->items().rowCount(); ++hit) {
      if (shown->items().hit(hit).message->text() == ownText) return hit;
    }
    return -1;
  };
  // The hit's place in its list, when it is laid out and on screen.
  const auto onScreen = [&](int hit) -> std::optional<QRect> {
    if (hit < 0) return std::nullopt;
    QListView* list = results()->list();
    const QRect rect = list->visualRect(results()->items().index(hit));
    if (rect.height() <= 0 || list->viewport()->visibleRegion().intersected(rect).isEmpty()) return std::nullopt;
    return rect;
  };
  int row = -1;
  ASSERT_TRUE(waitInEventLoop([&] { return (row = ownResult()) >= 0; }, kHangGuard))
      << "no result reads \"" << ownText.toStdString() << "\"";
  // The results' layout settles in the event loop's next turns.
  EXPECT_TRUE(waitInEventLoop([&] { return onScreen(ownResult()).has_value(); }, kHangGuard))
      << "the result row is not on screen";
  testing::saveScreenshot(shell->window(), QStringLiteral("shell"), QStringLiteral("end-to-end-search"),
                          look::Appearance::light, kEndToEndWindowSize);
  // Painted for the screenshot, the hit shows the user's avatar.
  ASSERT_NE(results()->avatars(), nullptr) << "the results show no avatars";
  EXPECT_TRUE(results()->avatars()->face(me)) << "the result shows no avatar";
  // The screenshot's palette lays the hits out anew: the click waits for a hit laid out on screen.
  std::optional<QRect> place;
  ASSERT_TRUE(waitInEventLoop([&] { return (place = onScreen(row = ownResult())).has_value(); }, kHangGuard));
  QTest::mouseClick(results()->list()->viewport(), Qt::LeftButton, {}, place->center());

  // Echo's conversation opens, its message among the rows.
  EXPECT_TRUE(waitInEventLoop(
      [&] {
        RoomView* shown = endToEndShownRoom(root);
        return shown != nullptr && endToEndMessageRow(*shown, sent) != nullptr;
      },
      kHangGuard))
      << "the result's conversation did not open";
}

// The room sheets in the running program: "New conversation" from the list's header, and
// "Customize" from a row's menu.
class ShellRoomSheetsEndToEndTest : public ShellEndToEndTest {
 protected:
  // The sheet of that kind on screen; one closed before may wait for its deletion.
  template <class Sheet>
  Sheet* shownSheet() {
    for (Sheet* sheet : shell->root().findChildren<Sheet*>()) {
      if (sheet->isVisible()) return sheet;
    }
    return nullptr;
  }
  // The new-conversation sheet, opened by the header's button, once it lists `people`.
  NewRoomView* openNewConversation(const QStringList& people) {
    auto* button = shell->root().findChild<NewConversationButton*>();
    EXPECT_NE(button, nullptr);
    if (button == nullptr) return nullptr;
    button->click();
    NewRoomView* sheet = nullptr;
    const bool shown = waitInEventLoop(
        [&] {
          sheet = shownSheet<NewRoomView>();
          if (sheet == nullptr) return false;
          for (const QString& name : people) {
            if (!testing::rowNamed(*sheet->peopleList(), name).isValid()) return false;
          }
          return true;
        },
        kHangGuard);
    std::string listed;
    if (sheet != nullptr) {
      for (const std::string& user : sheet->listedPeople()) listed += user + " ";
    }
    EXPECT_TRUE(shown) << "no new-conversation sheet listing " << people.join(", ").toStdString()
                       << (sheet == nullptr ? "; no sheet" : "; it lists " + listed);
    return shown ? sheet : nullptr;
  }
  // The control of that name, else the person of that name in the sheet's list.
  static void press(QWidget* sheet, const QString& name) {
    if (auto* button = testing::namedWidget<QAbstractButton>(*sheet, name)) {
      button->click();
      return;
    }
    auto* list = sheet->findChild<FormList*>();
    ASSERT_TRUE(list != nullptr && testing::pressRow(*list, name)) << name.toStdString();
  }
  // The room's "Customize" from its row's menu, once the sheet shows.
  CustomizeView* openCustomize(const std::string& roomId) {
    RoomMenu* menu = chatList()->openRoomMenu(roomId, QPoint(10, 10));
    EXPECT_NE(menu, nullptr);
    if (menu == nullptr) return nullptr;
    for (QAction* action : menu->findChildren<QAction*>()) {
      if (action->text() == QStringLiteral("Customize")) {
        action->trigger();
        break;
      }
    }
    menu->close();
    CustomizeView* sheet = nullptr;
    EXPECT_TRUE(waitInEventLoop(
        [&] {
          sheet = shownSheet<CustomizeView>();
          return sheet != nullptr;
        },
        kHangGuard));
    return sheet;
  }
  std::optional<std::string> roomTitled(const QString& title) {
    for (const model::RoomSummary& room : shell->model().rooms()) {
      if (QString::fromStdString(shell->model().titles().roomTitle(room)) == title) return room.roomId;
    }
    return std::nullopt;
  }
  bool shows(const std::string& roomId) {
    RoomView* shown = endToEndShownRoom(shell->root());
    return shown != nullptr && shown->roomId() == roomId;
  }
  RoomInfoView* openDetails(const QString& room);
  static void confirm(QMessageBox* box, const QString& action);
};

TEST_F(ShellRoomSheetsEndToEndTest, MessageReusesEchoAndAGroupIsCreatedCustomisedAndOpened) {
  if (!kEndToEndSeeded) GTEST_SKIP() << "needs the demo seed";
  const EndToEndAppearanceSetting appearance(look::Appearance::light);
  shell = launchShell();
  ASSERT_TRUE(shell);
  ASSERT_NO_FATAL_FAILURE(signInNewUser());
  ASSERT_TRUE(waitInEventLoop([&] { return roomTitled("Echo").has_value(); }, kRoomArrivalGuard));
  const std::string echo = *roomTitled("Echo");

  // "Message", Echo, "Start": the existing conversation opens, still one row.
  QPointer<NewRoomView> message = openNewConversation({"Echo", "Mirror"});
  ASSERT_TRUE(message);
  press(message, "Echo");
  press(message, "Start");
  ASSERT_TRUE(waitInEventLoop([&] { return message.isNull() || !message->isVisible(); }, kHangGuard));
  EXPECT_TRUE(waitInEventLoop([&] { return shows(echo); }, kHangGuard)) << "Echo did not open";
  // On a loaded machine the list can show its rows some turns after the room opened.
  EXPECT_TRUE(waitInEventLoop([&] { return chatNames().count(QStringLiteral("Echo")) == 1; }, kHangGuard))
      << chatNames().join(", ").toStdString();

  // Again: "Group", Echo and Mirror, " Launch ", "Create": listed and open.
  QPointer<NewRoomView> group = openNewConversation({"Echo", "Mirror"});
  ASSERT_TRUE(group);
  press(group, "Group");
  QApplication::processEvents();
  press(group, "Echo");
  press(group, "Mirror");
  QTest::keyClicks(testing::namedWidget<QLineEdit>(*group, QStringLiteral("Group name")), QStringLiteral(" Launch "));
  QApplication::processEvents();
  testing::saveScreenshot(*group, QStringLiteral("rooms"), QStringLiteral("end-to-end-new-conversation"),
                          look::Appearance::light, QSize(460, 620));
  press(group, "Create");
  ASSERT_TRUE(waitInEventLoop([&] { return group.isNull() || !group->isVisible(); }, kHangGuard))
      << shell->model().error().value_or("no error");
  ASSERT_TRUE(waitInEventLoop([&] { return chatNames().contains(QStringLiteral("Launch")); }, kHangGuard))
      << chatNames().join(", ").toStdString();
  const std::optional<std::string> launch = roomTitled("Launch");
  ASSERT_TRUE(launch);
  EXPECT_TRUE(waitInEventLoop([&] { return shows(*launch); }, kHangGuard)) << "Launch did not open";

  // Its row's "Customize", topic "Plans", "Sage", "Save": the header's subtitle shows "Plans".
  QPointer<CustomizeView> customize = openCustomize(*launch);
  ASSERT_TRUE(customize);
  testing::namedWidget<QPlainTextEdit>(*customize, QStringLiteral("What this conversation is for"))
      ->setPlainText(QStringLiteral("Plans"));
  press(customize, "Sage");
  testing::saveScreenshot(*customize, QStringLiteral("rooms"), QStringLiteral("end-to-end-customize"),
                          look::Appearance::light, QSize(460, 620));
  press(customize, "Save");
  ASSERT_TRUE(waitInEventLoop([&] { return customize.isNull() || !customize->isVisible(); }, kHangGuard))
      << shell->model().error().value_or("no error");
  EXPECT_TRUE(waitInEventLoop(
      [&] {
        RoomView* shown = endToEndShownRoom(shell->root());
        return shown != nullptr && shown->roomId() == *launch && shown->head()->subtitleTexts().contains("Plans");
      },
      kHangGuard));
}

// A group named past what a conversation's name may hold: the sheet cuts the name and says so, and
// the one room made carries the name that fits. Asked for with the longer name, the program refuses
// it in words before the service makes anything: no room is left in the list nor on the service.
TEST_F(ShellRoomSheetsEndToEndTest, AGroupNameTooLongIsCutOrRefusedAndLeavesNoRoomBehind) {
  if (!kEndToEndSeeded) GTEST_SKIP() << "needs the demo seed";
  shell = launchShell();
  ASSERT_TRUE(shell);
  ASSERT_NO_FATAL_FAILURE(signInNewUser());
  ASSERT_TRUE(waitInEventLoop([&] { return roomTitled("Echo") && roomTitled("Demo team"); }, kRoomArrivalGuard));
  ASSERT_TRUE(settles());
  const auto roomIds = [this] {
    std::set<std::string> ids;
    for (const model::RoomSummary& room : shell->model().rooms()) ids.insert(room.roomId);
    return ids;
  };
  const std::set<std::string> before = roomIds();
  const QString tooLong(111, u'n');
  const QString fitting(model::kRoomNameLimit, u'n');

  QPointer<NewRoomView> group = openNewConversation({"Echo", "Mirror"});
  ASSERT_TRUE(group);
  press(group, "Group");
  QApplication::processEvents();
  press(group, "Echo");
  press(group, "Mirror");
  auto* name = testing::namedWidget<QLineEdit>(*group, QStringLiteral("Group name"));
  ASSERT_NE(name, nullptr);
  QTest::keyClicks(name, tooLong);
  EXPECT_EQ(name->text(), fitting);
  bool said = false;
  for (const QLabel* label : group->findChildren<QLabel*>()) {
    said = said || (label->isVisible() && label->text() == QString::fromUtf8(kRoomNameCut));
  }
  EXPECT_TRUE(said) << "the cut is not said";
  press(group, "Create");
  ASSERT_TRUE(waitInEventLoop([&] { return group.isNull() || !group->isVisible(); }, kHangGuard))
      << shell->model().error().value_or("no error");
  ASSERT_TRUE(waitInEventLoop([&] { return chatNames().contains(fitting); }, kHangGuard))
      << chatNames().join(", ").toStdString();
  EXPECT_FALSE(shell->model().error()) << *shell->model().error();
  const std::optional<std::string> made = roomTitled(fitting);
  ASSERT_TRUE(made);
  std::set<std::string> expected = before;
  expected.insert(*made);
  EXPECT_EQ(roomIds(), expected) << "one room made";

  std::vector<std::string> members;
  for (const auto& [id, person] : shell->model().people()) {
    if (person.name == "Echo" || person.name == "Mirror") members.push_back(id);
  }
  ASSERT_EQ(members.size(), 2u);
  const std::optional<model::Outcome<std::string>> refused = endToEndValue(shell->model().sending().createRoom(
      model::RoomType::group, members, tooLong.toStdString(), std::string("full")));
  ASSERT_TRUE(refused);
  ASSERT_FALSE(refused->has_value()) << "a room was made";
  EXPECT_EQ(refused->error().message, model::kRoomNameTooLong);
  // The service's list, read again, holds no room besides.
  async::MainThreadExecutor main;
  bool refreshed = false;
  async::spawnDetached(main, endToEndRefresh(shell->model(), refreshed));
  ASSERT_TRUE(waitInEventLoop([&] { return refreshed; }, kHangGuard));
  ASSERT_TRUE(settles());
  EXPECT_EQ(roomIds(), expected);
}

// The details of a room opened from its row, through the header's "Chat details", once shown.
RoomInfoView* ShellRoomSheetsEndToEndTest::openDetails(const QString& room) {
  QPlainTextEdit* field = nullptr;
  openChatFromItsRow(room, field);
  RoomView* shown = endToEndShownRoom(shell->root());
  EXPECT_NE(shown, nullptr);
  if (shown == nullptr) return nullptr;
  auto* details = testing::namedWidget<QAbstractButton>(*shown, QStringLiteral("Chat details"));
  EXPECT_NE(details, nullptr);
  if (details == nullptr) return nullptr;
  details->click();
  RoomInfoView* sheet = nullptr;
  EXPECT_TRUE(waitInEventLoop([&] { return (sheet = shownSheet<RoomInfoView>()) != nullptr; }, kHangGuard));
  return sheet;
}

void ShellRoomSheetsEndToEndTest::confirm(QMessageBox* box, const QString& action) {
  ASSERT_NE(box, nullptr);
  for (QAbstractButton* button : box->buttons()) {
    if (button->text() == action) {
      button->click();
      return;
    }
  }
  FAIL() << action.toStdString();
}

// The badge of the member of that name; none while nobody of that name is listed.
std::optional<QString> endToEndMemberBadge(const RoomInfoView& sheet, const QString& name) {
  const QModelIndex row = testing::rowNamed(*sheet.memberList(), name);
  if (!row.isValid()) return std::nullopt;
  return row.data(MemberItems::BadgeRole).toString();
}

TEST_F(ShellRoomSheetsEndToEndTest, DetailsLeaveTheTeamVerifyEchoAndDeleteAChannelWithAWebhook) {
  if (!kEndToEndSeeded) GTEST_SKIP() << "needs the demo seed";
  const EndToEndAppearanceSetting appearance(look::Appearance::light);
  shell = launchShell();
  ASSERT_TRUE(shell);
  ASSERT_NO_FATAL_FAILURE(signInNewUser());
  ASSERT_TRUE(waitInEventLoop([&] { return roomTitled("Echo") && roomTitled("Demo team"); }, kRoomArrivalGuard));

  // "Demo team", "Chat details": three members, Echo its owner, no deletion for the user.
  QPointer<RoomInfoView> team = openDetails(QStringLiteral("Demo team"));
  ASSERT_TRUE(team);
  ASSERT_TRUE(waitInEventLoop([&] { return team->membersSection()->header()->text() == "Members · 3"; }, kHangGuard))
      << team->membersSection()->header()->text().toStdString();
  EXPECT_EQ(endToEndMemberBadge(*team, "Echo"), "Owner");
  EXPECT_EQ(team->deleteButton(), nullptr);
  QApplication::processEvents();
  testing::saveScreenshot(*team, QStringLiteral("rooms"), QStringLiteral("end-to-end-details-team"),
                          look::Appearance::light, QSize(520, 900));
  // "Leave this conversation", "Leave": it leaves the list.
  team->leaveButton()->click();
  confirm(team->confirmation(), "Leave");
  ASSERT_TRUE(waitInEventLoop([&] { return !chatNames().contains(QStringLiteral("Demo team")); }, kHangGuard))
      << shell->model().error().value_or("no error");

  // Echo's details: "Verify Echo" shows a 71-character code; marking it verifies Echo.
  QPointer<RoomInfoView> echo = openDetails(QStringLiteral("Echo"));
  ASSERT_TRUE(echo);
  ASSERT_TRUE(waitInEventLoop([&] { return echo->securitySection() != nullptr; }, kHangGuard));
  SecurityCodeSection* code = echo->securitySection();
  EXPECT_EQ(code->foldText(), "Verify Echo");
  code->foldButton()->click();
  ASSERT_TRUE(waitInEventLoop([&] { return code->codeLabel()->isVisible(); }, kHangGuard)) << "no code";
  EXPECT_EQ(code->codeLabel()->text().size(), 71);
  QApplication::processEvents();
  testing::saveScreenshot(*echo, QStringLiteral("rooms"), QStringLiteral("end-to-end-details-echo"),
                          look::Appearance::light, QSize(520, 900));
  EXPECT_EQ(code->markButton()->text(), "They match: mark as verified");
  code->markButton()->click();
  EXPECT_EQ(code->foldText(), "You verified Echo");
  echo->doneButton()->click();
  ASSERT_TRUE(waitInEventLoop([&] { return echo.isNull() || !echo->isVisible(); }, kHangGuard));

  // A new channel: "Webhooks", "CI", "Add" shows an address; back, "Delete for everyone".
  QPointer<NewRoomView> channel = openNewConversation({"Echo", "Mirror"});
  ASSERT_TRUE(channel);
  press(channel, "Channel");
  QApplication::processEvents();
  testing::namedWidget<QLineEdit>(*channel, QStringLiteral("Channel name"))->setText(QStringLiteral("deploys"));
  press(channel, "Create");
  ASSERT_TRUE(waitInEventLoop([&] { return chatNames().contains(QStringLiteral("deploys")); }, kHangGuard))
      << shell->model().error().value_or("no error");
  QPointer<RoomInfoView> details = openDetails(QStringLiteral("deploys"));
  ASSERT_TRUE(details);
  ASSERT_TRUE(waitInEventLoop([&] { return details->webhooksLink() != nullptr; }, kHangGuard));
  details->webhooksLink()->click();
  auto* hooks = qobject_cast<IntegrationsView*>(details->page());
  ASSERT_NE(hooks, nullptr);
  QTest::keyClicks(hooks->nameField(), QStringLiteral("CI"));
  hooks->addButton()->click();
  ASSERT_TRUE(waitInEventLoop([&] { return hooks->created().has_value(); }, kHangGuard))
      << shell->model().error().value_or("no error");
  EXPECT_FALSE(hooks->addressLabel()->text().isEmpty());
  details->back();
  ASSERT_NE(details->deleteButton(), nullptr);
  details->deleteButton()->click();
  confirm(details->confirmation(), "Delete");
  ASSERT_TRUE(waitInEventLoop([&] { return !chatNames().contains(QStringLiteral("deploys")); }, kHangGuard))
      << shell->model().error().value_or("no error");
}

TEST_F(ShellRoomSheetsEndToEndTest, TheDetailsOfAProgramStartedDark) {
  if (!kEndToEndSeeded) GTEST_SKIP() << "needs the demo seed";
  const EndToEndAppearanceSetting appearance(look::Appearance::dark);
  shell = launchShell();
  ASSERT_TRUE(shell);
  ASSERT_NO_FATAL_FAILURE(signInNewUser());
  ASSERT_TRUE(waitInEventLoop([&] { return roomTitled("Echo") && roomTitled("Demo team"); }, kRoomArrivalGuard));
  QPointer<RoomInfoView> team = openDetails(QStringLiteral("Demo team"));
  ASSERT_TRUE(team);
  ASSERT_TRUE(waitInEventLoop([&] { return team->membersSection()->header()->text() == "Members · 3"; }, kHangGuard));
  QApplication::processEvents();
  testing::saveScreenshot(*team, QStringLiteral("rooms"), QStringLiteral("end-to-end-details-team"),
                          look::Appearance::dark, QSize(520, 900));
  team->doneButton()->click();
  ASSERT_TRUE(waitInEventLoop([&] { return team.isNull() || !team->isVisible(); }, kHangGuard));
  QPointer<RoomInfoView> echo = openDetails(QStringLiteral("Echo"));
  ASSERT_TRUE(echo);
  ASSERT_TRUE(waitInEventLoop([&] { return echo->securitySection() != nullptr; }, kHangGuard));
  echo->securitySection()->foldButton()->click();
  ASSERT_TRUE(waitInEventLoop([&] { return echo->securitySection()->codeLabel()->isVisible(); }, kHangGuard));
  QApplication::processEvents();
  testing::saveScreenshot(*echo, QStringLiteral("rooms"), QStringLiteral("end-to-end-details-echo"),
                          look::Appearance::dark, QSize(520, 900));
}

TEST_F(ShellRoomSheetsEndToEndTest, TheSheetsOfAProgramStartedDark) {
  if (!kEndToEndSeeded) GTEST_SKIP() << "needs the demo seed";
  const EndToEndAppearanceSetting appearance(look::Appearance::dark);
  shell = launchShell();
  ASSERT_TRUE(shell);
  ASSERT_NO_FATAL_FAILURE(signInNewUser());
  ASSERT_TRUE(waitInEventLoop([&] { return roomTitled("Echo").has_value(); }, kRoomArrivalGuard));
  QPointer<NewRoomView> group = openNewConversation({"Echo", "Mirror"});
  ASSERT_TRUE(group);
  press(group, "Group");
  QApplication::processEvents();
  press(group, "Echo");
  press(group, "Mirror");
  testing::namedWidget<QLineEdit>(*group, QStringLiteral("Group name"))->setText(QStringLiteral("Launch"));
  QApplication::processEvents();
  testing::saveScreenshot(*group, QStringLiteral("rooms"), QStringLiteral("end-to-end-new-conversation"),
                          look::Appearance::dark, QSize(460, 620));
  press(group, "Cancel");
  ASSERT_TRUE(waitInEventLoop([&] { return group.isNull() || !group->isVisible(); }, kHangGuard));
  QPointer<CustomizeView> customize = openCustomize(*roomTitled("Echo"));
  ASSERT_TRUE(customize);
  testing::saveScreenshot(*customize, QStringLiteral("rooms"), QStringLiteral("end-to-end-customize"),
                          look::Appearance::dark, QSize(460, 620));
  press(customize, "Cancel");
  EXPECT_TRUE(waitInEventLoop([&] { return customize.isNull() || !customize->isVisible(); }, kHangGuard));
}

}  // namespace
}  // namespace corvane::app::desktop

namespace corvane::app::desktop {
namespace {

// The menu's command with `shortcut`, as the key press would trigger it.
QAction* endToEndMenuCommand(QMainWindow& window, const QKeySequence& shortcut) {
  for (QAction* action : window.menuBar()->findChildren<QAction*>()) {
    if (action->shortcut() == shortcut) return action;
  }
  return nullptr;
}

// The visible top-level dialog named `name`.
QDialog* endToEndDialog(const QString& name) {
  for (QWidget* each : QApplication::topLevelWidgets()) {
    auto* dialog = qobject_cast<QDialog*>(each);
    if (dialog && dialog->isVisible() && dialog->accessibleName() == name) return dialog;
  }
  return nullptr;
}

TEST_F(ShellEndToEndTest, APinSetInTheSettingsLocksTheNextStartAndSigningOutRemovesIt) {
  QGuiApplication::setQuitOnLastWindowClosed(false);
  shell = launchShell();
  ASSERT_TRUE(shell);
  ASSERT_NO_FATAL_FAILURE(signInNewUser());
  EXPECT_FALSE(shell->model().lock().locked());

  // Ctrl+, then "App lock", a PIN chosen, and the PIN twice.
  QAction* settings = endToEndMenuCommand(shell->window(), QKeySequence(QStringLiteral("Ctrl+,")));
  ASSERT_TRUE(settings);
  settings->trigger();
  QDialog* sheet = nullptr;
  ASSERT_TRUE(waitInEventLoop([&] { return (sheet = endToEndDialog(QStringLiteral("Settings"))) != nullptr; }, kHangGuard));
  auto* settingsView = qobject_cast<SettingsView*>(sheet);
  ASSERT_TRUE(settingsView);
  testing::namedWidget<PageRow>(*sheet, QStringLiteral("App lock"))->click();
  auto* lockPage = qobject_cast<AppLockSettings*>(settingsView->pageWidget());
  ASSERT_TRUE(lockPage);
  // Without the login password the switch asks for a PIN; with it, a PIN is chosen instead.
  if (lockPage->explanation().contains(QStringLiteral("login password"))) {
    lockPage->changePin();
  } else {
    lockPage->lockSwitch()->click();
  }
  QDialog* pinSheet = nullptr;
  ASSERT_TRUE(
      waitInEventLoop([&] { return (pinSheet = endToEndDialog(QStringLiteral("App lock PIN"))) != nullptr; }, kHangGuard));
  auto* field = pinSheet->findChild<PinField*>();
  ASSERT_TRUE(field);
  QTest::keyClicks(field, QStringLiteral("845217"));
  QTest::keyClicks(field, QStringLiteral("845217"));
  EXPECT_FALSE(pinSheet->isVisible());
  EXPECT_FALSE(shell->model().lock().locked()) << "choosing a PIN keeps the user in";
  // The PIN is derived on the pool, then the lock turns on (the page's switch with it) and writes
  // its record in the same turn; a PIN that could not be kept says so on the page. Either ends the
  // wait (the bound only guards a hang): the keyring is read once after, not polled meanwhile, so
  // the test's reads never queue ahead of the program's own write in the keyring daemon.
  const QPointer<AppLockSettings> page(lockPage);
  ASSERT_TRUE(waitInEventLoop(
      [&] { return page && (page->lockSwitch()->isChecked() || !page->problem().isEmpty()); }, kHangGuard));
  ASSERT_TRUE(page);
  ASSERT_EQ(page->problem().toStdString(), "");
  const platform::KeychainSecret item(lock::ChatLock::kService, lock::ChatLock::kAccount);
  ASSERT_TRUE(item.read().has_value()) << "the lock is on, its record is not in the keyring";
  closeShell();

  // A restart shows the lock window, not the home window.
  shell = launchShell();
  ASSERT_TRUE(shell);
  ASSERT_TRUE(reaches(model::AppModel::Phase::ready)) << shell->model().error().value_or("no error");
  ASSERT_TRUE(waitInEventLoop([this] { return shell->lockWindow().lockWindow() != nullptr; }, kHangGuard));
  QWidget* lockWindow = shell->lockWindow().lockWindow();
  EXPECT_TRUE(lockWindow->isVisible());
  EXPECT_EQ(lockWindow->windowTitle(), QStringLiteral("Corvane Chat"));
  EXPECT_FALSE(shell->window().isVisible());
  auto* view = lockWindow->findChild<LockView*>();
  ASSERT_TRUE(view);
  for (const look::Appearance appearance : {look::Appearance::light, look::Appearance::dark}) {
    const testing::AppearanceScope scope(appearance);
    testing::saveShellScreenshot(*lockWindow, lockWindow->size(),
                                 QStringLiteral("end-to-end-lock-") + testing::appearanceLabel(appearance));
  }
  QTest::keyClicks(view->pinField(), QStringLiteral("111111"));
  EXPECT_TRUE(waitInEventLoop(
      [view] { return view->status() == QStringLiteral("Wrong PIN. 4 more tries before a wait."); }, kHangGuard))
      << view->status().toStdString();
  QTest::keyClicks(view->pinField(), QStringLiteral("845217"));
  ASSERT_TRUE(waitInEventLoop([this] { return shell->lockWindow().lockWindow() == nullptr; }, kHangGuard));
  EXPECT_TRUE(shell->window().isVisible());
  EXPECT_NE(chatList(), nullptr);
  closeShell();

  // Its keyring item removed, as any program of the session may: the next start is locked all the
  // same, opened by the login password only. Signing out instead ends at the sign-in screen, the
  // lock gone.
  item.remove();
  ASSERT_FALSE(item.read().has_value());
  shell = launchShell();
  ASSERT_TRUE(shell);
  ASSERT_TRUE(reaches(model::AppModel::Phase::ready)) << shell->model().error().value_or("no error");
  ASSERT_TRUE(waitInEventLoop([this] { return shell->lockWindow().lockWindow() != nullptr; }, kHangGuard));
  lockWindow = shell->lockWindow().lockWindow();
  EXPECT_FALSE(shell->window().isVisible());
  view = lockWindow->findChild<LockView*>();
  ASSERT_TRUE(view);
  EXPECT_EQ(view->status(), QStringLiteral("Your messages stay hidden until you unlock."));
  EXPECT_FALSE(view->pinField()->isVisibleTo(view)) << "no PIN opens it";
  // A password prompt, where the desktop offers the check, is closed unanswered.
  if (QDialog* prompt = endToEndDialog(QStringLiteral("Corvane Chat"))) prompt->reject();
  testing::namedWidget<QAbstractButton>(*lockWindow, QStringLiteral("Sign out instead"))->click();
  QAbstractButton* signOut = nullptr;
  ASSERT_TRUE(waitInEventLoop(
      [&] { return (signOut = testing::namedWidget<QAbstractButton>(*lockWindow, QStringLiteral("Sign out"))); }, kHangGuard));
  signOut->click();
  ASSERT_TRUE(reaches(model::AppModel::Phase::signedOut, kHangGuard)) << shell->model().error().value_or("no error");
  EXPECT_TRUE(waitInEventLoop([this] { return shell->lockWindow().lockWindow() == nullptr; }, kHangGuard));
  EXPECT_TRUE(shell->window().isVisible());
  EXPECT_TRUE(testing::namedWidget<QLineEdit>(shell->root(), QStringLiteral("Work email")));
  // The sign-in screen shows as the sign-in ends; the sign-out's last step, removing the lock, may
  // come a moment later.
  EXPECT_TRUE(waitInEventLoop([&item] { return !item.read().has_value(); }, kHangGuard)) << "the lock's item is gone";
}


// The visible help row titled `title` under `root`; rows of an earlier listing linger hidden until
// they are deleted.
help::HelpRow* visibleHelpRow(QWidget& root, const QString& title) {
  for (help::HelpRow* row : root.findChildren<help::HelpRow*>()) {
    if (row->isVisible() && row->accessibleName() == title) return row;
  }
  return nullptr;
}

// Clicks the article's link to `href` where its page shows it, as a person would.
bool clickArticleLink(help::ArticleBrowser& browser, const QString& href) {
  for (help::ArticlePageView* page : browser.pages()) {
    for (QTextBlock block = page->document()->begin(); block.isValid(); block = block.next()) {
      for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
        const QTextFragment piece = fragment.fragment();
        if (piece.charFormat().anchorHref() != href) continue;
        QTextCursor cursor(page->document());
        cursor.setPosition(piece.position() + 1);
        const QPoint point = page->cursorRect(cursor).center() - QPoint(2, 0);
        QTest::mouseClick(page->viewport(), Qt::LeftButton, {}, point);
        return true;
      }
    }
  }
  return false;
}

TEST_F(ShellEndToEndTest, HelpFindsAnArticleFollowsItsLinkAndSendsARequest) {
  shell = launchShell();
  ASSERT_TRUE(shell);
  ASSERT_NO_FATAL_FAILURE(signInNewUser());

  QAction* help = endToEndMenuCommand(shell->window(), QKeySequence(Qt::Key_F1));
  ASSERT_TRUE(help);
  EXPECT_EQ(help->text(), QStringLiteral("Help and support"));
  // The menu follows the model's phase once the window has taken it in.
  ASSERT_TRUE(waitInEventLoop([help] { return help->isEnabled(); }, kHangGuard));
  help->trigger();
  QDialog* sheet = nullptr;
  ASSERT_TRUE(
      waitInEventLoop([&] { return (sheet = endToEndDialog(QStringLiteral("Help and support"))) != nullptr; }, kHangGuard));
  auto* stack = qobject_cast<help::HelpSheet*>(sheet)->stack();
  // The home lists the articles in their groups.
  ASSERT_TRUE(waitInEventLoop([&] { return visibleHelpRow(*sheet, QStringLiteral("Reset your password")); }, kHangGuard));
  QStringList headers;
  for (QLabel* label : sheet->findChildren<QLabel*>()) {
    if (label->isVisible()) headers << label->text();
  }
  for (const char* group : {"How to", "Features", "Questions", "When something's wrong", "What's new"}) {
    EXPECT_TRUE(headers.contains(QString::fromUtf8(group))) << group;
  }

  // A search, then its article.
  QTest::keyClicks(testing::namedWidget<QLineEdit>(*sheet, QStringLiteral("Search help")), QStringLiteral("formatting"));
  help::HelpRow* hit = nullptr;
  ASSERT_TRUE(waitInEventLoop(
      [&] {
        hit = visibleHelpRow(*sheet, QStringLiteral("Every kind of article formatting"));
        return hit != nullptr && visibleHelpRow(*sheet, QStringLiteral("Reset your password")) == nullptr;
      },
      kHangGuard));
  hit->click();
  auto* article = qobject_cast<help::HelpArticleView*>(stack->top());
  ASSERT_TRUE(article);
  ASSERT_TRUE(waitInEventLoop(
      [&] { return article->browser()->isVisible() && !article->browser()->toPlainText().isEmpty(); }, kHangGuard));
  EXPECT_TRUE(article->browser()->toPlainText().contains(QStringLiteral("a relative link")));
  EXPECT_FALSE(article->browser()->toPlainText().contains(QStringLiteral("never")));

  // Its link to another article opens that one over it; Back comes back twice to the home.
  ASSERT_TRUE(clickArticleLink(*article->browser(), QStringLiteral("/help/kb/reset-password")));
  ASSERT_TRUE(waitInEventLoop(
      [&] {
        auto* linked = qobject_cast<help::HelpArticleView*>(stack->top());
        return linked != nullptr && linked->slug() == "reset-password";
      },
      kHangGuard));
  EXPECT_EQ(stack->depth(), 3);
  testing::namedWidget<QAbstractButton>(*sheet, QStringLiteral("Back"))->click();
  EXPECT_EQ(stack->top(), article);
  testing::namedWidget<QAbstractButton>(*sheet, QStringLiteral("Back"))->click();
  ASSERT_TRUE(qobject_cast<help::HelpView*>(stack->top()));

  // "New request", sent; "Your requests" lists it.
  visibleHelpRow(*sheet, QStringLiteral("New request"))->click();
  QDialog* form = nullptr;
  ASSERT_TRUE(waitInEventLoop([&] { return (form = endToEndDialog(QStringLiteral("New request"))) != nullptr; }, kHangGuard));
  QTest::keyClicks(testing::namedWidget<QLineEdit>(*form, QStringLiteral("Subject")), QStringLiteral("Screen stays grey"));
  QTest::keyClicks(testing::namedWidget<QPlainTextEdit>(*form, QStringLiteral("Message")),
                   QStringLiteral("After waking the computer the window stays grey."));
  auto* send = testing::namedWidget<QPushButton>(*form, QStringLiteral("Send"));
  ASSERT_TRUE(send && send->isEnabled());
  send->click();
  ASSERT_TRUE(waitInEventLoop([&] { return endToEndDialog(QStringLiteral("New request")) == nullptr; }, kHangGuard))
      << testing::namedWidget<WrappingText>(*form, QStringLiteral("Send error"))->text().toStdString();
  visibleHelpRow(*sheet, QStringLiteral("Your requests"))->click();
  ASSERT_TRUE(qobject_cast<help::HelpTicketsView*>(stack->top()));
  EXPECT_TRUE(waitInEventLoop(
      [&] {
        for (const help::HelpTicketItems* items : sheet->findChildren<help::HelpTicketItems*>()) {
          for (int row = 0; row < items->rowCount(); ++row) {
            if (items->ticket(row).subject == "Screen stays grey") return true;
          }
        }
        return false;
      },
      kHangGuard));
  for (const look::Appearance appearance : {look::Appearance::light, look::Appearance::dark}) {
    const testing::AppearanceScope scope(appearance);
    testing::saveShellScreenshot(*sheet, sheet->size(),
                                 QStringLiteral("end-to-end-help-requests-") + testing::appearanceLabel(appearance));
  }
  // Closed, the sheet waits for its deferred deletion; quitting then must not leave it, and the help
  // requests it can still start, to outlive the model they go through.
  const QPointer<QDialog> closedSheet = sheet;
  sheet->close();
  bool sheetGoneBeforeTheModel = false;
  QObject::connect(&shell->model(), &QObject::destroyed,
                   [&] { sheetGoneBeforeTheModel = closedSheet.isNull(); });
  closeShell();
  EXPECT_TRUE(sheetGoneBeforeTheModel);
}

}  // namespace
}  // namespace corvane::app::desktop

namespace corvane::app::desktop {
namespace {

// The files of the chat stores under the test's data folder.
// The device stores' files (the running program's lock beside them is not one).
QStringList endToEndStoreFiles(const QString& dataFolder) {
  return QDir(dataFolder + QStringLiteral("/client/Corvane Chat/chat"))
      .entryList(QDir::Files)
      .filter(QRegularExpression(QStringLiteral("\\.sqlite")));
}

// The control row of the settings sheet titled `title`.
QWidget* endToEndControlRow(QWidget& sheet, const QString& title) {
  for (QWidget* row : sheet.findChildren<QWidget*>(QStringLiteral("controlRow"))) {
    if (row->accessibleName() == title) return row;
  }
  return nullptr;
}

TEST_F(ShellEndToEndTest, TheSettingsHomePageSetsStatusPhotoAndThemeAndLogsOutRemovingTheKeys) {
  const EndToEndAppearanceSetting started(look::Appearance::light);
  shell = launchShell();
  ASSERT_TRUE(shell);
  ASSERT_NO_FATAL_FAILURE(signInNewUser());
  SettingsView* sheet = endToEndSettingsSheet(shell->window());
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->page(), std::nullopt);
  ProfileCard* card = sheet->profileCard();
  EXPECT_EQ(card->address(), QStringLiteral("you@example.test"));

  // "Busy", once the socket is up.
  ASSERT_TRUE(waitInEventLoop([this] { return shell->model().connected(); }, kHangGuard));
  card->statusGroup()->actions().at(1)->trigger();
  EXPECT_EQ(card->statusChip()->text(), "Busy");
  EXPECT_EQ(shell->model().myStatus(), "busy");

  // A JPEG picked in the dialog, cropped and used; then removed.
  QImage picture(400, 300, QImage::Format_RGB32);
  picture.fill(Qt::darkMagenta);
  const QString photo = data.path() + QStringLiteral("/photo.jpg");
  ASSERT_TRUE(picture.save(photo, "JPEG"));
  testing::namedWidget<QPushButton>(*card, QStringLiteral("Add a photo"))->click();
  QFileDialog* picker = nullptr;
  ASSERT_TRUE(waitInEventLoop([&] { return (picker = sheet->findChild<QFileDialog*>()) != nullptr; }, kHangGuard));
  picker->selectFile(photo);
  static_cast<QDialog*>(picker)->accept();
  CropperView* cropper = nullptr;
  ASSERT_TRUE(waitInEventLoop([&] { return (cropper = sheet->findChild<CropperView*>()) != nullptr; }, kHangGuard));
  cropper->usePhoto();
  auto shows = [card](const char* name) {
    QPushButton* button = testing::namedWidget<QPushButton>(*card, QString::fromUtf8(name));
    return button != nullptr && button->isVisibleTo(card);
  };
  EXPECT_TRUE(waitInEventLoop([&] { return shows("Change photo") && shows("Remove"); }, kHangGuard))
      << shell->model().error().value_or("no error");
  // Light now; dark comes from a restart below.
  testing::saveScreenshot(*sheet, QStringLiteral("shell"), QStringLiteral("end-to-end-settings-home"),
                          look::Appearance::light, QSize(600, 700));
  testing::namedWidget<QPushButton>(*card, QStringLiteral("Remove"))->click();
  EXPECT_TRUE(waitInEventLoop([&] { return shows("Add a photo") && !shows("Change photo"); }, kHangGuard))
      << shell->model().error().value_or("no error");

  // "Dark" is stored at once.
  testing::namedWidget<Segmented>(*sheet, QStringLiteral("Theme"))->segment(QStringLiteral("Dark"))->click();
  EXPECT_EQ(QSettings().value(QStringLiteral("appearance")).toString(), "dark");

  QApplication::clipboard()->clear();
  testing::namedWidget<QPushButton>(*endToEndControlRow(*sheet, QStringLiteral("Copy diagnostics")),
                                    QStringLiteral("Copy"))
      ->click();
  EXPECT_TRUE(QApplication::clipboard()->text().startsWith(QStringLiteral("Corvane Chat diagnostics")));
  EXPECT_EQ(sheet->notice(), "Diagnostics copied.");

  // "Log out and remove", confirmed: the sign-in screen, and the store's files gone.
  EXPECT_FALSE(endToEndStoreFiles(data.path()).isEmpty());
  QPointer<SettingsView> open = sheet;
  ASSERT_NO_FATAL_FAILURE(logOutRemovingTheKeys(*sheet));
  EXPECT_TRUE(waitInEventLoop([&] { return open.isNull() || !open->isVisible(); }, kHangGuard));
  EXPECT_TRUE(testing::namedWidget<QLineEdit>(shell->root(), QStringLiteral("Work email")));
  EXPECT_TRUE(endToEndStoreFiles(data.path()).isEmpty()) << endToEndStoreFiles(data.path()).join(", ").toStdString();

  // Signing in again: this computer has to be linked.
  ASSERT_NO_FATAL_FAILURE(signInNewUser());
  EXPECT_TRUE(waitInEventLoop([this] { return shell->model().keys() == bridge::KeysNeed::link; }, kHangGuard));
  closeShell();

  // A restart with "dark" stored shows the home page dark.
  shell = launchShell();
  ASSERT_TRUE(shell);
  ASSERT_TRUE(reaches(model::AppModel::Phase::ready)) << shell->model().error().value_or("no error");
  ASSERT_TRUE(waitInEventLoop([this] { return chatList() != nullptr; }, kHangGuard));
  sheet = endToEndSettingsSheet(shell->window());
  ASSERT_TRUE(sheet);
  EXPECT_EQ(look::CurrentAppearance::ofPalette(QApplication::palette()), look::Appearance::dark);
  testing::saveScreenshot(*sheet, QStringLiteral("shell"), QStringLiteral("end-to-end-settings-home"),
                          look::Appearance::dark, QSize(600, 700));
}

// Another device of the signed-in person: a model of the real application over stores of its own,
// in this process, against the same service. Its work ends before the service stops.
class EndToEndSecondDevice {
 public:
  EndToEndSecondDevice(const std::string& base, const std::string& caFile)
      : installation_("shell-e2e-second-" + std::to_string(::getpid())) {
    installation_.storeFixture.defaults->setExtraCAFile(caFile);
    installation_.network = kit::ApplicationNetwork::make(*installation_.storeFixture.defaults);
    installation_.http = std::make_shared<kit::e2e::RecordingTransport>(installation_.network.http);
    model = std::make_unique<app::model::AppModel>(app::model::testing::installationServices(
        installation_, app::model::testing::ServiceModelParts{base, caFile, kit::ClientIdentity::current(), &pool_,
                                                         timers_, &main_}));
  }
  ~EndToEndSecondDevice() { app::model::testing::closeModels({&model}, {&installation_}, pool_, main_); }

  // Runs `task` on the main thread until it ends; false when it failed or took too long.
  template <class T>
  bool run(async::Task<T> task, std::optional<T>* result = nullptr) {
    auto ended = std::make_shared<std::optional<async::detail::Outcome<T>>>();
    async::start<T>(main_, std::move(task), [ended](async::detail::Outcome<T> outcome) { *ended = std::move(outcome); });
    if (!waitInEventLoop([&] { return ended->has_value(); }, kHangGuard)) return false;
    if ((*ended)->failure) return false;
    if constexpr (!std::is_void_v<T>) {
      if (result != nullptr) *result = std::move(*(*ended)->value);
    }
    return true;
  }

  std::unique_ptr<app::model::AppModel> model;

 private:
  async::MainThreadExecutor main_;
  async::ThreadPool pool_{2};
  std::shared_ptr<async::QtTimerSource> timers_ = std::make_shared<async::QtTimerSource>();
  app::model::testing::ModelInstallation installation_;
};

// The first device saves its recovery key from the banner's sheet; a second device of the same
// person starts a link, and the program's new-login sheet shows it and approves it.
TEST_F(ShellEndToEndTest, TheKeysSheetSavesTheRecoveryKeyAndTheNewLoginSheetApprovesASecondDevice) {
  shell = launchShell();
  ASSERT_TRUE(shell);
  ASSERT_NO_FATAL_FAILURE(signInNewUser());
  QPointer<KeysView> keys = keysSheetFromTheBanner(QStringLiteral("Save your recovery key"));
  ASSERT_NE(keys, nullptr);
  QPointer<KeysBanner> banner = shell->root().findChild<KeysBanner*>();
  auto* save = qobject_cast<SaveRecoveryKey*>(keys->step());
  ASSERT_NE(save, nullptr);
  EXPECT_FALSE(save->shownKey().isEmpty());
  for (const look::Appearance appearance : testing::kScreenshotAppearances) {
    testing::saveScreenshot(*keys, QStringLiteral("shell"), QStringLiteral("end-to-end-keys-sheet"), appearance,
                            QSize(500, 620));
  }
  save->savedToggle()->setChecked(true);
  save->actionButton()->click();
  ASSERT_TRUE(waitInEventLoop([&] { return !keys.isNull() && keys->content().step == KeysStep::ready; }, kHangGuard));
  EXPECT_NE(testing::namedWidget<QWidget>(*keys, QStringLiteral("This device is set up")), nullptr);
  EXPECT_TRUE(waitInEventLoop([&] { return banner.isNull() || !banner->isVisible(); }, kHangGuard))
      << "the banner goes once the keys are ready";
  ASSERT_FALSE(keys.isNull()) << "the sheet outlives the banner that opened it";
  EXPECT_TRUE(keys->isVisible());
  keys->doneButton()->click();

  // The keys are in the list's search field when the login asks; answering gives them back there.
  QMainWindow& window = shell->window();
  QApplication::setActiveWindow(&window);
  auto* listColumn = shell->root().findChild<HomeListColumn*>();
  ASSERT_NE(listColumn, nullptr);
  QLineEdit* search = listColumn->searchField()->field();
  search->setFocus();
  ASSERT_EQ(window.focusWidget(), search) << endToEndFocusSeen(window);

  // A second device of the same person starts a link and shows its key once it has checked.
  const std::string caFile = data.path().toStdString() + "/ca.pem";
  EndToEndSecondDevice second(base, caFile);
  ASSERT_TRUE(second.run(second.model->start()));
  ASSERT_TRUE(second.run(second.model->signIn("you@example.test")));
  ASSERT_EQ(second.model->phase(), model::AppModel::Phase::ready) << second.model->error().value_or("");
  const std::shared_ptr<bridge::ChatSessionProtocol> newDevice = second.model->session();
  std::optional<bridge::LinkStart> started;
  ASSERT_TRUE(second.run(newDevice->startLink(), &started));

  LinkPromptView* prompt = nullptr;
  ASSERT_TRUE(waitInEventLoop(
      [&] { return (prompt = qobject_cast<LinkPromptView*>(shell->root().linkPromptSheet())) != nullptr; }, kHangGuard));
  EXPECT_TRUE(prompt->isVisible());
  EXPECT_EQ(prompt->windowTitle(), QStringLiteral("New login"));
  EXPECT_EQ(prompt->deviceText(), QStringLiteral("Corvane Chat on Linux"));
  std::optional<bridge::LinkState> state;
  ASSERT_TRUE(second.run(newDevice->checkLink(), &state));
  EXPECT_EQ(state, bridge::LinkState::waiting);
  ASSERT_TRUE(waitInEventLoop([&] { return !prompt->shownNumbers().isEmpty(); }, kHangGuard));
  ASSERT_TRUE(newDevice->linkDigits().has_value());
  EXPECT_EQ(prompt->shownNumbers().toStdString(), groupedDigits(*newDevice->linkDigits()));
  for (const look::Appearance appearance : testing::kScreenshotAppearances) {
    testing::saveScreenshot(*prompt, QStringLiteral("shell"), QStringLiteral("end-to-end-new-login"), appearance,
                            QSize(460, 480));
  }
  QPointer<LinkPromptView> shown(prompt);
  // A new sheet takes no approval in its first moment.
  ASSERT_TRUE(waitInEventLoop([&] { return prompt->approveButton()->isEnabled(); }, kHangGuard));
  prompt->approveButton()->click();
  ASSERT_TRUE(waitInEventLoop([&] { return shown.isNull() || !shown->isVisible(); }, kHangGuard));
  EXPECT_EQ(window.focusWidget(), search) << "after approving: " << endToEndFocusSeen(window);
  EXPECT_FALSE(shell->model().linkPrompt().has_value());
  EXPECT_FALSE(shell->model().error()) << *shell->model().error();
  ASSERT_TRUE(second.run(newDevice->checkLink(), &state));
  EXPECT_EQ(state, bridge::LinkState::linked);
}

// The keys of this computer are removed ("Log out and remove") and the person signs in again and
// types the recovery key in the keys sheet: the conversation with Echo reads as before, the group
// has its name, and the next start asks nobody to approve this computer.
TEST_F(ShellEndToEndTest, TheRecoveryKeyBringsBackEveryEarlierMessageAfterTheKeysWereRemoved) {
  if (!kEndToEndSeeded) GTEST_SKIP() << "needs the demo seed";
  const EndToEndAppearanceSetting appearance(look::Appearance::light);
  const QString sent = QStringLiteral("before the keys went");
  const QString reply = QStringLiteral("Got it: ") + sent;
  const QString welcome = QStringLiteral("Welcome! This chat runs on your machine.");
  shell = launchShell();
  ASSERT_TRUE(shell);
  ASSERT_NO_FATAL_FAILURE(signInNewUser());

  // The recovery key, saved from the banner's sheet.
  QPointer<KeysView> keys = keysSheetFromTheBanner(QStringLiteral("Save your recovery key"));
  ASSERT_NE(keys, nullptr);
  auto* save = qobject_cast<SaveRecoveryKey*>(keys->step());
  ASSERT_NE(save, nullptr);
  const QString recovery = save->shownKey();
  ASSERT_FALSE(recovery.isEmpty());
  save->savedToggle()->setChecked(true);
  save->actionButton()->click();
  ASSERT_TRUE(waitInEventLoop([&] { return !keys.isNull() && keys->content().step == KeysStep::ready; }, kHangGuard));
  keys->doneButton()->click();

  // A word with Echo, answered.
  QPlainTextEdit* field = nullptr;
  ASSERT_NO_FATAL_FAILURE(openChatFromItsRow(QStringLiteral("Echo"), field));
  QTest::keyClicks(field, sent);
  QTest::keyClick(field, Qt::Key_Return, Qt::ControlModifier);
  ASSERT_TRUE(waitInEventLoop([&] { return endToEndMessageRow(shell->root(), reply) != nullptr; }, kHangGuard))
      << "no reply from Echo";
  ASSERT_TRUE(waitInEventLoop([&] { return chatNames().contains(QStringLiteral("Demo team")); }, kHangGuard))
      << chatNames().join(", ").toStdString();

  // Settings ▸ "Log out and remove this computer's keys", confirmed.
  SettingsView* sheet = endToEndSettingsSheet(shell->window());
  ASSERT_TRUE(sheet);
  ASSERT_NO_FATAL_FAILURE(logOutRemovingTheKeys(*sheet));

  // Signed in again, the banner's sheet links this computer with the recovery key.
  ASSERT_NO_FATAL_FAILURE(signInNewUser());
  keys = keysSheetFromTheBanner(QStringLiteral("Link this device"));
  ASSERT_NE(keys, nullptr);
  auto* link = qobject_cast<LinkThisDevice*>(keys->step());
  ASSERT_NE(link, nullptr);
  QTest::keyClicks(link->recoveryField(), recovery);
  ASSERT_TRUE(link->useButton()->isEnabled());
  link->useButton()->click();
  ASSERT_TRUE(waitInEventLoop([&] { return !keys.isNull() && keys->content().step == KeysStep::ready; }, kHangGuard))
      << shell->model().error().value_or("no error");
  keys->doneButton()->click();

  // What was said before reads again, in the open conversation and in the list.
  ASSERT_NO_FATAL_FAILURE(openChatFromItsRow(QStringLiteral("Echo"), field));
  for (const QString& text : {welcome, sent, reply}) {
    EXPECT_TRUE(waitInEventLoop([&] { return endToEndMessageRow(shell->root(), text) != nullptr; }, kHangGuard))
        << text.toStdString() << " is not shown again";
  }
  EXPECT_TRUE(chatRowPreviewing(QStringLiteral("Echo"), reply).has_value());
  EXPECT_TRUE(chatNames().contains(QStringLiteral("Demo team"))) << chatNames().join(", ").toStdString();
  testing::saveScreenshot(shell->window(), QStringLiteral("shell"), QStringLiteral("end-to-end-relinked"),
                          look::Appearance::light, kEndToEndWindowSize);
  closeShell();

  // The next start shows the same, and no "New login" for this computer's own earlier request.
  shell = launchShell();
  ASSERT_TRUE(shell);
  ASSERT_TRUE(reaches(model::AppModel::Phase::ready)) << shell->model().error().value_or("no error");
  ASSERT_NO_FATAL_FAILURE(openChatFromItsRow(QStringLiteral("Echo"), field));
  EXPECT_TRUE(waitInEventLoop([&] { return endToEndMessageRow(shell->root(), sent) != nullptr; }, kHangGuard));
  ASSERT_TRUE(waitInEventLoop([this] { return shell->model().connected(); }, kHangGuard));
  // The pending requests are read right after the socket opens, each then read on its own; once
  // the program has nothing on its way, their prompts would show.
  ASSERT_TRUE(settles());
  EXPECT_EQ(shell->root().linkPromptSheet(), nullptr);
  EXPECT_FALSE(shell->model().linkPrompt().has_value());
}

// A new computer of a person shows the QR code of its link request in the keys sheet; the person's
// first device, running, approves from the code's text (as a phone that scans it does), the sheet
// sees the link on its next check, and the conversation with Echo reads from its start.
TEST_F(ShellEndToEndTest, ANewComputerApprovedByItsQrCodeReadsTheEarlierConversation) {
  if (!kEndToEndSeeded) GTEST_SKIP() << "needs the demo seed";
  const EndToEndAppearanceSetting appearance(look::Appearance::light);
  const QString welcome = QStringLiteral("Welcome! This chat runs on your machine.");
  const std::string caFile = data.path().toStdString() + "/ca.pem";
  EndToEndSecondDevice first(base, caFile);
  ASSERT_TRUE(first.run(first.model->start()));
  ASSERT_TRUE(first.run(first.model->signIn("you@example.test")));
  ASSERT_EQ(first.model->phase(), model::AppModel::Phase::ready) << first.model->error().value_or("");
  // The person saved the recovery key there: a device linked later has nothing left to set up.
  ASSERT_TRUE(first.run([](std::shared_ptr<bridge::ChatSessionProtocol> session) -> async::Task<void> {
    co_await session->saveRecoveryKey(session->newRecoveryCode());
  }(first.model->session())));
  ASSERT_TRUE(first.run(model::ignoringAnswer(first.model->refresher().checkKeys())));
  ASSERT_EQ(first.model->keys(), bridge::KeysNeed::ready);
  // Echo's greeting has reached the first device: it is history when this computer links.
  ASSERT_TRUE(waitInEventLoop(
      [&] {
        for (const auto& [room, log] : first.model->logs()) {
          for (const model::Line& line : log.lines()) {
            if (line.payload && line.payload->text == welcome.toStdString()) return true;
          }
        }
        return false;
      },
      kHangGuard))
      << first.model->diagnosticsText();

  shell = launchShell();
  ASSERT_TRUE(shell);
  ASSERT_NO_FATAL_FAILURE(signInNewUser());
  QPointer<KeysView> keys = keysSheetFromTheBanner(QStringLiteral("Link this device"));
  ASSERT_NE(keys, nullptr);
  auto* link = qobject_cast<LinkThisDevice*>(keys->step());
  ASSERT_NE(link, nullptr);
  ASSERT_TRUE(waitInEventLoop([&] { return !link->qrCode()->text().isEmpty(); }, kHangGuard));
  testing::saveScreenshot(*keys, QStringLiteral("shell"), QStringLiteral("end-to-end-link-qr"), look::Appearance::light,
                          QSize(500, 620));

  std::optional<bridge::LinkPrompt> approved;
  ASSERT_TRUE(first.run(first.model->session()->approveFromQr(link->qrCode()->text().toStdString()), &approved))
      << "the first device could not approve from the code";
  ASSERT_TRUE(waitInEventLoop([&] { return !keys.isNull() && keys->content().step == KeysStep::ready; }, kHangGuard))
      << (keys.isNull() ? -1 : static_cast<int>(keys->content().step)) << " / "
      << shell->model().error().value_or("no error") << " / keys " << static_cast<int>(shell->model().keys());
  keys->doneButton()->click();

  QPlainTextEdit* field = nullptr;
  ASSERT_NO_FATAL_FAILURE(openChatFromItsRow(QStringLiteral("Echo"), field));
  EXPECT_TRUE(waitInEventLoop([&] { return endToEndMessageRow(shell->root(), welcome) != nullptr; }, kHangGuard))
      << "Echo's greeting is not shown";
  // The request the first device may have been told of ended with the link: no prompt is left.
  EXPECT_TRUE(waitInEventLoop([&] { return !first.model->linkPrompt().has_value(); }, kHangGuard));
  EXPECT_EQ(shell->root().linkPromptSheet(), nullptr);
}

}  // namespace
}  // namespace corvane::app::desktop
