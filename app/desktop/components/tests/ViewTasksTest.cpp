/*
 * Checks what a view's background work may still do once a newer request, a cancellation or the
 * end of the view has overtaken it. A test starts a task through a ViewTasks, drains the executor
 * so that the task reaches its wait, answers the stored completion by hand, and drains again so
 * that the outcome can land. Resetting the ViewTasks stands for the view going away. Timers move
 * only when the test advances them, so the order of events is fixed and no test waits for real
 * time.
 */
#include "app/desktop/components/ViewTasks.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "app/async/Callback.h"
#include "app/async/ManualTimerSource.h"
#include "app/desktop/components/tests/FakeComponentModel.h"

namespace corvane::app::desktop {
namespace {

// A task the test answers: it waits for its completion, and a cancellation ends it at once.
struct Held {
  // Holds one completion for each task that reached its wait, in that order. Tests index it only
  // after a drain, and a cancelled entry stays in place, so the task after it is found at the next
  // index.
  std::vector<async::Completion<int>> waiting;
  // Counts tasks that were resumed with a value; a failure or a cancellation throws out of the
  // co_await and skips the increment.
  int finished = 0;

  // The coroutine works on this Held after it is suspended, so the Held must outlive the tasks it
  // gave out.
  async::Task<int> task() {
    const int value = co_await async::callback<int>([this](async::Completion<int> done) {
      // The handler keeps its own copy of the completion, so ending the task on cancellation does
      // not depend on the waiting list.
      done.onCancel([done] { done.fail(async::CancelledError()); });
      waiting.push_back(done);
    });
    ++finished;
    co_return value;
  }
};

// The ViewTasks are locals of the tests and so are destroyed before these members, which their
// callbacks write to and whose executor they use.
struct ViewTasksTest : ::testing::Test {
  testing::DrainedExecutor main;
  Held held;
  std::vector<int> landed;
  std::vector<std::exception_ptr> failures;
};

TEST_F(ViewTasksTest, AnActionRunsToItsEndAfterTheViewWentButLandsNothing) {
  auto tasks = std::make_unique<ViewTasks>(main);
  tasks->run<int>("saving", held.task(), [this](int value) { landed.push_back(value); });
  // The task must be waiting before the view goes; otherwise the test would not show that work
  // already under way is carried to its end.
  main.drain();
  tasks.reset();
  held.waiting.at(0).resolve(7);
  main.drain();
  EXPECT_EQ(held.finished, 1);
  EXPECT_TRUE(landed.empty());
}

TEST_F(ViewTasksTest, ALoadIsCancelledWhenTheViewGoes) {
  auto tasks = std::make_unique<ViewTasks>(main);
  tasks->load<int>("loading", held.task(), [this](int value) { landed.push_back(value); },
                   [this](const std::exception_ptr& failure) { failures.push_back(failure); });
  main.drain();
  tasks.reset();
  main.drain();
  // The cancellation throws at the task's wait, so no finish is counted. That error must not be
  // handed to the failure handler as if the load had gone wrong.
  EXPECT_EQ(held.finished, 0);
  EXPECT_TRUE(landed.empty());
  EXPECT_TRUE(failures.empty());
}

TEST_F(ViewTasksTest, OfTwoLoadsInOneRunOnlyTheLaterLandsWhicheverAnswersFirst) {
  ViewTasks tasks(main);
  LatestLoad searches;
  // The older one is cancelled by the newer; one answered anyway (a service that ignores the
  // cancellation) must not land after the newer.
  Held stubborn;
  // A coroutine lambda reaches its captures through the lambda object, so the lambda is a named
  // local that outlives the task. A temporary could be gone by the time the task resumes.
  auto ignoresCancellation = [&stubborn]() -> async::Task<int> {
    co_return co_await async::callback<int>(
        [&stubborn](async::Completion<int> done) { stubborn.waiting.push_back(done); });
  };
  tasks.load<int>(searches, "searching", ignoresCancellation(), [this](int value) { landed.push_back(value); });
  main.drain();
  tasks.load<int>(searches, "searching", held.task(), [this](int value) { landed.push_back(value); });
  main.drain();
  // The newer load answers first with 2, then the older with 1. Landing both would give {2, 1}.
  held.waiting.at(0).resolve(2);
  main.drain();
  stubborn.waiting.at(0).resolve(1);
  main.drain();
  EXPECT_EQ(landed, std::vector<int>{2});
}

TEST_F(ViewTasksTest, LoadsInDifferentRunsDoNotCancelEachOther) {
  ViewTasks tasks(main);
  LatestLoad other;
  // This load names no LatestLoad and the next one names its own, so they belong to separate runs
  // and both must land.
  tasks.load<int>("loading", held.task(), [this](int value) { landed.push_back(value); });
  tasks.load<int>(other, "loading more", held.task(), [this](int value) { landed.push_back(value); });
  main.drain();
  held.waiting.at(0).resolve(1);
  held.waiting.at(1).resolve(2);
  main.drain();
  EXPECT_EQ(landed, (std::vector<int>{1, 2}));
}

TEST_F(ViewTasksTest, CancelledLoadsLandNothingAndANewLoadStillLands) {
  ViewTasks tasks(main);
  tasks.load<int>("loading", held.task(), [this](int value) { landed.push_back(value); });
  main.drain();
  // Unlike the end of the view, this stops the loads under way and leaves the ViewTasks usable for
  // the next one.
  tasks.cancelLoads();
  main.drain();
  tasks.load<int>("loading", held.task(), [this](int value) { landed.push_back(value); });
  main.drain();
  // Index 0 is still the cancelled load; the new one waits at index 1.
  held.waiting.at(1).resolve(5);
  main.drain();
  EXPECT_EQ(landed, std::vector<int>{5});
}

TEST_F(ViewTasksTest, AFailureGoesToFailedAndNotToLand) {
  ViewTasks tasks(main);
  tasks.run<int>("saving", held.task(), [this](int value) { landed.push_back(value); },
                 [this](const std::exception_ptr& failure) { failures.push_back(failure); });
  // Without a failure handler the failure is only logged.
  tasks.run<int>("saving", held.task(), [this](int value) { landed.push_back(value); });
  main.drain();
  held.waiting.at(0).fail(std::runtime_error("refused"));
  held.waiting.at(1).fail(std::runtime_error("refused"));
  main.drain();
  EXPECT_TRUE(landed.empty());
  // Both tasks fail but only the first was given a handler, so exactly one failure arrives, and it
  // must keep its original type.
  ASSERT_EQ(failures.size(), 1U);
  EXPECT_THROW(std::rethrow_exception(failures[0]), std::runtime_error);
}

TEST_F(ViewTasksTest, AVoidActionLandsAfterItsEnd) {
  ViewTasks tasks(main);
  bool done = false;
  // Held comes in as a parameter, so the coroutine keeps the reference itself and does not need
  // the lambda object.
  auto work = [](Held& waiting) -> async::Task<void> { co_await waiting.task(); };
  tasks.run<void>("hiding", work(held), [&done] { done = true; });
  main.drain();
  EXPECT_FALSE(done);
  held.waiting.at(0).resolve(0);
  main.drain();
  EXPECT_TRUE(done);
}

TEST_F(ViewTasksTest, ABoundCallbackRunsOnlyWhileTheViewLives) {
  auto tasks = std::make_unique<ViewTasks>(main);
  auto later = tasks->bound([this](int value) { landed.push_back(value); });
  // The value lands without a drain: a bound callback runs directly in its caller and does not
  // pass through the executor.
  later(1);
  tasks.reset();
  later(2);
  EXPECT_EQ(landed, std::vector<int>{1});
}

TEST_F(ViewTasksTest, ADelayedCallbackRunsOnTheExecutorAfterItsDelayWhileTheViewLives) {
  async::ManualTimerSource timers;
  auto tasks = std::make_unique<ViewTasks>(main);
  tasks->after(timers, std::chrono::milliseconds(300), [this] { landed.push_back(1); });
  tasks->after(timers, std::chrono::milliseconds(600), [this] { landed.push_back(2); });
  // One millisecond short of the first delay; the next step reaches exactly 300, and the timer is
  // due at that point, not after it.
  timers.advance(std::chrono::milliseconds(299));
  main.drain();
  EXPECT_TRUE(landed.empty());
  timers.advance(std::chrono::milliseconds(1));
  EXPECT_TRUE(landed.empty()) << "not on the timer's thread: on the executor";
  main.drain();
  EXPECT_EQ(landed, std::vector<int>{1});
  tasks.reset();
  // The clock reaches 600, when the second timer is due, but the view went at 300.
  timers.advance(std::chrono::milliseconds(300));
  main.drain();
  EXPECT_EQ(landed, std::vector<int>{1});
}

// Only the last timer scheduled through one holder fires: one replaced before its time, one that
// fired but whose job still waits on the executor, and one cancelled all land nothing.
TEST_F(ViewTasksTest, OfTimersThroughOneHolderOnlyTheLastFires) {
  async::ManualTimerSource timers;
  ViewTasks tasks(main);
  LatestTimer latest;
  tasks.after(latest, timers, std::chrono::milliseconds(300), [this] { landed.push_back(1); });
  EXPECT_TRUE(latest.pending());
  tasks.after(latest, timers, std::chrono::milliseconds(500), [this] { landed.push_back(2); });
  timers.advance(std::chrono::milliseconds(300));
  main.drain();
  EXPECT_TRUE(landed.empty()) << "replaced before its time";

  timers.advance(std::chrono::milliseconds(200));  // fired: its job waits on the executor
  // The timer due at 500 has fired and can no longer be stopped at the source, so its queued job
  // must find out for itself that it was replaced. This new one is due at 600.
  tasks.after(latest, timers, std::chrono::milliseconds(100), [this] { landed.push_back(3); });
  main.drain();
  EXPECT_TRUE(landed.empty()) << "replaced on its way to the executor";

  timers.advance(std::chrono::milliseconds(100));
  main.drain();
  EXPECT_EQ(landed, std::vector<int>{3});
  EXPECT_FALSE(latest.pending()) << "fired";

  tasks.after(latest, timers, std::chrono::milliseconds(100), [this] { landed.push_back(4); });
  latest.cancel();
  // A cancelled timer is removed from the source, not just ignored when its time comes.
  EXPECT_EQ(timers.pending(), 0u);
  timers.advance(std::chrono::milliseconds(100));
  main.drain();
  EXPECT_EQ(landed, std::vector<int>{3});
}

TEST_F(ViewTasksTest, ATimerWhoseHolderWentLandsNothing) {
  async::ManualTimerSource timers;
  ViewTasks tasks(main);
  auto latest = std::make_unique<LatestTimer>();
  tasks.after(*latest, timers, std::chrono::milliseconds(100), [this] { landed.push_back(1); });
  // The ViewTasks is still alive, so the end of the holder alone has to stop the timer.
  latest.reset();
  timers.advance(std::chrono::milliseconds(100));
  main.drain();
  EXPECT_TRUE(landed.empty());
}

// Whatever form started it, a task that answers after its view went (one that ignores its
// cancellation too) runs neither its landing nor its failure handler.
TEST_F(ViewTasksTest, NoFormLandsAfterTheViewWentEvenWhenItsTaskAnswers) {
  enum class Form { action, load, latestLoad, fetch };
  for (const Form form : {Form::action, Form::load, Form::latestLoad, Form::fetch}) {
    SCOPED_TRACE(static_cast<int>(form));
    std::vector<async::Completion<int>> stubborn;
    auto ignoresCancellation = [&stubborn]() -> async::Task<int> {
      co_return co_await async::callback<int>([&stubborn](async::Completion<int> done) { stubborn.push_back(done); });
    };
    // One counter serves both handlers, so a call to either of them fails the check.
    int ran = 0;
    auto land = [&ran](int) { ++ran; };
    auto failed = [&ran](const std::exception_ptr&) { ++ran; };
    // This holder is still alive when the task answers, so it is the end of the view that must
    // prevent the landing.
    LatestLoad searches;
    auto tasks = std::make_unique<ViewTasks>(main);
    switch (form) {
      case Form::action: tasks->run<int>("saving", ignoresCancellation(), land, failed); break;
      case Form::load: tasks->load<int>("loading", ignoresCancellation(), land, failed); break;
      case Form::latestLoad: tasks->load<int>(searches, "searching", ignoresCancellation(), land, failed); break;
      case Form::fetch: tasks->fetch<int>("fetching", ignoresCancellation(), land, failed); break;
    }
    main.drain();
    tasks.reset();
    ASSERT_EQ(stubborn.size(), 1U);
    stubborn.front().resolve(3);
    main.drain();
    EXPECT_EQ(ran, 0);
  }
}

// The check happens at construction, so code that receives a NotNull does not have to test the
// pointer again.
TEST(NotNullTest, ANullPointerIsRefusedWhereTheContextIsBuilt) {
  testing::DrainedExecutor main;
  async::Executor* none = nullptr;
  EXPECT_THROW(NotNull<async::Executor>{none}, std::invalid_argument);
  const NotNull<async::Executor> held{&main};
  EXPECT_EQ(held.get(), &main);
}

}  // namespace
}  // namespace corvane::app::desktop
