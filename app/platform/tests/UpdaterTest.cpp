#include "app/platform/Updater.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QSettings>
#include <fstream>

#include "app/async/Run.h"
#include "app/async/ThreadPool.h"
#include "app/kit/http/tests/FakeTransport.h"
#include "app/platform/TreeSwap.h"
#include "app/platform/UpdateArchive.h"
#include "app/platform/tests/ArchiveMaker.h"
#include "app/platform/tests/PlatformFixture.h"
#include "app/platform/tests/UpdateKeys.h"

namespace corvane::app::platform {
namespace {

using testing::ArchiveEntry;
using testing::bundleEntries;
using testing::fileEntry;

// Serves one canned archive, stopping past the limit like the real downloader.
class FakeDownloader final : public ArchiveDownloader {
 public:
  // Set by feedFor(). A test that wants the download to differ from the signed feed changes this
  // afterwards.
  std::string bytes;
  int status = 200;
  int calls = 0;

  async::Task<Result> download(std::string, std::filesystem::path file, std::uint64_t limit) override {
    ++calls;
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    // One byte past the limit is written, enough to make the file too long without storing the
    // rest: with a limit of 10 and 14 bytes to serve, 11 are written and over is true.
    const bool over = bytes.size() > limit;
    out.write(bytes.data(), static_cast<std::streamsize>(over ? limit + 1 : bytes.size()));
    co_return Result{status, over};
  }
};

class RecordingLauncher final : public AppLauncher {
 public:
  std::vector<std::pair<std::filesystem::path, std::int64_t>> launches;
  // Starts nothing and reports success, so install() goes on to post the quit.
  bool launch(const std::filesystem::path& program, std::int64_t pid) override {
    launches.emplace_back(program, pid);
    return true;
  }
};

// Keeps posted jobs for the test to run.
class RecordingExecutor final : public async::Executor {
 public:
  std::vector<async::Job> jobs;
  // Nothing runs inside post(), which lets a test look at the state between posting and running.
  void post(async::Job job) override { jobs.push_back(std::move(job)); }
};

// Turns an outcome into text for the tables: the error's own text, "none" if nothing was thrown,
// and an "other: " prefix that keeps a different exception from passing for an expected
// UpdateError.
std::string errorOf(const std::function<void()>& run) {
  try {
    run();
  } catch (const UpdateError& error) {
    return error.what();
  } catch (const std::exception& error) {
    return std::string("other: ") + error.what();
  }
  return "none";
}

class UpdaterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(tmp());
    setup.feedURL = "https://example.com/chat/download/linux/feed.json";
    setup.verifier = std::make_shared<UpdateVerifier>("chat", std::vector<std::string>{key.publicText}, "example.com");
    setup.schedule = UpdateSchedule("chat", UpdateSchedule::oneDay, settings);
    setup.transport = transport;
    setup.bundle.folder = temp.path() / "installed";
    setup.bundle.identifier = "com.corvane.chat";
    // One below the sample feed's build 120, so that feed counts as an update unless a test
    // changes one of the two.
    setup.bundle.version = "119";
    // Must agree with what bundleEntries() writes by default, as a bundle from another team is
    // refused.
    setup.bundle.teamIdentifier = "TEAM000001";
    setup.osVersion = "15.2.0";
    setup.downloader = downloader;
    setup.launcher = launcher;
    // A plain pointer to the fixture's member, which therefore has to outlive any Updater built
    // from this setup.
    setup.mainThread = &mainThread;
    setup.quit = [this] { ++quits; };
    setup.temporaryFolder = tmp();
    setup.clock = clock;
  }

  std::filesystem::path tmp() const { return temp.path() / "tmp"; }
  // Built anew on each call, so a test can change setup first and then ask for an Updater that
  // follows it.
  Updater updater() { return Updater(setup); }

