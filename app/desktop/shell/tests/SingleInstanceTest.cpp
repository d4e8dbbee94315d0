// One instance per user, with real processes: a callback reaches the running instance's waiting
// sign-in, a plain second launch asks it to show itself, and each second process exits 0.
#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>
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

  QProcess* launch(const QStringList& arguments) {
    auto* process = new QProcess;
    running.push_back(process);
    process->setProgram(QString::fromUtf8(corvane::build_paths::instance_probe));
    process->setArguments(QStringList{server} + arguments);
    process->start();
    EXPECT_TRUE(process->waitForStarted(10000));
    return process;
  }
  // The next line the process prints, or an empty text when none comes in time.
  static QString nextLine(QProcess& process) {
    while (!process.canReadLine()) {
      if (!process.waitForReadyRead(10000)) return {};
    }
    return QString::fromUtf8(process.readLine()).trimmed();
  }
  static int exitCodeOf(QProcess& process) {
    EXPECT_TRUE(process.waitForFinished(10000));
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

}  // namespace
}  // namespace corvane::app::desktop
