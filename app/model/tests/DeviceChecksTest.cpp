// The device checks over the session parts alone, without a model: when a room is checked again,
// where a keys state read goes, and that neither outlives its session.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/async/ManualTimerSource.h"
#include "app/async/Run.h"
#include "app/bridge/tests/ChatSessionStub.h"
#include "app/kit/service/tests/FakeSocket.h"
#include "app/model/features/DeviceChecks.h"
#include "app/model/testing/StandAloneSession.h"

namespace corvane::app::model::testing {
namespace {

using namespace std::chrono_literals;

// Stands in for the core: it notes the rooms it is asked to recheck, and while `refusal` is set
// both calls throw it. A refused recheck is still noted, because the room is stored before the
// throw.
class CheckedCore final : public bridge::testing::ChatSessionStub {
 public:
  std::vector<std::string> rechecked;
  bridge::KeysNeed keys = bridge::KeysNeed::upgrade;
  std::optional<bridge::NativeError> refusal;

  async::Task<void> recheck(std::string room) override {
    rechecked.push_back(room);
    if (refusal) throw *refusal;
    co_return;
  }
  async::Task<bridge::KeysNeed> need() override {
    if (refusal) throw *refusal;
    co_return keys;
  }
};

// The checks are declared last because they are built from the parts and timers above them, and
// their callback writes to `noted`. The core is put in only afterwards, in the constructor body,
// so the checks must read the session when they run, not when they are built.
struct ChecksBench {
  kit::testing::ManualExecutor main;
  std::shared_ptr<async::ManualTimerSource> timers = std::make_shared<async::ManualTimerSource>();
  StandAloneSession parts;
  std::shared_ptr<CheckedCore> core = std::make_shared<CheckedCore>();
  std::vector<bridge::KeysNeed> noted;
  DeviceChecks checks{parts.access(), timers, [this](bridge::KeysNeed keys) { noted.push_back(keys); }};

  ChecksBench() { parts.session = core; }
  // Starts the task and runs the executor until it is idle, so a task without a wait has finished
  // on return. The answer stays empty while the task waits on a timer, and also if it ends with an
  // exception.
  std::shared_ptr<std::optional<Done>> begin(async::Task<Done> task) {
    auto answer = std::make_shared<std::optional<Done>>();
    async::start<Done>(main, std::move(task), [answer](async::detail::Outcome<Done> outcome) {
      if (!outcome.failure) *answer = std::move(*outcome.value);
    });
    main.drain();
    return answer;
  }
  // Firing a timer may only queue the waiting task on the executor; the drain lets it go on before
  // the test looks.
  void advance(std::chrono::milliseconds by) {
    timers->advance(by);
    main.drain();
  }
};

// Steps to either side of the limit: nothing at 1499 ms, the recheck at 1500 ms.
TEST(DeviceChecks, ARoomIsCheckedAgainOnlyOnceItsDelayPassed) {
  ChecksBench bench;
  const auto answer = bench.begin(bench.checks.recheckRoom("r1", 1500));
  EXPECT_TRUE(bench.core->rechecked.empty());
  bench.advance(1499ms);
  EXPECT_TRUE(bench.core->rechecked.empty());
  bench.advance(1ms);
  EXPECT_EQ(bench.core->rechecked, std::vector<std::string>{"r1"});
  ASSERT_TRUE(*answer);
  EXPECT_TRUE(**answer);

  // No delay: at once, without a timer.
  const auto now = bench.begin(bench.checks.recheckRoom("r2", 0));
  EXPECT_EQ(bench.core->rechecked.back(), "r2");
  EXPECT_EQ(bench.timers->pending(), 0u);
}

// The largest 64-bit delay must be cut to 2147483647 ms, about 24.8 days. Nothing may happen one
// millisecond earlier, and the next millisecond brings the recheck.
TEST(DeviceChecks, ADelayBeyondWhatTheTimersCountWaitsTheLongestTheyCount) {
  ChecksBench bench;
  const auto answer = bench.begin(bench.checks.recheckRoom("r1", std::numeric_limits<std::uint64_t>::max()));
  ASSERT_EQ(bench.timers->pending(), 1u);
  bench.advance(std::chrono::milliseconds(std::numeric_limits<std::int32_t>::max() - 1));
  EXPECT_TRUE(bench.core->rechecked.empty());
  bench.advance(1ms);
  EXPECT_EQ(bench.core->rechecked, std::vector<std::string>{"r1"});
}

TEST(DeviceChecks, ARecheckWhoseSessionEndedDuringTheWaitAsksNothing) {
  ChecksBench bench;
  const auto answer = bench.begin(bench.checks.recheckRoom("r1", 1000));
  // Ends the scope the recheck began in and opens another with the same core still in place, so
  // only the ended scope can hold the recheck back.
  bench.parts.begin();
  bench.advance(1000ms);
  EXPECT_TRUE(bench.core->rechecked.empty());
  ASSERT_TRUE(*answer);
  ASSERT_FALSE(**answer);
  EXPECT_EQ((*answer)->error().kind, Failure::Kind::cancelled);
}

// Three reads on one bench: the first succeeds and is noted, the second is refused and the third
// finds no session. `noted` is not cleared between them, so a size of 1 after the refusal shows
// that the callback was not called again.
TEST(DeviceChecks, TheKeysStateReadGoesToItsOwnerAndAFailureKeepsTheOneShown) {
  ChecksBench bench;
  auto read = bench.begin(bench.checks.readKeys());
  ASSERT_TRUE(*read);
  EXPECT_TRUE(**read);
  EXPECT_EQ(bench.noted, std::vector<bridge::KeysNeed>{bridge::KeysNeed::upgrade});

  bench.core->refusal = bridge::NativeError::http(0, "offline");
  read = bench.begin(bench.checks.readKeys());
  ASSERT_TRUE(*read);
  EXPECT_FALSE(**read);
  EXPECT_EQ(bench.noted.size(), 1u);
  EXPECT_FALSE(bench.parts.banner()) << "a check's failure is a printed line";

  bench.parts.session = nullptr;
  read = bench.begin(bench.checks.readKeys());
  ASSERT_TRUE(*read);
  // Without a session the read ends as cancelled, although the core's refusal is still set.
  EXPECT_EQ((*read)->error().kind, Failure::Kind::cancelled);
}

}  // namespace
}  // namespace corvane::app::model::testing
