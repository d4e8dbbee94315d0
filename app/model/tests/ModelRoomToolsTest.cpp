// The room tools: members from the service, partners and assistants, mention handles, mentions and
// suggestions, the message lookup, search, and leaving a room.
#include "app/model/tests/RoomWorkFixture.h"

namespace corvane::app::model::testing {
namespace {

// Checks the model's membership and lookup operations against seeded people, members and logs, and
// a scripted service. The service finds its answer or its throw under a key of method and path,
// records each request, and can hold requests at a gate so that the session is reset while one
// waits. Lookups return at once and are compared directly; loading and leaving are tasks that need
// the main queue to run. Scripted answers outlive a call, so tables that reuse a path have to
// clear or overwrite them between cases.
class ModelRoomToolsTest : public RoomWorkFixture {
 protected:
  void SetUp() override { openWorkReady(); }

  static bridge::ChatMessage textAt(const std::string& room, std::uint64_t seq, const std::string& text,
                                    const std::string& at) {
    return chatMessage(room, seq, "bob", text, at);
  }
};

TEST_F(ModelRoomToolsTest, LoadMembersReplacesTheListOrOnlyPrints) {
  service->answers["GET /rooms/r1/members"] = {200, R"({"members":[{"userId":"bob","role":"owner"}]})"};
  // A true from run says that the task ended, not that the load succeeded: the failing loads below
  // pass the same assertion. This first load gives them a list to preserve.
  ASSERT_TRUE(run(model->membership().load("r1")));
  ASSERT_EQ(model->members().at("r1"), (std::vector<RoomMember>{{"bob", "owner"}}));

  struct Case {
    const char* name;
    std::pair<int, std::string> answer;
    bool throws;
  };
  const Case cases[] = {
      {"no members key", {200, R"({"people":[]})"}, false},
      {"an error answer", {403, R"({"message":"no"})"}, false},
      {"a member without a role", {200, R"({"members":[{"userId":"carol"}]})"}, false},
      {"a thrown request", {200, "{}"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    service->answers["GET /rooms/r1/members"] = c.answer;
    // The key stays in throwing for the rest of the test, so this case has to come last.
    if (c.throws) service->throwing.insert("GET /rooms/r1/members");
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(run(model->membership().load("r1")));
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(printed.starts_with("chat: members r1: ")) << printed;
    // Bob is still there even after the answer that names carol without a role: one bad entry
    // rejects the whole list instead of being skipped.
    EXPECT_EQ(model->members().at("r1"), (std::vector<RoomMember>{{"bob", "owner"}}));
    EXPECT_FALSE(model->error());
  }
}

TEST_F(ModelRoomToolsTest, MemberPathsCarryTheRoomIdAsOneSegment) {
  // A raw slash would split "r/1" into two path segments, so it travels as %2F, while the model's
  // map keeps the plain id as its key.
  service->answers["GET /rooms/r%2F1/members"] = {200, R"({"members":[]})"};
  ASSERT_TRUE(run(model->membership().load("r/1")));
  EXPECT_TRUE(model->members().at("r/1").empty());

  // An id that cannot be a segment fails like a thrown request: nothing is asked.
  service->requests.clear();
  ::testing::internal::CaptureStdout();
  // Escaping can't help here: dots stay as they are in a URL, and ".." as a segment means the
  // parent path.
  ASSERT_TRUE(run(model->membership().load("..")));
  EXPECT_TRUE(::testing::internal::GetCapturedStdout().starts_with("chat: members ..: "));
  EXPECT_TRUE(service->requests.empty());
}

TEST_F(ModelRoomToolsTest, MembersOfAnEarlierSessionAreDropped) {
  service->answers["GET /rooms/r1/members"] = {200, R"({"members":[{"userId":"bob","role":"owner"}]})"};
  service->gate.closed = true;
  const auto ended = begin(model->membership().load("r1"));
  ASSERT_EQ(service->gate.waiting.size(), 1u);
  // The reset falls between the request and its answer. The answer is a good one, so only the
  // change of session can keep bob out of the list.
  model->resetSession();
  service->gate.waiting.front().resolve();
  service->gate.waiting.clear();
  main.drain();
  // Dropping the answer must not leave the task hanging; it still runs to its end.
  ASSERT_TRUE(*ended);
  EXPECT_FALSE(model->members().contains("r1"));
}

TEST_F(ModelRoomToolsTest, PartnerAndAssistantComeFromMembersElseTheLog) {
  // This room has no member list, so the log's senders are used. Alice is the user herself and
  // hooks and bots are no partners, which leaves dave.
  setLog("logged", {chatMessage("logged", 1, "alice"), chatMessage("logged", 2, "hook:ci"),
                    chatMessage("logged", 3, "bot:ai"), chatMessage("logged", 4, "dave")});
  setLog("empty", {chatMessage("empty", 1, "dave")});
  // A list that is known to be empty still counts: dave's line in the log is not consulted.
  setMembers("empty", {});
  // The assistant is "bot:ai" or an id that begins with "bot:ai-". So "bot:aix" is passed over
  // although it comes first, and "bot:ai-x" is chosen.
  setMembers("bots", {"alice", "bot:aix", "bot:ai-x", "bot:other", "hook:ci"});
  EXPECT_EQ(model->membership().dmPartner("logged"), "dave");
  EXPECT_EQ(model->membership().aiMember("logged"), "bot:ai");
  EXPECT_EQ(model->membership().dmPartner("empty"), std::nullopt);
  EXPECT_EQ(model->membership().aiMember("empty"), std::nullopt);
  EXPECT_EQ(model->membership().dmPartner("bots"), std::nullopt);
  EXPECT_EQ(model->membership().aiMember("bots"), "bot:ai-x");
  EXPECT_EQ(model->membership().dmPartner("none"), std::nullopt);
}

TEST_F(ModelRoomToolsTest, Handles) {
  setPeople({Person{"bob", "Bob  Stone Jr"}, Person{"sam", " Sam"}, Person{"blank", ""},
             Person{"bot:ai-helper", "Helper", std::nullopt, "Helpy"}});
  // A handle is the first word of the name, leading spaces skipped, or the id when the name is
  // blank or the person unknown. A bot's own short name wins over "Helper", and without one
  // "bot:ai" loses its prefix.
  const std::pair<const char*, const char*> cases[] = {
      {"bob", "Bob"},       {"sam", "Sam"},   {"blank", "blank"},
      {"nobody", "nobody"}, {"bot:ai", "ai"}, {"bot:ai-helper", "Helpy"},
  };
  for (const auto& [user, handle] : cases) EXPECT_EQ(model->membership().mentionHandle(user), handle) << user;
}

TEST_F(ModelRoomToolsTest, MentionsAndMemberHandles) {
  // Ann and anna share the handle "Ann"; ann stands first in both lists and is the one a mention
  // resolves to.
  setPeople({Person{"ann", "Ann Lee"}, Person{"anna", "Ann Other"}, Person{"bob", "Bob"}, Person{"alice", "Alice"}});
  setMembers("r1", {"ann", "anna", "bob"});
  struct Case {
    const char* text;
    std::vector<std::string> ids;
  };
  // Ids come in the order of the text, once each, and case is ignored. An @ counts at the start or
  // after white space, a no-break space included, so the one in a mail address doesn't. A comma
  // after the handle is dropped but a full stop is not, so "@ann." names nobody.
  const Case cases[] = {
      {"@Ann hello @ann", {"ann"}}, {"@bob and @ann", {"bob", "ann"}},
      {"hi @ann, there", {"ann"}},  {"hi @ann. there", {}},
      {"mail ann@bob.org", {}},     {"first\n@bob", {"bob"}},
      {"no\u00a0@bob", {"bob"}},    {"@nobody", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(model->membership().mentionsIn(c.text, "r1"), c.ids) << c.text;
  EXPECT_TRUE(model->membership().mentionsIn("@bob", "no-members").empty());

  EXPECT_TRUE(model->membership().isMemberHandle("BOB", "r1"));
  EXPECT_TRUE(model->membership().isMemberHandle("alice", "r1"));  // the user's own handle
  EXPECT_TRUE(model->membership().isMemberHandle("alice", "no-members"));
  EXPECT_FALSE(model->membership().isMemberHandle("carol", "r1"));
}

TEST_F(ModelRoomToolsTest, Suggestions) {
  setPeople({Person{"zoe", "Zoe"}, Person{"bea", "Bea Ann"}, Person{"ann", "ann"}, Person{"amy", "Amy"},
             Person{"bot:ai-helper", "Helper", std::nullopt, "helpy"}});
  // Alice as the user, the hook and "bot:other" are never offered. Neither "bot:ai" nor "noname"
  // has a person entry.
  setMembers("r1", {"alice", "zoe", "bot:ai", "hook:ci", "bot:other", "bea", "bot:ai-helper", "ann", "amy", "noname"});
  struct Case {
    const char* prefix;
    std::vector<std::string> ids;
  };
  // The prefix is tried against the handle as well as the full name: "A" finds "bot:ai" through
  // its handle "ai", and "bea a" needs the whole "Bea Ann". It must match from the start, so "A"
  // doesn't find bea. The order ignores handles: "ai" would otherwise come before "ann".
  const Case cases[] = {
      // Sorted by name as UTF-16 code units: capitals before small letters.
      {"", {"amy", "bea", "bot:ai-helper", "zoe", "ann", "bot:ai", "noname"}},
      {"A", {"amy", "ann", "bot:ai"}},
      {"he", {"bot:ai-helper"}},
      {"bea a", {"bea"}},
      {"nonam", {"noname"}},
      {"x", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(model->membership().mentionCandidates("r1", c.prefix), c.ids) << c.prefix;
  EXPECT_TRUE(model->membership().mentionCandidates("no-members", "").empty());
}

TEST_F(ModelRoomToolsTest, LineFindsTheFirstWithTheId) {
  setLog("r1", {chatMessage("r1", 1, "bob", "one"), chatMessage("r1", 2, "bob", "two")});
  EXPECT_EQ(model->lookup().line("r1", "m2")->seq, 2u);
  EXPECT_EQ(model->lookup().line("r1", "m9"), std::nullopt);
  EXPECT_EQ(model->lookup().line("r9", "m1"), std::nullopt);
}

TEST_F(ModelRoomToolsTest, SearchFindsLoadedTextNewestFirst) {
  bridge::ChatMessage deleted = chatMessage("r1", 5, "bob");
  deleted.msgId = "m5";
  bridge::ChatMessage deletion = chatMessage("r1", 6, "bob");
  deletion.payloadJson = R"({"kind":"delete","target":"m5"})";
  setLog("r1", {textAt("r1", 1, "Hello world", "2024-01-01T00:00:01.000Z"),
                textAt("r1", 2, "say HELLO", "2024-01-01T00:00:03.000Z"), chatMessage("r1", 3, "bob", std::nullopt),
                textAt("r1", 4, "zero", "2024-01-01T00:00:04.000Z"), deleted, deletion});
  setLog("r2", {textAt("r2", 1, "hello again", "2024-01-01T00:00:02.000Z")});

  // Trimmed, this is the single letter "h", which "Hello world" contains; a query that short finds
  // nothing.
  EXPECT_TRUE(model->lookup().search(" \th\t ").empty());
  const auto hits = model->lookup().search("\t heLLo ");
  ASSERT_EQ(hits.size(), 3u);
  EXPECT_EQ(hits[0].first, "r1");
  EXPECT_EQ(hits[0].second.seq, 2u);
  EXPECT_EQ(hits[1].first, "r2");
  EXPECT_EQ(hits[2].second.seq, 1u);
  EXPECT_TRUE(model->lookup().search("hi").empty());  // the deleted "hi" is skipped
}

TEST_F(ModelRoomToolsTest, SearchGivesTheNewestHundred) {
  std::vector<bridge::ChatMessage> many;
  for (std::uint64_t seq = 1; seq <= 130; ++seq) {
    char at[32];
    // One second apart, so each time is distinct: 130 gives minute 2, second 10. The zero padding
    // keeps the times in order as text too.
    std::snprintf(at, sizeof at, "2024-01-01T00:%02u:%02u.000Z", static_cast<unsigned>(seq / 60),
                  static_cast<unsigned>(seq % 60));
    many.push_back(textAt("r1", seq, "match", at));
  }
  setLog("r1", many);
  const auto hits = model->lookup().search("match");
  ASSERT_EQ(hits.size(), 100u);
  EXPECT_EQ(hits.front().second.seq, 130u);
  // A hundred hits counted down from 130 end at 130 - 99 = 31; the oldest 30 are cut.
  EXPECT_EQ(hits.back().second.seq, 31u);
}

TEST_F(ModelRoomToolsTest, LeavingReadsTheAnswer) {
  struct Case {
    const char* name;
    std::optional<std::pair<int, std::string>> answer;  // absent: the request throws
    bool left;
    std::optional<std::string> error;
  };
  const Case cases[] = {
      {"accepted", std::pair<int, std::string>{200, "{}"}, true, std::nullopt},
      {"refused with a message", std::pair<int, std::string>{403, R"({"message":"not allowed"})"}, false,
       "Not allowed"},
      {"refused without one", std::pair<int, std::string>{404, "gone"}, false, "That didn't work (404)."},
      {"thrown", std::nullopt, false, "The service can't be reached."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model->dismissError();
    service->answers.clear();
    service->throwing.clear();
    service->requests.clear();
    if (c.answer) {
      service->answers["POST /rooms/r%2F1/leave"] = *c.answer;
    } else {
      service->throwing.insert("POST /rooms/r%2F1/leave");
    }
    // Counted before the call, because a successful leave starts exactly one refresh and a failed
    // one none.
    const std::uint64_t refreshes = model->started().refreshes;
    const std::optional<Done> left = value(model->membership().leave("r/1"));
    ASSERT_TRUE(left);
    EXPECT_EQ(left->has_value(), c.left);
    EXPECT_EQ(left->has_value() ? std::nullopt : std::optional(left->error().message), c.error);
    // The operation answers the failure; the screen that asked shows it.
    EXPECT_FALSE(model->error());
    EXPECT_EQ(model->started().refreshes, refreshes + (c.left ? 1 : 0));
    ASSERT_FALSE(service->requests.empty());
    // Only the first request is compared, as the refresh after a successful leave may send more.
    EXPECT_EQ(service->requests[0], "POST /rooms/r%2F1/leave {}");
  }
}

// What a screen that shows a failure next to its control receives: the kind and the sentence, the
// service's status with a refusal; a session that ends while the request waits gives a
// cancellation. The operations themselves never write the banner.
TEST_F(ModelRoomToolsTest, MembershipFailuresAreTyped) {
  enum class Operation { load, leave };
  struct Case {
    const char* name;
    Operation operation;
    std::string room;
    std::optional<std::pair<int, std::string>> answer;  // absent: the request throws
    bool endSessionWhileWaiting;
    Failure::Kind kind;
    std::string message;  // empty: any
    std::optional<int> status;
  };
  const Case cases[] = {
      {"leave refused", Operation::leave, "r1", std::pair<int, std::string>{403, R"({"message":"not allowed"})"},
       false, Failure::Kind::refused, "Not allowed", 403},
      {"leave unreachable", Operation::leave, "r1", std::nullopt, false, Failure::Kind::transport,
       "The service can't be reached.", std::nullopt},
      {"leave with an id that is no segment", Operation::leave, "..", std::pair<int, std::string>{200, "{}"}, false,
       Failure::Kind::local, "", std::nullopt},
      {"leave ended by a reset", Operation::leave, "r1", std::pair<int, std::string>{200, "{}"}, true,
       Failure::Kind::cancelled, "", std::nullopt},
      {"members undecodable", Operation::load, "r1", std::pair<int, std::string>{200, R"({"people":[]})"}, false,
       Failure::Kind::decoding, "", std::nullopt},
      {"members unreachable", Operation::load, "r1", std::nullopt, false, Failure::Kind::transport,
       "The service can't be reached.", std::nullopt},
      {"members ended by a reset", Operation::load, "r1",
       std::pair<int, std::string>{200, R"({"members":[{"userId":"bob","role":"owner"}]})"}, true,
       Failure::Kind::cancelled, "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case opens anew, since a case that resets the session leaves none for the next.
    openWorkReady();
    // The id goes in unescaped, which is right only for ids such as "r1" that need no escaping.
    // For ".." the key is never reached.
    const std::string key = c.operation == Operation::load ? "GET /rooms/" + c.room + "/members"
                                                           : "POST /rooms/" + c.room + "/leave";
    if (c.answer) service->answers[key] = *c.answer;
    if (!c.answer) service->throwing.insert(key);
    service->gate.closed = c.endSessionWhileWaiting;

    // Shared with the callback, so it stays valid even if a failed assertion leaves the test
    // early.
    auto answer = std::make_shared<std::optional<Done>>();
    async::Task<Done> task = c.operation == Operation::load ? model->membership().load(c.room)
                                                            : model->membership().leave(c.room);
    ::testing::internal::CaptureStdout();
    async::start<Done>(main, std::move(task), [answer](async::detail::Outcome<Done> outcome) {
      EXPECT_FALSE(outcome.failure) << "a failure escaped as an exception";
      if (!outcome.failure) *answer = std::move(*outcome.value);
    });
    main.drain();
    if (c.endSessionWhileWaiting) {
      ASSERT_EQ(service->gate.waiting.size(), 1u);
      // The reset must come before the gate is resolved; the other way round the operation would
      // end within its own session and succeed.
      model->resetSession();
      service->gate.waiting.front().resolve();
      service->gate.waiting.clear();
      main.drain();
    }
    const std::string printed = ::testing::internal::GetCapturedStdout();

    ASSERT_TRUE(answer->has_value());
    ASSERT_FALSE(answer->value()) << "the operation succeeded";
    const Failure& failure = answer->value().error();
    EXPECT_EQ(kindName(failure.kind), kindName(c.kind));
    if (!c.message.empty()) {
      EXPECT_EQ(failure.message, c.message);
    }
    // Covers the cases whose text isn't pinned: a cancellation has no sentence, and the other
    // kinds must have one.
    EXPECT_EQ(failure.message.empty(), c.kind == Failure::Kind::cancelled) << failure.message;
    EXPECT_EQ(failure.status, c.status);
    EXPECT_FALSE(model->error());
    // Only a member list's failure is printed, and a cancellation never.
    const bool printedOne = printed.starts_with("chat: members " + c.room + ": ");
    EXPECT_EQ(printedOne, c.operation == Operation::load && c.kind != Failure::Kind::cancelled) << printed;
    // The unreachable load and the load ended by a reset use the same path; a key left in throwing
    // would turn the second into a transport failure.
    service->answers.clear();
    service->throwing.clear();
    service->gate.closed = false;
  }
}

}  // namespace
}  // namespace corvane::app::model::testing
