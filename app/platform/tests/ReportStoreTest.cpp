/*
 * Checks how client error reports are kept on disk and posted. save() writes one file for each
 * report, named so that text order is age order, and the count, eviction and upload tests lean on
 * that order. flush() posts the stored reports through a scripted sender and gives back how many
 * are still stored, so a test can compare that number with the batches the sender recorded. The
 * fixture is built anew for each test, with its own temporary folder, clock and sender.
 */
#include "app/platform/ReportStore.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "app/async/Run.h"
#include "app/async/ThreadPool.h"
#include "app/platform/tests/PlatformFixture.h"

namespace corvane::app::platform {
namespace {

using testing::FakeSender;
using testing::ManualClock;
using testing::reportWithMessage;

class ReportStoreTest : public ::testing::Test {
 protected:
  std::filesystem::path folder() const { return temp.path() / "CorvaneKit" / "client-errors"; }

  // Keeps the order reportFiles() gives, so the stamp test can see that names grow in the order of
  // saving.
  std::vector<std::string> names() const {
    std::vector<std::string> list;
    for (const auto& file : store->reportFiles()) list.push_back(file.filename().string());
    return list;
  }
  // Messages are numbered from 0, so saveMany(45, "r") stores r0 to r44 and a message tells which
  // report was kept or sent.
  void saveMany(int count, const std::string& prefix, bool fatal = false) {
    for (int i = 0; i < count; ++i) store->save(reportWithMessage(prefix + std::to_string(i), fatal));
  }
  std::size_t flush() { return async::blockOn(pool, ReportStore::flush(store, sender, "/public/client-errors")); }
  std::vector<std::string> storedMessages() {
    std::vector<std::string> list;
    for (const auto& entry : store->entries()) list.push_back(entry.report.message);
    return list;
  }

