// Room administration over the session parts alone, without a model: each change's request and
// body, the members read again after a change, the settings stored from their answers (overlapping
// saves read again), hooks and their addresses, a room deleted from the list only once the service
// agreed, and the failures answered with their kind.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/bridge/tests/ChatSessionStub.h"
#include "app/model/RoomHistories.h"
#include "app/model/features/RoomAdmin.h"
#include "app/model/features/RoomMembership.h"
#include "app/model/tests/FeatureStand.h"
#include "app/model/tests/StandAloneService.h"

namespace corvane::app::model::testing {
namespace {

// Gives the session a user id, which `myRole` looks for among the loaded members. Only the test of
// the own role puts it in.
class AdminCore final : public bridge::testing::ChatSessionStub {
 public:
  std::string userId() override { return "alice"; }
};

struct RoomAdminBench : FeatureStand {
  // Reading the members is answered by default, as an accepted member change is followed by such a
  // read. A test that needs the read to fail overwrites this route.
  RoomAdminBench() { service.http->routes.insert_or_assign("GET /rooms/r1/members", membersAnswer()); }

  static kit::HTTPResponse membersAnswer() {
    return ScriptedHttp::answer(200, R"({"members":[{"userId":"alice","role":"owner"},{"userId":"bob","role":"member"}]})");
  }
  static RoomSummary summary(const std::string& id) {
    RoomSummary room;
    room.roomId = id;
    return room;
  }
  // Succeeds at once and sends nothing, so the requests counted in these tests are those of the
  // administration itself.
  async::Task<Done> refreshed() { co_return Done{}; }

