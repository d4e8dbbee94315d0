/*
 * Drives callCoreAsync against a fake core future whose poll, complete and free functions take
 * their instructions from a Script and record there what they did. The functions reach that script
 * through gScript, so a test sets the pointer before its call starts and clears it only after
 * joining the answering threads. A TaggingExecutor around the main thread's executor or a pool
 * sets tCurrent while a job runs, which is how a step can tell where it was run. Afterwards the
 * tests compare the recorded counts and executors with what the scripted answers call for.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/async/QtThreadExecutor.h"
#include "app/async/Run.h"
#include "app/async/ThreadPool.h"
#include "app/async/tests/TestSupport.h"
#include "app/bridge/CoreAsync.h"
#include "app/bridge/RecordCodec.h"
#include "app/bridge/tests/StubCore.h"

// Asynchronous calls against a scripted core future: how the core answers each poll is set per
// test, and every poll, completion and resumption records the executor it ran on.
namespace corvane::app::bridge {
namespace {

// Marks the jobs of one executor, so that code can tell which executor it runs on.
thread_local const async::Executor* tCurrent = nullptr;

// Wraps another executor without owning it, so the inner one has to be declared first and
// destroyed last. Posted jobs also hold a pointer to this wrapper, which must still exist when
// they run.
class TaggingExecutor final : public async::Executor {
 public:
  explicit TaggingExecutor(async::Executor& inner) : inner_(inner) {}
  void post(async::Job job) override {
    inner_.post([this, job = std::move(job)]() mutable {
      // The previous tag is put back rather than cleared, so a job that runs nested inside another
      // on the same thread does not erase the outer one's tag.
      const async::Executor* const outer = tCurrent;
      tCurrent = this;
      job();
      tCurrent = outer;
    });
  }

 private:
  async::Executor& inner_;
};

// How the fake core answers one poll.
enum class Answer {
  readyInPoll,       // `ready` before the poll returns
  maybeReadyInPoll,  // woken meanwhile: `maybeReady` before the poll returns
  readyFromThread,   // `ready` from another thread while the poll still runs
  readyLater,        // `ready` from another thread after the poll returned
};

// The mutex guards the fields while a call is under way, since polls, completion and free may run
// on different worker threads. The tests read the fields without it once the call has ended.
struct Script {
  std::mutex mutex;
  std::vector<Answer> answers;  // one per poll, in order
  std::size_t polls = 0;
  std::vector<const async::Executor*> pollExecutors;
  const async::Executor* completeExecutor = nullptr;
  std::size_t completes = 0;
  std::size_t frees = 0;
  bool declaredError = false;
  std::vector<std::thread> threads;
};

// The fake functions receive only a handle and the continuation's data, so a global is their one
// way to the running test's script.
Script* gScript = nullptr;

// Takes the next answer under the lock but calls the continuation after releasing it. Whatever the
// continuation sets off may need the same mutex, as fakeComplete and fakeFree do, and it is not
// recursive.
void fakePoll(FutureHandle handle, FutureContinuation continuation, std::uint64_t data) {
  EXPECT_EQ(handle, 77U);
  Answer answer;
  {
    const std::lock_guard lock(gScript->mutex);
    // The first poll reads answers[0] and leaves `polls` at 1. A poll beyond the script makes at()
    // throw instead of reading past the end.
    answer = gScript->answers.at(gScript->polls++);
    gScript->pollExecutors.push_back(tCurrent);
  }
  switch (answer) {
    case Answer::readyInPoll: continuation(data, CORVANE_FUTURE_READY); break;
    case Answer::maybeReadyInPoll: continuation(data, CORVANE_FUTURE_MAYBE_READY); break;
    case Answer::readyFromThread: {
      // The other thread answers and is joined before this poll returns.
      std::thread other([continuation, data] { continuation(data, CORVANE_FUTURE_READY); });
      other.join();
      break;
    }
    case Answer::readyLater: {
      const std::lock_guard lock(gScript->mutex);
      // The thread outlives this poll, so it copies the continuation and data and is kept in the
      // script for the test to join. The pause gives the poll time to return before the answer
      // comes.
      gScript->threads.emplace_back([continuation, data] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        continuation(data, CORVANE_FUTURE_READY);
      });
      break;
    }
  }
}

// Success leaves the status as it came. A declared error puts its encoded value in the status and
// returns an empty buffer, so there is just one buffer for the caller to free either way.
CoreBuffer fakeComplete(FutureHandle, CallStatus* status) {
  const std::lock_guard lock(gScript->mutex);
  ++gScript->completes;
  gScript->completeExecutor = tCurrent;
  if (gScript->declaredError) {
    status->code = CORVANE_CALL_ERROR;
    status->errorBuf = stub::makeBuffer(encode(NativeError::refused("no")));
    return CoreBuffer{0, 0, nullptr};
  }
  return stub::makeBuffer(std::string("done"));
}

void fakeFree(FutureHandle) {
  const std::lock_guard lock(gScript->mutex);
  ++gScript->frees;
}

constexpr FutureKind<CoreBuffer> kFakeKind{fakePoll, fakeComplete, fakeFree};

std::string liftText(CoreBuffer buffer) { return liftString(buffer); }

// The vector belongs to the test and must outlive the task. An entry is added only when the await
// returns normally; if it throws, the vector stays empty.
async::Task<std::string> callFake(std::vector<const async::Executor*>* resumedOn) {
  AsyncStart start = [] { return FutureHandle{77}; };
  std::string result = co_await callCoreAsync(std::move(start), kFakeKind, liftText, liftNativeError);
  resumedOn->push_back(tCurrent);
  co_return result;
}

// Runs a task on the main thread's executor, turning the event loop until it ends.
template <class T>
T runOnMain(async::Executor& executor, async::Task<T> task) {
  // Waiting in blockOn would hold up the very event loop that has to run the jobs, so this pumps
  // the loop. The callback writes to these locals by reference, hence the wait for `done` before
  // returning.
  std::optional<T> value;
  std::exception_ptr failure;
  std::atomic<bool> done{false};
  async::start<T>(executor, std::move(task), [&](async::detail::Outcome<T> outcome) {
    failure = outcome.failure;
    if (outcome.value) value.emplace(std::move(*outcome.value));
    // Set last, so that whoever sees `done` also sees the value or the failure stored before it.
    done = true;
  });
  EXPECT_TRUE(async::testing::pumpUntil([&done] { return done.load(); }));
  // A failed task may have left no value, so the failure is rethrown before the value is read.
  if (failure) std::rethrow_exception(failure);
  return std::move(*value);
}

// The name becomes the test's suffix, where GoogleTest wants letters and digits. The length of
// `answers` is also the number of polls expected.
struct CallCase {
  const char* name;
  std::vector<Answer> answers;
};

class CoreAsyncCalls : public ::testing::TestWithParam<CallCase> {
 protected:
  void SetUp() override {
    gScript = &script_;
    script_.answers = GetParam().answers;
    liveBefore_ = stub::liveBuffers();
  }
  void TearDown() override {
    // Joined before anything is checked: destroying a std::thread that is still joinable ends the
    // process.
    for (auto& thread : script_.threads) thread.join();
    EXPECT_EQ(script_.completes, 1U);
    EXPECT_EQ(script_.frees, 1U);
    // Equality catches both a missing poll after "maybe ready" and an extra one after "ready".
    EXPECT_EQ(script_.polls, script_.answers.size());
    EXPECT_EQ(coreContinuations().size(), 0U);
    EXPECT_EQ(stub::liveBuffers(), liveBefore_);
    gScript = nullptr;
  }

  // Every poll, the completion and the resumption ran on `executor`, never on the answering thread.
  void expectAllOn(const async::Executor* executor, const std::vector<const async::Executor*>& resumedOn) {
    for (const auto* polledOn : script_.pollExecutors) EXPECT_EQ(polledOn, executor);
    EXPECT_EQ(script_.completeExecutor, executor);
    // Comparing with a list of one element also proves that the task resumed once.
    EXPECT_EQ(resumedOn, std::vector<const async::Executor*>{executor});
  }

  Script script_;
  std::size_t liveBefore_ = 0;
};

TEST_P(CoreAsyncCalls, ResumeOnceOnTheMainThreadExecutor) {
  async::MainThreadExecutor main;
  TaggingExecutor executor(main);
  std::vector<const async::Executor*> resumedOn;
  EXPECT_EQ(runOnMain(executor, callFake(&resumedOn)), "done");
  expectAllOn(&executor, resumedOn);
}

// With two workers the steps may land on different threads; the tag names the executor, so the
// check holds whichever worker ran them.
TEST_P(CoreAsyncCalls, ResumeOnceOnThePool) {
  async::ThreadPool pool(2);
  TaggingExecutor executor(pool);
  std::vector<const async::Executor*> resumedOn;
  EXPECT_EQ(async::blockOn(executor, callFake(&resumedOn)), "done");
  expectAllOn(&executor, resumedOn);
}

// In maybeReadyThenReady two wake-ups each lead to another poll and the third answer ends it:
// three polls, one completion, one free.
INSTANTIATE_TEST_SUITE_P(Answers, CoreAsyncCalls,
                         ::testing::Values(CallCase{"readyInPoll", {Answer::readyInPoll}},
                                           CallCase{"maybeReadyThenReady",
                                                    {Answer::maybeReadyInPoll, Answer::maybeReadyInPoll,
                                                     Answer::readyInPoll}},
                                           CallCase{"readyFromThreadDuringPoll", {Answer::readyFromThread}},
                                           CallCase{"readyLater", {Answer::maybeReadyInPoll, Answer::readyLater}}),
                         [](const ::testing::TestParamInfo<CallCase>& param) { return std::string(param.param.name); });

TEST(CoreAsyncErrors, ADeclaredErrorIsThrownAndTheFutureStillFreedOnce) {
  Script script;
  script.answers = {Answer::readyLater};
  script.declaredError = true;
  gScript = &script;
  async::ThreadPool pool(1);
  TaggingExecutor executor(pool);
  std::vector<const async::Executor*> resumedOn;
  EXPECT_THROW((void)async::blockOn(executor, callFake(&resumedOn)), NativeError);
  // The answering thread may still be returning from the continuation when blockOn ends, and the
  // script owns that thread.
  for (auto& thread : script.threads) thread.join();
  EXPECT_EQ(script.completes, 1U);
  EXPECT_EQ(script.frees, 1U);
  gScript = nullptr;
}

TEST(CoreAsyncErrors, CancellingTheAwaitingTaskLeavesTheOperationRunningToReady) {
  Script script;
  script.answers = {Answer::readyLater};
  gScript = &script;
  async::ThreadPool pool(1);
  TaggingExecutor executor(pool);
  async::CancellationSource cancel;
  // Cancelled before the call starts, so the token is already set at the await; the result must
  // still arrive and the future be freed.
  cancel.cancel();
  std::vector<const async::Executor*> resumedOn;
  EXPECT_EQ(async::blockOn(executor, callFake(&resumedOn), cancel.token()), "done");
  for (auto& thread : script.threads) thread.join();
  EXPECT_EQ(script.frees, 1U);
  gScript = nullptr;
}

TEST(CoreContinuations, AnUnknownHandlePrintsOneLineAndChangesNothing) {
  const std::size_t before = coreContinuations().size();
  ::testing::internal::CaptureStdout();
  // Nothing was registered under this number, so there is no call to resume. The registry's size
  // is compared with its earlier value rather than with zero.
  resumeCoreContinuation(987654321, CORVANE_FUTURE_READY);
  const std::string printed = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1);
  EXPECT_NE(printed.find("987654321"), std::string::npos);
  EXPECT_EQ(coreContinuations().size(), before);
}

}  // namespace
}  // namespace corvane::app::bridge