  // A feed offering `archive`, signed.
  UpdateFeed feedFor(const std::string& archive) {
    // The digest is taken from a file, so the archive is written out first. The unnamed stream
    // closes at the end of its statement, before the file is read back.
    const std::filesystem::path file = temp.path() / "made";
    std::ofstream(file, std::ios::binary) << archive;
    UpdateFeed feed = testing::sampleFeed();
    feed.minimumSystemVersion = "15.0";
    feed.size = static_cast<std::int64_t>(archive.size());
    feed.sha256 = UpdateArchive::sha256Hex(file);
    downloader->bytes = archive;
    // Signing comes last because size and digest are part of the signed text; setting them later
    // would break the signature.
    return feed.signedWith(key.privateKey);
  }

  // Gives "none" when the download succeeds; in that case the work folder stays behind.
  std::string downloadError(const UpdateFeed& feed) {
    auto run = [&] {
      Updater subject = updater();
      (void)async::blockOn(pool, subject.download(feed));
    };
    return errorOf(run);
  }

  // Counts work folders by the prefix of their name, which shows whether a refused or finished
  // update cleaned up after itself.
  std::size_t workFolders() const {
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(tmp())) {
      if (entry.path().filename().string().starts_with("corvane-update-")) ++count;
    }
    return count;
  }

  // temp comes first because the settings path is built from it, and it is destroyed last.
  // mainThread stands before setup, which points to it. The pool comes last, so its threads end
  // before the objects they work on are gone.
  testing::TempFolder temp;
  testing::SigningKey key = testing::SigningKey::generate();
  // An INI file in the temporary folder keeps the test away from the user's own settings and from
  // other tests.
  std::shared_ptr<QSettings> settings = std::make_shared<QSettings>(
      QString::fromStdString((temp.path() / "settings.ini").string()), QSettings::IniFormat);
  std::shared_ptr<kit::testing::FakeTransport> transport = std::make_shared<kit::testing::FakeTransport>();
  std::shared_ptr<FakeDownloader> downloader = std::make_shared<FakeDownloader>();
  std::shared_ptr<RecordingLauncher> launcher = std::make_shared<RecordingLauncher>();
  std::shared_ptr<testing::ManualClock> clock = std::make_shared<testing::ManualClock>();
  RecordingExecutor mainThread;
  int quits = 0;
  Updater::Setup setup;
  async::ThreadPool pool{2};
};

TEST_F(UpdaterTest, ScheduleAllowsOneCheckADay) {
  UpdateSchedule schedule("chat", UpdateSchedule::oneDay, settings);
  EXPECT_EQ(schedule.key(), "CorvaneDesktop.lastUpdateCheck.chat");
  const kit::Date now = clock->now();
  EXPECT_TRUE(schedule.isDue(now)) << "nothing stored";
  struct Case {
    double storedAgo;
    bool due;
  };
  // Seconds between the stored check and now. A day has 86400, so 86399 is one short and 86400 is
  // just due. The negative row stores a date an hour ahead, which counts as due; otherwise a clock
  // once set wrong could block checks for a long time.
  const Case cases[] = {{86399, false}, {86400, true}, {-3600, true}, {0, false}};
  for (const auto& c : cases) {
    schedule.markChecked(now - std::chrono::duration<double>(c.storedAgo));
    EXPECT_EQ(schedule.isDue(now), c.due) << c.storedAgo;
  }
  // A value that cannot be read as a date is treated like no value at all.
  settings->setValue("CorvaneDesktop.lastUpdateCheck.chat", "yesterday");
  EXPECT_TRUE(schedule.isDue(now)) << "not a date";
}

TEST_F(UpdaterTest, BuildNumbersAndSystemVersions) {
  // The whole text must be one integer, with an optional sign. A dot, a leading space, a lone sign
  // or a number too large for 64 bits gives 0, as does a missing text.
  const std::pair<std::optional<std::string>, std::int64_t> builds[] = {
      {"412", 412},      {"+7", 7}, {"-3", -3}, {"1.2", 0},
      {std::nullopt, 0}, {"", 0},   {"+", 0},   {"99999999999999999999", 0},
      {" 4", 0}};
  for (const auto& [text, number] : builds) EXPECT_EQ(Updater::buildNumber(text), number) << text.value_or("(none)");

  // Empty parts are skipped, so "15..1" is 15.1. A part that is not a number counts as 0 but keeps
  // its place, so "x.2" is 0.2. Parts after the third are ignored.
  const std::pair<const char*, SystemVersion> versions[] = {
      {"15", {15, 0, 0}}, {"15..1", {15, 1, 0}}, {"x.2", {0, 2, 0}}, {"", {0, 0, 0}}, {"15.2.1.9", {15, 2, 1}}};
  for (const auto& [text, version] : versions) EXPECT_EQ(SystemVersion::parse(text), version) << text;
}

