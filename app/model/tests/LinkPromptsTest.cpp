// The link prompts over the session parts alone, without a model: which prompt is shown, which
// approval is sent, and what a failed answer leaves on screen.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/async/Callback.h"
#include "app/async/Run.h"
#include "app/bridge/tests/ChatSessionStub.h"
#include "app/kit/service/tests/FakeSocket.h"
#include "app/model/AccountState.h"
#include "app/model/features/LinkPrompts.h"
#include "app/model/testing/StandAloneSession.h"

namespace corvane::app::model::testing {
namespace {

bridge::LinkPrompt promptOf(const std::string& session, const std::string& device, std::optional<std::string> code) {
  bridge::LinkPrompt prompt;
  prompt.session = session;
  prompt.device = device;
  prompt.createdAt = "2024-01-01T00:00:00.000Z";
  prompt.code = std::move(code);
  return prompt;
}

// The link calls of the open session: a prompt read answers `prompts`' entry, an answer fails with
// `refusal` when one is set.
class LinkCore final : public bridge::testing::ChatSessionStub {
 public:
  // An entry must exist for each session a test lets the core read, since `at` throws for an
  // unknown one.
  std::map<std::string, bridge::LinkPrompt> prompts;
  std::optional<bridge::NativeError> refusal;
  // Kept apart from `refusal`, which applies to approving and denying only, so a test can fail
  // reads on their own.
  std::optional<bridge::NativeError> readRefusal;
  std::vector<std::string> asked;

  // A prompt whose `device` equals this text counts as the device's own request.
  std::string deviceId() override { return "this-device"; }
  async::Task<bridge::LinkPrompt> linkRequest(std::string session) override {
    asked.push_back("read " + session);
    if (readRefusal) throw *readRefusal;
    co_return prompts.at(session);
  }
  async::Task<void> approveLink(std::string session, std::string code) override {
    asked.push_back("approve " + session + " " + code);
    return answered();
  }
  async::Task<void> denyLink(std::string session) override {
    asked.push_back("deny " + session);
    return answered();
  }

 private:
  async::Task<void> answered() {
    // The co_return below makes this a coroutine, so the exception ends up in the returned task
    // instead of leaving approveLink or denyLink at the call.
    if (refusal) throw *refusal;
    co_return;
  }
};

class NoFields final : public FieldObserver {
 public:
  void fieldChanged(AppField) override {}
};

// The order of the members matters: `account` is built on `fields`, and `prompts` on `parts` and
// `account`. The constructor puts the core in as the session, so a test that wants none has to
// take it out.
struct LinkBench {
  kit::testing::ManualExecutor main;
  StandAloneSession parts;
  NoFields fields;
  AccountState account{fields};
  std::shared_ptr<LinkCore> core = std::make_shared<LinkCore>();
  LinkPrompts prompts{parts.access(), parts.notices, account};

