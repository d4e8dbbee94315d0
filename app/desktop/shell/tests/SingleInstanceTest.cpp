// One instance per user, with real processes: a callback reaches the running instance's waiting
// sign-in, a plain second launch asks it to show itself, and each second process exits 0. In
// process: a launch that can neither listen nor hand off runs, and says so without the address.
#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include "app/async/tests/TestSupport.h"
#include "app/desktop/shell/SingleInstance.h"
#include "app/desktop/testing/DesktopLogCapture.h"
#include "testing/build_paths.h"

namespace corvane::app::desktop {
namespace {

class SingleInstanceProcessTest : public ::testing::Test {
 protected:
  ~SingleInstanceProcessTest() override {
    for (QProcess* process : running) {
      process->kill();
      process->waitForFinished(5000);
      delete process;
    }
  }

  QProcess* launch(const QStringList& arguments) { return launchOn(server, arguments); }
  // A launch that listens and hands off on the socket `on`, as one with another runtime folder.
  QProcess* launchOn(const QString& on, const QStringList& arguments) {
    auto* process = new QProcess;
    running.push_back(process);
    process->setProgram(QString::fromUtf8(corvane::build_paths::instance_probe));
    process->setArguments(QStringList{on} + arguments);
    process->start();
    EXPECT_TRUE(async::testing::childStarted(*process));
    return process;
  }
  // The next line the process prints, or an empty text when it ended (or hung) first.
  static QString nextLine(QProcess& process) { return QString::fromUtf8(async::testing::nextLineOf(process)); }
  static int exitCodeOf(QProcess& process) {
    EXPECT_TRUE(async::testing::childEnded(process));
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  }