TEST_F(UpdaterTest, EvaluationComparesBuildsAndTheSystem) {
  Updater subject = updater();
  UpdateFeed feed = testing::sampleFeed();
  feed.minimumSystemVersion = "15.2";
  feed = feed.signedWith(key.privateKey);
  // An equal system version is enough; 15.1.3 in the next case is too old for 15.2.
  EXPECT_EQ(subject.evaluate(feed, {15, 2, 0}), UpdateCheck::offering(feed));
  EXPECT_EQ(errorOf([&] { subject.evaluate(feed, {15, 1, 3}); }), "needsNewerMacOS(\"15.2\")");

  UpdateFeed same = testing::sampleFeed();
  // The same build as the installed one. Neither the higher version text nor the system
  // requirement of 6.1 matters then: the answer is "up to date" even on system 1.0.0, so builds
  // are compared first.
  same.build = 119;
  same.version = "9.9";
  EXPECT_TRUE(subject.evaluate(same.signedWith(key.privateKey), {1, 0, 0}).isUpToDate());

  UpdateFeed unsigned_ = feed;
  // Changed after signing, so the signature still belongs to build 120.
  unsigned_.build = 121;
  EXPECT_EQ(errorOf([&] { subject.evaluate(unsigned_, {15, 2, 0}); }), "badSignature");

  // "1.2" is no integer and reads as build 0, so build 1 is already newer. The empty minimum reads
  // as 0.0.0, which the system 0.0.0 meets.
  setup.bundle.version = "1.2";
  UpdateFeed any = testing::sampleFeed();
  any.build = 1;
  any.minimumSystemVersion = "";
  EXPECT_FALSE(updater().evaluate(any.signedWith(key.privateKey), {0, 0, 0}).isUpToDate());
}

TEST_F(UpdaterTest, CheckRecordsOnlyFetchedFeeds) {
  Updater subject = updater();
  // A 304 is a failure here, as no feed came with it. The check is not recorded, so the next
  // automatic one stays due.
  transport->answer(304, "");
  EXPECT_EQ(errorOf([&] { (void)async::blockOn(pool, subject.check()); }), "downloadFailed(\"feed HTTP 304\")");
  EXPECT_FALSE(settings->contains("CorvaneDesktop.lastUpdateCheck.chat"));
  const auto request = transport->requests().at(0);
  EXPECT_EQ(request.url, "https://example.com/chat/download/linux/feed.json");
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.timeout, 60.0) << "the feed request asks its own time-out";

  UpdateFeed forged = testing::sampleFeed().signedWith(key.privateKey);
  // The fetch works but the signature does not. The time is recorded all the same, because a feed
  // was fetched.
  forged.build = 500;
  transport->answer(200, forged.json());
  EXPECT_EQ(errorOf([&] { (void)async::blockOn(pool, subject.check()); }), "badSignature");
  EXPECT_TRUE(settings->contains("CorvaneDesktop.lastUpdateCheck.chat"));

  // Checked just now: the automatic check waits; a day later it runs.
  EXPECT_FALSE(async::blockOn(pool, subject.checkIfDue()));
  clock->advance(86400);
  UpdateFeed good = testing::sampleFeed();
  good.minimumSystemVersion = "6";
  transport->answer(200, good.signedWith(key.privateKey).json());
  const auto due = async::blockOn(pool, subject.checkIfDue());
  ASSERT_TRUE(due);
  EXPECT_FALSE(due->isUpToDate());
  // Another day on, so the check is due again. Without this the empty result would only mean that
  // it was not yet time.
  clock->advance(86400);
  transport->fail();
  EXPECT_FALSE(async::blockOn(pool, subject.checkIfDue())) << "failures are dropped";
}

