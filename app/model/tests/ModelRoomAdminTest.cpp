// Room settings, hooks, members, roles and deletion, and the user's own role.
#include <gtest/gtest.h>

#include "app/async/Cancellation.h"
#include "app/kit/http/TransportError.h"
#include "app/kit/service/UserMessage.h"
#include "app/model/IgnoringAnswer.h"
#include "app/model/testing/ModelSeed.h"
#include "app/model/tests/ModelFixture.h"
#include "app/model/tests/BannerReports.h"
#include "app/model/tests/OutcomeValues.h"

namespace corvane::app::model::testing {
namespace {

std::string roomAdminBodyOf(const kit::HTTPRequest& request) { return {request.body.begin(), request.body.end()}; }

constexpr std::string_view kRoomAdminBase = "https://chat.test/api/chat/v1";

class ModelRoomAdminTest : public ModelFixture {
 protected:
  void SetUp() override { openReady(); }

  // "METHOD path" of each request sent, the path under the chat base.
  std::vector<std::string> sentRequests() const {
    std::vector<std::string> out;
    for (const kit::HTTPRequest& request : http->sent) {
      std::string url = request.url;
      if (url.starts_with(kRoomAdminBase)) url.erase(0, kRoomAdminBase.size());
      out.push_back(request.method + " " + url);
    }
    return out;
  }
  template <class T>
  T valueOf(async::Task<T> task) {
    auto outcome = outcomeOf(std::move(task));
    EXPECT_FALSE(outcome.failure);
    return outcome.value ? std::move(*outcome.value) : T{};
  }
  void refuseEverything(std::string_view message) {
    const std::string body = "{\"message\":\"" + std::string(message) + "\"}";
    http->respond = [body](const kit::HTTPRequest&) { return GatedHttp::answer(403, body); };
  }
  void cancelEverything() {
    http->respond = [](const kit::HTTPRequest&) -> kit::HTTPResponse { throw async::CancelledError(); };
  }
};

TEST_F(ModelRoomAdminTest, MemberChangesSendTheAddAndRemoveLists) {
  http->respond = [](const kit::HTTPRequest&) { return GatedHttp::answer(200, "{}"); };
  EXPECT_TRUE(valueOf(inBanner(*model, model->roomAdmin().addMembers("r1", {}))));
  EXPECT_TRUE(http->sent.empty()) << "an empty add sends nothing";

  EXPECT_TRUE(valueOf(inBanner(*model, model->roomAdmin().addMembers("r1", {"carol", "bob"}))));
  EXPECT_TRUE(valueOf(inBanner(*model, model->roomAdmin().removeMember("r1", "bob"))));
  EXPECT_TRUE(valueOf(inBanner(*model, model->roomAdmin().setRole("r1", "carol", "moderator"))));
  // Each change is followed by a fresh read of the room's members.
  const std::vector<std::string> expected = {"POST /rooms/r1/members", "GET /rooms/r1/members",
                                             "POST /rooms/r1/members", "GET /rooms/r1/members",
                                             "POST /rooms/r1/members", "GET /rooms/r1/members"};
  ASSERT_EQ(sentRequests(), expected);
  EXPECT_EQ(roomAdminBodyOf(http->sent[0]),
            R"({"add":[{"role":"member","userId":"carol"},{"role":"member","userId":"bob"}],"remove":[]})");
  EXPECT_EQ(roomAdminBodyOf(http->sent[2]), R"({"add":[],"remove":["bob"]})");
  EXPECT_EQ(roomAdminBodyOf(http->sent[4]), R"({"add":[{"role":"moderator","userId":"carol"}],"remove":[]})");
  EXPECT_FALSE(model->error());
}

TEST_F(ModelRoomAdminTest, AFailedActionShowsTheServiceMessageAndACancelledOneNothing) {
  struct ActionCase {
    std::string name;
    std::function<async::Task<bool>(AppModel&)> run;
  };
  const std::vector<ActionCase> actions = {
      {"add", [](AppModel& m) { return inBanner(m, m.roomAdmin().addMembers("r1", {"bob"})); }},
      {"remove", [](AppModel& m) { return inBanner(m, m.roomAdmin().removeMember("r1", "bob")); }},
      {"role", [](AppModel& m) { return inBanner(m, m.roomAdmin().setRole("r1", "bob", "owner")); }},
      {"delete hook", [](AppModel& m) { return inBanner(m, m.roomAdmin().deleteHook("r1", "h1")); }},
      {"delete room", [](AppModel& m) { return inBanner(m, m.roomAdmin().deleteRoom("r1")); }},
  };
  for (const ActionCase& action : actions) {
    SCOPED_TRACE(action.name);
    model->dismissError();
    refuseEverything("only owners may do that");
    EXPECT_FALSE(valueOf(action.run(*model)));
    EXPECT_EQ(model->error(), "Only owners may do that");

    model->dismissError();
    cancelEverything();
    EXPECT_FALSE(valueOf(action.run(*model)));
    EXPECT_FALSE(model->error());
  }
}

TEST_F(ModelRoomAdminTest, DeletingARoomRemovesEveryEntryOnlyAfterSuccess) {
  std::vector<RoomSummary> rooms(3);
  rooms[0].roomId = "r1";
  rooms[1].roomId = "r2";
  rooms[2].roomId = "r1";
  seed(*model).directory().rooms.set(rooms);

  refuseEverything("no");
  EXPECT_FALSE(valueOf(inBanner(*model, model->roomAdmin().deleteRoom("r1"))));
  EXPECT_EQ(model->rooms().size(), 3u);

  http->respond = [](const kit::HTTPRequest&) { return GatedHttp::answer(204, ""); };
  EXPECT_TRUE(valueOf(inBanner(*model, model->roomAdmin().deleteRoom("r1"))));
  ASSERT_EQ(model->rooms().size(), 1u);
  EXPECT_EQ(model->rooms()[0].roomId, "r2");
  EXPECT_EQ(sentRequests().back(), "DELETE /rooms/r1");
}

TEST_F(ModelRoomAdminTest, IdsTravelAsOneSegmentAndUnsendableIdsFailClearly) {
  http->respond = [](const kit::HTTPRequest&) { return GatedHttp::answer(200, R"({"aiContext":"x"})"); };
  ASSERT_TRUE(run(ignoringAnswer(model->roomAdmin().loadSettings("r/1"))));
  EXPECT_TRUE(valueOf(inBanner(*model, model->roomAdmin().deleteHook("r 1", "../h"))));
  EXPECT_EQ(sentRequests(),
            (std::vector<std::string>{"GET /rooms/r%2F1/settings", "DELETE /rooms/r%201/hooks/..%2Fh"}));

  // "..": a segment that would name another path is never sent.
  EXPECT_FALSE(valueOf(inBanner(*model, model->roomAdmin().deleteRoom(".."))));
  EXPECT_EQ(http->sent.size(), 2u);
  EXPECT_TRUE(model->error());
}

TEST_F(ModelRoomAdminTest, SettingsAreStoredFromLoadAndSaveAndABadAnswerKeepsTheRecord) {
  http->route({{"GET /rooms/r1/settings", GatedHttp::answer(200, R"({"aiContext":"first"})")},
               {"PUT /rooms/r1/settings", GatedHttp::answer(200, R"({"aiContext":"saved","trellan":["a"]})")}});
  ASSERT_TRUE(run(ignoringAnswer(model->roomAdmin().loadSettings("r1"))));
  EXPECT_EQ(model->roomSettings().at("r1").aiContext, "first");

  const std::optional<Done> saved = valueOf(model->roomAdmin().saveSettings("r1", {{"trellan", kit::JSONValue::Array{"a"}}}));
  ASSERT_TRUE(saved);
  EXPECT_TRUE(*saved);
  EXPECT_EQ(roomAdminBodyOf(http->sent.back()), R"({"trellan":["a"]})");
  EXPECT_EQ(model->roomSettings().at("r1").aiContext, "saved");

  // A record without its required key: the load keeps what is shown, the save fails.
  http->route({{"GET /rooms/r1/settings", GatedHttp::answer(200, R"({"trellan":[]})")},
               {"PUT /rooms/r1/settings", GatedHttp::answer(200, R"({"aiContext":5})")}});
  ASSERT_TRUE(run(ignoringAnswer(model->roomAdmin().loadSettings("r1"))));
  const std::optional<Done> undecoded = valueOf(model->roomAdmin().saveSettings("r1", {{"aiContext", "x"}}));
  ASSERT_TRUE(undecoded);
  ASSERT_FALSE(*undecoded);
  EXPECT_EQ(undecoded->error().kind, Failure::Kind::decoding);
  EXPECT_EQ(model->roomSettings().at("r1").aiContext, "saved");
  EXPECT_FALSE(model->error()) << "the caller reports a failed save";

  // A refused save fails too, with the service's reason.
  refuseEverything("no");
  const std::optional<Done> refused = valueOf(model->roomAdmin().saveSettings("r1", {{"aiContext", "x"}}));
  ASSERT_TRUE(refused);
  ASSERT_FALSE(*refused);
  EXPECT_EQ(refused->error().kind, Failure::Kind::refused);
  ASSERT_TRUE(run(ignoringAnswer(model->roomAdmin().loadSettings("r1"))));
  EXPECT_EQ(model->roomSettings().at("r1").aiContext, "saved");
}

// Two saves in flight (a topic and a project switched at once) may reach the service in either
// order, so neither answer tells what they left: once both have ended, the settings are read again.
TEST_F(ModelRoomAdminTest, OverlappingSavesAreReadAgainOnceTheLastEnds) {
  struct OverlapCase {
    const char* name;
    std::string topicAnswer;    // the first save's answer
    std::string projectAnswer;  // the second save's, which comes back first
  };
  const std::string both = R"({"aiContext":"","trellan":["a"],"trellanProjects":["web"]})";
  const std::vector<OverlapCase> cases = {
      {"taken in the asked order", R"({"aiContext":"","trellan":["a"]})", both},
      {"taken in the other order", both, R"({"aiContext":"","trellanProjects":["web"]})"},
  };
  for (const OverlapCase& overlap : cases) {
    SCOPED_TRACE(overlap.name);
    http->gate.closed = true;
    http->gate.waiting.clear();
    const std::size_t sentBefore = http->sent.size();
    const auto topicSaved = begin(ignoringAnswer(model->roomAdmin().saveSettings("r1", {{"trellan", kit::JSONValue::Array{"a"}}})));
    const auto projectSaved = begin(ignoringAnswer(model->roomAdmin().saveSettings("r1", {{"trellanProjects", kit::JSONValue::Array{"web"}}})));
    ASSERT_EQ(http->gate.waiting.size(), 2u);
    auto topicAnswer = http->gate.waiting.front();
    auto projectAnswer = http->gate.waiting.back();
    http->gate.waiting.clear();

    projectAnswer.resolve(GatedHttp::answer(200, overlap.projectAnswer));
    main.drain();
    topicAnswer.resolve(GatedHttp::answer(200, overlap.topicAnswer));
    main.drain();
    ASSERT_EQ(http->gate.waiting.size(), 1u) << "the settings are read again";
    EXPECT_EQ(sentRequests().back(), "GET /rooms/r1/settings");
    EXPECT_EQ(http->sent.size(), sentBefore + 3);
    http->gate.waiting.front().resolve(GatedHttp::answer(200, both));
    http->gate.waiting.clear();
    main.drain();
    EXPECT_TRUE(*topicSaved && *projectSaved);
    EXPECT_EQ(model->roomSettings().at("r1").trellan, std::vector<std::string>{"a"});
    EXPECT_EQ(model->roomSettings().at("r1").trellanProjects, std::vector<std::string>{"web"});
  }

  // A read that fails leaves the last answer shown; a save alone is stored without a read.
  http->gate.closed = true;
  const auto first = begin(ignoringAnswer(model->roomAdmin().saveSettings("r1", {{"trellan", kit::JSONValue::Array{}}})));
  const auto second = begin(ignoringAnswer(model->roomAdmin().saveSettings("r1", {{"trellanProjects", kit::JSONValue::Array{}}})));
  ASSERT_EQ(http->gate.waiting.size(), 2u);
  auto firstAnswer = http->gate.waiting.front();
  auto secondAnswer = http->gate.waiting.back();
  http->gate.waiting.clear();
  firstAnswer.resolve(GatedHttp::answer(200, R"({"aiContext":"","trellan":[]})"));
  main.drain();
  secondAnswer.resolve(GatedHttp::answer(200, R"({"aiContext":"","trellan":[],"trellanProjects":[]})"));
  main.drain();
  ASSERT_EQ(http->gate.waiting.size(), 1u);
  http->gate.waiting.front().resolve(GatedHttp::answer(503, ""));
  http->gate.waiting.clear();
  main.drain();
  EXPECT_TRUE(*first && *second);
  EXPECT_EQ(model->roomSettings().at("r1").trellanProjects, std::vector<std::string>{});

  http->gate.closed = false;
  http->route({{"PUT /rooms/r1/settings", GatedHttp::answer(200, R"({"aiContext":"alone"})")}});
  const std::size_t sentBefore = http->sent.size();
  ASSERT_TRUE(run(ignoringAnswer(model->roomAdmin().saveSettings("r1", {{"aiContext", "alone"}}))));
  EXPECT_EQ(http->sent.size(), sentBefore + 1);
  EXPECT_EQ(model->roomSettings().at("r1").aiContext, "alone");
}

TEST_F(ModelRoomAdminTest, HookListToleratesNothingAndAnswersItsFailureWithoutBanner) {
  const std::string good = R"({"hooks":[{"id":"h1","name":"CI","botUser":"hook:h1","createdBy":null},)"
                           R"({"id":"h2","name":"","botUser":"hook:h2","createdBy":"alice","createdAt":"t"}]})";
  http->route({{"GET /rooms/r1/hooks", GatedHttp::answer(200, good)}});
  const std::vector<Hook> hooks = valueOf(model->roomAdmin().hooks("r1")).value_or(std::vector<Hook>{});
  ASSERT_EQ(hooks.size(), 2u);
  EXPECT_EQ(hooks[0], (Hook{"h1", "CI", "hook:h1", std::nullopt, std::nullopt}));
  EXPECT_EQ(hooks[1].createdBy, "alice");

  for (const std::string body : {R"({})", R"({"hooks":[{"id":"h1","name":"CI"}]})", R"([])", "not json"}) {
    SCOPED_TRACE(body);
    http->route({{"GET /rooms/r1/hooks", GatedHttp::answer(200, body)}});
    const Outcome<std::vector<Hook>> unreadable = valueOf(model->roomAdmin().hooks("r1"));
    ASSERT_FALSE(unreadable) << "never an empty list";
    EXPECT_EQ(unreadable.error().kind, Failure::Kind::decoding);
  }
  refuseEverything("no");
  const Outcome<std::vector<Hook>> refused = valueOf(model->roomAdmin().hooks("r1"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, Failure::Kind::refused);
  EXPECT_FALSE(model->error()) << "the page shows it, not the model";
}

TEST_F(ModelRoomAdminTest, HookAddressIsTheApiRootFollowedByThePathVerbatim) {
  struct HookPathCase {
    std::string answer;
    std::optional<std::string> address;
  };
  const std::vector<HookPathCase> cases = {
      {R"({"path":"/hooks/abc"})", "https://chat.test/api/hooks/abc"},
      {R"({"path":"hooks/abc"})", "https://chat.test/apihooks/abc"},
      {R"({"path":"//x/"})", "https://chat.test/api//x/"},
      {R"({"url":"/hooks/abc"})", std::nullopt},
  };
  for (const HookPathCase& item : cases) {
    SCOPED_TRACE(item.answer);
    model->dismissError();
    http->route({{"POST /rooms/r1/hooks", GatedHttp::answer(201, item.answer)}});
    EXPECT_EQ(valueOf(inBanner(*model, model->roomAdmin().createHook("r1", " Build bot "))), item.address);
    EXPECT_EQ(roomAdminBodyOf(http->sent.back()), R"({"name":" Build bot "})");
    EXPECT_EQ(model->error().has_value(), !item.address.has_value()) << "an answer without a path is a failure";
  }
}

// One failure of each kind, as a screen that asks receives it and as the banner shows it.
TEST_F(ModelRoomAdminTest, EachKindOfFailureReachesTheScreenTypedAndTheBannerAsItsSentence) {
  struct FailureCase {
    std::string name;
    std::function<void()> arrange;
    std::string room;
    Failure expected;
  };
  const auto answering = [this](int status, std::string body) {
    return [this, status, body] {
      http->respond = [status, body](const kit::HTTPRequest&) { return GatedHttp::answer(status, body); };
    };
  };
  const auto throwing = [this](auto error) {
    return [this, error] { http->respond = [error](const kit::HTTPRequest&) -> kit::HTTPResponse { throw error; }; };
  };
  const std::string unreadable = decodeCreatedHookPath(R"({"url":"/hooks/x"})").error().message;
  const std::vector<FailureCase> cases = {
      {"refused with a code", answering(403, R"({"message":"only owners may do that","code":"NOT_OWNER"})"), "r1",
       {Failure::Kind::refused, "Only owners may do that", 403, "NOT_OWNER"}},
      {"refused without a body", answering(500, ""), "r1",
       {Failure::Kind::refused, "That didn't work (500).", 500, std::nullopt}},
      {"update required", answering(426, ""), "r1", {Failure::Kind::refused, kit::tooOldSentence, {}, {}}},
      {"transport", throwing(kit::TransportError(false, "no route")), "r1",
       {Failure::Kind::transport, "You're offline, or Corvane Chat can't be reached. Try again.", {}, {}}},
      {"decoding", answering(201, R"({"url":"/hooks/x"})"), "r1",
       {Failure::Kind::decoding, "unreadable answer: " + unreadable, {}, {}}},
      {"local: an id that is no path segment", answering(201, R"({"path":"/hooks/x"})"), "..",
       {Failure::Kind::local, R"(".." is not a valid id for a request path.)", {}, {}}},
      {"cancelled", throwing(async::CancelledError()), "r1", Failure::cancelled()},
      // Last: a model that never opened a session, in place of the open one.
      {"not open",
       [this] {
         model.reset();
         main.drain();
         makeModel();
       },
       "r1", Failure::notOpen()},
  };
  for (const FailureCase& item : cases) {
    SCOPED_TRACE(item.name);
    item.arrange();
    model->dismissError();
    const auto asked = outcomeOf(model->roomAdmin().createHook(item.room, "CI"));
    ASSERT_TRUE(asked.value);
    ASSERT_FALSE(asked.value->has_value());
    const Failure& failure = asked.value->error();
    EXPECT_EQ(kindName(failure.kind), kindName(item.expected.kind));
    EXPECT_EQ(failure.message, item.expected.message);
    EXPECT_EQ(failure.status, item.expected.status);
    EXPECT_EQ(failure.code, item.expected.code);
    EXPECT_FALSE(model->error()) << "a failure answered to the screen stays off the banner";

    EXPECT_EQ(valueOf(inBanner(*model, model->roomAdmin().createHook(item.room, "CI"))), std::nullopt);
    if (item.expected.shown()) {
      EXPECT_EQ(model->error(), item.expected.message);
    } else {
      EXPECT_FALSE(model->error());
    }
  }
}

TEST_F(ModelRoomAdminTest, OwnRoleComesFromTheLoadedMembers) {
  cores.back()->user = "alice";
  EXPECT_EQ(model->roomAdmin().myRole("r1"), std::nullopt) << "no member list loaded";
  seed(*model).directory().members.set(
      {{"r1", {{"bob", "owner"}, {"alice", "moderator"}, {"alice", "member"}}}, {"r2", {{"bob", "member"}}}});
  EXPECT_EQ(model->roomAdmin().myRole("r1"), MemberRole::moderator);
  EXPECT_EQ(model->roomAdmin().myRole("r2"), std::nullopt);
}

}  // namespace
}  // namespace corvane::app::model::testing
