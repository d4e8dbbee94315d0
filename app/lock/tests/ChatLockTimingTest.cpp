/*
 * Checks when the chat lock closes as the shell leaves and returns, on a bench that supplies the
 * clock, the stored record and the owner's answers to prompts. Both tests write the record before
 * making the lock, and drain the main queue after an answer before reading what it led to. One
 * runs departures and returns around finished prompts, the other while a prompt is still open.
 */
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "app/lock/testing/LockFixture.h"

namespace corvane::app::lock {
namespace {

using testing::LockBench;

// One step of a timing case: the clock moves, then the shell or a prompt acts.
enum class Step { away, back, prompt };
struct Move {
  double after;  // seconds since the previous step
  Step step;
};
struct TimingCase {
  const char* name;
  std::int32_t delay;
  std::vector<Move> moves;
  bool locked;
  bool awayKept;  // awaySince is set at the end
};

TEST(ChatLockTiming, LocksByTheTimeAwayAndIgnoresThePromptsOwnWindow) {
  // Times add up from step to step. With departures at 0 and 30 s and a return at 60 s, only
  // counting from the first reaches the delay. In the last case the prompt ends at 58.9 s, so the
  // return at 59.9 s falls within its 1.0 s window and is ignored; the one at 60.1 s locks. Had
  // the earlier return counted, it would have cleared the departure without locking.
  const TimingCase cases[] = {
      {"delay 0 locks on leaving", 0, {{0, Step::away}}, true, true},
      {"60.0 s away locks", 60, {{0, Step::away}, {60.0, Step::back}}, true, false},
      {"59.9 s away does not", 60, {{0, Step::away}, {59.9, Step::back}}, false, false},
      {"leaving alone with a delay does not", 60, {{0, Step::away}}, false, true},
      {"two departures keep the first", 60, {{0, Step::away}, {30, Step::away}, {30, Step::back}}, true, false},
      {"coming back without leaving", 60, {{100, Step::back}}, false, false},
      {"0.5 s after a prompt", 0, {{0, Step::prompt}, {0.5, Step::away}}, false, false},
      {"1.0 s after a prompt", 0, {{0, Step::prompt}, {1.0, Step::away}}, false, false},
      {"1.1 s after a prompt", 0, {{0, Step::prompt}, {1.1, Step::away}}, true, true},
      {"returning within the window keeps the departure", 60,
       {{0, Step::away}, {58.9, Step::prompt}, {1.0, Step::back}, {0.2, Step::back}}, true, false},
  };
  for (const TimingCase& each : cases) {
    LockBench bench;
    bench.putRecord(encodeLockRecord(Stored{true, Method::biometric, each.delay, {}, {}, 0, {}}));
    auto lock = bench.make();
    bench.owner.available = true;
    // Starts unlocked, as after a successful unlock.
    bench.run(lock->unlockWithBiometrics());
    bench.owner.answer(true);
    bench.main.drain();
    ASSERT_FALSE(lock->locked()) << each.name;
    bench.clock->advance(10);  // well past that prompt
    for (const Move& move : each.moves) {
      bench.clock->advance(move.after);
      switch (move.step) {
        case Step::away: lock->wentAway(); break;
        case Step::back: lock->cameBack(); break;
        case Step::prompt: {
          auto answer = bench.run(lock->authenticate("Change the app lock"));
          bench.owner.answer(false);
          bench.main.drain();
          // Asks only that the prompt has finished, since the window is measured from a prompt
          // that is over.
          ASSERT_TRUE(answer->has_value()) << each.name;
          break;
        }
      }
    }
    EXPECT_EQ(lock->locked(), each.locked) << each.name;
    EXPECT_EQ(lock->awaySince().has_value(), each.awayKept) << each.name;
  }
}

TEST(ChatLockTiming, AnOpenPromptMakesLeavingAndReturningChangeNothing) {
  LockBench bench;
  bench.putRecord(R"({"enabled":true,"method":"biometric","delay":0,"failures":0})");
  auto lock = bench.make();
  auto first = bench.run(lock->unlockWithBiometrics());
  ASSERT_TRUE(bench.owner.waiting());
  EXPECT_TRUE(lock->authenticating());
  // With delay 0 this departure would lock at once if no prompt were open.
  lock->wentAway();
  lock->cameBack();
  EXPECT_FALSE(lock->awaySince());
  auto second = bench.run(lock->unlockWithBiometrics());
  // Read while the first prompt still waits: the second request ends with false at once and opens
  // no prompt of its own.
  EXPECT_EQ(*second, std::optional<bool>(false));
  EXPECT_EQ(bench.owner.prompts, 1);
  bench.owner.answer(true);
  bench.main.drain();
  EXPECT_EQ(*first, std::optional<bool>(true));
  EXPECT_FALSE(lock->locked());
}

}  // namespace
}  // namespace corvane::app::lock
