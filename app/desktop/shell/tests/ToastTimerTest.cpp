// The error toast's 6 s, on a manual clock.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/async/ManualTimerSource.h"
#include "app/desktop/shell/ToastTimer.h"
#include "app/kit/service/tests/FakeSocket.h"

namespace corvane::app::desktop {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// The model's error field as the toast sees it, and the toast showing whatever it holds.
class ToastTimerRule : public ::testing::Test {
 protected:
  // The field is set before the toast is told, so the read callback handed to the toast already
  // returns the new text when show runs.
  void setError(std::optional<std::string> text) {
    error = std::move(text);
    toast.show(error);
  }
  // A timer that fires only queues its job on the executor, so the drain is needed before a clear
  // can be seen in the field.
  void advance(milliseconds by) {
    timers.advance(by);
    main.drain();
  }

  async::ManualTimerSource timers;
  kit::testing::ManualExecutor main;
  std::optional<std::string> error;
  int clears = 0;
  // Declared last, so it is destroyed first, while the timers, the executor and the field its
  // callbacks use are still alive.
  ToastTimer toast{timers, main, [this] { return error; }, [this] {
                     ++clears;
                     error.reset();
                     toast.show(std::nullopt);
                   }};
};

TEST_F(ToastTimerRule, ClearsAfterSixSeconds) {
  setError("A");
  advance(milliseconds(5999));
  EXPECT_EQ(error, "A");
  advance(milliseconds(1));
  EXPECT_EQ(error, std::nullopt);
  EXPECT_EQ(clears, 1);
}

TEST_F(ToastTimerRule, ANewerMessageGetsItsOwnSixSeconds) {
  setError("A");
  advance(seconds(4));
  // B arrives at 4 s, so it is due at 10 s: the checks fall at 6 s, 9.999 s and 10 s. A single
  // clear at the end shows that A's timer did nothing.
  setError("B");
  advance(seconds(2));  // A's time would have ended here
  EXPECT_EQ(error, "B");
  advance(milliseconds(3999));
  EXPECT_EQ(error, "B");
  advance(milliseconds(1));
  EXPECT_EQ(error, std::nullopt);
  EXPECT_EQ(clears, 1);
}

TEST_F(ToastTimerRule, DismissedEarlyLeavesNothingToClear) {
  setError("A");
  advance(seconds(2));
  setError(std::nullopt);  // "Dismiss"
  EXPECT_EQ(timers.pending(), 0u);
  advance(seconds(10));
  EXPECT_EQ(clears, 0);
}

TEST_F(ToastTimerRule, TheSameTextAgainShowsSixSecondsMore) {
  setError("A");
  advance(seconds(6));
  ASSERT_EQ(error, std::nullopt);
  // The clear callback has passed an empty text to show, so the same words count as a new message
  // and run from 6 s to 12 s.
  setError("A");
  advance(seconds(5));
  EXPECT_EQ(error, "A");
  advance(seconds(1));
  EXPECT_EQ(error, std::nullopt);
  EXPECT_EQ(clears, 2);
}

TEST_F(ToastTimerRule, StoppingClearsNothing) {
  setError("Log in again.");
  advance(seconds(3));
  toast.stop();
  advance(seconds(10));
  EXPECT_EQ(error, "Log in again.");
  EXPECT_EQ(clears, 0);
}

TEST_F(ToastTimerRule, AFiringOnItsWayIsDroppedWhenTheMessageChanged) {
  setError("A");
  // Moves the timers alone, not through the fixture's advance, so the job for A is still queued
  // when B replaces it.
  timers.advance(seconds(6));  // fired: its job waits on the executor
  setError("B");
  main.drain();
  EXPECT_EQ(error, "B");
  EXPECT_EQ(clears, 0);
}

TEST(ToastTimerLife, AFiringAfterTheToastWentTouchesNothing) {
  async::ManualTimerSource timers;
  kit::testing::ManualExecutor main;
  std::optional<std::string> error = "A";
  {
    ToastTimer toast(timers, main, [&] { return error; }, [&] { error.reset(); });
    toast.show(error);
    // The toast is destroyed with its job still queued. The field outlives it, so a late clear
    // would show up as an emptied error.
    timers.advance(seconds(6));
  }
  main.drain();
  EXPECT_EQ(error, "A");
}

}  // namespace
}  // namespace corvane::app::desktop
