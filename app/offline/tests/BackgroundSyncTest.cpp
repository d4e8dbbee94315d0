#include "app/offline/BackgroundSync.h"

#include <gtest/gtest.h>

#include <QNetworkInformation>
#include <atomic>
#include <chrono>
#include <memory>
#include <vector>

#include "app/async/Cancellation.h"
#include "app/offline/tests/OfflineFixture.h"
#include "app/offline/tests/PathMonitorFixture.h"

namespace corvane::app::offline {
namespace {

using namespace std::chrono_literals;
using Reachability = QNetworkInformation::Reachability;
using testing::Answer;
using testing::Background;
using testing::FakePathMonitor;
using testing::waitUntil;
using testing::waitUntilIdle;

// A sync over the fixture's queue with steps that answer as given and count their calls, and a
// fake path monitor the test drives.
class BackgroundSyncTest : public testing::OfflineFixture {
 protected:
  // A run the network started is detached and may still be flushing when the test ends; the
  // queue must outlive it, so the fixture waits until every sync has let go of its handle.
  ~BackgroundSyncTest() override {
    EXPECT_TRUE(waitUntil([&] { return queueHandles->load() == 0; })) << "a sync still holds the queue";
  }

  std::shared_ptr<BackgroundSync> makeSync(std::vector<bool> answers) {
    std::vector<BackgroundSync::Step> steps;
    for (const bool answer : answers) {
      std::shared_ptr<std::atomic<int>> count = stepCalls;
      steps.push_back([count, answer]() -> async::Task<bool> { return step(count, answer); });
    }
    auto fake = std::make_unique<FakePathMonitor>();
    monitor = fake.get();
    // The fixture owns the queue; the handle counts who still holds it.
    ++*queueHandles;
    const std::shared_ptr<OfflineQueue> shared(queue.get(),
                                               [handles = queueHandles](OfflineQueue*) { --*handles; });
    return BackgroundSync::make(shared, "sync", std::move(steps), pool, timers, std::move(fake));
  }
  static async::Task<bool> step(std::shared_ptr<std::atomic<int>> count, bool answer) {
    ++*count;
    co_return answer;
  }
  std::size_t sent(const std::string& path) const {
    std::size_t n = 0;
    for (const auto& one : transport->paths()) n += one == "POST " + path ? 1u : 0u;
    return n;
  }