TEST_F(UpdaterTest, DownloadProvesAndUnpacksTheBundle) {
  auto entries = bundleEntries("Corvane Chat");
  // A loose file next to the application folder is allowed; only a second application is refused.
  entries.push_back(fileEntry("README", "hello"));
  {
    UpdateFeed feed = feedFor(testing::makeArchive(entries));
    // Upper-casing the digest keeps the signature valid, and the comparison with the archive's
    // digest must ignore case too.
    UpdateFeed upper = feed;
    for (char& c : upper.sha256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    Updater subject = updater();
    const auto bundle = async::blockOn(pool, subject.download(upper));
    EXPECT_EQ(bundle.filename(), "Corvane Chat");
    struct stat info {};
    ASSERT_EQ(::stat((bundle / "bin/corvane-chat").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0755u);
    // The bundle lies two levels below the work folder, so parent_path() twice reaches it. The
    // archive itself is gone once it is unpacked.
    EXPECT_FALSE(std::filesystem::exists(bundle.parent_path().parent_path() / "archive"));
    ASSERT_EQ(::stat(bundle.parent_path().parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    // After a successful download the work folder stays, because install() needs the bundle. This
    // test does not install, so it removes the folder itself.
    std::filesystem::remove_all(bundle.parent_path().parent_path());
  }
}

TEST_F(UpdaterTest, DownloadRefusalsLeaveNoWorkFolder) {
  const std::string good = testing::makeArchive(bundleEntries("App"));
  // The feed is a function because the rows share one downloader: it must set up its bytes and
  // status just before its own download, not when the table is built.
  struct Case {
    const char* name;
    std::function<UpdateFeed()> feed;
    std::string error;
  };
  // entries is captured by copy, since the returned function runs after this call has ended.
  auto withArchive = [this](std::vector<ArchiveEntry> entries) {
    return [this, entries] { return feedFor(testing::makeArchive(entries)); };
  };
  // The first list is taken by value, so appending to it leaves the caller's list alone.
  auto concat = [](std::vector<ArchiveEntry> a, const std::vector<ArchiveEntry>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const Case cases[] = {
      {"one byte short",
       [&] {
         UpdateFeed feed = feedFor(good);
         // Size and digest were signed for the full archive, so the download now falls one byte
         // short of the feed's size.
         downloader->bytes.pop_back();
         return feed;
       },
       "checksumMismatch"},
      {"longer than size",
       [&] {
         UpdateFeed feed = feedFor(good);
         // Four bytes more than the signed size, so the fake stops past the limit and reports it.
         downloader->bytes += "tail";
         return feed;
       },
       "checksumMismatch"},
      {"other digest",
       [&] {
         UpdateFeed feed = feedFor(good);
         // Flips one bit and keeps the length, so only the digest can tell the difference.
         downloader->bytes.back() ^= 1;
         return feed;
       },
       "checksumMismatch"},
      {"not found",
       [&] {
         UpdateFeed feed = feedFor(good);
         downloader->status = 404;
         return feed;
       },
       "downloadFailed(\"archive\")"},
      {"forged",
       [&] {
         UpdateFeed feed = feedFor(good);
         // Changed after signing. download() verifies the feed itself and does not rely on an
         // earlier check.
         feed.size += 1;
         return feed;
       },
       "badSignature"},
      {"two bundles", withArchive(concat(bundleEntries("A"), bundleEntries("B"))),
       "installFailed(\"archive must hold one app\")"},
      {"no bundle", withArchive({fileEntry("README", "x")}), "installFailed(\"archive must hold one app\")"},
      {"parent path", withArchive(concat(bundleEntries("App"), {fileEntry("../x", "evil")})),
       "installFailed(\"archive entry leaving the folder: ../x\")"},
      {"absolute path", withArchive({fileEntry("/x", "evil")}),
       "installFailed(\"archive entry with an absolute path: /x\")"},
      {"symbolic link",
       withArchive(concat(bundleEntries("App"), {{"App/link", ArchiveEntry::Type::symlink, "/etc", 0777}})),
       "installFailed(\"archive entry is a symbolic link: App/link\")"},
      // Zip cannot hold a hard link; a tar archive, which can, is not read at all.
      {"tar with a hard link",
       [this, &concat] {
         return feedFor(testing::makeArchive(
             concat(bundleEntries("App"), {{"App/hard", ArchiveEntry::Type::hardlink, "/etc/passwd", 0644}}), false));
       },
       "installFailed(\"cannot read the archive: Unrecognized archive format\")"},
      {"other team", withArchive(bundleEntries("App", "com.corvane.chat", "OTHERTEAM1")),
       "codeSignatureInvalid(\"OSStatus -67050\")"},
      {"other id", withArchive(bundleEntries("App", "com.evil.chat")), "codeSignatureInvalid(\"OSStatus -67050\")"},
      {"broken bundle.json",
       withArchive({{"App", ArchiveEntry::Type::folder, "", 0755}, fileEntry("App/bundle.json", "{")}),
       "codeSignatureInvalid(\"unreadable\")"},
  };
  for (const auto& c : cases) {
    // The "not found" row leaves 404 behind. The bytes need no reset, as each row's feed goes
    // through feedFor().
    downloader->status = 200;
    const UpdateFeed feed = c.feed();
    EXPECT_EQ(downloadError(feed), c.error) << c.name;
    EXPECT_EQ(workFolders(), 0u) << c.name;
  }
  // The entries "../x" and "/x" left nothing in the temporary folder or the one above it.
  EXPECT_FALSE(std::filesystem::exists(tmp() / "x"));
  EXPECT_FALSE(std::filesystem::exists(temp.path() / "x"));

  // Without a team of its own the running application has nothing to hold the new one against, so
  // even the good archive is refused.
  setup.bundle.teamIdentifier.reset();
  const UpdateFeed feed = feedFor(good);
  EXPECT_EQ(downloadError(feed), "codeSignatureInvalid(\"requirement\")");
}

TEST_F(UpdaterTest, InstallSwapsLaunchesAndQuitsOnTheMainThread) {
  const std::filesystem::path target = temp.path() / "installed";
  std::filesystem::create_directories(target / "bin");
  std::ofstream(target / "bundle.json") << R"({"CFBundleExecutable":"bin/corvane-chat"})";
  // Present only in the old tree, so its absence after the install shows that the tree was
  // replaced and not merged.
  std::ofstream(target / "old-only") << "old";
  Updater subject = updater();
  const auto bundle = async::blockOn(pool, subject.download(feedFor(testing::makeArchive(bundleEntries("App")))));
  subject.install(bundle, target);
  EXPECT_FALSE(std::filesystem::exists(target / "old-only"));
  EXPECT_TRUE(std::filesystem::exists(target / "bin/corvane-chat"));
  ASSERT_EQ(launcher->launches.size(), 1u);
  EXPECT_EQ(launcher->launches[0].first, target / "bin/corvane-chat");
  // The launcher is given the id of the running process, the one about to quit.
  EXPECT_EQ(launcher->launches[0].second, ::getpid());
  EXPECT_EQ(quits, 0) << "quit waits for the main thread";
  ASSERT_EQ(mainThread.jobs.size(), 1u);
  // Runs the posted job by hand, as the main thread would.
  mainThread.jobs[0]();
  EXPECT_EQ(quits, 1);
  EXPECT_EQ(workFolders(), 0u);
  // The new tree is staged beside the target under a hidden name made from the target's, so a
  // leftover would show up here.
  for (const auto& entry : std::filesystem::directory_iterator(temp.path())) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".installed")) << "staged tree left";
  }
}

TEST_F(UpdaterTest, AFailedInstallKeepsTheOldTree) {
  const std::filesystem::path target = temp.path() / "installed";
  std::filesystem::create_directories(target);
  std::ofstream(target / "old-only") << "old";
  Updater subject = updater();
  // The program has mode 0644. The download accepts it, and install() refuses it before the old
  // tree is touched.
  const auto notExecutable = async::blockOn(
      pool,
      subject.download(feedFor(testing::makeArchive(bundleEntries("App", "com.corvane.chat", "TEAM000001", 0644)))));
  EXPECT_EQ(errorOf([&] { subject.install(notExecutable, target); }),
            "installFailed(\"the new application's program is missing or not executable\")");
  EXPECT_TRUE(std::filesystem::exists(target / "old-only"));

  const auto good = async::blockOn(pool, subject.download(feedFor(testing::makeArchive(bundleEntries("App")))));
  // The parent folder does not exist, so staging beside the target fails. Only the start of the
  // text is compared; rfind(text, 0) == 0 means "begins with".
  const std::filesystem::path missing = temp.path() / "nowhere" / "installed";
  EXPECT_EQ(errorOf([&] { subject.install(good, missing); }).rfind("installFailed(\"cannot stage", 0), 0u);
  // Here the parent exists, so staging works and the swap fails for want of an old tree. The same
  // bundle is used again, so the failed attempt before must have left it in place.
  const std::filesystem::path absent = temp.path() / "absent";
  EXPECT_EQ(errorOf([&] { subject.install(good, absent); }),
            "installFailed(\"cannot replace the application: No such file or directory\")");
  EXPECT_FALSE(std::filesystem::exists(absent));
  // The launch and the quit come after the swap, so a failed install leaves the old application
  // running.
  EXPECT_TRUE(launcher->launches.empty());
  EXPECT_TRUE(mainThread.jobs.empty());
  for (const auto& entry : std::filesystem::directory_iterator(temp.path())) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".absent")) << "staged tree left";
  }
}

