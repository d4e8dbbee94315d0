// The keys feature over the session parts alone, without a model: what each operation asks of the
// open session, the failures it answers for the screen that asked, and the answers that land after
// the session ended.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/async/Callback.h"
#include "app/async/Run.h"
#include "app/bridge/tests/ChatSessionStub.h"
#include "app/kit/service/tests/FakeSocket.h"
#include "app/model/features/Keys.h"
#include "app/model/testing/StandAloneSession.h"

namespace corvane::app::model::testing {
namespace {

// The linking and recovery-key calls; each waits, while `held`, until the test answers it, and
// fails with `refusal` when one is set.
class KeysCore final : public bridge::testing::ChatSessionStub {
 public:
  // Read at the moment a call reaches settleOrHold. Clearing it later does not free calls that
  // already wait; releaseAll does that.
  bool held = false;
  // Read when a call is settled, not when it is made, so a test can still set it while the call
  // waits and have that call fail.
  std::optional<bridge::NativeError> refusal;
  std::vector<std::string> asked;  // each call, with the code it carried
  std::vector<std::function<void()>> waiting;

  // This is a plain function that returns the task of a coroutine, so the call is written into
  // `asked` as soon as it is made. The other task-returning calls here do the same.
  async::Task<bridge::LinkStart> startLink() override {
    asked.emplace_back("startLink");
    return answer(bridge::LinkStart{"session-1", "qr-1"});
  }
  // Even `denied` is a successful answer: the operation table counts it as no failure, because
  // only `refusal` makes a call fail.
  async::Task<bridge::LinkState> checkLink() override {
    asked.emplace_back("checkLink");
    return answer(bridge::LinkState::denied);
  }
  std::optional<std::string> linkDigits() override { return "123456"; }
  async::Task<void> linkWithRecoveryKey(std::string code) override {
    asked.push_back("linkWithRecoveryKey " + code);
    return answered();
  }
  // Answers at once, so `held` has no effect here, and a refusal leaves as a plain exception
  // instead of a failed task. The call is not written into `asked`.
  std::string newRecoveryCode() override {
    if (refusal) throw *refusal;
    return "CRK-1";
  }
  async::Task<void> saveRecoveryKey(std::string code) override {
    asked.push_back("saveRecoveryKey " + code);
    return answered();
  }
  async::Task<void> upgrade(std::string code) override {
    asked.push_back("upgrade " + code);
    return answered();
  }

  void releaseAll() {
    // Settling can resume a coroutine that makes a further held call. Swapping the list out first
    // keeps the loop's iterators valid and leaves such a call waiting for the next release.
    std::vector<std::function<void()>> now;
    now.swap(waiting);
    for (const auto& settle : now) settle();
  }

 private:
  // The start functions are named, not lambdas in the awaiting expression: GCC 12 would destroy
  // those twice.
  template <class T>
  async::Task<T> answer(T value) {
    std::function<void(async::Completion<T>)> start = [this, value](async::Completion<T> done) {
      // The refusal is looked at inside this inner function, which may run much later than the
      // call. `done` and `value` are captured by copy because the outer function may be gone by
      // then.
      settleOrHold([this, done, value] {
        if (refusal) done.fail(*refusal);
        else done.resolve(value);
      });
    };
    co_return co_await async::callback<T>(std::move(start));
  }
  async::Task<void> answered() {
    std::function<void(async::Completion<void>)> start = [this](async::Completion<void> done) {
      settleOrHold([this, done] {
        if (refusal) done.fail(*refusal);
        else done.resolve();
      });
    };
    co_await async::callback<void>(std::move(start));
  }
  void settleOrHold(std::function<void()> settle) {
    // When nothing is held, the completion is settled right here, before the start function has
    // returned.
    if (held) waiting.push_back(std::move(settle));
    else settle();
  }
};

// Each operation of the feature, its outcome reduced to its failure (none on success).
struct Operation {
  std::string name;
  std::function<async::Task<std::optional<Failure>>(Keys&)> run;
  std::string asks;  // what the session was asked
};

// The operations answer with different Outcome types; dropping the value gives them one common
// type, so a single table can hold them all. The task is taken by value so that it lives in the
// coroutine's own frame.
template <class T>
async::Task<std::optional<Failure>> failureOf(async::Task<Outcome<T>> outcome) {
  Outcome<T> answer = co_await std::move(outcome);
  if (answer) co_return std::nullopt;
  co_return answer.error();
}

// Each entry takes the Keys to act on as a parameter, so the same table can run against a fresh
// bench in every round. The code passed in must turn up unchanged in `asks`.
std::vector<Operation> operations() {
  return {
      {"startLink", [](Keys& keys) { return failureOf(keys.startLink()); }, "startLink"},
      {"checkLink", [](Keys& keys) { return failureOf(keys.checkLink()); }, "checkLink"},
      {"linkWithRecoveryKey", [](Keys& keys) { return failureOf(keys.linkWithRecoveryKey("abc-def")); },
       "linkWithRecoveryKey abc-def"},
      {"saveRecoveryKey", [](Keys& keys) { return failureOf(keys.saveRecoveryKey("CRK-1")); }, "saveRecoveryKey CRK-1"},
      {"upgrade", [](Keys& keys) { return failureOf(keys.upgrade("CRK-1")); }, "upgrade CRK-1"},
  };
}

// `parts` has to be declared before `keys`, which is built from its access. `core` is created but
// not put in as the session; a test that wants an open session does that itself.
struct KeysBench {
  kit::testing::ManualExecutor main;
  StandAloneSession parts;
  std::shared_ptr<KeysCore> core = std::make_shared<KeysCore>();
  Keys keys{parts.access()};

