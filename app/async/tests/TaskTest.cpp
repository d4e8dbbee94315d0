/*
 * Exercises the coroutine task type from start to end: results and exceptions passing through
 * nested awaits, lazy start, detached runs, and waits whose answer never comes or comes too late.
 * Small coroutines play the parts, and most tests run them on a pool and block for the result. The
 * last test drives a coroutine handle by hand, so that it can destroy the frame in the middle of a
 * wait.
 */
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "app/async/Callback.h"
#include "app/async/Run.h"
#include "app/async/Task.h"
#include "app/async/ThreadPool.h"

namespace corvane::app::async {
namespace {

Task<int> answer(int value) { co_return value; }

Task<int> failing(std::string reason) {
  // The unreachable `co_return` below makes this a coroutine, so the throw is stored in the
  // promise and surfaces at the await, not at the call.
  throw std::runtime_error(reason);
  co_return 0;
}

// Awaits one child after another: 21 comes back twice and gives 42.
Task<int> twiceThrough(int value) {
  const int first = co_await answer(value);
  const int second = co_await answer(first);
  co_return first + second;
}

Task<std::string> catches(std::string reason) {
  try {
    co_await failing(reason);
  } catch (const std::runtime_error& e) {
    co_return std::string("caught ") + e.what();
  }
  co_return "nothing";
}

Task<std::string> rethrows(std::string reason) {
  co_await failing(reason);
  co_return "unreached";
}

TEST(Task, ValuesAndFailuresCrossNestedTasks) {
  ThreadPool pool(2);
  EXPECT_EQ(blockOn(pool, twiceThrough(21)), 42);
  EXPECT_EQ(blockOn(pool, catches("boom")), "caught boom");
  // The exception crosses two frames: stored in the promise of `failing`, rethrown at the await in
  // `rethrows`, stored again there, then rethrown to this thread.
  try {
    (void)blockOn(pool, rethrows("deep"));
    FAIL() << "the failure did not reach the blocking caller";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "deep");
  }
}

Task<void> nothing() { co_return; }

// Each child ends inside the parent's `await_suspend`, which then returns false, so the loop goes
// on in the same frame. With 200000 rounds of two awaits, one nested resume per await would
// exhaust the stack.
Task<long> manyAtOnce(long count) {
  long total = 0;
  for (long i = 0; i < count; ++i) {
    total += co_await answer(1);
    co_await nothing();
  }
  co_return total;
}

// A long chain of tasks that finish at once must not grow the stack with every step.
TEST(Task, ChainsOfImmediateTasksKeepTheStackFlat) {
  ThreadPool pool(1);
  EXPECT_EQ(blockOn(pool, manyAtOnce(200000)), 200000);
}

Task<int> lazy(std::atomic<int>* started) {
  started->fetch_add(1);
  co_return 1;
}

TEST(Task, NothingRunsUntilTheTaskIsStarted) {
  ThreadPool pool(1);
  std::atomic<int> started{0};
  {
    // Calling the coroutine only builds its frame; the initial suspend holds the body back, so the
    // counter stays at 0.
    auto task = lazy(&started);
    EXPECT_EQ(started.load(), 0);
  }  // destroyed unstarted: its frame goes with it
  EXPECT_EQ(started.load(), 0);
  EXPECT_EQ(blockOn(pool, lazy(&started)), 1);
  EXPECT_EQ(started.load(), 1);
}

Task<void> fails() {
  throw std::logic_error("detached failure");
  co_return;
}

Task<void> setsFlag(std::atomic<bool>* flag) {
  flag->store(true);
  co_return;
}

TEST(Task, DetachedTasksRunAndTheirFailuresAreReported) {
  std::atomic<bool> ran{false};
  ::testing::internal::CaptureStderr();
  {
    ThreadPool pool(1);
    spawnDetached(pool, setsFlag(&ran));
    spawnDetached(pool, fails());
  }  // the pool runs what is queued before it goes
  const std::string printed = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(ran.load());
  EXPECT_NE(printed.find("a detached task failed: detached failure"), std::string::npos) << printed;
}

Task<int> abandoned() {
  // The completion is taken by value and dies unanswered when the lambda returns; the wait must
  // then fail instead of hanging.
  auto drop = [](Completion<int>) {};
  co_return co_await callback<int>(std::move(drop));
}

TEST(Task, ACompletionDroppedUnansweredFailsTheWait) {
  ThreadPool pool(1);
  EXPECT_THROW((void)blockOn(pool, abandoned()), AbandonedError);
}

// Counts the jobs posted to it and runs none.
class PostCountingExecutor final : public Executor {
 public:
  // Dropping the job keeps a mistaken resumption from touching a destroyed frame; it shows up as a
  // count instead.
  void post(Job) override { ++posted; }
  int posted = 0;
};

Task<int> awaitsStashedCompletion(std::optional<Completion<int>>* stash) {
  auto keep = [stash](Completion<int> done) { stash->emplace(std::move(done)); };
  co_return co_await callback<int>(std::move(keep));
}

TEST(Task, AnAnswerAfterTheWaitingTaskWasDestroyedResumesAndPostsNothing) {
  PostCountingExecutor executor;
  std::optional<Completion<int>> stash;
  Task<int> task = awaitsStashedCompletion(&stash);
  // The task gives up its frame here, so its destructor will not destroy it a second time.
  auto handle = releaseHandle(task);
  // Normally a parent or starter sets this; the awaiters read it from the promise, so it must be
  // in place before the first resume.
  handle.promise().executor = &executor;
  handle.resume();  // runs up to the wait
  ASSERT_TRUE(stash.has_value());
  handle.destroy();  // the task goes while it waits, as with its owner at shutdown

  // False means the answer was not taken, since no task is left to receive it.
  EXPECT_FALSE(stash->resolve(7));
  EXPECT_TRUE(stash->isDone());
  stash.reset();  // the last copy going answers nothing either
  EXPECT_EQ(executor.posted, 0);
}

}  // namespace
}  // namespace corvane::app::async