TEST(TreeSwapByRenames, AFailedRollbackSaysWhereTheOldTreeIs) {
  testing::TempFolder temp;
  const std::filesystem::path staged = temp.path() / ".app.update";
  const std::filesystem::path target = temp.path() / "app";
  struct Case {
    const char* name;
    int failFrom;  // the first call that fails (1-based); 0: none
    int failTo;    // the last call that fails
    std::string error;
  };
  // Call 1 moves the old tree aside, call 2 puts the new one in, and if that fails call 3 moves
  // the old one back. Failing 2 to 2 therefore lets the rollback succeed, while 2 to 3 breaks it
  // as well, and the error must then name the path with ".old" where the old tree is left.
  const Case cases[] = {
      {"no failure", 0, 0, "none"},
      {"moving the old tree aside", 1, 1, "installFailed(\"cannot replace the application: Permission denied\")"},
      {"putting the new one in, rolled back", 2, 2,
       "installFailed(\"cannot replace the application: Permission denied\")"},
      {"and the rollback", 2, 3,
       "installFailed(\"cannot replace the application: Permission denied; the old application could not be put "
       "back and is at " +
           staged.string() + ".old\")"},
  };
  for (const Case& c : cases) {
    int calls = 0;
    std::vector<std::pair<std::string, std::string>> done;
    const RenameCall renameCall = [&](const char* from, const char* to) {
      ++calls;
      if (calls >= c.failFrom && calls <= c.failTo && c.failFrom > 0) {
        // errno is set as the real rename() would set it, because the message takes its
        // "Permission denied" from there.
        errno = EACCES;
        return -1;
      }
      done.emplace_back(from, to);
      return 0;
    };
    EXPECT_EQ(errorOf([&] { swapTreesByRenames(staged, target, renameCall); }), c.error) << c.name;
    // A swap that works also makes three calls. Failing rows are judged by their error text alone.
    if (c.failFrom == 0) {
      EXPECT_EQ(done.size(), 3u) << c.name;
    }
  }
}

TEST(AppBundleReading, ProgramStaysInsideTheFolder) {
  AppBundle bundle;
  bundle.folder = "/opt/corvane";
  // The path must be relative and stay below the folder after its ".." parts are worked out:
  // "bin/../../x" goes into bin, up twice and ends at /opt/x, outside /opt/corvane. An empty or
  // missing name gives no program either.
  const std::pair<std::optional<std::string>, bool> cases[] = {{"bin/corvane-chat", true}, {"../bin/sh", false},
                                                               {"/bin/sh", false},         {"", false},
                                                               {std::nullopt, false},      {"bin/../../x", false}};
  for (const auto& [executable, ok] : cases) {
    bundle.executable = executable;
    EXPECT_EQ(bundle.program().has_value(), ok) << executable.value_or("(none)");
  }
}

}  // namespace
}  // namespace corvane::app::platform
