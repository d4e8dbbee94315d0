#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "app/async/Run.h"
#include "app/async/ThreadPool.h"
#include "app/platform/CrashDiagnosticInfo.h"
#include "app/platform/CrashFile.h"
#include "app/platform/CrashReporter.h"
#include "app/platform/CrashSubscriber.h"
#include "app/platform/tests/PlatformFixture.h"
#include "testing/build_paths.h"

namespace corvane::app::platform {
namespace {

TEST(CrashSummary, Table) {
  struct Case {
    CrashDiagnosticInfo crash;
    const char* summary;
  };
  auto make = [](std::optional<std::int64_t> signal, std::optional<std::int64_t> type, std::optional<std::int64_t> code,
                 std::optional<std::string> reason) {
    CrashDiagnosticInfo crash;
    crash.signal = signal;
    crash.exceptionType = type;
    crash.exceptionCode = code;
    crash.terminationReason = std::move(reason);
    return crash;
  };
  CrashDiagnosticInfo named = make(11, 1, 0, std::nullopt);
  named.exceptionName = "std::invalid_argument";
  named.exceptionMessage = "bad";
  CrashDiagnosticInfo nameOnly;
  nameOnly.exceptionName = "int";
  CrashDiagnosticInfo messageOnly = make(6, std::nullopt, std::nullopt, std::nullopt);
  messageOnly.exceptionMessage = "ignored";
  const Case cases[] = {
      {make(11, 1, 0, std::nullopt), "Crash: signal 11 (SIGSEGV), exception type 1, code 0"},
      {make(7, std::nullopt, std::nullopt, std::nullopt), "Crash: signal 7 (SIGBUS)"},
      {make(10, std::nullopt, std::nullopt, std::nullopt), "Crash: signal 10"},
      {make(std::nullopt, std::nullopt, std::nullopt, std::nullopt), "Crash"},
      {make(std::nullopt, std::nullopt, std::nullopt, ""), "Crash"},
      {make(std::nullopt, std::nullopt, 2, "killed by watchdog"), "Crash: code 2, killed by watchdog"},
      {named, "std::invalid_argument: bad"},
      {nameOnly, "int"},
      {messageOnly, "Crash: signal 6 (SIGABRT)"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.crash.summary(), c.summary);
}

TEST(CrashFileReading, ReadsWhatTheCaptureWritesAndRefusesTheRest) {
  const auto crash = CrashFile::parse(
      "corvane-crash 1\nsignal 11\ncode 1\ntime 1741338300\nbuild 412\nos 6.1.0\n"
      "exception-type St13runtime_error\nexception-what boom\nload 0x5000 corvane-chat\n"
      "frame 0x5123 corvane-chat 0x123\nframe 0x7f00 /usr/lib/libQt6Core.so.6 0x10\nframe 0x99\nfuture-key x\n");
  ASSERT_TRUE(crash);
  EXPECT_EQ(crash->signal, 11);
  EXPECT_EQ(crash->exceptionCode, 1);
  EXPECT_FALSE(crash->exceptionType);
  EXPECT_EQ(crash->buildNumber, "412");
  EXPECT_EQ(crash->exceptionName, "std::runtime_error");
  EXPECT_EQ(crash->summary(), "std::runtime_error: boom");
  EXPECT_EQ(crash->occurredAt.time_since_epoch().count(), 1741338300.0);
  EXPECT_EQ(*crash->callStackJSON,
            R"({"loadAddress":"0x5000","image":"corvane-chat","frames":[)"
            R"({"address":"0x5123","image":"corvane-chat","offset":"0x123"},)"
            R"({"address":"0x7f00","image":"libQt6Core.so.6","offset":"0x10"},{"address":"0x99"}]})");

  const char* refused[] = {"",
                           "corvane-crash 2\n",
                           "signal 11\n",
                           "corvane-crash 1\nsignal eleven\n",
                           "corvane-crash 1\nsignal 99999999999999999999\n",
                           "corvane-crash 1\nframe nowhere\n",
                           "corvane-crash 1x\n"};
  for (const char* text : refused) EXPECT_FALSE(CrashFile::parse(text)) << text;
  EXPECT_TRUE(CrashFile::parse("corvane-crash 1"));
}

class CrashRecordingTest : public ::testing::Test {
 protected:
  std::shared_ptr<CrashReporter> make() {
    CrashReporter::Setup setup;
    setup.api = sender;
    setup.directory = temp.path() / "reports";
    setup.crashDirectory = crashes();
    setup.identity = kit::ClientIdentity{"com.corvane.chat", "1.4.0", "411", "linux", "6.1.0"};
    setup.clock = std::make_shared<testing::ManualClock>();
    return CrashReporter::create(std::move(setup), pool);
  }
  std::filesystem::path crashes() const { return temp.path() / "crashes"; }
  void writeCrash(const std::string& name, const std::string& text) {
    std::filesystem::create_directories(crashes());
    std::ofstream(crashes() / name) << text;
  }
  std::size_t filesIn(const std::filesystem::path& folder) const {
    if (!std::filesystem::exists(folder)) return 0;
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
  }

  testing::TempFolder temp;
  std::shared_ptr<testing::FakeSender> sender = std::make_shared<testing::FakeSender>();
  async::ThreadPool pool{2};
};

TEST_F(CrashRecordingTest, CrashesBecomeFatalReportsKeepingTheirBuild) {
  auto reporter = make();
  CrashDiagnosticInfo withBuild;
  withBuild.signal = 11;
  withBuild.buildNumber = "412";
  withBuild.callStackJSON = R"({"frames":[]})";
  withBuild.occurredAt = kit::Date(std::chrono::duration<double>(1741338300.0));
  CrashDiagnosticInfo bare;
  sender->answer({ReportSendOutcome::temporary});
  async::blockOn(pool, CrashReporter::recordCrashes(reporter, {withBuild, bare}));
  const auto stored = reporter->pending();
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0].report.json(),
            R"({"platform":"linux","appVersion":"1.4.0","buildNumber":"412","osVersion":"6.1.0",)"
            R"x("message":"Crash: signal 11 (SIGSEGV)","stack":"{\"frames\":[]}","fatal":true,)x"
            R"("occurredAt":"2025-03-07T09:05:00Z"})");
  EXPECT_EQ(stored[1].report.buildNumber, "411");
  EXPECT_EQ(stored[1].report.message, "Crash");
  EXPECT_FALSE(stored[1].report.route);
  EXPECT_EQ(sender->batches().size(), 1u) << "one upload after the last crash";
}

TEST_F(CrashRecordingTest, TheSubscriberHandsOverEveryReadableCrashInOneCall) {
  writeCrash("1-1.crash", "corvane-crash 1\nsignal 11\n");
  writeCrash("2-1.crash", "corvane-crash 1\nsignal 6\n");
  writeCrash("3-1.crash", "not a crash file");
  CrashSubscriber subscriber;
  std::vector<std::vector<CrashDiagnosticInfo>> calls;
  subscriber.handle(CrashFile::claimAll(crashes()));  // no handler yet: dropped
  EXPECT_TRUE(calls.empty());
  subscriber.setHandler([&](std::vector<CrashDiagnosticInfo> crashes) { calls.push_back(std::move(crashes)); });
  subscriber.handle({});
  EXPECT_TRUE(calls.empty());
  writeCrash("1-1.crash", "corvane-crash 1\nsignal 11\n");
  writeCrash("2-1.crash", "corvane-crash 1\nsignal 6\n");
  writeCrash("3-1.crash", "not a crash file");
  subscriber.handle(CrashFile::claimAll(crashes()));
  ASSERT_EQ(calls.size(), 1u);
  ASSERT_EQ(calls[0].size(), 2u);
  EXPECT_EQ(calls[0][0].signal, 11);
  EXPECT_EQ(calls[0][1].signal, 6);
  EXPECT_FALSE(std::filesystem::exists(crashes() / "3-1.crash"));
}

TEST_F(CrashRecordingTest, AClaimedFileIsNotClaimedAgainWhileItsClaimerRuns) {
  writeCrash("1-1.crash", "corvane-crash 1\nsignal 11\n");
  const auto first = CrashFile::claimAll(crashes());
  ASSERT_EQ(first.size(), 1u);
  EXPECT_TRUE(CrashFile::claimAll(crashes()).empty());
  // A claim left by a process that is gone is taken over.
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  const auto orphan = crashes() / ("1-1.crash." + std::to_string(child) + ".claimed");
  std::filesystem::rename(first[0], orphan);
  const auto again = CrashFile::claimAll(crashes());
  ASSERT_EQ(again.size(), 1u);
  CrashFile::release(again[0]);
  EXPECT_TRUE(std::filesystem::exists(crashes() / "1-1.crash"));
}

// Runs the crashing child and gives the signal it died of (0 when it exited).
int runChild(const std::string& mode, const std::filesystem::path& folder) {
  const pid_t child = ::fork();
  if (child == 0) {
    const char* argv[] = {corvane::build_paths::crash_child, mode.c_str(), folder.c_str(), nullptr};
    ::execv(corvane::build_paths::crash_child, const_cast<char* const*>(argv));
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

// The one crash file in `folder`, whole.
std::string onlyCrashFile(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) files.push_back(entry.path());
  if (files.size() != 1) return "files: " + std::to_string(files.size());
  std::ifstream in(files[0]);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(CrashRecordingTest, FaultsOnWorkersInLateLibrariesAndTwoAtOnceLeaveWholeFiles) {
  struct Case {
    const char* mode;
    const char* mustHold;
  };
  const Case cases[] = {
      // The worker's own stack is gone: the handler runs on the worker's alternate stack.
      {"worker-overflow", "signal 11\n"},
      // Loaded after install: named in the frames all the same.
      {"plugin", " libcorvane_app_platform_crash_plugin.so 0x"},
      // The second fault waits for the first one's file.
      {"two-threads", "signal 11\n"},
  };
  for (const Case& c : cases) {
    // The second fault comes while the first file is written, or just after: a few runs make a
    // race with the writer likely.
    const int runs = std::string_view(c.mode) == "two-threads" ? 5 : 1;
    for (int run = 0; run < runs; ++run) {
      SCOPED_TRACE(std::string(c.mode) + " run " + std::to_string(run));
      std::filesystem::remove_all(crashes());
      ASSERT_EQ(runChild(c.mode, crashes()), SIGSEGV);
      const std::string file = onlyCrashFile(crashes());
      EXPECT_NE(file.find(c.mustHold), std::string::npos) << file;
      ASSERT_TRUE(file.ends_with("\nend\n")) << "cut short:\n" << file;
      const auto parsed = CrashFile::parse(file);
      ASSERT_TRUE(parsed);
      EXPECT_EQ(parsed->signal, SIGSEGV);
    }
  }
}

TEST_F(CrashRecordingTest, ACrashedChildIsReportedOnceAtTheNextStart) {
  struct Case {
    const char* mode;
    int signal;
    const char* message;
  };
  const Case cases[] = {
      {"segv", SIGSEGV, "Crash: signal 11 (SIGSEGV), code "},
      {"throw", SIGABRT, "std::runtime_error: boom"},
      {"bus", SIGBUS, "Crash: signal 7 (SIGBUS), code "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    std::filesystem::remove_all(temp.path() / "reports");
    ASSERT_EQ(runChild(c.mode, crashes()), c.signal);
    ASSERT_EQ(filesIn(crashes()), 1u);
    struct stat info {};
    ASSERT_EQ(::stat(std::filesystem::directory_iterator(crashes())->path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);

    sender->otherwise(ReportSendOutcome::temporary);
    auto reporter = make();
    reporter->install();
    ASSERT_TRUE(testing::waitUntil([&] { return filesIn(crashes()) == 0; }));
    ASSERT_TRUE(testing::waitUntil([&] { return reporter->pending().size() == 1; }));
    const auto report = reporter->pending().at(0).report;
    EXPECT_TRUE(report.fatal);
    EXPECT_EQ(report.message.rfind(c.message, 0), 0u) << report.message;
    EXPECT_EQ(report.buildNumber, "412");
    ASSERT_TRUE(report.stack);
    const auto stack = nlohmann::json::parse(*report.stack);
    EXPECT_TRUE(stack.contains("frames"));
    EXPECT_EQ(report.stack->find('/'), std::string::npos) << "no folders in frames";

    // The third start finds nothing more to report.
    auto third = make();
    third->install();
    EXPECT_EQ(third->pending().size(), 1u);
  }
  EXPECT_EQ(runChild("exit", crashes()), 0);
  EXPECT_EQ(filesIn(crashes()), 0u);
}

}  // namespace
}  // namespace corvane::app::platform
