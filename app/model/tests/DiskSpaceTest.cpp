// The full-disk watch over the session parts alone, without a model: the person is told once, the
// store is tried again while it stays full, and the socket connects anew once it takes writes.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/async/ManualTimerSource.h"
#include "app/kit/secrets/SecureStore.h"
#include "app/kit/service/tests/FakeSocket.h"
#include "app/model/StoreWatch.h"
#include "app/model/features/DiskSpace.h"
#include "app/model/testing/StandAloneSession.h"
#include "app/model/tests/ScriptedStore.h"

namespace corvane::app::model::testing {
namespace {

// Stands in for the live socket: starting and stopping do nothing, and the reconnects are counted
// for the tests to read.
class CountedSocket final : public SessionSocket {
 public:
  void start() override {}
  void stop() override {}
  void reconnectNow() override { ++reconnects; }
  int reconnects = 0;
};

// The order of the members matters. `disk` is given pointers to both executors, so they are
// declared before it and destroyed after it. `counted` and `socket` are the same object, once as
// the counter and once as the interface.
struct DiskBench {
  kit::testing::ManualExecutor main;
  kit::testing::ManualExecutor pool;
  std::shared_ptr<async::ManualTimerSource> timers = std::make_shared<async::ManualTimerSource>();
  StandAloneSession parts;
  std::shared_ptr<CountedSocket> counted = std::make_shared<CountedSocket>();
  std::shared_ptr<SessionSocket> socket = counted;
  std::shared_ptr<ScriptedStore> inner = std::make_shared<ScriptedStore>();
  DiskSpace disk{parts.access(), parts.notices, socket, &main, &pool, timers};
  // Writes go through this watched store, while the tests steer the outcome by setting or clearing
  // `inner->failure` underneath it.
  std::shared_ptr<bridge::NativeStore> store = disk.watch(inner);

  void fill() { inner->failure = bridge::NativeError::storage(kit::SecureStore::diskFull); }
  // Answers whether the put went through. Just the store's own error is turned into false; another
  // exception would end the test.
  bool write() {
    try {
      store->put("k", bridge::Bytes{1});
      return true;
    } catch (const bridge::NativeError&) {
      return false;
    }
  }
  // Runs one step at a time, main first and the pool when main is idle, until both are empty. Work
  // that one posts to the other is therefore run too. Timers don't move here; a test advances them
  // itself.
  void settle() {
    while (main.runOne() || pool.runOne()) {
    }
  }
  // A probe still waiting ends with its session, before the executors go.
  ~DiskBench() {
    parts.scope->end();
    settle();
  }
  const std::optional<std::string>& alert() const { return parts.notices.alert.get(); }
};

TEST(DiskSpace, AFullDiskIsToldOnceAndTheSocketConnectsAnewOnceTheStoreTakesWrites) {
  DiskBench bench;
  bench.fill();
  // Two writes fail before anything settles, so two reports may be waiting when the alert is
  // raised.
  EXPECT_FALSE(bench.write());
  EXPECT_FALSE(bench.write());
  bench.settle();
  EXPECT_EQ(bench.alert(), DiskSpace::kFullSentence);
  EXPECT_EQ(bench.counted->reconnects, 0);

  // Cleared by hand, as if the person had dismissed it. If the sentence were told again, the last
  // check would find it.
  bench.parts.notices.alert.set(std::nullopt);
  bench.inner->failure.reset();
  EXPECT_TRUE(bench.write());
  bench.settle();
  EXPECT_EQ(bench.counted->reconnects, 1);
  EXPECT_FALSE(bench.alert()) << "told once per full disk";
}

TEST(DiskSpace, WhileFullTheStoreIsTriedEveryIntervalUntilItTakesTheProbe) {
  DiskBench bench;
  bench.fill();
  EXPECT_FALSE(bench.write());
  bench.settle();
  ASSERT_EQ(bench.timers->pending(), 1u);
  // The disk is still full, so this probe fails, leaves no value behind and sets one new timer.
  bench.timers->advance(DiskSpace::kProbeInterval);
  bench.settle();
  EXPECT_FALSE(bench.inner->values.contains(StoreWatch::probeKey));
  ASSERT_EQ(bench.timers->pending(), 1u) << "still full: tried again later";

  // With room again, the next probe writes its key. That success ends the probing and brings the
  // reconnect, without any write from the app.
  bench.inner->failure.reset();
  bench.timers->advance(DiskSpace::kProbeInterval);
  bench.settle();
  EXPECT_TRUE(bench.inner->values.contains(StoreWatch::probeKey));
  EXPECT_EQ(bench.timers->pending(), 0u);
  EXPECT_EQ(bench.counted->reconnects, 1);
}

TEST(DiskSpace, AReportThatComesAfterItsSessionEndedTouchesNothing) {
  DiskBench bench;
  // The watched store was made under the earlier session, so the two reports below, one of a full
  // disk and one of a write that went through, both belong to a session that has ended.
  bench.parts.begin();
  bench.fill();
  EXPECT_FALSE(bench.write());
  bench.inner->failure.reset();
  EXPECT_TRUE(bench.write());
  bench.settle();
  EXPECT_FALSE(bench.alert());
  EXPECT_EQ(bench.counted->reconnects, 0);
  // No probe is left waiting either: a late report must not start the interval anew.
  EXPECT_EQ(bench.timers->pending(), 0u);
}

}  // namespace
}  // namespace corvane::app::model::testing
