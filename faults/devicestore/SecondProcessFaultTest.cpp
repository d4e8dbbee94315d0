// Two processes of the program on one home: the first, signed in and connected, holds its stores;
// a second one launched beside it with another runtime folder (so that no hand-off reaches the
// first) says that Corvane Chat is already running and never runs, so it never opens the store the
// first one writes. The first runs here, as the program puts itself together; the second is the
// real program, on the same Secret Service. Runs under with_secret_service.sh.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "app/async/Run.h"
#include "app/async/tests/TestSupport.h"
#include "app/desktop/shell/ApplicationShell.h"
#include "app/kit/secrets/StoreFolderLock.h"
#include "app/kit/service/tests/ServiceE2EFixture.h"
#include "app/model/testing/ModelSeed.h"
#include "testing/build_paths.h"

namespace corvane::app::desktop {
namespace {

using namespace std::chrono_literals;
using async::testing::pumpUntil;

// The first widget of type T under `root` named `name` for assistive technology; null when none.
template <class T>
T* accessibleWidget(QWidget& root, const QString& name) {
  for (T* widget : root.findChildren<T*>()) {
    if (widget->accessibleName() == name) return widget;
  }
  return nullptr;
}

class SecondProcessFault : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("CORVANE_SECRET_SERVICE_TEST") == nullptr) GTEST_SKIP() << "runs under with_secret_service.sh";
    ASSERT_TRUE(data.isValid() && runtime.isValid());
    base = service.start(0, {"--seed", "demo"});
    ASSERT_FALSE(base.empty());
    // The program's settings for this service, the same for both processes; a home of the test's own.
    setVariable("CORVANE_CENTRAL_ISSUER", base + "/api/auth");
    setVariable("CORVANE_API_ROOT", base + "/api");
    setVariable("CORVANE_ALLOWED_DOMAIN", "127.0.0.1");
    setVariable("CORVANE_CHAT_CLIENT_ID", "corvane-chat-dev");
    setVariable("CORVANE_EXTRA_CA_FILE", service.caFile());
    setVariable("CORVANE_DEV_SIGN_IN", "1");
    setVariable("XDG_DATA_HOME", data.path().toStdString() + "/home");
  }

  void TearDown() override {
    if (shell) {
      std::weak_ptr<bridge::ChatSessionProtocol> session = shell->model().session();
      shell->model().resetSession();
      EXPECT_TRUE(pumpUntil([&session] { return session.expired(); }));
      // What the reset posted to this thread is delivered before the program goes, and what its
      // windows left for deletion goes after it.
      EXPECT_TRUE(async::testing::pumpPostedSoFar());
      shell.reset();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    for (const auto& [name, value] : saved) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }

  void setVariable(const std::string& name, const std::string& value) {
    if (!saved.contains(name)) {
      const char* before = std::getenv(name.c_str());
      saved[name] = before ? std::optional<std::string>(before) : std::nullopt;
    }
    ::setenv(name.c_str(), value.c_str(), 1);
  }

  // The first program, put together in this process and signed in as a new user through its screen.
  void startSignedIn() {
    ShellOptions options;
    options.arguments = {"corvane-chat"};
    options.programFolder = QCoreApplication::applicationDirPath().toStdString();
    options.instanceName = "second-process-fault-" + std::to_string(::getpid());
    options.developmentSignIn = "1";
    shell = ApplicationShell::launch(std::move(options));
    ASSERT_TRUE(shell);
    shell->start();
    ASSERT_TRUE(pumpUntil([this] { return shell->model().phase() == model::AppPhase::signedOut; }));
    auto* email = accessibleWidget<QLineEdit>(shell->root(), QStringLiteral("Work email"));
    auto* next = accessibleWidget<QAbstractButton>(shell->root(), QStringLiteral("Continue"));
    ASSERT_TRUE(email && next);
    QTest::keyClicks(email, QStringLiteral("you@example.test"));
    next->click();
    ASSERT_TRUE(pumpUntil([this] { return shell->model().phase() == model::AppPhase::ready; }, 60s))
        << shell->model().error().value_or("no error");
    ASSERT_TRUE(pumpUntil([this] { return shell->model().connected(); }));
  }

  // The texts of the room's messages, in order.
  std::vector<std::string> textsIn(const std::string& room) const {
    std::vector<std::string> texts;
    const auto log = shell->model().logs().find(room);
    if (log == shell->model().logs().end()) return texts;
    for (const model::Line& line : log->second.lines()) {
      if (line.payload && line.payload->kind == model::MessageKind::message && line.payload->text) {
        texts.push_back(*line.payload->text);
      }
    }
    return texts;
  }

  QTemporaryDir data;
  QTemporaryDir runtime;  // the second process's runtime folder, the owner's only
  kit::e2e::DevService service{data.path().toStdString()};
  std::string base;
  std::map<std::string, std::optional<std::string>> saved;
  std::unique_ptr<ApplicationShell> shell;
};

