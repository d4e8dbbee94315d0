// The service's frames on an open model, and the device-link prompt's answers.
#include "app/model/IgnoringAnswer.h"
#include "app/model/testing/ModelSeed.h"
#include "app/model/tests/ModelFixture.h"
#include "app/model/tests/BannerReports.h"

namespace corvane::app::model::testing {
namespace {

// The core is the fixture's fake: prompts holds what a read of a link session answers, linkGate
// and answerGate hold reads and answers back when closed, and linkFetches and linkAnswers record
// what was asked of it. Tests push a frame in, then look at the model, at these records and at
// changes, the fields the model reported.
class ModelFramesTest : public ModelFixture {
 protected:
  void SetUp() override {
    openReady();
    // r1 starts with its read mark at 10, the last value here; the rows of the read mark test
    // depend on it.
    RoomSummary room{"r1", RoomType::group, "full", "active", std::nullopt, 1, 50, std::nullopt, std::uint64_t{10}};
    seed(*model).directory().rooms.set({room});
    core().prompts["A"] = prompt("A", std::nullopt);
    core().prompts["B"] = prompt("B", "123456");
    changes.clear();
  }
  // Stays the first core made, so tests can still look at it after resetSession.
  FakeChatSession& core() { return *cores.at(0); }
  static bridge::LinkPrompt prompt(const std::string& linkSession, std::optional<std::string> code,
                                   bool elsewhere = false) {
    return bridge::LinkPrompt{linkSession,  "dev-new",    "2024-01-01T00:00:00Z", std::nullopt, std::nullopt,
                              std::nullopt, std::nullopt, std::move(code),        elsewhere};
  }
  // Hands the frame over as a chat event and drains the main queue, so a prompt read that isn't
  // held by linkGate has been answered and applied when this returns.
  void frame(const std::string& json) {
    model->handleEvent(bridge::ChatEvent{bridge::ChatEvent::Frame{json}});
    main.drain();
  }
  std::optional<std::uint64_t> readSeq() { return model->rooms().at(0).readSeq; }
  // "The numbers match" on the prompt shown now, as the sheet sends it.
  static async::Task<void> approveShown(AppModel& m) {
    // Session and digits are read when this is called, not when the approval runs. With no prompt
    // or no digits, empty strings are passed.
    const std::optional<bridge::LinkPrompt>& shown = m.linkPrompt();
    return ignoringAnswer(inBanner(m, m.linkPrompts().approve(shown ? shown->session : std::string(), shown ? shown->code.value_or("") : std::string())));
  }
};

TEST_F(ModelFramesTest, MalformedAndUnknownFramesChangeNothing) {
  // Text that isn't JSON, JSON that isn't an object, a type that is missing or not a string, and
  // known types whose session, user or room is missing or has the wrong type.
  const char* frames[] = {
      "not json",
      "[1,2]",
      R"({"session":"A"})",
      R"({"type":7,"session":"A"})",
      R"({"type":"recovery-request"})",
      R"({"type":"link-request"})",
      R"({"type":"link-request","session":5})",
      R"({"type":"presence","online":true})",
      R"({"type":"read","seq":60})",
      "\"text\"",
      "",
  };
  for (const char* text : frames) frame(text);
  EXPECT_TRUE(changes.empty());
  EXPECT_TRUE(core().linkFetches.empty());
}

TEST_F(ModelFramesTest, ALinkRequestShowsThePromptOfAnUnansweredSession) {
  frame(R"({"type":"link-request","session":"A"})");
  ASSERT_TRUE(model->linkPrompt());
  EXPECT_EQ(model->linkPrompt()->session, "A");

  // Answered elsewhere, or a failing fetch: the prompt shown stays.
  core().prompts["C"] = prompt("C", std::nullopt, true);
  frame(R"({"type":"link-request","session":"C"})");
  frame(R"({"type":"link-request","session":"missing"})");
  EXPECT_EQ(model->linkPrompt()->session, "A");

  // A device that is not linked itself fetches nothing.
  model->dismissLinkPrompt();
  seed(*model).account().keys.set(bridge::KeysNeed::link);
  const auto fetches = core().linkFetches.size();
  frame(R"({"type":"link-request","session":"B"})");
  EXPECT_EQ(core().linkFetches.size(), fetches);
  EXPECT_FALSE(model->linkPrompt());
}

TEST_F(ModelFramesTest, ALinkResultClosesOrRereadsOnlyItsOwnPrompt) {
  frame(R"({"type":"link-request","session":"A"})");
  // B's result must leave A's prompt alone, and a result without a session can't be taken to mean
  // the prompt shown.
  frame(R"({"type":"link-result","status":"approved","session":"B"})");
  frame(R"({"type":"link-result","status":"denied"})");
  ASSERT_TRUE(model->linkPrompt());

  // The new device revealed its key: the prompt is read again, now with its digits.
  core().prompts["A"] = prompt("A", "654321");
  // The frame carries no digits itself; it makes the model read the session again, which is why
  // the core's prompt is changed before it.
  frame(R"({"type":"link-result","status":"revealed","session":"A"})");
  EXPECT_EQ(model->linkPrompt()->code, "654321");
  frame(R"({"type":"link-result","status":"revealed","session":"B"})");
  EXPECT_EQ(model->linkPrompt()->session, "A") << "another session's change is not fetched";

  // Closing also marks the session as ended, so the request that follows can't open it again.
  frame(R"({"type":"link-result","status":"approved","session":"A"})");
  EXPECT_FALSE(model->linkPrompt());
  // A late request for the closed session shows nothing.
  frame(R"({"type":"link-request","session":"A"})");
  EXPECT_FALSE(model->linkPrompt());
}

// A request that ended without an answer (its device asked again, or was linked by its recovery
// key) closes its prompt and, once the person saw it, says why; one that is not shown, or was never
// in front of the person, goes saying nothing.
TEST_F(ModelFramesTest, ACancelledRequestClosesItsPromptWithASentence) {
  frame(R"({"type":"link-request","session":"A"})");
  // B isn't on screen, so A stays and no alert appears, but B's session is ended from now on.
  frame(R"({"type":"link-result","status":"cancelled","session":"B"})");
  EXPECT_EQ(model->linkPrompt()->session, "A");
  EXPECT_FALSE(model->alert());
  frame(R"({"type":"link-request","session":"B"})");
  EXPECT_EQ(model->linkPrompt()->session, "A") << "a closed session's request shows nothing";

  // Being seen is what separates the two halves: A ends with an alert, while C below, not passed
  // to seen, closes silently.
  model->linkPrompts().seen("A");
  frame(R"({"type":"link-result","status":"cancelled","session":"A"})");
  EXPECT_FALSE(model->linkPrompt());
  EXPECT_EQ(model->alert(), "The device that asked to log in stopped asking, so there's nothing left to approve.");

  model->dismissAlert();
  core().prompts["C"] = prompt("C", "123456");
  frame(R"({"type":"link-request","session":"C"})");
  ASSERT_EQ(model->linkPrompt()->session, "C");
  frame(R"({"type":"link-result","status":"cancelled","session":"C"})");
  EXPECT_FALSE(model->linkPrompt());
  EXPECT_FALSE(model->alert()) << "a prompt never seen ends without a word";
}

// This device's own request (one left over from before it was linked) is never its to approve.
TEST_F(ModelFramesTest, ThisDevicesOwnRequestShowsNoPrompt) {
  bridge::LinkPrompt own = prompt("C", "123456");
  own.device = core().device;
  core().prompts["C"] = own;
  frame(R"({"type":"link-request","session":"C"})");
  EXPECT_FALSE(model->linkPrompt());
  frame(R"({"type":"link-request","session":"A"})");
  EXPECT_EQ(model->linkPrompt()->session, "A");
}

TEST_F(ModelFramesTest, TheUsersStatusIsKeptOnlyWhenItsFrameWasSent) {
  EXPECT_TRUE(model->setMyStatus("busy"));
  EXPECT_EQ(model->myStatus(), "busy");
  EXPECT_EQ(countOf(AppField::myStatus), 1u);
  core().socketUp = false;
  // The status is kept only if sending worked: with the socket down the call fails, myStatus stays
  // busy and the core has recorded one status.
  const Done offline = model->setMyStatus("away");
  ASSERT_FALSE(offline);
  EXPECT_EQ(offline.error().message, kNotConnected) << "the screen shows it in words";
  EXPECT_EQ(offline.error().kind, Failure::Kind::transport);
  EXPECT_EQ(model->myStatus(), "busy");
  EXPECT_EQ(core().statuses, std::vector<std::string>{"busy"});
  model->resetSession();
  const Done sessionless = model->setMyStatus("dnd");
  ASSERT_FALSE(sessionless) << "no session";
  EXPECT_EQ(sessionless.error().message, kNotConnected);
  EXPECT_NE(model->myStatus(), "dnd");
}

TEST_F(ModelFramesTest, PresenceFrames) {
  // For u1 the first entry counts, so busy wins over away. u2's status is a number, u3 has none
  // and 7 is no object, so these three are skipped without losing the rest of the list; me sets
  // the user's own status.
  frame(R"({"type":"presence-list","users":[{"user":"u1","status":"busy"},{"user":"u1","status":"away"},
            {"user":"u2","status":3},{"user":"u3"},7,{"user":"u4","status":"online"}],"me":"away"})");
  EXPECT_EQ(model->presence(), (std::map<std::string, std::string>{{"u1", "busy"}, {"u4", "online"}}));
  EXPECT_EQ(model->myStatus(), "away");
  frame(R"({"type":"presence-list","me":"dnd"})");
  EXPECT_EQ(model->presence().size(), 2u);
  EXPECT_EQ(model->myStatus(), "dnd");
  changes.clear();
  frame(R"({"type":"presence-list","users":[{"user":"u4","status":"online"},{"user":"u1","status":"busy"}]})");
  EXPECT_EQ(countOf(AppField::presence), 0u) << "the same people, the same statuses";