  // These three stand in the order they depend on each other: `membership` takes `histories`, and
  // `admin` takes `membership`. The lambda holds `this`, so a bench must stay where it was built.
  RoomHistories histories{fields, changes, main};
  RoomMembership membership{parts.access(), directory, histories, [this] { return refreshed(); }};
  // The API root has no slash at its end. It becomes the start of each hook address, so the
  // expected addresses further down depend on this exact text.
  RoomAdmin admin{parts.access(), directory, membership, "https://chat.test/api"};
};

TEST(RoomAdmin, MemberChangesSendTheirListsAndReadTheMembersAgain) {
  RoomAdminBench bench;
  bench.service.http->routes.insert_or_assign("POST /rooms/r1/members", ScriptedHttp::answer(200, "{}"));
  const auto none = started(bench.main, bench.admin.addMembers("r1", {}));
  ASSERT_TRUE(none->has_value() && none->value());
  EXPECT_TRUE(bench.service.http->requests.empty()) << "nobody to add sends nothing";

  // Each change goes out as one body with both lists, the unused one empty. A role change has no
  // request of its own: it is an add of the same person with the new role, so making carol a
  // moderator differs from adding her only in the role sent.
  const struct {
    const char* what;
    std::function<async::Task<Done>(RoomAdmin&)> run;
    const char* body;
  } cases[] = {
      {"add", [](RoomAdmin& a) { return a.addMembers("r1", {"carol", "bob"}); },
       R"({"add":[{"role":"member","userId":"carol"},{"role":"member","userId":"bob"}],"remove":[]})"},
      {"remove", [](RoomAdmin& a) { return a.removeMember("r1", "bob"); }, R"({"add":[],"remove":["bob"]})"},
      {"role", [](RoomAdmin& a) { return a.setRole("r1", "carol", "moderator"); },
       R"({"add":[{"role":"moderator","userId":"carol"}],"remove":[]})"},
  };
  for (const auto& change : cases) {
    SCOPED_TRACE(change.what);
    bench.service.http->requests.clear();
    bench.service.http->bodies.clear();
    // Emptied so that the two members found below can only come from the read after this change.
    // The requests and bodies are cleared for the same reason: `front()` must be this change's own
    // body.
    bench.directory.members.set({});
    const auto answer = started(bench.main, change.run(bench.admin));
    ASSERT_TRUE(answer->has_value() && answer->value());
    EXPECT_EQ(bench.service.http->requests,
              (std::vector<std::string>{"POST /rooms/r1/members", "GET /rooms/r1/members"}));
    EXPECT_EQ(bench.service.http->bodies.front(), change.body);
    // The answer came only after the members were read again.
    EXPECT_EQ(bench.directory.members.get().at("r1").size(), 2u);
  }
  EXPECT_FALSE(bench.parts.banner());
}

TEST(RoomAdmin, AFailedMembersReloadKeepsTheChangeDone) {
  RoomAdminBench bench;
  bench.service.http->routes.insert_or_assign("POST /rooms/r1/members", ScriptedHttp::answer(200, "{}"));
  bench.service.http->routes.insert_or_assign("GET /rooms/r1/members", ScriptedHttp::answer(403, ""));
  // One member here, against two in the default answer and none had the failed read cleared the
  // room, so a size of 1 shows that the list was left alone.
  bench.directory.members.set({{"r1", {{"alice", "owner"}}}});
  const auto answer = started(bench.main, bench.admin.removeMember("r1", "bob"));
  ASSERT_TRUE(answer->has_value());
  EXPECT_TRUE(answer->value()) << "the change itself held";
  EXPECT_EQ(bench.directory.members.get().at("r1").size(), 1u) << "the members shown stay";
}

TEST(RoomAdmin, ARefusalAnswersItsKindAndSentenceAndChangesNothing) {
  const struct {
    const char* what;
    std::function<async::Task<Done>(RoomAdmin&)> run;
  } actions[] = {
      {"add", [](RoomAdmin& a) { return a.addMembers("r1", {"bob"}); }},
      {"remove", [](RoomAdmin& a) { return a.removeMember("r1", "bob"); }},
      {"role", [](RoomAdmin& a) { return a.setRole("r1", "bob", "owner"); }},
      {"delete hook", [](RoomAdmin& a) { return a.deleteHook("r1", "h1"); }},
      {"delete room", [](RoomAdmin& a) { return a.deleteRoom("r1"); }},
      {"save settings", [](RoomAdmin& a) { return a.saveSettings("r1", {{"aiContext", "x"}}); }},
  };
  // The first refusal brings its own sentence, which is shown with a capital: "only owners may do
  // that" becomes "Only owners may do that". The second has an empty body, so the sentence is made
  // from the status, 500.
  const struct {
    int status;
    const char* body;
    const char* sentence;
  } refusals[] = {
      {403, R"({"message":"only owners may do that","code":"NOT_OWNER"})", "Only owners may do that"},
      {500, "", "That didn't work (500)."},
  };
  for (const auto& action : actions) {
    for (const auto& refusal : refusals) {
      SCOPED_TRACE(std::string(action.what) + " " + std::to_string(refusal.status));
      RoomAdminBench bench;
      bench.service.http->routes.clear();
      bench.directory.rooms.set({RoomAdminBench::summary("r1")});
      bench.directory.members.set({{"r1", {{"alice", "owner"}}}});
      // The same refusal is put on the four requests the six actions send; adding, removing and
      // changing a role share the POST of the members.
      for (const char* asked : {"POST /rooms/r1/members", "DELETE /rooms/r1/hooks/h1", "DELETE /rooms/r1",
                                "PUT /rooms/r1/settings"}) {
        bench.service.http->routes.insert_or_assign(asked, ScriptedHttp::answer(refusal.status, refusal.body));
      }
      const auto answer = started(bench.main, action.run(bench.admin));
      ASSERT_TRUE(answer->has_value());
      ASSERT_FALSE(answer->value());
      EXPECT_EQ(answer->value().error().kind, Failure::Kind::refused);
      EXPECT_EQ(answer->value().error().status, refusal.status);
      EXPECT_EQ(answer->value().error().message, refusal.sentence);
      EXPECT_EQ(bench.service.http->requests.size(), 1u) << "no members read after a refused change";
      EXPECT_EQ(bench.directory.rooms.get().size(), 1u);
      EXPECT_TRUE(bench.directory.roomSettings.get().empty());
      EXPECT_FALSE(bench.parts.banner()) << "the screen that asked says it";
    }
  }
}

TEST(RoomAdmin, DeletingARoomRemovesEveryEntryOfItFromTheListOnlyAfterSuccess) {
  RoomAdminBench bench;
  // r1 stands in the list twice, so the removal has to go by id through the whole list; stopping
  // at the first match would leave two rooms instead of one.
  bench.directory.rooms.set(
      {RoomAdminBench::summary("r1"), RoomAdminBench::summary("r2"), RoomAdminBench::summary("r1")});
  bench.directory.members.set({{"r1", {{"alice", "owner"}}}});
  bench.service.http->routes.insert_or_assign("DELETE /rooms/r1", ScriptedHttp::answer(204, ""));
  // The mark a refresh would hold from before the deletion. Asked for the removals since then, the
  // directory names r1, so an older list that arrives late can leave the room out.
  const std::size_t removalsBefore = bench.directory.removalsSoFar();
  const auto answer = started(bench.main, bench.admin.deleteRoom("r1"));
  ASSERT_TRUE(answer->has_value() && answer->value());
  ASSERT_EQ(bench.directory.rooms.get().size(), 1u);
  EXPECT_EQ(bench.directory.rooms.get()[0].roomId, "r2");
  EXPECT_TRUE(bench.directory.removedSince(removalsBefore, "r1")) << "a refresh under way does not bring it back";
  EXPECT_TRUE(bench.directory.members.get().contains("r1")) << "only the list loses the room";
}

TEST(RoomAdmin, IdsTravelAsOneSegmentAndOnesThatCannotFailBeforeAnythingIsSent) {
  RoomAdminBench bench;
  // A slash in an id becomes %2F and a space %20, so "r/1" stays one segment and "../h" goes out
  // as "..%2Fh", not as a step up the path. The settings are still stored under the id as given,
  // "r/1".
  bench.service.http->routes.insert_or_assign("GET /rooms/r%2F1/settings",
                                              ScriptedHttp::answer(200, R"({"aiContext":"x"})"));
  bench.service.http->routes.insert_or_assign("DELETE /rooms/r%201/hooks/..%2Fh", ScriptedHttp::answer(204, ""));
  const auto loaded = started(bench.main, bench.admin.loadSettings("r/1"));
  ASSERT_TRUE(loaded->has_value() && loaded->value());
  EXPECT_EQ(bench.directory.roomSettings.get().at("r/1").aiContext, "x");
  const auto deleted = started(bench.main, bench.admin.deleteHook("r 1", "../h"));
  ASSERT_TRUE(deleted->has_value() && deleted->value());
  bench.service.http->requests.clear();

  // Escaping cannot help these ids: dots stay as they are, so "." and ".." would be read as steps
  // in the path, and an empty id would leave an empty segment. They end as a local failure before
  // a request is made.
  const struct {
    const char* what;
    std::function<async::Task<Done>(RoomAdmin&)> run;
  } unsendable[] = {
      {"delete room ..", [](RoomAdmin& a) { return a.deleteRoom(".."); }},
      {"empty room", [](RoomAdmin& a) { return a.loadSettings(""); }},
      {"hook .", [](RoomAdmin& a) { return a.deleteHook("r1", "."); }},
      {"members of ..", [](RoomAdmin& a) { return a.removeMember("..", "bob"); }},
  };
  for (const auto& item : unsendable) {
    SCOPED_TRACE(item.what);
    const auto answer = started(bench.main, item.run(bench.admin));
    ASSERT_TRUE(answer->has_value());
    ASSERT_FALSE(answer->value());
    EXPECT_EQ(answer->value().error().kind, Failure::Kind::local);
    EXPECT_TRUE(answer->value().error().shown());
  }
  // Asked apart from the table because it answers with a list and not with Done. Its sentence
  // quotes the id that was turned down.
  const auto hooks = started(bench.main, bench.admin.hooks(".."));
  ASSERT_TRUE(hooks->has_value() && !hooks->value());
  EXPECT_EQ(hooks->value().error().message, R"(".." is not a valid id for a request path.)");
  EXPECT_TRUE(bench.service.http->requests.empty());
}

TEST(RoomAdmin, SettingsAreStoredFromLoadAndSaveAndAnAnswerThatDoesNotDecodeStoresNothing) {
  RoomAdminBench bench;
  auto& routes = bench.service.http->routes;
  routes.insert_or_assign("GET /rooms/r1/settings", ScriptedHttp::answer(200, R"({"aiContext":"first"})"));
  routes.insert_or_assign("PUT /rooms/r1/settings",
                          ScriptedHttp::answer(200, R"({"aiContext":"saved","trellan":["a"]})"));
  ASSERT_TRUE(started(bench.main, bench.admin.loadSettings("r1"))->value());
  EXPECT_EQ(bench.directory.roomSettings.get().at("r1").aiContext, "first");
  // The save sends just the field it changes, but what is stored is the service's answer:
  // aiContext turns to "saved" although only trellan was sent.
  ASSERT_TRUE(started(bench.main, bench.admin.saveSettings("r1", {{"trellan", kit::JSONValue::Array{"a"}}}))->value());
  EXPECT_EQ(bench.service.http->bodies.back(), R"({"trellan":["a"]})");
  EXPECT_EQ(bench.directory.roomSettings.get().at("r1").aiContext, "saved");
  EXPECT_EQ(bench.directory.roomSettings.get().at("r1").trellan, std::vector<std::string>{"a"});

  // Two answers that do not decode: the load's lacks aiContext, and the save's has a number where
  // text is expected. Both arrive with status 200, so the kind is decoding and not refused, and
  // the settings stored before stay.
  routes.insert_or_assign("GET /rooms/r1/settings", ScriptedHttp::answer(200, R"({"trellan":[]})"));
  routes.insert_or_assign("PUT /rooms/r1/settings", ScriptedHttp::answer(200, R"({"aiContext":5})"));
  for (const bool save : {false, true}) {
    SCOPED_TRACE(save ? "save" : "load");
    const auto answer = started(bench.main, save ? bench.admin.saveSettings("r1", {{"aiContext", "x"}})
                                                 : bench.admin.loadSettings("r1"));
    ASSERT_TRUE(answer->has_value() && !answer->value());
    EXPECT_EQ(answer->value().error().kind, Failure::Kind::decoding);
    EXPECT_EQ(bench.directory.roomSettings.get().at("r1").aiContext, "saved");
  }
  EXPECT_FALSE(bench.parts.banner());
}

// Two saves in flight may be taken by the service in either order, so neither answer tells what
// they left: once both ended, the settings are read again.
TEST(RoomAdmin, OverlappingSavesAreReadAgainOnceTheLastEnds) {
  const std::string both = R"({"aiContext":"","trellan":["a"],"trellanProjects":["web"]})";
  const struct {
    const char* what;
    bool secondAnsweredFirst;
    std::string readAnswer;  // the answer to the read after both
    std::string stored;      // aiContext stored in the end
  } cases[] = {
      {"answered in the asked order", false, R"({"aiContext":"read"})", "read"},
      {"answered in the other order", true, R"({"aiContext":"read"})", "read"},
      {"the read fails: the last answer stays", false, "", "second"},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.what);
    RoomAdminBench bench;
    auto& http = *bench.service.http;
    // Held answers wait in `waiting` until the test runs them. That keeps both saves in flight at
    // once and lets the test choose which one ends first.
    http.held = true;
    // Both saves get this same answer, so "second" in the directory can only come from a save and
    // "read" only from the read after them.
    http.routes.insert_or_assign("PUT /rooms/r1/settings", ScriptedHttp::answer(200, R"({"aiContext":"second"})"));
    const auto first = started(bench.main, bench.admin.saveSettings("r1", {{"trellan", kit::JSONValue::Array{"a"}}}));
    const auto second =
        started(bench.main, bench.admin.saveSettings("r1", {{"trellanProjects", kit::JSONValue::Array{"web"}}}));
    ASSERT_EQ(http.waiting.size(), 2u);
    std::vector<std::function<void()>> answers;
    // Taking both answers out leaves `waiting` empty, so whatever turns up there later is a new
    // request.
    answers.swap(http.waiting);
    if (item.secondAnsweredFirst) std::swap(answers[0], answers[1]);
    // The save that ends first finds the other still under way, so it neither stores its answer
    // nor reads. The one that ends last sends the single read for both.
    answers[0]();
    bench.main.drain();
    EXPECT_TRUE(http.waiting.empty()) << "nothing read while the other save is under way";
    answers[1]();
    bench.main.drain();
    ASSERT_EQ(http.waiting.size(), 1u) << "one read after both";
    EXPECT_EQ(http.requests.back(), "GET /rooms/r1/settings");
    EXPECT_TRUE(bench.directory.roomSettings.get().empty()) << "nothing stored before the read";
    // The read is already held by now, yet this route still decides its answer. A 403 makes it
    // fail; the last save's answer is then stored instead, and both saves still end as done, since
    // the service accepted them.
    http.routes.insert_or_assign("GET /rooms/r1/settings", item.readAnswer.empty()
                                                               ? ScriptedHttp::answer(403, "")
                                                               : ScriptedHttp::answer(200, item.readAnswer));
    http.releaseAll();
    bench.main.drain();
    ASSERT_TRUE(first->has_value() && second->has_value());
    EXPECT_TRUE(first->value() && second->value());
    EXPECT_EQ(bench.directory.roomSettings.get().at("r1").aiContext, item.stored);
    EXPECT_EQ(http.requests.size(), 3u);
  }