  // Members are built in this order: folder() needs temp, and the store needs the clock. They are
  // destroyed in reverse, so the pool ends first and the folder goes last.
  testing::TempFolder temp;
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::shared_ptr<ReportStore> store = std::make_shared<ReportStore>(folder(), clock);
  std::shared_ptr<FakeSender> sender = std::make_shared<FakeSender>();
  async::ThreadPool pool{2};
};

TEST_F(ReportStoreTest, StampsIncreaseWithinOneMillisecondAndAfterTheClockGoesBack) {
  store->save(reportWithMessage("a"));
  store->save(reportWithMessage("b"));
  // The clock stood still for a and b, so b got a's stamp plus one. Now it goes back an hour, and
  // c must still sort last: it takes the last stamp plus one, not the clock's time.
  clock->advance(-3600);
  store->save(reportWithMessage("c"));
  const auto list = names();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].substr(0, 15), "001741338300000");
  EXPECT_EQ(list[1].substr(0, 15), "001741338300001");
  EXPECT_EQ(list[2].substr(0, 15), "001741338300002");
  // 15 digits of stamp, a separator, 36 characters in the UUID layout and 5 for ".json": 57 in
  // all.
  EXPECT_EQ(list[0].size(), 15u + 1 + 36 + 5);
  EXPECT_EQ(storedMessages(), (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(ReportStoreTest, FilesArePrivateFromCreationAndStoredCapped) {
  auto long_report = reportWithMessage(std::string(3000, 'x'));
  EXPECT_TRUE(store->save(long_report));
  struct stat info {};
  ASSERT_EQ(::stat(folder().c_str(), &info), 0);
  // The mask drops the file type bits but keeps the special bits, so a stray setgid would fail
  // here too.
  EXPECT_EQ(info.st_mode & 07777, 0700u);
  ASSERT_EQ(::stat(store->reportFiles().at(0).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder()), {}), 1) << "no temporary file left";
  EXPECT_EQ(store->entries().at(0).report.message.size(), 2000u);
}

TEST_F(ReportStoreTest, KeepsAHundredFilesDroppingTheOldest) {
  saveMany(100, "old");
  store->save(reportWithMessage("new"));
  auto messages = storedMessages();
  ASSERT_EQ(messages.size(), 100u);
  EXPECT_EQ(messages.front(), "old1");
  EXPECT_EQ(messages.back(), "new");
}

TEST_F(ReportStoreTest, AnOlderRunsHundredAndFiftyFilesShrinkToAHundred) {
  std::filesystem::create_directories(folder());
  for (int i = 0; i < 150; ++i) {
    char name[64];
    // Zero padding to 15 digits makes text order equal number order. The stamps 1000 to 1149 lie
    // far below the clock's, so the report saved next is the newest. A name takes 57 characters
    // and its end mark, which fits in 64.
    std::snprintf(name, sizeof name, "%015d-00000000-0000-0000-0000-%012d.json", 1000 + i, i);
    std::ofstream(folder() / name) << reportWithMessage("old" + std::to_string(i)).json();
  }
  store->save(reportWithMessage("new"));
  auto messages = storedMessages();
  // 150 files and the new one make 151, so a single save has to drop 51 of them, old0 to old50.
  ASSERT_EQ(messages.size(), 100u);
  EXPECT_EQ(messages.front(), "old51");
  EXPECT_EQ(messages.back(), "new");
}

TEST_F(ReportStoreTest, EvictionTakesNonFatalReportsBeforeCrashes) {
  saveMany(10, "crash", true);
  saveMany(90, "error");
  // The crashes are the oldest files, so dropping by age alone would take crash0. The 101st report
  // pushes out error0 instead, which puts error1 right after the ten crashes.
  store->save(reportWithMessage("new"));
  auto messages = storedMessages();
  ASSERT_EQ(messages.size(), 100u);
  EXPECT_EQ(messages.front(), "crash0") << "the oldest crash stays";
  EXPECT_EQ(messages.at(10), "error1") << "the oldest non-fatal report went";
}

TEST_F(ReportStoreTest, OnlyJsonFilesCountAndUnreadableOnesAreDeletedUnposted) {
  store->save(reportWithMessage("good"));
  std::ofstream(folder() / "notes.txt") << "keep me";
  std::ofstream(folder() / "000000000000001-empty.json") << "{}";
  std::ofstream(folder() / "000000000000002-broken.json") << "{\"platform\":";
  EXPECT_EQ(store->reportFiles().size(), 3u);
  // Nothing left means the two unreadable files are gone along with the posted one; notes.txt is
  // not counted.
  EXPECT_EQ(flush(), 0u);
  ASSERT_EQ(sender->batches().size(), 1u);
  EXPECT_EQ(sender->batches()[0].size(), 1u);
  EXPECT_EQ(sender->batches()[0][0].message, "good");
  EXPECT_TRUE(std::filesystem::exists(folder() / "notes.txt"));
  EXPECT_FALSE(std::filesystem::exists(folder() / "000000000000001-empty.json"));
}

TEST_F(ReportStoreTest, UploadsInBatchesOfTwentyOldestFirst) {
  saveMany(45, "r");
  EXPECT_EQ(flush(), 0u);
  const auto batches = sender->batches();
  ASSERT_EQ(batches.size(), 3u);
  EXPECT_EQ(batches[0].size(), 20u);
  EXPECT_EQ(batches[1].size(), 20u);
  EXPECT_EQ(batches[2].size(), 5u);
  EXPECT_EQ(batches[0][0].message, "r0");
  EXPECT_EQ(batches[2][4].message, "r44");
  EXPECT_EQ(sender->paths()[0], "/public/client-errors");
  EXPECT_TRUE(store->reportFiles().empty());
}

TEST_F(ReportStoreTest, ATemporaryFailureStopsAndKeepsEverything) {
  saveMany(45, "r");
  sender->answer({ReportSendOutcome::temporary});
  // The first batch of 20 fails for now, so the other 25 reports are not tried and all 45 stay for
  // a later flush.
  EXPECT_EQ(flush(), 45u);
  EXPECT_EQ(sender->batches().size(), 1u);
}

TEST_F(ReportStoreTest, ARejectedBatchIsRetriedAloneUntilATemporaryFailure) {
  saveMany(20, "r");
  // The batch is rejected; singles 1-6 go (sent or rejected alike), the 7th meets a server error.
  sender->answer({ReportSendOutcome::rejected, ReportSendOutcome::sent, ReportSendOutcome::rejected,
                  ReportSendOutcome::sent, ReportSendOutcome::sent, ReportSendOutcome::rejected,
                  ReportSendOutcome::sent, ReportSendOutcome::temporary});
  // Six of the 20 singles are done with, whether sent or rejected, which leaves 14. The sends add
  // up to 8: the full batch and seven singles.
  EXPECT_EQ(flush(), 14u);
  const auto batches = sender->batches();
  ASSERT_EQ(batches.size(), 8u);
  // Batch 0 is the full one, so single i carries report i - 1.
  for (std::size_t i = 1; i < batches.size(); ++i) {
    ASSERT_EQ(batches[i].size(), 1u);
    EXPECT_EQ(batches[i][0].message, "r" + std::to_string(i - 1));
  }
  EXPECT_EQ(storedMessages().front(), "r6");
}

TEST_F(ReportStoreTest, ARejectedSingleReportIsDeleted) {
  saveMany(1, "r");
  sender->answer({ReportSendOutcome::rejected});
  EXPECT_EQ(flush(), 0u);
  // A batch of one is already alone, so its rejection is final and it is not sent a second time.
  EXPECT_EQ(sender->batches().size(), 1u);
}

TEST_F(ReportStoreTest, AFlushDuringAnUploadPostsNothing) {
  saveMany(3, "r");
  sender->hold();
  // Atomic because the completion callback may run on a pool thread while the test thread polls
  // it.
  std::atomic<bool> firstDone{false};
  async::start<std::size_t>(pool, ReportStore::flush(store, sender, "/p"), [&](auto) { firstDone.store(true); });
  ASSERT_TRUE(testing::waitUntil([&] { return sender->isWaiting(); }));
  // The second flush finds one under way and returns at once with the 3 reports still stored. Were
  // it to post as well, the reports would go out twice.
  EXPECT_EQ(flush(), 3u);
  EXPECT_TRUE(sender->batches().empty());
  sender->release();
  ASSERT_TRUE(testing::waitUntil([&] { return firstDone.load(); }));
  EXPECT_EQ(sender->batches().size(), 1u);
  EXPECT_TRUE(store->reportFiles().empty());
}

TEST_F(ReportStoreTest, AThrowingSenderCountsAsTemporary) {
  class Throwing final : public ReportSender {
   public:
    async::Task<ReportSendOutcome> send(std::vector<ClientErrorReport>, std::string) override {
      // The co_return below, though not reached, makes this a coroutine, so the exception goes
      // through the task to whoever awaits it instead of leaving the call itself.
      throw std::runtime_error("no route");
      co_return ReportSendOutcome::sent;
    }
  };
  saveMany(2, "r");
  EXPECT_EQ(async::blockOn(pool, ReportStore::flush(store, std::make_shared<Throwing>(), "/p")), 2u);
}

}  // namespace
}  // namespace corvane::app::platform
