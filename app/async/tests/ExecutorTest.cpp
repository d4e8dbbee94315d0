#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <latch>
#include <mutex>
#include <thread>
#include <vector>

#include "app/async/Callback.h"
#include "app/async/QtThreadExecutor.h"
#include "app/async/Run.h"
#include "app/async/SerialExecutor.h"
#include "app/async/ThreadPool.h"
#include "app/async/tests/TestSupport.h"

namespace corvane::app::async {
namespace {

using testing::pumpUntil;
using testing::TaggedExecutor;

enum class Answer { Inline, OtherThreadBeforeSuspendEnds, OtherThreadLater, Twice };

// Answers a callback in the way the case asks for.
struct Answering {
  Answer answer;
  Executor* elsewhere;  // a pool of its own, standing for whoever completes host operations

  void operator()(Completion<int> done) const {
    switch (answer) {
      case Answer::Inline: done.resolve(7); return;
      case Answer::OtherThreadBeforeSuspendEnds: {
        std::thread other([done] { done.resolve(7); });
        other.join();  // answered and resumable while the task is still suspending
        return;
      }
      case Answer::OtherThreadLater:
        elsewhere->post([done] {
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
          done.resolve(7);
        });
        return;
      case Answer::Twice:
        EXPECT_TRUE(done.resolve(7));
        EXPECT_FALSE(done.resolve(8));
        EXPECT_FALSE(done.fail(std::runtime_error("late")));
        return;
    }
  }
};

struct Seen {
  const TaggedExecutor* resumedBy = nullptr;
  QThread* thread = nullptr;
  int value = 0;
};

Task<Seen> awaitOnce(Answering answering) {
  const int value = co_await callback<int>(answering);
  Seen seen;
  seen.resumedBy = TaggedExecutor::current();
  seen.thread = QThread::currentThread();
  seen.value = value;
  co_return seen;
}

enum class Kind { Main, Pool, Serial };

struct Case {
  Kind kind;
  Answer answer;
};

class ResumesOnTheAwaitingExecutor : public ::testing::TestWithParam<Case> {};

TEST_P(ResumesOnTheAwaitingExecutor, ExactlyOnce) {
  const auto [kind, answer] = GetParam();
  ThreadPool pool(3);
  ThreadPool elsewhere(1);
  SerialExecutor serial(pool);
  MainThreadExecutor main;
  Executor& inner = kind == Kind::Main   ? static_cast<Executor&>(main)
                    : kind == Kind::Pool ? static_cast<Executor&>(pool)
                                         : static_cast<Executor&>(serial);
  TaggedExecutor tagged(inner);
  const Answering answering{answer, &elsewhere};

  Seen seen;
  if (kind == Kind::Main) {
    std::atomic<bool> finished{false};
    auto finish = [&](detail::Outcome<Seen> outcome) {
      seen = *outcome.value;
      finished = true;
    };
    start<Seen>(tagged, awaitOnce(answering), finish);
    ASSERT_TRUE(pumpUntil([&] { return finished.load(); }));
    EXPECT_EQ(seen.thread, QCoreApplication::instance()->thread());
  } else {
    seen = blockOn(tagged, awaitOnce(answering));
    EXPECT_NE(seen.thread, QCoreApplication::instance()->thread());
  }
  EXPECT_EQ(seen.value, 7);
  EXPECT_EQ(seen.resumedBy, &tagged);
  EXPECT_EQ(tagged.posted(), 2) << "one job to start, one to resume";
}

std::string caseName(const ::testing::TestParamInfo<Case>& param) {
  static constexpr const char* kinds[] = {"Main", "Pool", "Serial"};
  static constexpr const char* answers[] = {"Inline", "OtherThreadBeforeSuspendEnds", "OtherThreadLater", "Twice"};
  return std::string(kinds[static_cast<int>(param.param.kind)]) + answers[static_cast<int>(param.param.answer)];
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ResumesOnTheAwaitingExecutor,
    ::testing::Values(Case{Kind::Main, Answer::Inline}, Case{Kind::Main, Answer::OtherThreadBeforeSuspendEnds},
                      Case{Kind::Main, Answer::OtherThreadLater}, Case{Kind::Main, Answer::Twice},
                      Case{Kind::Pool, Answer::Inline}, Case{Kind::Pool, Answer::OtherThreadBeforeSuspendEnds},
                      Case{Kind::Pool, Answer::OtherThreadLater}, Case{Kind::Pool, Answer::Twice},
                      Case{Kind::Serial, Answer::Inline}, Case{Kind::Serial, Answer::OtherThreadBeforeSuspendEnds},
                      Case{Kind::Serial, Answer::OtherThreadLater}, Case{Kind::Serial, Answer::Twice}),
    caseName);

TEST(SerialExecutor, RunsJobsOneAtATimeInOrder) {
  ThreadPool pool(4);
  std::vector<int> order;  // touched only by the serial executor's jobs
  std::atomic<int> running{0};
  std::atomic<int> overlaps{0};
  constexpr int jobs = 2000;
  std::latch done(jobs);
  {
    SerialExecutor serial(pool);
    for (int i = 0; i < jobs; ++i) {
      serial.post([&, i] {
        if (running.fetch_add(1) != 0) overlaps.fetch_add(1);
        order.push_back(i);
        running.fetch_sub(1);
        done.count_down();
      });
    }
    done.wait();
  }
  EXPECT_EQ(overlaps.load(), 0);
  ASSERT_EQ(order.size(), static_cast<std::size_t>(jobs));
  for (int i = 0; i < jobs; ++i) ASSERT_EQ(order[static_cast<std::size_t>(i)], i);
}

TEST(SerialExecutor, ABusyQueueGivesThePoolWorkerBackBetweenJobs) {
  ThreadPool pool(1);
  std::mutex mutex;
  std::vector<char> order;
  std::latch done(101);
  auto record = [&](char who) {
    std::lock_guard lock(mutex);
    order.push_back(who);
    done.count_down();
  };
  SerialExecutor busy(pool);
  SerialExecutor other(pool);
  std::latch hold(1);
  busy.post([&] { hold.wait(); });  // keeps the worker until every job is queued
  for (int i = 0; i < 100; ++i) busy.post([&] { record('a'); });
  other.post([&] { record('b'); });
  hold.count_down();
  done.wait();
  const auto b = std::find(order.begin(), order.end(), 'b') - order.begin();
  EXPECT_LT(b, 5) << "the other queue waited for the busy one to drain";
}

Task<int> counts(int* shared, Answering answering) {
  for (int i = 0; i < 10; ++i) {
    co_await callback<int>(answering);
    *shared += 1;  // no lock: the serial executor keeps these tasks apart
  }
  co_return 0;
}

Task<int> work(Answering answering) {
  int total = 0;
  for (int i = 0; i < 10; ++i) total += co_await callback<int>(answering);
  co_return total;
}

// Many tasks on the pool and on serial queues, answered inline and from other threads.
TEST(Executors, ManyTasksAcrossThePool) {
  ThreadPool pool(4);
  ThreadPool elsewhere(2);
  SerialExecutor serial(pool);
  constexpr int tasks = 400;
  std::atomic<long> total{0};
  int serialCount = 0;
  std::latch done(2 * tasks);
  for (int i = 0; i < tasks; ++i) {
    const Answering answering{i % 2 == 0 ? Answer::Inline : Answer::OtherThreadLater, &elsewhere};
    auto add = [&](detail::Outcome<int> outcome) {
      total.fetch_add(*outcome.value);
      done.count_down();
    };
    start<int>(pool, work(answering), add);
    auto count = [&](detail::Outcome<int>) { done.count_down(); };
    start<int>(serial, counts(&serialCount, answering), count);
  }
  done.wait();
  EXPECT_EQ(total.load(), 70L * tasks);
  std::mutex fence;  // the serial queue's last job happened before the latch opened
  std::lock_guard lock(fence);
  EXPECT_EQ(serialCount, 10 * tasks);
}

// Idle means nothing queued and nothing running: a job that is running, or one waiting behind
// it, keeps the pool busy until it has returned; the main thread's queue is idle once drained.
TEST(Executors, IdleOnlyOnceEveryJobHasRunAndReturned) {
  ThreadPool pool(1);
  EXPECT_TRUE(pool.idle());
  std::latch started(1);
  std::latch release(1);
  std::atomic<bool> secondRan{false};
  pool.post([&] {
    started.count_down();
    release.wait();
  });
  pool.post([&] { secondRan = true; });
  started.wait();
  EXPECT_FALSE(pool.idle()) << "a job is running and another waits";
  release.count_down();
  EXPECT_TRUE(pumpUntil([&] { return pool.idle(); }));
  EXPECT_TRUE(secondRan.load());

  MainThreadExecutor main;
  EXPECT_TRUE(pumpUntil([&] { return main.idle(); }));
  bool ran = false;
  main.post([&ran] { ran = true; });
  EXPECT_FALSE(main.idle());
  EXPECT_TRUE(pumpUntil([&] { return main.idle(); }));
  EXPECT_TRUE(ran);
}

// The main thread's wait sleeps in the event loop between its checks. What it must still see: a
// wait that missed it would sleep on until CTest's timeout.
TEST(PumpUntil, SeesWhatAnotherThreadSetsWithoutPostingAnEvent) {
  std::atomic<int> checks{0};
  std::atomic<bool> set{false};
  // Set only once the wait has looked, so that only a later check, with no event to wake it, sees it.
  std::jthread other([&] {
    testing::waitUntil([&] { return checks.load() > 0; });
    set = true;
  });
  EXPECT_TRUE(pumpUntil([&] {
    ++checks;
    return set.load();
  }));
}

TEST(PumpUntil, AWaitInsideASlotRunDuringAnotherEndsAndSoDoesTheOuterOne) {
  std::atomic<bool> innerSet{false};
  bool innerSeen = false;
  bool slotEnded = false;
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [&] {
        std::jthread other([&] { innerSet = true; });
        innerSeen = pumpUntil([&] { return innerSet.load(); });
        slotEnded = true;
      },
      Qt::QueuedConnection);
  EXPECT_TRUE(pumpUntil([&] { return slotEnded; }));
  EXPECT_TRUE(innerSeen);
}

TEST(PumpUntil, GivesUpAtItsBoundWhenNothingComes) {
  EXPECT_FALSE(pumpUntil([] { return false; }, std::chrono::milliseconds(20)));
}

}  // namespace
}  // namespace corvane::app::async
