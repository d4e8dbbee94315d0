#include "app/platform/NetworkArchiveDownloader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QTcpServer>
#include <QTcpSocket>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

#include "app/async/Cancellation.h"
#include "app/async/QtThreadExecutor.h"
#include "app/async/Run.h"
#include "app/async/tests/TestSupport.h"
#include "app/kit/http/TransportError.h"
#include "app/kit/http/tests/LocalHttpServer.h"
#include "app/platform/AppBundle.h"
#include "app/platform/tests/PlatformFixture.h"
#include "testing/build_paths.h"

namespace corvane::app::platform {
namespace {

class DownloaderTest : public ::testing::Test {
 protected:
  // Runs one download on the main thread, pumping its event loop (the server lives there too).
  async::detail::Outcome<ArchiveDownloader::Result> fetch(const std::string& path, std::uint64_t limit) {
    std::ofstream(file()).close();
    std::optional<async::detail::Outcome<ArchiveDownloader::Result>> outcome;
    async::start<ArchiveDownloader::Result>(mainThread, downloader.download(server.url(path), file(), limit),
                                            [&](auto result) { outcome.emplace(std::move(result)); });
    EXPECT_TRUE(async::testing::pumpUntil([&] { return outcome.has_value(); }));
    if (outcome->failure) {
      try {
        std::rethrow_exception(outcome->failure);
      } catch (const std::exception& error) {
        ADD_FAILURE() << error.what();
      }
    }
    return std::move(*outcome);
  }
  std::filesystem::path file() const { return temp.path() / "archive"; }
  std::string content() const {
    std::ifstream in(file(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  testing::TempFolder temp;
  std::string body = std::string(300000, 'z');
  kit::testing::LocalHttpServer server{[this](const kit::testing::LocalHttpServer::Request& request) {
    if (request.target == "/missing") return kit::testing::LocalHttpServer::reply("404 Not Found", {}, "no");
    return kit::testing::LocalHttpServer::reply("200 OK", {"Content-Type: application/gzip"}, body);
  }};
  async::MainThreadExecutor mainThread;
  NetworkArchiveDownloader downloader;
};

TEST_F(DownloaderTest, StreamsTheArchiveToTheFile) {
  auto outcome = fetch("/a.tar.gz", body.size());
  ASSERT_FALSE(outcome.failure);
  EXPECT_EQ(outcome.value->status, 200);
  EXPECT_FALSE(outcome.value->overLimit);
  EXPECT_EQ(content(), body);
}

TEST_F(DownloaderTest, StopsOnceMoreThanTheLimitArrived) {
  auto outcome = fetch("/a.tar.gz", 1000);
  ASSERT_FALSE(outcome.failure);
  EXPECT_TRUE(outcome.value->overLimit);
  EXPECT_LE(content().size(), 1000u);
}

TEST_F(DownloaderTest, GivesOtherStatusesAndFailsWithoutAnAnswer) {
  auto missing = fetch("/missing", 1000);
  ASSERT_FALSE(missing.failure);
  EXPECT_EQ(missing.value->status, 404);

  std::ofstream(file()).close();
  std::optional<async::detail::Outcome<ArchiveDownloader::Result>> outcome;
  async::start<ArchiveDownloader::Result>(mainThread, downloader.download("http://127.0.0.1:1/x", file(), 10),
                                          [&](auto result) { outcome.emplace(std::move(result)); });
  ASSERT_TRUE(async::testing::pumpUntil([&] { return outcome.has_value(); }));
  ASSERT_TRUE(outcome->failure);
  EXPECT_THROW(std::rethrow_exception(outcome->failure), kit::TransportError);
}

// The outcome of one download by `subject`, cancelled by `cancelling` when given.
async::detail::Outcome<ArchiveDownloader::Result> downloadOutcome(NetworkArchiveDownloader& subject,
                                                                  async::MainThreadExecutor& mainThread,
                                                                  const std::string& url,
                                                                  const std::filesystem::path& file,
                                                                  const std::function<void()>& whileWaiting = {}) {
  std::ofstream(file).close();
  async::CancellationSource cancelling;
  std::optional<async::detail::Outcome<ArchiveDownloader::Result>> outcome;
  async::start<ArchiveDownloader::Result>(
      mainThread, subject.download(url, file, 1 << 20), [&](auto result) { outcome.emplace(std::move(result)); },
      cancelling.token());
  if (whileWaiting) {
    whileWaiting();
    cancelling.cancel();
  }
  EXPECT_TRUE(async::testing::pumpUntil([&] { return outcome.has_value(); }));
  return outcome ? std::move(*outcome) : async::detail::Outcome<ArchiveDownloader::Result>{};
}

std::optional<kit::TransportError> transportFailureOf(
    const async::detail::Outcome<ArchiveDownloader::Result>& outcome) {
  try {
    if (outcome.failure) std::rethrow_exception(outcome.failure);
  } catch (const kit::TransportError& error) {
    return error;
  } catch (...) {
  }
  return std::nullopt;
}

TEST_F(DownloaderTest, ACutTransferIsATransportFailureNotAnAnswer) {
  // States a length, sends part of it and hangs up.
  QTcpServer cutting;
  ASSERT_TRUE(cutting.listen(QHostAddress::LocalHost, 0));
  QObject::connect(&cutting, &QTcpServer::newConnection, &cutting, [&cutting] {
    while (QTcpSocket* socket = cutting.nextPendingConnection()) {
      QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
        socket->readAll();
        socket->write("HTTP/1.1 200 OK\r\nContent-Length: 300000\r\n\r\n" + QByteArray(1000, 'z'));
        socket->disconnectFromHost();
      });
    }
  });
  const auto outcome = downloadOutcome(downloader, mainThread,
                                       "http://127.0.0.1:" + std::to_string(cutting.serverPort()) + "/a.zip", file());
  const auto failure = transportFailureOf(outcome);
  ASSERT_TRUE(failure) << "a cut transfer resolved as an answer";
  EXPECT_FALSE(failure->isTimeout);
}

TEST_F(DownloaderTest, AStalledTransferTimesOut) {
  kit::testing::LocalHttpServer silent([](const kit::testing::LocalHttpServer::Request&) { return QByteArray(); });
  NetworkArchiveDownloader impatient(std::chrono::milliseconds(300));
  const auto outcome = downloadOutcome(impatient, mainThread, silent.url("/a.zip"), file());
  const auto failure = transportFailureOf(outcome);
  ASSERT_TRUE(failure);
  EXPECT_EQ(*failure, kit::TransportError(true, "The request timed out."));
}

TEST_F(DownloaderTest, CancellingTheDownloadAbortsIt) {
  kit::testing::LocalHttpServer silent([](const kit::testing::LocalHttpServer::Request&) { return QByteArray(); });
  const auto outcome = downloadOutcome(downloader, mainThread, silent.url("/a.zip"), file(), [&] {
    ASSERT_TRUE(async::testing::pumpUntil([&] { return silent.requests().size() == 1; }));
  });
  ASSERT_TRUE(outcome.failure);
  EXPECT_THROW(std::rethrow_exception(outcome.failure), async::CancelledError);
  EXPECT_TRUE(async::testing::pumpUntil([&] { return silent.disconnections() == 1; })) << "the transfer went on";
}

TEST(BuildBundle, TheBuildWritesTheIdentityTheUpdaterReads) {
  const auto bundle = AppBundle::locate(std::filesystem::path(corvane::build_paths::build_folder) / "bin");
  ASSERT_TRUE(bundle);
  EXPECT_EQ(bundle->identifier, "com.corvane.chat");
  EXPECT_TRUE(bundle->teamIdentifier && bundle->teamIdentifier->size() == 10);
  EXPECT_TRUE(bundle->makerDomain && !bundle->makerDomain->empty());
  EXPECT_TRUE(bundle->program());
}

}  // namespace
}  // namespace corvane::app::platform