TEST_F(SecondProcessFault, ASecondProgramOnTheSameHomeSaysItIsRunningAndNeverOpensTheStore) {
  ASSERT_NO_FATAL_FAILURE(startSignedIn());
  const std::filesystem::path stores = kit::DeviceStores::folderIn(data.path().toStdString() + "/home");
  EXPECT_FALSE(kit::StoreFolderLock::take(stores)) << "the running program holds its stores";

  // In this process too: a second launch that nobody takes does not run.
  ShellOptions again;
  again.arguments = {"corvane-chat"};
  again.programFolder = QCoreApplication::applicationDirPath().toStdString();
  again.instanceName = "second-process-fault-nobody-" + std::to_string(::getpid());
  EXPECT_THROW((void)ApplicationShell::launch(std::move(again)), AlreadyRunningError);

  // The real program beside it, its hand-off going to a runtime folder where nobody listens.
  QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  QProcess second;
  second.setProcessEnvironment(environment);
  second.start(QString::fromUtf8(corvane::build_paths::chat_program), {});
  ASSERT_TRUE(app::async::testing::childStarted(second));
  QByteArray said;
  const bool told = pumpUntil(
      [&] {
        said += second.readAllStandardError();
        return said.contains("Corvane Chat is already running") || second.state() == QProcess::NotRunning;
      },
      app::async::testing::kChildProcessGuard);
  EXPECT_TRUE(told && said.contains("corvane-chat: Corvane Chat is already running")) << said.toStdString();
  // It waits for the person to read its message; it never listened, so nothing reaches the first.
  EXPECT_TRUE(QDir(runtime.path()).isEmpty(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot))
      << "it made no socket to listen on";
  EXPECT_FALSE(second.readAllStandardOutput().contains("chat: ")) << "its model never ran";
  second.terminate();
  ASSERT_TRUE(app::async::testing::childEnded(second));

  // The first goes on alone: a message to Echo is sent once and answered once.
  ASSERT_TRUE(shell->model().connected());
  std::string room;
  ASSERT_TRUE(pumpUntil(
      [&] {
        for (const model::RoomSummary& summary : shell->model().rooms()) {
          if (summary.type == model::RoomType::dm) room = summary.roomId;
        }
        return !room.empty() && !textsIn(room).empty();
      },
      60s))
      << "Echo's direct-message room";
  const std::vector<std::string> before = textsIn(room);
  model::Payload hello;
  hello.kind = model::MessageKind::message;
  hello.text = "still here";
  bool queued = false;
  async::start<model::Done>(*shell->componentContext().main, shell->model().sending().send(room, hello),
                            [&queued](async::detail::Outcome<model::Done> outcome) {
                              queued = outcome.value.has_value() && outcome.value->has_value();
                            });
  std::vector<std::string> expected = before;
  expected.push_back("still here");
  expected.push_back("Got it: still here");
  EXPECT_TRUE(pumpUntil([&] { return textsIn(room) == expected; }, 60s));
  EXPECT_TRUE(queued);
}

}  // namespace
}  // namespace corvane::app::desktop
