// The corvane-devservice executable as a developer or an end-to-end test starts it.
#include <gtest/gtest.h>

#include <QtCore/QDeadlineTimer>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QSslCertificate>
#include <QtNetwork/QSslConfiguration>

#include "server_fixture.h"
#include "testing/build_paths.h"

namespace corvane::devservice::server::testing {
namespace {

// How long the service may take to start, answer or end before it counts as hung: a sanitized
// build on a loaded machine is slow, never a few seconds late on purpose, so this only guards
// against a hang; every wait below ends as soon as its condition holds.
constexpr int kHangGuardMs = 5 * 60 * 1000;

class ExecutableTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (process_.state() != QProcess::NotRunning) {
      process_.kill();
      process_.waitForFinished(5000);
    }
  }
  // Starts it and gives its first line.
  std::string start(const QStringList& arguments) {
    process_.start(QString::fromUtf8(corvane::build_paths::devservice_tool), arguments);
    if (!process_.waitForStarted(kHangGuardMs)) return {};
    const QDeadlineTimer deadline(kHangGuardMs);
    while (!process_.canReadLine() && process_.state() == QProcess::Running && !deadline.hasExpired()) {
      process_.waitForReadyRead(100);
    }
    return process_.readLine().trimmed().toStdString();
  }

  QTemporaryDir dir_;
  QProcess process_;
};

TEST_F(ExecutableTest, PrintsWhereItListensFirstAndServesWithItsAuthority) {
  const std::string first = start({"--port", "0", "--data", dir_.path()});
  const QRegularExpressionMatch match =
      QRegularExpression(QStringLiteral("^listening on https://127\\.0\\.0\\.1:(\\d+)$"))
          .match(QString::fromStdString(first));
  ASSERT_TRUE(match.hasMatch()) << first;
  const int port = match.captured(1).toInt();
  ASSERT_GT(port, 0);

  QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
  tls.setCaCertificates(QSslCertificate::fromPath(dir_.filePath(QStringLiteral("ca.pem"))));
  ASSERT_FALSE(tls.caCertificates().isEmpty());
  for (const char* host : {"127.0.0.1", "localhost"}) {
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(QStringLiteral("https://%1:%2/api/auth/.well-known/openid-configuration")
                                     .arg(QString::fromLatin1(host))
                                     .arg(port)));
    request.setSslConfiguration(tls);
    QNetworkReply* reply = network.get(request);
    ASSERT_TRUE(run_until([reply] { return reply->isFinished(); }, 10000)) << host;
    EXPECT_EQ(reply->error(), QNetworkReply::NoError) << host << ": " << reply->errorString().toStdString();
    EXPECT_EQ(members(reply->readAll().toStdString())["issuer"],
              "https://127.0.0.1:" + std::to_string(port) + "/api/auth");
    delete reply;
  }
}

TEST_F(ExecutableTest, RefusesABadCommandLineWithUsage) {
  process_.start(QString::fromUtf8(corvane::build_paths::devservice_tool), {"--port", "70000", "--data", dir_.path()});
  ASSERT_TRUE(process_.waitForFinished(kHangGuardMs));
  EXPECT_EQ(process_.exitCode(), 2);
  EXPECT_TRUE(process_.readAllStandardError().contains("--port takes 0 to 65535"));
}

}  // namespace
}  // namespace corvane::devservice::server::testing
