#include "app/platform/CrashReporter.h"

#include <gtest/gtest.h>

#include "app/async/Run.h"
#include "app/async/ThreadPool.h"
#include "app/platform/PrivateFiles.h"
#include "app/platform/tests/PlatformFixture.h"

namespace corvane::app::platform {
namespace {

namespace crashSamples {
struct QuotaExceeded : std::runtime_error {
  QuotaExceeded() : std::runtime_error("over quota") {}
};
template <class T>
struct Wrapped : std::logic_error {
  Wrapped() : std::logic_error("wrapped") {}
};
}  // namespace crashSamples

TEST(ReportMessages, DescribeErrorsByTheirType) {
  EXPECT_EQ(serverErrorMessage(404, "NOT_FOUND", "gone"), "APIError.server 404 NOT_FOUND: gone");
  EXPECT_EQ(serverErrorMessage(404, std::nullopt, std::nullopt), "APIError.server 404");
  EXPECT_EQ(serverErrorMessage(503, std::nullopt, "Try later."), "APIError.server 503: Try later.");
  EXPECT_EQ(apiErrorMessage("updateRequired"), "APIError.updateRequired");
  EXPECT_EQ(apiErrorMessage("decoding", "\"bad\""), "APIError.decoding(\"bad\")");

  EXPECT_EQ(reportMessage(std::make_exception_ptr(std::runtime_error("boom"))), "runtime_error: boom");
  EXPECT_EQ(reportMessage(std::make_exception_ptr(crashSamples::QuotaExceeded())), "QuotaExceeded: over quota");
  EXPECT_EQ(reportMessage(std::make_exception_ptr(crashSamples::Wrapped<crashSamples::QuotaExceeded>())),
            "Wrapped<corvane::app::platform::(anonymous namespace)::crashSamples::QuotaExceeded>: wrapped");
  EXPECT_EQ(reportMessage(std::make_exception_ptr(42)), "int");

  ErrorDescriber describer = [](const std::exception_ptr& error) -> std::optional<std::string> {
    try {
      std::rethrow_exception(error);
    } catch (const crashSamples::QuotaExceeded&) {
      return serverErrorMessage(413, "TOO_LARGE", std::nullopt);
    } catch (...) {
      return std::nullopt;
    }
  };
  EXPECT_EQ(reportMessage(std::make_exception_ptr(crashSamples::QuotaExceeded()), describer),
            "APIError.server 413 TOO_LARGE");
  EXPECT_EQ(reportMessage(std::make_exception_ptr(std::runtime_error("x")), describer), "runtime_error: x");
}

TEST(ReportMessages, StackLinesKeepFileNamesButNoFolders) {
  EXPECT_EQ(files::withoutFolders("/home/ada/bin/corvane(main+0x1a) [0x55]"), "corvane(main+0x1a) [0x55]");
  EXPECT_EQ(files::withoutFolders("/usr/lib/x86_64-linux-gnu/libc.so.6(+0x271ca) [0x7f]"),
            "libc.so.6(+0x271ca) [0x7f]");
  EXPECT_EQ(files::withoutFolders("plain"), "plain");
  const std::string stack = currentStack(0);
  EXPECT_FALSE(stack.empty());
  EXPECT_EQ(stack.find('/'), std::string::npos) << stack;
}

class CrashReporterTest : public ::testing::Test {
 protected:
  std::shared_ptr<CrashReporter> make() {
    CrashReporter::Setup setup;
    setup.api = sender;
    setup.directory = temp.path() / "reports";
    setup.crashDirectory = temp.path() / "crashes";
    setup.identity = kit::ClientIdentity{"com.corvane.chat", "1.4.0", "411", "linux", "6.1.0"};
    setup.clock = clock;
    return CrashReporter::create(std::move(setup), pool);
  }

  testing::TempFolder temp;
  std::shared_ptr<testing::ManualClock> clock = std::make_shared<testing::ManualClock>();
  std::shared_ptr<testing::FakeSender> sender = std::make_shared<testing::FakeSender>();
  async::ThreadPool pool{2};
};

TEST_F(CrashReporterTest, AReportedMessageIsSavedAndPostedInTheBackground) {
  auto reporter = make();
  sender->answer({ReportSendOutcome::temporary});
  reporter->report("push registration failed", std::nullopt, std::nullopt);
  ASSERT_TRUE(testing::waitUntil([&] { return sender->batches().size() == 1; }));
  ASSERT_TRUE(testing::waitUntil([&] { return reporter->pending().size() == 1; }));
  const auto stored = reporter->pending().at(0).report;
  EXPECT_EQ(stored.json(),
            R"({"platform":"linux","appVersion":"1.4.0","buildNumber":"411","osVersion":"6.1.0",)"
            R"("message":"push registration failed","fatal":false,"occurredAt":"2025-03-07T09:05:00Z"})");
  // The background flush may still be ending; a flush asked for meanwhile leaves the report for
  // the next one, so ask until one sends it.
  ASSERT_TRUE(testing::waitUntil([&] { return async::blockOn(pool, reporter->flush()) == 0u; }));
  EXPECT_EQ(sender->batches().size(), 2u);
  EXPECT_TRUE(reporter->pending().empty());
}

TEST_F(CrashReporterTest, AnErrorReportCarriesItsRouteAndAStack) {
  auto reporter = make();
  sender->answer({ReportSendOutcome::temporary});
  reporter->report(std::make_exception_ptr(std::runtime_error("disk full")), "update", true);
  ASSERT_TRUE(testing::waitUntil([&] { return reporter->pending().size() == 1; }));
  const auto stored = reporter->pending().at(0).report;
  EXPECT_EQ(stored.message, "runtime_error: disk full");
  EXPECT_EQ(stored.route, "update");
  ASSERT_TRUE(stored.stack);
  EXPECT_FALSE(stored.stack->empty());
}

}  // namespace
}  // namespace corvane::app::platform
