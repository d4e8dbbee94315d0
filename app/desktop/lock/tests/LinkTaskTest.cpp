/*
 * Drives runLinkTask over a scripted session on the bench's clock, and records through the task's
 * hooks what it would have put on screen. A test scripts the session before calling start, because
 * start drains the main executor and the request and the first check already happen within that
 * drain. After that bench.advance moves the time, so the moments of the checks can be compared
 * exactly. A task that is neither linked nor failed keeps checking, which is why several tests end
 * by cancelling it.
 */
#include <gtest/gtest.h>

#include "app/async/Run.h"
#include "app/desktop/lock/KeysRules.h"
#include "app/desktop/lock/LinkTask.h"
#include "app/desktop/lock/tests/KeysFixture.h"

namespace corvane::app::desktop::testing {
namespace {

using std::chrono::milliseconds;

// What the task showed, in order.
struct Shown {
  std::vector<std::string> qrs;
  // An empty entry is a report too: a check that found no digits, or a refusal that took them
  // away.
  std::vector<std::optional<std::string>> digits;
  std::vector<std::string> messages;
  int keyChecks = 0;
};

// The hooks capture this, so a run has to stay in place for as long as its task can resume.
struct LinkTaskRun {
  KeysBench bench;
  Shown shown;
  async::CancellationSource cancel;