  LinkBench() { parts.session = core; }
  // Runs the task as far as one drain takes it. The result is empty if the task ended in an
  // exception or had not finished; otherwise it holds the Done, which may itself be a failure.
  // Tests therefore check the outer level before they look into the inner one.
  std::optional<Done> done(async::Task<Done> task) {
    auto answer = std::make_shared<std::optional<Done>>();
    async::start<Done>(main, std::move(task), [answer](async::detail::Outcome<Done> outcome) {
      if (!outcome.failure) *answer = std::move(*outcome.value);
    });
    main.drain();
    return *answer;
  }
  const std::optional<bridge::LinkPrompt>& shown() const { return parts.notices.linkPrompt.get(); }
};

TEST(LinkPrompts, AReadPromptIsShownUnlessThisDeviceAskedItOrItWasClosedInThisScope) {
  LinkBench bench;
  bench.core->prompts = {{"A", promptOf("A", "other-device", "123456")},
                         {"own", promptOf("own", "this-device", "654321")}};
  // value_or turns a task that gave no answer into a failure, so one assertion covers both levels.
  // The read itself succeeds; the prompt is just not shown.
  ASSERT_TRUE(bench.done(bench.prompts.fetch("own")).value_or(std::unexpected(Failure::cancelled())));
  EXPECT_FALSE(bench.shown()) << "this device's own request";

  // The prompt was never on screen here: closing goes by session, and is remembered for a fetch
  // that comes afterwards.
  bench.prompts.close("A");
  ASSERT_TRUE(bench.done(bench.prompts.fetch("A")).value_or(std::unexpected(Failure::cancelled())));
  EXPECT_FALSE(bench.shown()) << "closed in this scope";

  // A new scope forgets what the last one closed.
  bench.parts.begin();
  // The same fetch as before now shows the prompt, so what held it back was the remembered close
  // and not the prompt's content.
  ASSERT_TRUE(bench.done(bench.prompts.fetch("A")).value_or(std::unexpected(Failure::cancelled())));
  ASSERT_TRUE(bench.shown());
  EXPECT_EQ(bench.shown()->session, "A");
}

TEST(LinkPrompts, ADeviceThatIsNotLinkedItselfOrHasNoSessionReadsNothing) {
  for (const bool linked : {false, true}) {
    LinkBench bench;
    bench.core->prompts = {{"A", promptOf("A", "other-device", "123456")}};
    // Each round breaks just one condition: with `linked` true the session is missing, with false
    // the session is there but the account still needs linking.
    if (linked) bench.parts.session = nullptr;
    else bench.account.keys.set(bridge::KeysNeed::link);
    const std::optional<Done> read = bench.done(bench.prompts.fetch("A"));
    ASSERT_TRUE(read);
    ASSERT_FALSE(*read);
    EXPECT_EQ(read->error().kind, Failure::Kind::cancelled);
    EXPECT_TRUE(bench.core->asked.empty());
    EXPECT_FALSE(bench.shown());
  }
}

// A read the core refuses (a request that doesn't check out, or claims beyond their pace) shows
// nothing and leaves the prompt on screen as it was; the log says why, in one line.
TEST(LinkPrompts, ARefusedReadIsOnePrintedLineAndChangesNothingShown) {
  LinkBench bench;
  // The read below is for B, so a prompt for A that is still there afterwards shows the failed
  // read neither cleared nor replaced it.
  bench.parts.notices.linkPrompt.set(promptOf("A", "other-device", "123456"));
  bench.core->readRefusal =
      bridge::NativeError::refused("Too many sign-in requests came at once. Wait a minute, then try again.");
  ::testing::internal::CaptureStdout();
  const std::optional<Done> read = bench.done(bench.prompts.fetch("B"));
  // The whole captured output is compared, so a second line, or a missing session name, would fail
  // as well.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "chat: link request B: Too many sign-in requests came at once. Wait a minute, then try again.\n");
  ASSERT_TRUE(read);
  EXPECT_FALSE(*read);
  ASSERT_TRUE(bench.shown());
  EXPECT_EQ(bench.shown()->session, "A");
  EXPECT_EQ(bench.shown()->code, "123456");
}

TEST(LinkPrompts, OnlyTheShownPromptWithTheComparedDigitsIsApproved) {
  struct Case {
    std::string name;
    std::string session;
    std::string code;
    bool approved;
  };
  // A with 123456 is on screen in every case. The second case matches the session but not the
  // digits, the third the digits but not the session; both must match before anything is sent.
  const std::vector<Case> cases = {
      {"the prompt looked at", "A", "123456", true},
      {"other digits since", "A", "999999", false},
      {"another prompt since", "B", "123456", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LinkBench bench;
    bench.parts.notices.linkPrompt.set(promptOf("A", "other-device", "123456"));
    const std::optional<Done> answer = bench.done(bench.prompts.approve(c.session, c.code));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->has_value(), c.approved);
    if (c.approved) {
      EXPECT_EQ(bench.core->asked, std::vector<std::string>{"approve A 123456"});
      EXPECT_FALSE(bench.shown());
    } else {
      EXPECT_EQ(answer->error().kind, Failure::Kind::cancelled);
      // The mismatch has to be caught before the session is asked: an approval sent and then
      // dropped would still fail here.
      EXPECT_TRUE(bench.core->asked.empty());
      EXPECT_TRUE(bench.shown()) << "the prompt stays to be answered";
    }
  }
}

TEST(LinkPrompts, AFailedApprovalKeepsThePromptAndItsKindWhileAFailedDenialStillClosesIt) {
  LinkBench bench;
  bench.parts.notices.linkPrompt.set(promptOf("A", "other-device", "123456"));
  // Stays set for the whole test, so the approval and the later denial both fail with it.
  bench.core->refusal = bridge::NativeError::refused("That request expired.");
  const std::optional<Done> approval = bench.done(bench.prompts.approve("A", "123456"));
  ASSERT_TRUE(approval);
  ASSERT_FALSE(*approval);
  EXPECT_EQ(approval->error().kind, Failure::Kind::refused);
  EXPECT_EQ(approval->error().message, "That request expired.");
  EXPECT_TRUE(bench.shown());
  EXPECT_FALSE(bench.parts.banner()) << "the screen that asked decides where it shows";

  // deny takes no session and goes by the prompt on screen. It can name A only because the failed
  // approval left that prompt standing.
  const std::optional<Done> denial = bench.done(bench.prompts.deny());
  ASSERT_TRUE(denial);
  EXPECT_FALSE(*denial);
  EXPECT_FALSE(bench.shown());
  // The denial did reach the core before it failed, so the prompt was not just closed locally.
  EXPECT_EQ(bench.core->asked, (std::vector<std::string>{"approve A 123456", "deny A"}));
}

// A device says nothing of a prompt it never put in front of the person (it waited behind the
// lock), nor of one another prompt replaced before the person saw it.
TEST(LinkPrompts, ASessionThatEndedTakesItsShownPromptAwayAndSaysWhyOnlyOnceSeen) {
  struct Case {
    const char* name;
    std::vector<std::string> seen;  // the sessions the screen said it put in front of the person
    bool said;
  };
  const std::vector<Case> cases = {
      {"seen", {"A"}, true},
      {"never seen", {}, false},
      {"only the prompt it replaced was seen", {"B"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LinkBench bench;
    // B is not on screen at this point, so its end must pass silently. The third case shows B
    // again afterwards.
    bench.prompts.ended("B");
    EXPECT_FALSE(bench.parts.notices.alert.get()) << "nothing was shown for it";

    for (const std::string& session : c.seen) {
      // Each prompt is put on screen before it is reported as seen, the order a real screen would
      // follow.
      bench.parts.notices.linkPrompt.set(promptOf(session, "other-device", "123456"));
      bench.prompts.seen(session);
    }
    // In the third case B was shown and seen, and A now takes its place unseen. When A ends, its
    // prompt goes but no alert appears, because having seen B does not count for A.
    bench.parts.notices.linkPrompt.set(promptOf("A", "other-device", "123456"));
    bench.prompts.ended("A");
    EXPECT_FALSE(bench.shown());
    if (c.said) {
      EXPECT_EQ(bench.parts.notices.alert.get(),
                "The device that asked to log in stopped asking, so there's nothing left to approve.");
    } else {
      EXPECT_FALSE(bench.parts.notices.alert.get());
    }
  }
}

}  // namespace
}  // namespace corvane::app::model::testing
