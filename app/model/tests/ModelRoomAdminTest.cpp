// Room administration through the model: a failure of each kind reaches the screen that asked
// typed, and the banner as its sentence when the model shows it.
#include <gtest/gtest.h>

#include "app/async/Cancellation.h"
#include "app/kit/http/TransportError.h"
#include "app/kit/service/UserMessage.h"
#include "app/model/tests/ModelFixture.h"
#include "app/model/tests/BannerReports.h"
#include "app/model/tests/OutcomeValues.h"

namespace corvane::app::model::testing {
namespace {

// Drives room administration through a model over a scripted HTTP double and checks where each
// failure ends up. Called directly, an operation hands its failure back to the caller and leaves
// the banner alone; wrapped in inBanner, it gives an empty or false result and puts the sentence
// in model->error(). A test first installs http->respond and dismisses any old banner, then runs
// the task to its outcome and reads both. The responder and the banner outlive a call, so that
// order matters.
class ModelRoomAdminTest : public ModelFixture {
 protected:
  void SetUp() override { openReady(); }

  // A task that ends in an exception fails the test here, though not fatally; T{} then takes the
  // place of the value. That is false for a bool and nullopt for an optional, so the caller's own
  // check may still pass.
  template <class T>
  T valueOf(async::Task<T> task) {
    auto outcome = outcomeOf(std::move(task));
    EXPECT_FALSE(outcome.failure);
    return outcome.value ? std::move(*outcome.value) : T{};
  }
  void refuseEverything(std::string_view message) {
    // The message is pasted into the JSON unescaped, so it must hold no quote or backslash. The
    // body is an owned string because the responder runs after this method has returned.
    const std::string body = "{\"message\":\"" + std::string(message) + "\"}";
    http->respond = [body](const kit::HTTPRequest&) { return GatedHttp::answer(403, body); };
  }
  void cancelEverything() {
    http->respond = [](const kit::HTTPRequest&) -> kit::HTTPResponse { throw async::CancelledError(); };
  }
};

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
    // The first letter is raised on the way: the service's "only" is shown as "Only".
    EXPECT_EQ(model->error(), "Only owners may do that");

    // The refusal's sentence would otherwise still be in the banner and fail the check below,
    // since a cancellation writes nothing over it.
    model->dismissError();
    cancelEverything();
    EXPECT_FALSE(valueOf(action.run(*model)));
    EXPECT_FALSE(model->error());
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
  // The generic parameter keeps the concrete type, so the responder throws a real TransportError
  // or CancelledError and the two can be told apart.
  const auto throwing = [this](auto error) {
    return [this, error] { http->respond = [error](const kit::HTTPRequest&) -> kit::HTTPResponse { throw error; }; };
  };
  // The expected text comes from the decoder itself, fed the same body as the decoding case, so
  // the table doesn't depend on its wording.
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
         // The old model goes first and its queued work is drained before the new one is made,
         // which then has no session. A case placed after this one would meet that unopened model
         // too.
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

}  // namespace
}  // namespace corvane::app::model::testing
