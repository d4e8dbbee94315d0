/*
 * Checks how tasks hand values, errors and exceptions through chains of co_await, and when their
 * frames begin and end. A spawned task does nothing until the loop polls it; that poll then runs
 * through its children for as long as nothing has to wait. Parse errors travel as ordinary
 * std::expected values, while an exception passes to the awaiting task and, if nobody catches it,
 * becomes the failure of the whole operation.
 */
#include "async/task.h"

#include <expected>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "async/oneshot.h"
#include "async/testing/event_recorder.h"
#include "async/testing/test_loop.h"
#include "probe.h"

namespace corvane::async {
namespace {

using testing::EventRecorder;
using testing::TestLoop;

using Parsed = std::expected<int, std::string>;

Task<Parsed> parse_digit(char c) {
  if (c < '0' || c > '9') co_return std::unexpected("not a digit: " + std::string(1, c));
  co_return c - '0';
}

Task<void> note(EventRecorder* events, std::string what) {
  events->record(std::move(what));
  co_return;
}

// Takes the text by value so that the frame owns it across the awaits. For "12x4" the value goes
// 0, 1, 12, then x returns the error before note() runs. Empty text skips the loop, gives 0 and is
// still noted.
Task<Parsed> parse_number(std::string text, EventRecorder* events) {
  int value = 0;
  for (char c : text) {
    Parsed digit = co_await parse_digit(c);
    if (!digit) co_return std::unexpected(digit.error());
    value = value * 10 + *digit;
  }
  co_await note(events, "parsed " + text);
  co_return value;
}

TEST(Task, DeliversResultsAndErrorsThroughAwaitChains) {
  struct Case {
    const char* text;
    Parsed expected;
  };
  const Case cases[] = {
      {"", 0},
      {"7", 7},
      {"1234", 1234},
      {"12x4", std::unexpected("not a digit: x")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TestLoop loop;
    EventRecorder events;
    auto op = loop.spawn(parse_number(c.text, &events));
    EXPECT_EQ(loop.run_until_idle(), 1u);  // nothing waits: one poll finishes it
    ASSERT_TRUE(op.ready());
    auto result = op.take();
    // Holds for the error row as well: a parse error is a result, not a failed operation.
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, c.expected);
    EXPECT_EQ(events.size(), c.expected ? 1u : 0u);
  }
}

TEST(Task, RunsNothingBeforeItsFirstPoll) {
  TestLoop loop;
  EventRecorder events;
  auto op = loop.spawn(note(&events, "ran"));
  EXPECT_EQ(events.size(), 0u);
  loop.run_until_idle();
  EXPECT_EQ(events.events(), std::vector<std::string>{"ran"});
}

Task<int> one() { co_return 1; }

Task<int> count_sequentially(int steps) {
  int total = 0;
  for (int i = 0; i < steps; ++i) total += co_await one();
  co_return total;
}

// Each level waits for the one below, so count_recursively(3) has four frames alive at its deepest
// point, while the sequential version has one child at a time.
Task<int> count_recursively(int depth) {
  if (depth == 0) co_return 0;
  co_return 1 + co_await count_recursively(depth - 1);
}

// Every step completes at once, as with a test host that answers synchronously. If passing control
// between parent and child nested on the stack, these would overflow it (as symmetric transfer
// does with GCC 12 under AddressSanitizer).
TEST(Task, LongChainsOfImmediateStepsDoNotGrowTheStack) {
  TestLoop loop;
  auto sequential = loop.spawn(count_sequentially(1'000'000));
  auto recursive = loop.spawn(count_recursively(200'000));
  // One poll for each of the two roots, since no step ever waits.
  EXPECT_EQ(loop.run_until_idle(), 2u);
  EXPECT_EQ(sequential.take(), 1'000'000);
  EXPECT_EQ(recursive.take(), 200'000);
}

Task<int> child_with_probe(EventRecorder* events) {
  Probe probe(events, "child frame");
  co_return 5;
}

Task<int> parent_of_probe(EventRecorder* events) {
  // A named variable, not a temporary, so that leaving a scope cannot explain why the frame is
  // gone before the parent resumes.
  Task<int> child = child_with_probe(events);
  int value = co_await std::move(child);
  events->record("parent resumed with " + std::to_string(value));
  co_return value;
}

TEST(Task, ChildFrameIsDestroyedOnceItsResultIsTaken) {
  TestLoop loop;
  EventRecorder events;
  auto op = loop.spawn(parent_of_probe(&events));
  loop.run_until_idle();
  // `child` is still in scope in the parent: the frame went when its result was taken.
  EXPECT_EQ(events.events(), (std::vector<std::string>{"child frame destroyed", "parent resumed with 5"}));
}

Task<int> throws_runtime_error() {
  throw std::runtime_error("boom");
  co_return 0;
}

Task<int> catches_child_failure() {
  try {
    co_return co_await throws_runtime_error();
  } catch (const std::runtime_error& e) {
    // The text "boom" has 4 characters, so a result of 4 shows that the original exception arrived
    // with its text.
    co_return static_cast<int>(std::string(e.what()).size());
  }
}

TEST(Task, FailureOfAChildReachesTheAwaitingTask) {
  TestLoop loop;
  auto op = loop.spawn(catches_child_failure());
  loop.run_until_idle();
  EXPECT_EQ(op.take(), 4);
}

Task<int> awaits_moved_from_task() {
  Task<int> task = one();
  Task<int> taken = std::move(task);
  // The order in which the operands of + are evaluated is unspecified, but either way awaiting the
  // empty task fails the sum.
  co_return co_await std::move(task) + co_await std::move(taken);  // NOLINT(bugprone-use-after-move)
}

TEST(Task, AwaitingAMovedFromTaskFailsTheOperationInsteadOfCrashing) {
  TestLoop loop;
  auto op = loop.spawn(awaits_moved_from_task());
  loop.run_until_idle();
  auto result = op.take();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind(), FutureError::Kind::Failed);
}

}  // namespace
}  // namespace corvane::async