  QTemporaryDir folder;
  QString server = folder.filePath(QStringLiteral("instance.sock"));
  std::vector<QProcess*> running;
};

TEST_F(SingleInstanceProcessTest, SecondLaunchesReachTheRunningInstanceAndExit) {
  QProcess* first = launch({});
  ASSERT_EQ(nextLine(*first), QStringLiteral("listening"));

  QProcess* plain = launch({});
  EXPECT_EQ(nextLine(*plain), QStringLiteral("handed-off"));
  EXPECT_EQ(exitCodeOf(*plain), 0);
  EXPECT_EQ(nextLine(*first), QStringLiteral("shown com.corvane.chat:/show"));

  const QString callback = QStringLiteral("com.corvane.chat:/auth/callback?state=s1&code=abc");
  QProcess* browser = launch({callback});
  EXPECT_EQ(nextLine(*browser), QStringLiteral("handed-off"));
  EXPECT_EQ(exitCodeOf(*browser), 0);
  EXPECT_EQ(nextLine(*first), QStringLiteral("callback ") + callback);
}

TEST_F(SingleInstanceProcessTest, ACallbackWithNobodyListeningStartsTheProgram) {
  QProcess* lone = launch({QStringLiteral("com.corvane.chat:/auth/callback?state=s1&code=abc")});
  EXPECT_EQ(nextLine(*lone), QStringLiteral("listening")) << "it runs, and the callback is dropped";
  QProcess* plain = launch({});
  EXPECT_EQ(nextLine(*plain), QStringLiteral("handed-off"));
  EXPECT_EQ(nextLine(*lone), QStringLiteral("shown com.corvane.chat:/show"));
}

// Which process runs is the stores' lock's to say: a second process on the same stores that
// listens in another runtime folder (or whose hand-off nobody answers) never runs, however it was
// launched; one that reaches the running instance hands over as before; the lock goes with the
// process that held it, however it ended.
TEST_F(SingleInstanceProcessTest, ASecondProcessOnTheSameStoresNeverRuns) {
  const QString stores = folder.filePath(QStringLiteral("data/Corvane Chat/chat"));
  const QString elsewhere = folder.filePath(QStringLiteral("other.sock"));
  QProcess* first = launch({QStringLiteral("--stores"), stores});
  ASSERT_EQ(nextLine(*first), QStringLiteral("listening"));

  for (const QStringList& arguments :
       {QStringList{}, QStringList{QStringLiteral("com.corvane.chat:/auth/callback?state=s1&code=abc")}}) {
    QProcess* other = launchOn(elsewhere, QStringList{QStringLiteral("--stores"), stores} + arguments);
    EXPECT_EQ(nextLine(*other), QStringLiteral("already-running")) << arguments.join(' ').toStdString();
    EXPECT_EQ(exitCodeOf(*other), 1);
  }
  QProcess* same = launch({QStringLiteral("--stores"), stores});
  EXPECT_EQ(nextLine(*same), QStringLiteral("handed-off"));
  EXPECT_EQ(nextLine(*first), QStringLiteral("shown com.corvane.chat:/show"));

  first->kill();
  ASSERT_TRUE(async::testing::childEnded(*first));
  QProcess* after = launchOn(elsewhere, {QStringLiteral("--stores"), stores});
  EXPECT_EQ(nextLine(*after), QStringLiteral("listening"));
}

TEST(ClaimInstance, ALaunchThatCannotListenRunsAndSaysSoWithoutTheAddress) {
  const std::string callback = "com.corvane.chat:/auth/callback?state=s1&code=abc";
  struct Case {
    std::vector<std::string> arguments;
    bool takenElsewhere;
    InstanceRole role;
    std::vector<std::string> logged;
  };
  const Case cases[] = {
      {{"corvane-chat", callback},
       false,
       InstanceRole::primary,
       {"no running instance took the launch's address: it is dropped", "listening for later launches failed"}},
      {{"corvane-chat", callback}, true, InstanceRole::handedOff, {}},
      {{"corvane-chat"},
       false,
       InstanceRole::primary,
       {"listening for later launches failed, and no running instance took this one"}},
      {{"corvane-chat"}, true, InstanceRole::handedOff, {}},
  };
  for (std::size_t index = 0; index < std::size(cases); ++index) {
    SCOPED_TRACE(index);
    const Case& given = cases[index];
    kit::CallbackListener listener(kAppScheme, "");  // no socket name: it cannot listen
    testing::DesktopLogCapture log;
    EXPECT_EQ(claimInstance(listener, given.arguments, [&given](const std::string&) { return given.takenElsewhere; }),
              given.role);
    EXPECT_EQ(log.lines(), given.logged);
  }
}

// Without the stores' lock a launch never listens: it hands its address (or the show request) to the
// running instance, and ends as already running when nobody takes it.
TEST(ClaimInstance, ALaunchWithoutTheStoresHandsOffOrIsAlreadyRunning) {
  const std::string callback = "com.corvane.chat:/auth/callback?state=s1&code=abc";
  struct Case {
    std::vector<std::string> arguments;
    bool takenElsewhere;
    InstanceRole role;
    std::string handed;
  };
  const Case cases[] = {
      {{"corvane-chat"}, true, InstanceRole::handedOff, kShowRequest},
      {{"corvane-chat"}, false, InstanceRole::alreadyRunning, kShowRequest},
      {{"corvane-chat", callback}, true, InstanceRole::handedOff, callback},
      {{"corvane-chat", callback}, false, InstanceRole::alreadyRunning, callback},
  };
  for (std::size_t index = 0; index < std::size(cases); ++index) {
    SCOPED_TRACE(index);
    const Case& given = cases[index];
    QTemporaryDir sockets;
    kit::CallbackListener listener(kAppScheme, sockets.filePath(QStringLiteral("s.sock")).toStdString());
    std::vector<std::string> handed;
    EXPECT_EQ(claimInstance(
                  listener, given.arguments,
                  [&](const std::string& url) {
                    handed.push_back(url);
                    return given.takenElsewhere;
                  },
                  false),
              given.role);
    EXPECT_EQ(handed, std::vector<std::string>{given.handed});
    EXPECT_TRUE(listener.listen()) << "it did not listen: the name is still free";
  }
}

}  // namespace
}  // namespace corvane::app::desktop