  void start(std::shared_ptr<bridge::ChatSessionProtocol> session) {
    bench.model->open = std::move(session);
    LinkTaskHooks hooks;
    hooks.started = [this](const bridge::LinkStart& start) { shown.qrs.push_back(start.qr); };
    hooks.digits = [this](const std::optional<std::string>& digits) { shown.digits.push_back(digits); };
    hooks.message = [this](const std::string& sentence) { shown.messages.push_back(sentence); };
    // A lambda that is a coroutine keeps its captures in the closure, not in the coroutine's
    // frame, so the hooks must outlive the task returned here.
    hooks.checkKeys = [this]() -> async::Task<model::Done> {
      ++shown.keyChecks;
      co_return model::Done{};
    };
    async::spawnDetached(bench.main, runLinkTask(linkCallsOf(bench.model), &bench.timers, std::move(hooks)), cancel.token());
    bench.main.drain();
  }
  void start() { start(bench.session); }
  // Reads the bench's own session, whichever session start was given.
  std::vector<milliseconds> checks() const { return bench.session->checkTimes; }
};

TEST(LinkTask, WithoutASessionItCallsNothingAndShowsNothing) {
  LinkTaskRun run;
  run.start(nullptr);
  // Ten seconds would hold several two-second checks, so a task that only started late would be
  // noticed.
  run.bench.advance(milliseconds(10'000));
  EXPECT_EQ(run.bench.session->starts, 0);
  EXPECT_TRUE(run.shown.qrs.empty());
  EXPECT_TRUE(run.shown.messages.empty());
}

TEST(LinkTask, ShowsTheCodeThenChecksEveryTwoSecondsWithTheDigitsAfterEachCheck) {
  LinkTaskRun run;
  run.start();
  EXPECT_EQ(run.shown.qrs, std::vector<std::string>{"qr-1"});
  // The first check comes at once, not after a first interval.
  EXPECT_EQ(run.checks(), std::vector<milliseconds>{milliseconds(0)});
  EXPECT_EQ(run.shown.digits, (std::vector<std::optional<std::string>>{std::nullopt}));

  run.bench.advance(milliseconds(1999));
  EXPECT_EQ(run.checks().size(), 1U);
  // Set between two checks, so the one at 2000 ms is the first that can see the digits.
  run.bench.session->digits = "123456";
  run.bench.advance(milliseconds(1));
  run.bench.advance(milliseconds(2000));
  run.bench.advance(milliseconds(2000));
  EXPECT_EQ(run.checks(), (std::vector<milliseconds>{milliseconds(0), milliseconds(2000), milliseconds(4000),
                                                     milliseconds(6000)}));
  EXPECT_EQ(run.shown.digits.back(), std::optional<std::string>("123456"));
  EXPECT_EQ(run.bench.session->starts, 1);
  EXPECT_TRUE(run.shown.messages.empty());
  EXPECT_EQ(run.shown.keyChecks, 0);
  run.cancel.cancel();
}

TEST(LinkTask, ARefusalShowsWhyStartsANewRequestForgetsTheDigitsAndGoesOnChecking) {
  LinkTaskRun run;
  run.bench.session->digits = "123456";
  // One state for each check: waiting at 0 ms, denied at 2000 ms.
  run.bench.session->states = {bridge::LinkState::waiting, bridge::LinkState::denied};
  run.start();
  run.bench.advance(milliseconds(2000));  // the refusal
  EXPECT_EQ(run.shown.messages, std::vector<std::string>{std::string(keys_text::kDenied)});
  EXPECT_EQ(run.shown.qrs, (std::vector<std::string>{"qr-1", "qr-2"}));
  // The session still holds "123456", so the empty report can only come from the task clearing the
  // old request's digits.
  EXPECT_EQ(run.shown.digits.back(), std::nullopt);

  run.bench.advance(milliseconds(2000));
  EXPECT_EQ(run.checks().size(), 3U);
  // The new request is first checked a full interval after the refusal, at 4000 ms, not straight
  // away.
  EXPECT_EQ(run.checks().back(), milliseconds(4000));
  EXPECT_EQ(run.shown.digits.back(), std::optional<std::string>("123456"));
  run.cancel.cancel();
}

TEST(LinkTask, ALinkReadsTheKeysOnceAndEndsTheChecks) {
  LinkTaskRun run;
  run.bench.session->states = {bridge::LinkState::waiting, bridge::LinkState::linked};
  run.start();
  run.bench.advance(milliseconds(2000));
  EXPECT_EQ(run.shown.keyChecks, 1);
  run.bench.advance(milliseconds(10'000));
  EXPECT_EQ(run.checks().size(), 2U);
  EXPECT_EQ(run.shown.keyChecks, 1);
  // No pending timer shows that the loop has ended and is not merely asleep.
  EXPECT_EQ(run.bench.timers.pending(), 0U);
}

TEST(LinkTask, AFailureShowsItsSentenceAndStops) {
  // The counts differ because a failed start never reaches a check, while a failed check has
  // itself been counted.
  const struct {
    const char* name;
    bool failStart;
    std::size_t checks;
  } cases[] = {{"start", true, 0}, {"check", false, 1}};
  for (const auto& c : cases) {
    LinkTaskRun run;
    if (c.failStart) {
      run.bench.session->startError = bridge::NativeError::refused("Linking is not possible right now.");
    } else {
      run.bench.session->checkError = bridge::NativeError::refused("Linking is not possible right now.");
    }
    run.start();
    run.bench.advance(milliseconds(10'000));
    EXPECT_EQ(run.shown.messages, std::vector<std::string>{"Linking is not possible right now."}) << c.name;
    EXPECT_EQ(run.checks().size(), c.checks) << c.name;
    EXPECT_EQ(run.bench.timers.pending(), 0U) << c.name;
  }
}

TEST(LinkTask, ACancellationStopsTheChecksAndIsNeverShown) {
  {
    LinkTaskRun run;  // while it sleeps
    run.start();
    run.cancel.cancel();
    // The cancelled sleep is dealt with before the clock moves, so the advance below cannot be
    // what ends it.
    run.bench.main.drain();
    run.bench.advance(milliseconds(10'000));
    EXPECT_EQ(run.checks().size(), 1U);
    EXPECT_TRUE(run.shown.messages.empty());
    EXPECT_EQ(run.bench.timers.pending(), 0U);
  }
  {
    LinkTaskRun run;  // while the request is being made
    // Holding the call keeps the request in flight while the cancel arrives; releasing it then
    // delivers an answer that the task must drop, so no code is shown.
    run.bench.session->calls.held = true;
    run.start();
    run.cancel.cancel();
    run.bench.session->calls.releaseOne();
    run.bench.main.drain();
    run.bench.advance(milliseconds(10'000));
    EXPECT_TRUE(run.shown.qrs.empty());
    EXPECT_TRUE(run.shown.messages.empty());
    EXPECT_TRUE(run.checks().empty());
  }
}

}  // namespace
}  // namespace corvane::app::desktop::testing
