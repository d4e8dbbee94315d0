#include "app/platform/NetworkArchiveDownloader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "app/async/QtThreadExecutor.h"
#include "app/async/Run.h"
#include "app/async/tests/TestSupport.h"
#include "app/kit/TransportError.h"
#include "app/kit/tests/LocalHttpServer.h"
#include "app/platform/AppBundle.h"
#include "app/platform/tests/PlatformFixture.h"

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

TEST(BuildBundle, TheBuildWritesTheIdentityTheUpdaterReads) {
  const auto bundle = AppBundle::locate(std::filesystem::path(CORVANE_BUILD_BUNDLE_FOLDER) / "bin");
  ASSERT_TRUE(bundle);
  EXPECT_EQ(bundle->identifier, "com.corvane.chat");
  EXPECT_TRUE(bundle->teamIdentifier && bundle->teamIdentifier->size() == 10);
  EXPECT_TRUE(bundle->makerDomain && !bundle->makerDomain->empty());
  EXPECT_TRUE(bundle->program());
}

}  // namespace
}  // namespace corvane::app::platform