  frame(R"({"type":"presence","user":"u5","online":true})");
  EXPECT_EQ(model->presence().at("u5"), "auto");
  frame(R"({"type":"presence","user":"u5","online":true,"status":"busy"})");
  EXPECT_EQ(model->presence().at("u5"), "busy");
  frame(R"({"type":"presence","user":"u5","online":false})");
  // An online value that isn't a boolean counts as not online, so u4 goes the same way as u5 and
  // u1 alone is left.
  frame(R"({"type":"presence","user":"u4","online":"yes"})");
  EXPECT_EQ(model->presence(), (std::map<std::string, std::string>{{"u1", "busy"}}));
}

TEST_F(ModelFramesTest, PresenceStaysWithKnownPeople) {
  // Before the people are known, the list is kept up to a bound.
  std::string list = R"({"type":"presence-list","users":[)";
  for (std::size_t n = 0; n < kMaxPresenceBeforePeople + 10; ++n) {
    list += (n ? "," : "") + std::string(R"({"user":"p)") + std::to_string(n) + R"(","status":"online"})";
  }
  frame(list + "]}");
  EXPECT_EQ(model->presence().size(), kMaxPresenceBeforePeople);

  // Once the people are known, presence is theirs and the room members', with a few of people not
  // known (someone who joined since the people were read).
  ModelSeed parts = seed(*model);
  parts.directory().people.set({{"ann", Person{"ann"}}});
  parts.directory().members.set({{"r1", {RoomMember{"bob", "member"}}}});
  // Cuts the names kept so far, none of them ann or bob, down to the bound for unknown people.
  parts.presenceBoard().forgetUnknownPresence(model->directory());
  EXPECT_EQ(model->presence().size(), kMaxPresenceOfUnknownPeople);
  // Calls handleFrame directly, without draining the main queue 20,000 times. Unknown names must
  // not add up over many frames.
  for (int n = 0; n < 20'000; ++n) {
    model->handleFrame(R"({"type":"presence","user":"q)" + std::to_string(n) + R"(","online":true})");
  }
  EXPECT_EQ(model->presence().size(), kMaxPresenceOfUnknownPeople);
  // The places for unknown people are full at this point, yet ann, a known person, and bob, known
  // just as a member of r1, get in on top: the bound plus 2.
  frame(R"({"type":"presence","user":"ann","online":true,"status":"busy"})");
  frame(R"({"type":"presence","user":"bob","online":true})");
  EXPECT_EQ(model->presence().at("ann"), "busy");
  EXPECT_EQ(model->presence().at("bob"), "auto");
  EXPECT_EQ(model->presence().size(), kMaxPresenceOfUnknownPeople + 2);
  // A list with users replaces what was there, so the earlier unknown names and bob go; zed is
  // unknown but fits within the bound.
  frame(R"({"type":"presence-list","users":[{"user":"ann","status":"away"},{"user":"zed","status":"online"}]})");
  EXPECT_EQ(model->presence(), (std::map<std::string, std::string>{{"ann", "away"}, {"zed", "online"}}));
}

TEST_F(ModelFramesTest, SecurityAlertFrames) {
  frame(R"({"type":"security-alert","device":"d1","at":"2024-01-01T00:00:00Z"})");
  ASSERT_TRUE(model->securityAlert());
  // A frame without a kind is taken as recovery-key-used, so the next frame, which names that
  // kind, is the same alert and isn't reported a second time.
  EXPECT_EQ(*model->securityAlert(),
            (SecurityAlert{"recovery-key-used", "d1", std::nullopt, std::string("2024-01-01T00:00:00Z")}));
  frame(R"({"type":"security-alert","kind":"recovery-key-used","device":"d1","at":"2024-01-01T00:00:00Z"})");
  EXPECT_EQ(countOf(AppField::securityAlert), 1u) << "the same alert twice notifies once";
  frame(R"({"type":"security-alert","kind":"admin-recovery-pending","request":"q1"})");
  EXPECT_EQ(model->securityAlert()->kind, "admin-recovery-pending");
  EXPECT_EQ(model->securityAlert()->request, "q1");
}

TEST_F(ModelFramesTest, ReadMarksOnlyMoveForwardAndOnlyAsUnsignedNumbers) {
  struct Case {
    std::string seq;
    std::string room;
    std::optional<std::uint64_t> expected;
  };
  // The rows share one model, so those that must be ignored come first, while the mark is at 10. 9
  // and 10 don't move it forward, r9 isn't a known room, 12.0 isn't written as a whole number, and
  // 18446744073709551616 is one more than 64 bits hold. The last row is the largest value that
  // fits; read through a double it would be rounded up to that number.
  const Case cases[] = {
      {"9", "r1", 10},
      {"10", "r1", 10},
      {"12", "r9", 10},
      {"-1", "r1", 10},
      {"1.5", "r1", 10},
      {"12.0", "r1", 10},
      {"18446744073709551616", "r1", 10},
      {"\"12\"", "r1", 10},
      {"12", "r1", 12},
      {"18446744073709551615", "r1", UINT64_MAX},
  };
  for (const Case& c : cases) {
    frame(R"({"type":"read","room":")" + c.room + R"(","seq":)" + c.seq + "}");
    EXPECT_EQ(readSeq(), c.expected) << c.seq << " in " << c.room;
  }
}

TEST_F(ModelFramesTest, ApprovingAndDenying) {
  frame(R"({"type":"link-request","session":"B"})");
  core().answerFailure = std::make_exception_ptr(bridge::NativeError::refused("The link session expired."));
  ASSERT_TRUE(run(approveShown(*model)));
  EXPECT_EQ(model->error(), "The link session expired.");
  ASSERT_TRUE(model->linkPrompt()) << "a failed approval keeps the prompt";

  model->dismissError();
  // Not wrapped in inBanner, so the denial's failure doesn't reach error(); the core was still
  // asked, as linkAnswers shows.
  ASSERT_TRUE(run(ignoringAnswer(model->linkPrompts().deny())));
  EXPECT_FALSE(model->linkPrompt()) << "a denial closes the prompt even when it fails";
  EXPECT_FALSE(model->error());
  EXPECT_EQ(core().linkAnswers, (std::vector<std::string>{"approve B 123456", "deny B"}));

  core().answerFailure = nullptr;
  core().prompts["D"] = prompt("D", "111111");
  frame(R"({"type":"link-request","session":"D"})");
  ASSERT_TRUE(run(approveShown(*model)));
  EXPECT_FALSE(model->linkPrompt());
  EXPECT_FALSE(model->error());
}

// What a screen that answers the prompt itself receives: the failure's kind and sentence, or a
// cancellation (shown nowhere) when there was nothing to answer. The banner stays the forwards'.
TEST_F(ModelFramesTest, TheLinkAnswersGiveTypedFailures) {
  struct Case {
    const char* name;
    bool approving;
    std::optional<std::string> code;
    std::exception_ptr thrown;
    Done expected;
    bool promptStays;
  };
  const auto failure = [](Failure::Kind kind, std::string message, std::optional<int> status = std::nullopt) {
    return Done(std::unexpected(Failure{kind, std::move(message), status, std::nullopt}));
  };
  // An http failure with status 409 comes out as refused and keeps its number; status 0 comes out
  // as transport with no status. A failed approval keeps the prompt, a failed denial closes it.
  // Without digits the approval ends as cancelled although the core has nothing to throw.
  const Case cases[] = {
      {"approved", true, "123456", nullptr, Done{}, false},
      {"denied", false, std::nullopt, nullptr, Done{}, false},
      {"approval refused", true, "123456", std::make_exception_ptr(bridge::NativeError::refused("Expired.")),
       failure(Failure::Kind::refused, "Expired."), true},
      {"approval refused by the service", true, "123456",
       std::make_exception_ptr(bridge::NativeError::http(409, "Already answered.")),
       failure(Failure::Kind::refused, "Already answered.", 409), true},
      {"approval offline", true, "123456", std::make_exception_ptr(bridge::NativeError::http(0, "Offline.")),
       failure(Failure::Kind::transport, "Offline."), true},
      {"denial refused", false, std::nullopt, std::make_exception_ptr(bridge::NativeError::refused("Expired.")),
       failure(Failure::Kind::refused, "Expired."), false},
      {"approval without digits", true, std::nullopt, nullptr, std::unexpected(Failure::cancelled()), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Some rows close the prompt, so it is put back for each. Setting it directly also gets past
    // the rule that a closed session's request shows nothing.
    seed(*model).notices().linkPrompt.set(prompt("L", c.code));
    core().answerFailure = c.thrown;
    const auto answered = outcomeOf(c.approving ? model->linkPrompts().approve("L", c.code.value_or("")) : model->linkPrompts().deny());
    ASSERT_TRUE(answered.value);
    EXPECT_EQ(*answered.value, c.expected);
    EXPECT_EQ(model->linkPrompt().has_value(), c.promptStays);
    EXPECT_FALSE(model->error());
  }
  model->dismissLinkPrompt();
  EXPECT_EQ(outcomeOf(model->linkPrompts().deny()).value, Done(std::unexpected(Failure::cancelled())))
      << "no prompt shown";
}

TEST_F(ModelFramesTest, ApprovingWithoutDigitsCallsNothing) {
  frame(R"({"type":"link-request","session":"A"})");
  // A's prompt has no digits, so approveShown passes an empty code; the approval ends before it
  // reaches the core, and the prompt stays.
  ASSERT_TRUE(run(approveShown(*model)));
  EXPECT_TRUE(core().linkAnswers.empty());
  EXPECT_TRUE(model->linkPrompt());
}

TEST_F(ModelFramesTest, APromptForAnotherSessionThatCameDuringAnAnswerStays) {
  frame(R"({"type":"link-request","session":"B"})");
  core().answerGate.closed = true;
  // The approval of B is now waiting in the core, so E's prompt can take B's place before the
  // answer comes.
  const auto approving = begin(approveShown(*model));
  core().prompts["E"] = prompt("E", std::nullopt);
  frame(R"({"type":"link-request","session":"E"})");
  ASSERT_EQ(model->linkPrompt()->session, "E");
  core().answerGate.closed = false;
  core().answerGate.waiting.front().resolve();
  core().answerGate.waiting.clear();
  main.drain();
  EXPECT_TRUE(*approving);
  ASSERT_TRUE(model->linkPrompt());
  EXPECT_EQ(model->linkPrompt()->session, "E");
}

TEST_F(ModelFramesTest, AnApprovalOfARequestSwappedAroundTheClickApprovesNothing) {
  struct Case {
    const char* name;
    bridge::LinkPrompt swappedIn;
  };
  // The approval names the session and digits the person compared, and both have to match the
  // prompt shown: E differs in the session, B with 999999 in the digits.
  const Case cases[] = {{"another session", prompt("E", "654321")}, {"the same session, other digits", prompt("B", "999999")}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    frame(R"({"type":"link-request","session":"B"})");
    ASSERT_EQ(model->linkPrompt()->code, "123456");
    // The person compared B's digits and clicked; the service's swap lands before the answer runs.
    seed(*model).notices().linkPrompt.set(c.swappedIn);
    ASSERT_TRUE(run(ignoringAnswer(inBanner(*model, model->linkPrompts().approve("B", "123456")))));
    EXPECT_TRUE(core().linkAnswers.empty());
    ASSERT_TRUE(model->linkPrompt());
    EXPECT_EQ(*model->linkPrompt(), c.swappedIn);
    EXPECT_FALSE(model->error());
    // Dismissing isn't an answer: B's request can be shown again, which the next pass and the last
    // part need.
    model->dismissLinkPrompt();
  }
  // The request as shown is approved, with the digits the person compared: the core approves only
  // while its own latest read of the request still shows them.
  frame(R"({"type":"link-request","session":"B"})");
  ASSERT_TRUE(run(ignoringAnswer(inBanner(*model, model->linkPrompts().approve("B", "123456")))));
  EXPECT_EQ(core().linkAnswers, std::vector<std::string>{"approve B 123456"});
}

TEST_F(ModelFramesTest, AFetchFinishingAfterItsSessionWasDeniedShowsNothing) {
  frame(R"({"type":"link-request","session":"B"})");
  // linkGate holds reads and not answers, so the denial below can finish while the second read is
  // still waiting.
  core().linkGate.closed = true;
  // The prompt changes and is read again; meanwhile the user denies it.
  frame(R"({"type":"link-result","status":"revealed","session":"B"})");
  ASSERT_EQ(core().linkGate.waiting.size(), 1u);
  ASSERT_TRUE(run(ignoringAnswer(model->linkPrompts().deny())));
  EXPECT_FALSE(model->linkPrompt());
  core().linkGate.closed = false;
  // The read succeeds with a complete prompt, so nothing but the denial keeps it from being shown.
  core().linkGate.waiting.front().resolve(prompt("B", "123456"));
  core().linkGate.waiting.clear();
  main.drain();
  EXPECT_FALSE(model->linkPrompt());
}

// The service's word that the request changed (the new device's digits came) reaches the device
// while its first read of the request is still under way, before any prompt is shown. The read
// answers with what it saw before the change; it reads again, and the prompt shows the digits.
TEST_F(ModelFramesTest, DigitsThatComeWhileTheRequestIsFirstReadAreShown) {
  core().linkGate.closed = true;
  frame(R"({"type":"link-request","session":"A"})");
  ASSERT_EQ(core().linkGate.waiting.size(), 1u);
  // The core's stored prompt gets the digits now, but the held read will be answered by hand with
  // the prompt as it was before the change.
  core().prompts["A"] = prompt("A", "654321");
  frame(R"({"type":"link-result","status":"pending","session":"A"})");
  // Open again before the first read is answered, so the second read it leads to goes straight
  // through and finds the digits.
  core().linkGate.closed = false;
  const async::Completion<bridge::LinkPrompt> read = core().linkGate.waiting.front();
  core().linkGate.waiting.clear();
  read.resolve(prompt("A", std::nullopt));
  main.drain();
  ASSERT_TRUE(model->linkPrompt());
  EXPECT_EQ(model->linkPrompt()->code, "654321");
}

// Two reads of the shown request, one for each change, answered in the opposite order: the older
// answer, read before the last change, does not take the newer one's digits away.
TEST_F(ModelFramesTest, AnOlderReadAnsweredLastKeepsTheDigits) {
  frame(R"({"type":"link-request","session":"A"})");
  ASSERT_TRUE(model->linkPrompt());
  core().linkGate.closed = true;
  frame(R"({"type":"link-result","status":"pending","session":"A"})");
  // The same frame again starts a second read of its own instead of joining the one under way.
  frame(R"({"type":"link-result","status":"pending","session":"A"})");
  ASSERT_EQ(core().linkGate.waiting.size(), 2u);
  core().prompts["A"] = prompt("A", "654321");
  core().linkGate.closed = false;
  const async::Completion<bridge::LinkPrompt> older = core().linkGate.waiting.front();
  const async::Completion<bridge::LinkPrompt> newer = core().linkGate.waiting.back();
  core().linkGate.waiting.clear();
  newer.resolve(prompt("A", "654321"));
  main.drain();
  EXPECT_EQ(model->linkPrompt()->code, "654321");
  // Has no digits and comes last; applying answers in order of arrival would blank the digits that
  // are shown.
  older.resolve(prompt("A", std::nullopt));
  main.drain();
  ASSERT_TRUE(model->linkPrompt());
  EXPECT_EQ(model->linkPrompt()->code, "654321");
}

TEST_F(ModelFramesTest, AnswersOfAnEarlierSessionAreDropped) {
  frame(R"({"type":"link-request","session":"B"})");
  core().answerGate.closed = true;
  core().answerFailure = std::make_exception_ptr(bridge::NativeError::refused("gone"));
  const auto approving = begin(approveShown(*model));
  // The approval started before this still runs to its end, but its failure must not appear in the
  // banner of the model as it is after the reset.
  model->resetSession();
  core().answerGate.waiting.front().fail(bridge::NativeError::refused("gone"));
  core().answerGate.waiting.clear();
  main.drain();
  EXPECT_TRUE(*approving);
  EXPECT_FALSE(model->error()) << "the answer belongs to a session that was reset";
}

}  // namespace
}  // namespace corvane::app::model::testing