  std::shared_ptr<std::atomic<int>> stepCalls = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<std::atomic<int>> queueHandles = std::make_shared<std::atomic<int>>(0);
  FakePathMonitor* monitor = nullptr;
};

TEST_F(BackgroundSyncTest, OnlyAReturnOfTheNetworkStartsARun) {
  auto sync = makeSync({false});
  sync->startConnectivityTrigger();
  sync->startConnectivityTrigger();
  ASSERT_TRUE(monitor->started());
  monitor->report(Reachability::Online);  // up at the start: nothing
  monitor->report(Reachability::Site);
  // A report starts its run on the pool before it returns: once the pool is idle, it would have run.
  ASSERT_TRUE(waitUntilIdle(pool));
  EXPECT_EQ(stepCalls->load(), 0);

  post("/a", "k1");
  monitor->report(Reachability::Disconnected);
  monitor->report(Reachability::Online);
  monitor->report(Reachability::Online);
  monitor->report(Reachability::Site);
  ASSERT_TRUE(waitUntil([&] { return sent("/a") == 1; }));
  ASSERT_TRUE(waitUntilIdle(pool));
  EXPECT_EQ(stepCalls->load(), 1);

  // Stopped, it hears nothing; started again, the same monitor and the last state seen.
  sync->stopConnectivityTrigger();
  monitor->report(Reachability::Disconnected);
  sync->startConnectivityTrigger();
  monitor->report(Reachability::Online);
  ASSERT_TRUE(waitUntilIdle(pool));
  EXPECT_EQ(stepCalls->load(), 1);
  monitor->report(Reachability::Local);
  monitor->report(Reachability::Online);
  EXPECT_TRUE(waitUntil([&] { return stepCalls->load() == 2; }));
}

TEST_F(BackgroundSyncTest, EveryStepRunsThenTheFlush) {
  auto sync = makeSync({false, false, true});
  post("/a", "k1");
  EXPECT_TRUE(run(sync->run()));
  EXPECT_EQ(stepCalls->load(), 3);
  EXPECT_EQ(sent("/a"), 1u);
  // True whatever the flush reports: here it stops early.
  transport->queue("/b", Answer::error(503));
  post("/b", "k2");
  EXPECT_TRUE(run(sync->run()));
}

TEST_F(BackgroundSyncTest, WithoutStepsTheAnswerIsWhetherTheFlushStoppedWithWorkLeft) {
  auto sync = makeSync({});
  EXPECT_FALSE(run(sync->run()));  // nothing queued
  post("/a", "k1");
  EXPECT_FALSE(run(sync->run()));  // all sent
  transport->queue("/b", Answer::error(503));
  post("/b", "k2");
  EXPECT_TRUE(run(sync->run()));   // stopped with one left
  EXPECT_FALSE(run(sync->run()));  // sent now

  // Queued while the flush ran: remaining above 0 without a stop gives false.
  post("/c", "k3");
  transport->hold("/c");
  Background<bool> running(pool, sync->run());
  waitUntilHeld();
  post("/d", "k4");
  transport->release();
  EXPECT_FALSE(running.wait());
  EXPECT_EQ(sent("/d"), 0u);  // left for the next flush
}

TEST_F(BackgroundSyncTest, ACancelledRunAnswersTrueAndFlushesNothing) {
  auto sync = makeSync({false, false});
  post("/a", "k1");
  async::CancellationSource cancelling;
  cancelling.cancel();
  EXPECT_TRUE(async::blockOn(pool, sync->run(), cancelling.token()));
  EXPECT_EQ(stepCalls->load(), 0);
  EXPECT_EQ(sent("/a"), 0u);
}

TEST_F(BackgroundSyncTest, ARunDuringAFlushLetsTheRunningFlushMakeOneMorePass) {
  auto sync = makeSync({});
  post("/a", "k1");
  transport->hold("/a");
  Background<FlushReport> flushing(pool, queue->flush());
  waitUntilHeld();
  post("/b", "k2");
  EXPECT_FALSE(run(sync->run()));  // "already flushing", remaining 0
  transport->release();
  const FlushReport report = flushing.wait();
  EXPECT_EQ(sent("/b"), 1u);
  EXPECT_EQ(report.remaining, 0);
}

TEST_F(BackgroundSyncTest, TheScheduleRunsTheSyncAndATriggerDuringItsRunSetsTheRerun) {
  auto sync = makeSync({false});
  sync->startConnectivityTrigger();
  sync->startSchedule();
  post("/a", "k1");
  ASSERT_TRUE(timers.waitForPending(1));
  timers.advance(15min - 1ms);
  ASSERT_TRUE(waitUntilIdle(pool));
  EXPECT_EQ(sent("/a"), 0u);
  EXPECT_EQ(stepCalls->load(), 0);
  transport->hold("/a");
  timers.advance(1ms);
  waitUntilHeld();
  post("/b", "k2");
  monitor->report(Reachability::Disconnected);
  monitor->report(Reachability::Online);  // its flush answers "already flushing"
  ASSERT_TRUE(waitUntil([&] { return stepCalls->load() == 2; }));
  // The trigger's run has met the running flush once the pool is idle: only the held request waits.
  ASSERT_TRUE(waitUntilIdle(pool));
  transport->release();
  EXPECT_TRUE(waitUntil([&] { return sent("/b") == 1; }));
  EXPECT_EQ(sent("/a"), 1u);

  // Destroyed, the schedule ends and the trigger finds nothing.
  std::weak_ptr<BackgroundSync> weak = sync;
  sync.reset();
  EXPECT_TRUE(waitUntil([&] { return weak.expired() && timers.pending() == 0; }));
  post("/c", "k3");
  timers.advance(24h);
  ASSERT_TRUE(waitUntilIdle(pool));
  EXPECT_EQ(sent("/c"), 0u);
}

}  // namespace
}  // namespace corvane::app::offline
