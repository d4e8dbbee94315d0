// The model's JSON requests to the application endpoints and the preference and flag loaders.
#include <gtest/gtest.h>

#include "app/bridge/SessionRecords.h"
#include "app/kit/service/APIError.h"
#include "app/model/IgnoringAnswer.h"
#include "app/model/tests/ModelFixture.h"
#include "app/model/values/RefusalText.h"

namespace corvane::app::model::testing {
namespace {

// Runs the model's requests and loaders against a scripted HTTP double and checks what comes back
// or what the model then holds. A model test opens a session, or deliberately leaves it closed,
// sets the answers, lets the work end, and then reads the outcome, the recorded requests or the
// model's state. Answers must be in place before the request starts, because the double is asked
// for them while the request runs. A failure travels as a stored exception inside the outcome, and
// refusalOf unwraps it so that its text can be compared. The last test calls the refusal text
// function directly, without a model.
std::string textOf(const kit::Bytes& bytes) { return {bytes.begin(), bytes.end()}; }

class ModelApiTest : public ModelFixture {
 protected:
  // outcomeOf ends the task and holds either its value or its exception, so a failing request can
  // be inspected instead of ending the test. Leaving out the body means no body at all, which is
  // not the same as a JSON null.
  async::detail::Outcome<kit::Bytes> request(std::string method, std::string path,
                                             std::optional<kit::JSONValue> body = std::nullopt) {
    return outcomeOf(model->apiRequest(std::move(method), std::move(path), std::move(body)));
  }
  // An exception_ptr shows its type only when rethrown. A refusal gives its reason; another kind
  // of NativeError or another exception gives nullopt, so the caller's comparison fails instead of
  // the test being thrown out of. The pointer must not be null, which is why callers assert the
  // failure first.
  static std::optional<std::string> refusalOf(const std::exception_ptr& failure) {
    try {
      std::rethrow_exception(failure);
    } catch (const bridge::NativeError& error) {
      if (error.kind() == bridge::NativeError::Kind::Refused) return error.reason();
    } catch (...) {
    }
    return std::nullopt;
  }
};

// A row sets one of the two optionals, and the presence of result picks the branch. An empty
// string is still present, so the 204 row expects a success with no bytes.
struct ApiAnswerCase {
  int status;
  std::string body;
  std::optional<std::string> result;   // the bytes returned, for a success
  std::optional<std::string> refusal;  // the refusal's reason, for a failure
};

TEST_F(ModelApiTest, StatusAndBodyDecideTheResultOrTheRefusalText) {
  // 299 succeeds while 199 and 300 fail, so success is 200 to 299. On failure the text is used
  // only when the body is an object whose message is a string; HTML, an array, a bare string or a
  // number falls back to the status text. An empty message is still a string and gives an empty
  // refusal, not the fallback. Upper-casing can lengthen the text, as ß becomes SS.
  const std::vector<ApiAnswerCase> cases = {
      {200, "", "", {}},
      {204, "", "", {}},
      {299, "{\"a\":1}", "{\"a\":1}", {}},
      {300, "", {}, "That didn't work (300)."},
      {199, "", {}, "That didn't work (199)."},
      {500, "{\"message\":\"the room is full\"}", {}, "The room is full"},
      {500, "{\"message\":\"ßig\",\"error\":\"x\"}", {}, "SSig"},
      {403, "{\"message\":\"élan\"}", {}, "Élan"},
      {404, "<html><body>Not found</body></html>", {}, "That didn't work (404)."},
      {400, "{\"message\":\"\"}", {}, ""},
      {400, "{\"message\":5}", {}, "That didn't work (400)."},
      {400, "{\"error\":\"nope\"}", {}, "That didn't work (400)."},
      {400, "[\"message\"]", {}, "That didn't work (400)."},
      {502, "\"message\"", {}, "That didn't work (502)."},
  };
  openReady();
  for (const ApiAnswerCase& item : cases) {
    SCOPED_TRACE(std::to_string(item.status) + " " + item.body);
    // Capturing the row by reference holds because the request ends within this pass of the loop,
    // and the next pass installs its own answer.
    http->respond = [&item](const kit::HTTPRequest&) { return GatedHttp::answer(item.status, item.body); };
    const auto outcome = request("GET", "/me/prefs");
    if (item.result) {
      ASSERT_TRUE(outcome.value);
      EXPECT_EQ(textOf(*outcome.value), *item.result);
    } else {
      ASSERT_TRUE(outcome.failure);
      EXPECT_EQ(refusalOf(outcome.failure), item.refusal);
    }
  }
}

TEST_F(ModelApiTest, BodyIsCompactJsonAndOnlyABodyCarriesAContentType) {
  openReady();
  http->respond = [](const kit::HTTPRequest&) { return GatedHttp::answer(200, "{}"); };
  ASSERT_TRUE(request("GET", "/me/flags").value);
  ASSERT_TRUE(request("PUT", "/me/flags", kit::JSONValue::Object{{"room", "r1"}, {"msgId", kit::JSONValue()}}).value);
  ASSERT_EQ(http->sent.size(), 2u);

  const kit::HTTPRequest& get = http->sent[0];
  EXPECT_EQ(get.method, "GET");
  EXPECT_EQ(get.url, "https://chat.test/api/chat/v1/me/flags");
  EXPECT_TRUE(get.body.empty());
  // The request's headers are wrapped in a response only to borrow its header lookup; the status 0
  // has no meaning here.
  const kit::HTTPResponse getHeaders(0, get.headers, {});
  EXPECT_FALSE(getHeaders.header("Content-Type"));

  const kit::HTTPRequest& put = http->sent[1];
  EXPECT_EQ(put.method, "PUT");
  // Keys come out sorted, not in the order given: room, msgId goes in and msgId, room comes out. A
  // null member is written as null, not dropped.
  EXPECT_EQ(textOf(put.body), "{\"msgId\":null,\"room\":\"r1\"}");
  EXPECT_EQ(kit::HTTPResponse(0, put.headers, {}).header("Content-Type"), "application/json");
}

TEST_F(ModelApiTest, TransportFailuresPassThroughUnchanged) {
  openReady();
  // By the rule for other failures this body would become the refusal "Old". Status 426 must
  // surface as an APIError instead, so that callers can still tell an update is required.
  http->respond = [](const kit::HTTPRequest&) { return GatedHttp::answer(426, "{\"message\":\"old\"}"); };
  const auto outcome = request("GET", "/me/prefs");
  ASSERT_TRUE(outcome.failure);
  try {
    std::rethrow_exception(outcome.failure);
  } catch (const kit::APIError& error) {
    EXPECT_EQ(error.kind(), kit::APIError::Kind::updateRequired);
  } catch (...) {
    ADD_FAILURE() << "the update-required error was not passed on";
  }
}

TEST_F(ModelApiTest, WithoutAnOpenSessionNothingIsSent) {
  // Builds the model without opening a session. The request must fail before it reaches the HTTP
  // double, so nothing is recorded as sent.
  makeModel();
  const auto outcome = request("GET", "/me/prefs");
  EXPECT_TRUE(outcome.failure);
  EXPECT_TRUE(http->sent.empty());
}

TEST_F(ModelApiTest, LoadersReplaceWhatTheServiceSentAndKeepWhatIsShownOnFailure) {
  openReady();
  // The flags arrive with r2 before r1. Sorting by room or by newest time would put r1 first, so
  // the check on index 0 shows that the order is kept.
  http->route(
      {{"GET /me/prefs", GatedHttp::answer(200, R"({"notify":{"level":"mentions"},"folders":[]})")},
       {"GET /me/flags", GatedHttp::answer(200, R"({"flags":[{"room":"r2","at":"2026-01-01T00:00:00Z"},)"
                                                R"({"room":"r1","msgId":"m1","at":"2026-01-02T00:00:00Z"}]})")}});
  ASSERT_TRUE(run(ignoringAnswer(model->preferences().load())));
  ASSERT_TRUE(run(ignoringAnswer(model->followUps().load())));
  EXPECT_EQ(model->prefs().notify.level, "mentions");
  ASSERT_EQ(model->flags().size(), 2u);
  EXPECT_EQ(model->flags()[0].room, "r2");  // the service's order
  EXPECT_EQ(model->flags()[1].msgId, "m1");

  // Copies taken before the failing loads, so that later comparisons have something the model
  // cannot change.
  const UserPrefs shownPrefs = model->prefs();
  const std::vector<FollowUpFlag> shownFlags = model->flags();
  // Three kinds of failure: valid JSON with a wrongly typed field, a refusing status, and a body
  // that is not JSON or is empty.
  const std::vector<std::map<std::string, kit::HTTPResponse>> failures = {
      {{"GET /me/prefs", GatedHttp::answer(200, R"({"notify":{"level":3}})")},
       {"GET /me/flags", GatedHttp::answer(200, R"({"flags":"none"})")}},
      {{"GET /me/prefs", GatedHttp::answer(500, R"({"message":"down"})")},
       {"GET /me/flags", GatedHttp::answer(500, "")}},
      {{"GET /me/prefs", GatedHttp::answer(200, "not json")}, {"GET /me/flags", GatedHttp::answer(200, "")}},
  };
  for (const auto& table : failures) {
    http->route(table);
    // The load still ends normally when its answer is unusable, so only the state below tells
    // whether anything was replaced.
    ASSERT_TRUE(run(ignoringAnswer(model->preferences().load())));
    ASSERT_TRUE(run(ignoringAnswer(model->followUps().load())));
    EXPECT_EQ(model->prefs(), shownPrefs);
    EXPECT_EQ(model->flags(), shownFlags);
    EXPECT_FALSE(model->error());
  }

  // An empty list is a valid answer and clears the two flags, unlike a failure, which keeps them.
  http->route({{"GET /me/flags", GatedHttp::answer(200, R"({"flags":[]})")}});
  ASSERT_TRUE(run(ignoringAnswer(model->followUps().load())));
  EXPECT_TRUE(model->flags().empty());
}

TEST_F(ModelApiTest, ALoadAnsweredAfterTheSessionWasResetIsDropped) {
  openReady();
  http->route({{"GET /me/prefs", GatedHttp::answer(200, R"({"notify":{"level":"none"}})")},
               {"GET /me/flags", GatedHttp::answer(200, R"({"flags":[{"room":"r1","at":"x"}]})")}});
  // The closed gate holds both answers back, so the reset can fall between sending and answering.
  http->gate.closed = true;
  const auto prefsEnded = begin(ignoringAnswer(model->preferences().load()));
  const auto flagsEnded = begin(ignoringAnswer(model->followUps().load()));
  ASSERT_EQ(http->gate.waiting.size(), 2u);
  model->resetSession();
  for (auto& done : http->gate.waiting) done.resolve(http->respond(http->sent.front()));
  http->gate.waiting.clear();
  main.drain();
  EXPECT_TRUE(*prefsEnded && *flagsEnded);
  // The held answer said "none", so finding "all" shows that the late answer did not reach the new
  // state.
  EXPECT_EQ(model->prefs().notify.level, "all");
  EXPECT_TRUE(model->flags().empty());
}

TEST(ApiRefusalText, UpperCasesOnlyTheFirstCharacter) {
  // The message is pasted into the JSON as it stands, so a case must not contain a quote or a
  // backslash.
  const auto of = [](const std::string& message) { return refusalText(400, R"({"message":")" + message + "\"}"); };
  EXPECT_EQ(of("a"), "A");
  EXPECT_EQ(of("already Said"), "Already Said");
  // A digit has no upper case, and the change does not move on to the first letter after it.
  EXPECT_EQ(of("1 room"), "1 room");
  EXPECT_EQ(of("e\xCC\x81tude"), "E\xCC\x81tude");  // a base letter with its combining accent
}

}  // namespace
}  // namespace corvane::app::model::testing
