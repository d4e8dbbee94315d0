// Assistants, AI connections and the provider and model catalogues.
#include <gtest/gtest.h>

#include "app/async/Cancellation.h"
#include "app/model/tests/BannerReports.h"
#include "app/model/tests/ModelFixture.h"
#include "app/model/tests/OutcomeValues.h"

namespace corvane::app::model::testing {
namespace {

// Checks the assistants feature against a scripted HTTP double: labels for known and unknown ids,
// decoding of lists, the requests that saves and deletes send, and where a failure ends up. The
// model tests start from an open session, set an answer, run the task and read its value. Failures
// take two ways: lists and saves hand them to the caller and leave the model's error unset, while
// calls wrapped in inBanner answer false and put a refusal's text in model->error(). Cancellation
// also answers false but leaves no text.
std::string assistantsBodyOf(const kit::HTTPRequest& request) { return {request.body.begin(), request.body.end()}; }

class ModelAssistantsTest : public ModelFixture {
 protected:
  void SetUp() override { openReady(); }
  // Only a thrown exception counts as a failure here; a T that is itself an Outcome may hold a
  // failure and still be returned. The T{} after an exception lets the test run on, already marked
  // as failed, so T must be default constructible.
  template <class T>
  T assistantsValueOf(async::Task<T> task) {
    auto outcome = outcomeOf(std::move(task));
    EXPECT_FALSE(outcome.failure);
    return outcome.value ? std::move(*outcome.value) : T{};
  }
};

TEST(AssistantCatalogues, LabelsOfProvidersAndModels) {
  // An id outside the catalogue is its own label, which also covers the empty id.
  const std::vector<std::pair<std::string, std::string>> providers = {
      {"workers-ai", "Corvane AI (built in)"},
      {"openai-compatible", "Other (OpenAI-compatible API)"},
      {"someone-new", "someone-new"},
      {"", ""},
  };
  for (const auto& [id, label] : providers) EXPECT_EQ(providerLabel(id), label) << id;
  // An id outside the catalogue is cut down to its last part that is not empty: a/b/c gives c, and
  // a/b// skips the empty ends and gives b. With no such part, as in ///, the id stays whole
  // instead of becoming an empty label.
  const std::vector<std::pair<std::string, std::string>> models = {
      {"@cf/zai-org/glm-5.3", "GLM 5.3"},
      {"claude-fable-5-1", "Claude Fable 5.1"},
      {"a/b/c", "c"},
      {"a/b//", "b"},
      {"plain-model", "plain-model"},
      {"", ""},
      {"///", "///"},
  };
  for (const auto& [id, label] : models) EXPECT_EQ(modelLabel(id), label) << id;
  // The sizes and the first model are pinned, so adding, removing or reordering entries means
  // changing these lines too.
  ASSERT_EQ(providerCatalogue().size(), 13u);
  ASSERT_EQ(modelCatalogue().size(), 10u);
  EXPECT_EQ(modelCatalogue()[0].id, "@cf/deepseek-ai/deepseek-v4.1-flash-1017");
}

TEST_F(ModelAssistantsTest, AssistantListDecodesAndAnyFailureIsAnsweredNeverAnEmptyList) {
  const std::string good =
      R"({"canManage":true,"assistants":[{"id":"a1","userId":"bot:ai","name":"Corvane","handle":"ai",)"
      R"("provider":"workers-ai","model":"@cf/openai/gpt-oss-120b","dailyLimit":50,"enabled":true,"builtIn":true,)"
      R"("connection":null}]})";
  http->route({{"GET /assistants", GatedHttp::answer(200, good)}});
  // A failure would become an empty list here and be caught by the checks below, without reading a
  // value that is not there.
  const AssistantList list = assistantsValueOf(model->assistants().list()).value_or(AssistantList{});
  EXPECT_TRUE(list.canManage);
  ASSERT_EQ(list.assistants.size(), 1u);
  EXPECT_EQ(list.assistants[0].userId, "bot:ai");
  EXPECT_EQ(list.assistants[0].dailyLimit, 50);
  EXPECT_EQ(list.assistants[0].connection, std::nullopt);

  // The bodies lack canManage, lack assistants, hold an assistant with only an id, and give
  // canManage as a string. One bad entry fails the whole list instead of being left out, so the
  // page cannot mistake a partial answer for a complete one.
  for (const std::string body :
       {R"({"assistants":[]})", R"({"canManage":true})", R"({"canManage":true,"assistants":[{"id":"a1"}]})",
        R"({"canManage":"yes","assistants":[]})"}) {
    SCOPED_TRACE(body);
    http->route({{"GET /assistants", GatedHttp::answer(200, body)}});
    const Outcome<AssistantList> unreadable = assistantsValueOf(model->assistants().list());
    ASSERT_FALSE(unreadable);
    EXPECT_EQ(unreadable.error().kind, Failure::Kind::decoding);
  }
  // With no routes the request has no list to return, and the failure must still carry words that
  // can be shown.
  http->route({});
  const Outcome<AssistantList> missing = assistantsValueOf(model->assistants().list());
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().shown());
  EXPECT_FALSE(missing.error().message.empty()) << "the page says it in words";
  EXPECT_FALSE(model->error()) << "the page shows it, not the model";
}

TEST_F(ModelAssistantsTest, SavePostsOrPutsTheCallersBodyAndThrowsFailures) {
  http->respond = [](const kit::HTTPRequest&) { return GatedHttp::answer(200, "{}"); };
  // Without an id the save is a POST to the collection. throwingFailure turns an answered failure
  // into an exception, which is what outcomeOf records.
  EXPECT_FALSE(
      outcomeOf(throwingFailure(model->assistants().save(std::nullopt, {{"name", "Helper"}, {"dailyLimit", 5}})))
          .failure);
  // With an id the save is a PUT to that assistant. The slash in a/1 must be escaped as %2F, or
  // the path would gain a segment and name something else.
  EXPECT_FALSE(outcomeOf(throwingFailure(model->assistants().save("a/1", {{"enabled", false}}))).failure);
  // Each save is followed by a fresh read of the people, who name the assistants.
  const std::vector<std::string> expected = {
      "POST https://chat.test/api/chat/v1/assistants", "GET https://chat.test/api/chat/v1/people",
      "PUT https://chat.test/api/chat/v1/assistants/a%2F1", "GET https://chat.test/api/chat/v1/people"};
  ASSERT_EQ(http->requests, expected);
  // The saves are requests 0 and 2, with the reads of the people at 1 and 3. Bodies hold just the
  // fields the caller gave, with keys sorted, so changing enabled sends nothing about the name or
  // limit.
  EXPECT_EQ(assistantsBodyOf(http->sent[0]), R"({"dailyLimit":5,"name":"Helper"})");
  EXPECT_EQ(assistantsBodyOf(http->sent[2]), R"({"enabled":false})");

  http->respond = [](const kit::HTTPRequest&) { return GatedHttp::answer(409, R"({"message":"handle taken"})"); };
  EXPECT_TRUE(outcomeOf(throwingFailure(model->assistants().save(std::nullopt, {{"handle", "ai"}}))).failure);
  EXPECT_FALSE(model->error()) << "the caller reports it";
}

TEST_F(ModelAssistantsTest, DeletesReportRefusalsAndNotCancellations) {
  // Pairs the expected request with a function that starts the removal, since the loop needs a new
  // task for each of its three answers.
  struct DeleteCase {
    std::string request;
    std::function<async::Task<bool>(AppModel&)> run;
  };
  const std::vector<DeleteCase> cases = {
      {"DELETE https://chat.test/api/chat/v1/assistants/a1",
       [](AppModel& m) { return inBanner(m, m.assistants().remove("a1")); }},
      {"DELETE https://chat.test/api/chat/v1/ai-connections/c1",
       [](AppModel& m) { return inBanner(m, m.assistants().removeConnection("c1")); }},
  };
  for (const DeleteCase& item : cases) {
    SCOPED_TRACE(item.request);
    // The row before ends with "Not yours" in the banner. Left there, it would fail this row's
    // check that a cancellation shows nothing.
    model->dismissError();
    http->respond = [](const kit::HTTPRequest&) { return GatedHttp::answer(204, ""); };
    // Emptied so that the front entry is this row's delete. Later requests are not compared.
    http->requests.clear();
    EXPECT_TRUE(assistantsValueOf(item.run(*model)));
    ASSERT_FALSE(http->requests.empty());
    EXPECT_EQ(http->requests.front(), item.request);

    // The return type is spelled out because the lambda only throws; it would otherwise be deduced
    // as void. Cancellation is tried before the refusal, while the banner is still empty.
    http->respond = [](const kit::HTTPRequest&) -> kit::HTTPResponse { throw async::CancelledError(); };
    EXPECT_FALSE(assistantsValueOf(item.run(*model)));
    EXPECT_FALSE(model->error());

    http->respond = [](const kit::HTTPRequest&) { return GatedHttp::answer(403, R"({"message":"not yours"})"); };
    EXPECT_FALSE(assistantsValueOf(item.run(*model)));
    EXPECT_EQ(model->error(), "Not yours");
  }
}

TEST_F(ModelAssistantsTest, ConnectionListNeedsItsKey) {
  // The first connection has a baseUrl and the second leaves it out, which must decode as nullopt
  // and not fail the list.
  const std::string good = R"({"connections":[{"id":"c1","provider":"openai-compatible","label":"Mine",)"
                           R"("baseUrl":"https://llm.example/v1","keyHint":"wxyz","createdAt":"t"},)"
                           R"({"id":"c2","provider":"anthropic","label":"","keyHint":"abcd","createdAt":"t"}]})";
  http->route({{"GET /ai-connections", GatedHttp::answer(200, good)}});
  const auto connections = assistantsValueOf(model->assistants().connections()).value_or(std::vector<AiConnection>{});
  ASSERT_EQ(connections.size(), 2u);
  EXPECT_EQ(connections[0].baseUrl, "https://llm.example/v1");
  EXPECT_EQ(connections[1].baseUrl, std::nullopt);

  // An object without connections is not taken as an empty list, and a connection without its
  // keyHint fails the whole answer.
  for (const std::string body :
       {R"({})", R"({"connections":[{"id":"c1","provider":"x","label":"y","createdAt":"t"}]})"}) {
    http->route({{"GET /ai-connections", GatedHttp::answer(200, body)}});
    const Outcome<std::vector<AiConnection>> unreadable = assistantsValueOf(model->assistants().connections());
    ASSERT_FALSE(unreadable) << body;
    EXPECT_EQ(unreadable.error().kind, Failure::Kind::decoding) << body;
  }
}

TEST_F(ModelAssistantsTest, AddingAConnectionSendsTheKeyOnlyInItsBody) {
  // Distinctive text, so a match in the output or in a URL can only come from this key.
  const std::string key = "sk-live-SECRET-0123456789";
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  http->respond = [](const kit::HTTPRequest&) { return GatedHttp::answer(201, "{}"); };
  EXPECT_TRUE(
      assistantsValueOf(inBanner(*model, model->assistants().addConnection("anthropic", " Team ", key, ""))));
  EXPECT_TRUE(assistantsValueOf(inBanner(
      *model, model->assistants().addConnection("openai-compatible", "Local", key, "http://10.0.0.2/v1"))));
  // A refused request is included because error handling is another place where the request's
  // contents might be printed.
  http->respond = [](const kit::HTTPRequest&) { return GatedHttp::answer(400, R"({"message":"bad key"})"); };
  EXPECT_FALSE(assistantsValueOf(inBanner(*model, model->assistants().addConnection("openai", "x", key, ""))));
  // Both captures end before the first ASSERT, so an early return cannot leave the output
  // captured.
  const std::string output = ::testing::internal::GetCapturedStdout() + ::testing::internal::GetCapturedStderr();

  ASSERT_EQ(http->sent.size(), 3u);
  // The empty base URL is left out of the body rather than sent as "", and the label keeps its
  // outer spaces.
  EXPECT_EQ(assistantsBodyOf(http->sent[0]), R"({"apiKey":")" + key + R"(","label":" Team ","provider":"anthropic"})");
  EXPECT_EQ(
      assistantsBodyOf(http->sent[1]),
      R"({"apiKey":")" + key + R"(","baseUrl":"http://10.0.0.2/v1","label":"Local","provider":"openai-compatible"})");
  EXPECT_EQ(model->error(), "Bad key");
  EXPECT_EQ(output.find(key), std::string::npos);
  for (const kit::HTTPRequest& request : http->sent) EXPECT_EQ(request.url.find(key), std::string::npos);
}

}  // namespace
}  // namespace corvane::app::model::testing