  // Begins the operation; its failure lands in the answer once the main thread ran it.
  std::shared_ptr<std::optional<std::optional<Failure>>> begin(const Operation& operation) {
    // Two levels, three states: the outer optional is empty while the operation still runs, the
    // inner one is empty when it succeeded, and otherwise it holds the failure.
    auto answer = std::make_shared<std::optional<std::optional<Failure>>>();
    // A coroutine lambda without captures: the task and the target come in as parameters, which
    // are kept in the coroutine's frame. Captures would live in the lambda object, which is gone
    // once begin returns, while a held operation is still suspended.
    auto keeping = [](async::Task<std::optional<Failure>> task,
                      std::shared_ptr<std::optional<std::optional<Failure>>> into) -> async::Task<void> {
      into->emplace(co_await std::move(task));
    };
    async::spawnDetached(main, keeping(operation.run(keys), answer));
    main.drain();
    return answer;
  }
};

TEST(Keys, WithoutASessionEachOperationIsACancellationAndAsksNothing) {
  for (const Operation& operation : operations()) {
    SCOPED_TRACE(operation.name);
    KeysBench bench;
    const auto answer = bench.begin(operation);
    ASSERT_TRUE(answer->has_value());
    ASSERT_TRUE(answer->value().has_value());
    EXPECT_EQ(answer->value()->kind, Failure::Kind::cancelled);
    EXPECT_FALSE(answer->value()->shown());
    EXPECT_TRUE(bench.core->asked.empty());
  }
  // These two answer directly and not through a task, so they are not in the operation table and
  // are checked by hand.
  KeysBench bench;
  EXPECT_FALSE(bench.keys.linkDigits());
  EXPECT_EQ(bench.keys.newRecoveryCode().error().kind, Failure::Kind::cancelled);
}

TEST(Keys, TheSessionPutInAfterTheFeatureWasMadeIsTheOneAsked) {
  for (const Operation& operation : operations()) {
    SCOPED_TRACE(operation.name);
    KeysBench bench;
    // `keys` was already built along with the bench, so this passes only if the feature looks up
    // the session at each call.
    bench.parts.session = bench.core;
    const auto answer = bench.begin(operation);
    ASSERT_TRUE(answer->has_value());
    EXPECT_FALSE(answer->value().has_value());
    EXPECT_EQ(bench.core->asked, std::vector<std::string>{operation.asks});
  }
  KeysBench bench;
  bench.parts.session = bench.core;
  EXPECT_EQ(bench.keys.linkDigits(), "123456");
  EXPECT_EQ(bench.keys.newRecoveryCode(), "CRK-1");
}

TEST(Keys, ARefusalKeepsItsKindAndSentenceForTheScreenAndLeavesTheBannerEmpty) {
  for (const Operation& operation : operations()) {
    SCOPED_TRACE(operation.name);
    KeysBench bench;
    bench.parts.session = bench.core;
    bench.core->refusal = bridge::NativeError::refused("That isn't a recovery key. Check it and try again.");
    const auto answer = bench.begin(operation);
    ASSERT_TRUE(answer->has_value());
    ASSERT_TRUE(answer->value().has_value());
    EXPECT_EQ(answer->value()->kind, Failure::Kind::refused);
    EXPECT_EQ(answer->value()->message, "That isn't a recovery key. Check it and try again.");
    EXPECT_FALSE(bench.parts.banner());
  }
  KeysBench bench;
  bench.parts.session = bench.core;
  // newRecoveryCode throws this in the core; the feature has to hand it back as a failed Outcome
  // instead of letting it escape.
  bench.core->refusal = bridge::NativeError::refused("No key now.");
  const Outcome<std::string> code = bench.keys.newRecoveryCode();
  ASSERT_FALSE(code);
  EXPECT_EQ(code.error().kind, Failure::Kind::refused);
}

TEST(Keys, AnAnswerThatLandsAfterTheSessionEndedIsACancellation) {
  for (const bool refused : {false, true}) {
    for (const Operation& operation : operations()) {
      SCOPED_TRACE(operation.name + (refused ? " refused" : " held"));
      KeysBench bench;
      bench.parts.session = bench.core;
      bench.core->held = true;
      const auto answer = bench.begin(operation);
      // Proves the call is really pending; otherwise the rest would only test an answer that came
      // before the session ended.
      ASSERT_FALSE(answer->has_value());
      // Starts a new scope while the call still waits in the core, so its answer belongs to the
      // scope before.
      bench.parts.begin();
      // Set only now, yet it applies to the waiting call. Even this refusal must come out as
      // `cancelled`, so the old scope's message never reaches the screen.
      if (refused) bench.core->refusal = bridge::NativeError::refused("Too late.");
      bench.core->releaseAll();
      bench.main.drain();
      ASSERT_TRUE(answer->has_value());
      ASSERT_TRUE(answer->value().has_value());
      EXPECT_EQ(answer->value()->kind, Failure::Kind::cancelled);
    }
  }
}

}  // namespace
}  // namespace corvane::app::model::testing