  // A save alone is stored from its answer, without a read.
  RoomAdminBench alone;
  alone.service.http->routes.insert_or_assign("PUT /rooms/r1/settings",
                                              ScriptedHttp::answer(200, R"({"aiContext":"alone"})"));
  ASSERT_TRUE(started(alone.main, alone.admin.saveSettings("r1", {{"aiContext", "alone"}}))->value());
  EXPECT_EQ(alone.service.http->requests, std::vector<std::string>{"PUT /rooms/r1/settings"});
  EXPECT_EQ(alone.directory.roomSettings.get().at("r1").aiContext, "alone");
}

TEST(RoomAdmin, AnAnswerOfAnEndedSessionStoresNothing) {
  RoomAdminBench bench;
  bench.service.http->held = true;
  bench.service.http->routes.insert_or_assign("GET /rooms/r1/settings",
                                              ScriptedHttp::answer(200, R"({"aiContext":"late"})"));
  const auto loaded = started(bench.main, bench.admin.loadSettings("r1"));
  ASSERT_EQ(bench.service.http->waiting.size(), 1u);
  // A new session begins while the answer is held. The answer then arrives with status 200 and
  // readable settings, but it belongs to the ended session: the load ends as cancelled and the
  // settings stay empty.
  bench.parts.begin();
  bench.service.http->releaseAll();
  bench.main.drain();
  ASSERT_TRUE(loaded->has_value() && !loaded->value());
  EXPECT_EQ(loaded->value().error().kind, Failure::Kind::cancelled);
  EXPECT_TRUE(bench.directory.roomSettings.get().empty());
}

TEST(RoomAdmin, HooksAreListedOrFailWithTheirKindNeverAsAnEmptyList) {
  RoomAdminBench bench;
  auto& routes = bench.service.http->routes;
  // For h1 createdBy is null and createdAt is left out, and both read as no value. An empty name,
  // as h2 has, is accepted.
  routes.insert_or_assign(
      "GET /rooms/r1/hooks",
      ScriptedHttp::answer(200, R"({"hooks":[{"id":"h1","name":"CI","botUser":"hook:h1","createdBy":null},)"
                                R"({"id":"h2","name":"","botUser":"hook:h2","createdBy":"alice","createdAt":"t"}]})"));
  const auto listed = started(bench.main, bench.admin.hooks("r1"));
  ASSERT_TRUE(listed->has_value() && listed->value());
  ASSERT_EQ(listed->value()->size(), 2u);
  EXPECT_EQ((*listed->value())[0], (Hook{"h1", "CI", "hook:h1", std::nullopt, std::nullopt}));
  EXPECT_EQ((*listed->value())[1].createdBy, "alice");

  // The first four arrive with status 200 but cannot be read: no hooks key, a hook without
  // botUser, a list where an object is expected, and text that is not JSON. One incomplete hook
  // fails the whole list; it is not skipped. The 403 and the 503 both count as refused, with or
  // without a message.
  const struct {
    kit::HTTPResponse answer;
    Failure::Kind kind;
  } failing[] = {
      {ScriptedHttp::answer(200, "{}"), Failure::Kind::decoding},
      {ScriptedHttp::answer(200, R"({"hooks":[{"id":"h1","name":"CI"}]})"), Failure::Kind::decoding},
      {ScriptedHttp::answer(200, "[]"), Failure::Kind::decoding},
      {ScriptedHttp::answer(200, "not json"), Failure::Kind::decoding},
      {ScriptedHttp::answer(403, R"({"message":"no"})"), Failure::Kind::refused},
      {ScriptedHttp::answer(503, ""), Failure::Kind::refused},
  };
  for (const auto& item : failing) {
    SCOPED_TRACE(item.answer.status);
    routes.insert_or_assign("GET /rooms/r1/hooks", item.answer);
    const auto answer = started(bench.main, bench.admin.hooks("r1"));
    ASSERT_TRUE(answer->has_value());
    ASSERT_FALSE(answer->value());
    EXPECT_EQ(answer->value().error().kind, item.kind);
  }
  EXPECT_FALSE(bench.parts.banner());
}

TEST(RoomAdmin, AHookAddressIsTheApiRootFollowedByThePathExactly) {
  // Root and path are joined with no slash added or taken away: a path of "hooks/abc" runs
  // straight on from the root and gives "apihooks/abc", and the doubled slash of "//x/" stays. An
  // answer without a path is a decoding failure, even with a url in it.
  const struct {
    const char* answer;
    std::optional<std::string> address;
  } cases[] = {
      {R"({"path":"/hooks/abc"})", "https://chat.test/api/hooks/abc"},
      {R"({"path":"hooks/abc"})", "https://chat.test/apihooks/abc"},
      {R"({"path":"//x/"})", "https://chat.test/api//x/"},
      {R"({"url":"/hooks/abc"})", std::nullopt},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.answer);
    RoomAdminBench bench;
    bench.service.http->routes.insert_or_assign("POST /rooms/r1/hooks", ScriptedHttp::answer(201, item.answer));
    // The spaces around the name are there to show that it goes out untrimmed, as the body checked
    // below has them too.
    const auto made = started(bench.main, bench.admin.createHook("r1", " Build bot "));
    ASSERT_TRUE(made->has_value());
    EXPECT_EQ(bench.service.http->bodies.back(), R"({"name":" Build bot "})");
    if (item.address) {
      ASSERT_TRUE(made->value());
      EXPECT_EQ(*made->value(), *item.address);
    } else {
      ASSERT_FALSE(made->value());
      EXPECT_EQ(made->value().error().kind, Failure::Kind::decoding);
    }
  }
}

TEST(RoomAdmin, WithoutAServiceNothingIsSentAndTheAnswerSaysNotOpen) {
  RoomAdminBench bench;
  // Only the parts lose the transport; the bench keeps the scripted service, so its list of
  // requests can still show that nothing was sent.
  bench.parts.transport.reset();
  const auto made = started(bench.main, bench.admin.createHook("r1", "CI"));
  ASSERT_TRUE(made->has_value() && !made->value());
  EXPECT_EQ(made->value().error().kind, Failure::Kind::notOpen);
  const auto deleted = started(bench.main, bench.admin.deleteRoom("r1"));
  ASSERT_TRUE(deleted->has_value() && !deleted->value());
  EXPECT_EQ(deleted->value().error().kind, Failure::Kind::notOpen);
  EXPECT_TRUE(bench.service.http->requests.empty());
}

TEST(RoomAdmin, TheOwnRoleComesFromTheLoadedMembers) {
  RoomAdminBench bench;
  bench.parts.session = std::make_shared<AdminCore>();
  EXPECT_EQ(bench.admin.myRole("r1"), std::nullopt) << "no members loaded";
  // alice stands twice in r1 and her first entry counts, so she is a moderator and not a member.
  // r2 is loaded but holds only bob, which gives no role, the same answer as for a room whose
  // members were not loaded.
  bench.directory.members.set(
      {{"r1", {{"bob", "owner"}, {"alice", "moderator"}, {"alice", "member"}}}, {"r2", {{"bob", "member"}}}});
  EXPECT_EQ(bench.admin.myRole("r1"), MemberRole::moderator);
  EXPECT_EQ(bench.admin.myRole("r2"), std::nullopt);
}

}  // namespace
}  // namespace corvane::app::model::testing
