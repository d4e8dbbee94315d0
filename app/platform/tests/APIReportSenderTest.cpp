/*
 * Drives APIReportSender through a real API client over a fake transport, so a test queues
 * answers, runs a send, a store flush or a reporter, and then reads back the requests the
 * transport recorded. The fixture's store, sender, client and transport form one chain, and the
 * helpers block until the work on the pool has finished. Answers have to be queued before the call
 * that uses them. Recorded requests pile up for the length of a test, so checks on a later step
 * count from an earlier position.
 */
#include "app/platform/APIReportSender.h"

#include <gtest/gtest.h>

#include <functional>

#include "app/async/ManualTimerSource.h"
#include "app/async/Run.h"
#include "app/async/ThreadPool.h"
#include "app/kit/http/tests/FakeTransport.h"
#include "app/kit/service/APIClient.h"
#include "app/kit/service/APIError.h"
#include "app/platform/APIErrorMessage.h"
#include "app/platform/CrashReporter.h"
#include "app/platform/ReportStore.h"
#include "app/platform/tests/PlatformFixture.h"

namespace corvane::app::platform {
namespace {

using kit::testing::bodyText;
using testing::reportWithMessage;

// Both names are lowercased because HTTP header names ignore case. The first match wins, and an
// absent header gives nullopt, which callers can tell from a header with an empty value.
std::optional<std::string> headerOf(const kit::HTTPRequest& request, const std::string& name) {
  for (const auto& [key, value] : request.headers) {
    if (kit::lowercased(key) == kit::lowercased(name)) return value;
  }
  return std::nullopt;
}

// The messages of the reports a posted batch holds, in order.
std::vector<std::string> postedMessages(const kit::HTTPRequest& request) {
  std::vector<std::string> messages;
  const auto body = kit::JSONValue::tryParse(bodyText(request));
  // Each step gives null when the one before it failed. The default iterator is a mere
  // placeholder: `object &&` stops the next line from comparing it when there is no object.
  const auto* object = body ? body->objectValue() : nullptr;
  const auto found = object ? object->find("reports") : kit::JSONValue::Object::const_iterator();
  const auto* reports = object && found != object->end() ? found->second.arrayValue() : nullptr;
  if (reports == nullptr) {
    // A malformed body fails the test here but still returns an empty list, so the caller goes on
    // without touching a null pointer.
    ADD_FAILURE() << "not a batch: " << bodyText(request);
    return messages;
  }
  for (const auto& report : *reports) {
    const auto* fields = report.objectValue();
    // A report without a message still adds an entry, so the size of the result equals the number
    // of reports in the batch.
    const auto message = fields && fields->contains("message") ? fields->at("message").stringValue() : std::nullopt;
    messages.push_back(message.value_or("(none)"));
  }
  return messages;
}

// The sender over the real API client, the client over a fake transport, a clock that stands still.
class APIReportSenderTest : public ::testing::Test {
 protected:
  // The result is checked against the number of reports left in the store, not the number sent.
  std::size_t flush() { return async::blockOn(pool, ReportStore::flush(store, sender, "/public/client-errors")); }
  // Goes round the store, so the outcome seen is the sender's own, before a flush acts on it.
  ReportSendOutcome sendOne() {
    return async::blockOn(pool, sender->send({reportWithMessage("one")}, "/public/client-errors"));
  }
  // The number in the message records the save order: r0 is the oldest of each call.
  void saveMany(int count) {
    for (int i = 0; i < count; ++i) store->save(reportWithMessage("r" + std::to_string(i)));
  }
  // The failure the client gives for the answers queued.
  std::exception_ptr clientFailure() {
    // The request uses up a queued answer, so queue one before every call.
    try {
      (void)async::blockOn(
          pool, client->sendForJSON(kit::APIRequest(kit::HTTPMethod::get, "/x", {}, std::nullopt, std::nullopt, {},
                                                    std::nullopt, 20, std::nullopt, false)));
    } catch (...) {
      // The pointer keeps the exception and its type alive after the handler ends, for
      // reportMessage to examine later.
      return std::current_exception();
    }
    ADD_FAILURE() << "the client did not fail";
    return nullptr;
  }

  // Declared before the store, so the folder is destroyed after the store that keeps its reports
  // in it.
  testing::TempFolder temp;
  std::shared_ptr<testing::ManualClock> clock = std::make_shared<testing::ManualClock>();
  std::shared_ptr<kit::testing::FakeTransport> http = std::make_shared<kit::testing::FakeTransport>();
  async::ManualTimerSource timers;
  // These values come back in the expected User-Agent and in the literal JSON of the last test;
  // change them together.
  kit::ClientIdentity identity{"com.corvane.chat", "1.4.0", "411", "linux", "6.1.0"};
  std::shared_ptr<kit::APIClient> client =
      std::make_shared<kit::APIClient>("https://chat.example/api", nullptr, http, identity, timers);
  // Members are initialised in declaration order, so the client has to stand above the sender, and
  // the transport, identity and timers above the client.
  std::shared_ptr<APIReportSender> sender = std::make_shared<APIReportSender>(client);
  std::shared_ptr<ReportStore> store = std::make_shared<ReportStore>(temp.path() / "reports", clock);
  // Declared last and so destroyed first, while the objects its work uses still exist.
  async::ThreadPool pool{2};
};

TEST_F(APIReportSenderTest, PostsTheBatchAsOneJSONRequestWithoutAuthorisation) {
  auto withRoute = reportWithMessage("first");
  withRoute.route = "update";
  store->save(withRoute);
  store->save(reportWithMessage("second"));
  std::vector<ClientErrorReport> stored;
  // Copied before the flush, because a batch that is taken leaves the store empty.
  for (const auto& entry : store->entries()) stored.push_back(entry.report);
  http->answer(201, "{}");

  EXPECT_EQ(flush(), 0u);
  const auto requests = http->requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& post = requests[0];
  EXPECT_EQ(post.method, "POST");
  EXPECT_EQ(post.url, "https://chat.example/api/public/client-errors");
  EXPECT_EQ(bodyText(post), ClientErrorReport::batchJSON(stored));
  EXPECT_EQ(postedMessages(post), (std::vector<std::string>{"first", "second"}));
  // A second occurrence would put rfind beyond find, so the report saved without a route must not
  // write the key.
  EXPECT_EQ(bodyText(post).find("\"route\""), bodyText(post).rfind("\"route\"")) << "no route key without a route";
  EXPECT_EQ(headerOf(post, "Content-Type"), "application/json");
  EXPECT_EQ(headerOf(post, "User-Agent"), identity.userAgent());
  EXPECT_FALSE(headerOf(post, "Authorization"));
  EXPECT_FALSE(headerOf(post, "Idempotency-Key"));
  EXPECT_EQ(post.timeout, APIReportSender::timeoutSeconds);
}

TEST_F(APIReportSenderTest, SortsTheClientsAnswersByTheStandardPolicy) {
  struct Case {
    int status;  // 0: no answer at all
    std::string body;
    ReportSendOutcome outcome;
  };
  // Some statuses depend on the body: a bare 403 is rejected, but 403 with ACCOUNT_CHANGED is
  // temporary. A 200 counts as sent even when its body is not JSON.
  const std::vector<Case> cases = {
      {200, "", ReportSendOutcome::sent},
      {204, "", ReportSendOutcome::sent},
      {200, "not json", ReportSendOutcome::sent},
      {0, "", ReportSendOutcome::temporary},
      {500, "", ReportSendOutcome::temporary},
      {503, R"({"code":"UNAVAILABLE"})", ReportSendOutcome::temporary},
      {401, "", ReportSendOutcome::temporary},
      {408, "", ReportSendOutcome::temporary},
      {429, "", ReportSendOutcome::temporary},
      {409, R"({"code":"REQUEST_IN_PROGRESS"})", ReportSendOutcome::temporary},
      {403, R"({"code":"ACCOUNT_CHANGED"})", ReportSendOutcome::temporary},
      {400, R"({"code":"BAD_REQUEST","error":"no"})", ReportSendOutcome::rejected},
      {403, "", ReportSendOutcome::rejected},
      {404, "", ReportSendOutcome::rejected},
      {413, "", ReportSendOutcome::rejected},
      {422, "", ReportSendOutcome::rejected},
      {426, "", ReportSendOutcome::rejected},
  };
  for (const auto& c : cases) {
    if (c.status == 0) {
      http->fail("offline");
    } else {
      http->answer(c.status, c.body);
    }
    EXPECT_EQ(sendOne(), c.outcome) << c.status << " " << c.body;
  }
  // One request for each row: send reports a temporary outcome without trying again itself.
  EXPECT_EQ(http->requests().size(), cases.size());
}

TEST_F(APIReportSenderTest, UploadRunsKeepWhatTheServiceDidNotTake) {
  struct Case {
    std::string name;
    int stored;
    std::vector<int> answers;  // statuses in order; 0: no answer
    std::vector<std::size_t> postedSizes;
    std::size_t left;
    std::string oldestLeft;
  };
  // 45 reports go out as 20, 20 and 5. In the fourth row the 400 refuses all 20, so they are
  // posted singly: r0 to r5 are taken or refused and leave the store, r6 meets the 503, and r6 to
  // r19 stay, which makes 14.
  const std::vector<Case> cases = {
      {"all taken", 45, {200, 200, 200}, {20, 20, 5}, 0, ""},
      {"a server error stops at once", 45, {500}, {20}, 45, "r0"},
      {"offline", 3, {0}, {3}, 3, "r0"},
      {"a refused batch goes alone; a 503 on the 7th keeps 7 to 20",
       20,
       {400, 200, 400, 200, 200, 400, 200, 503},
       {20, 1, 1, 1, 1, 1, 1, 1},
       14,
       "r6"},
      {"a refused single report is deleted", 1, {400}, {1}, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The rows share one store, so reports left by the row before would spoil the counts.
    for (const auto& file : store->reportFiles()) std::filesystem::remove(file);
    // The transport still holds the requests of earlier rows; this marks where the current row
    // begins.
    const std::size_t before = http->requests().size();
    saveMany(c.stored);
    for (const int status : c.answers) {
      if (status == 0) {
        http->fail();
      } else {
        http->answer(status, status == 400 ? R"({"code":"BAD_REPORT"})" : "");
      }
    }

    EXPECT_EQ(flush(), c.left);
    const auto requests = http->requests();
    std::vector<std::size_t> sizes;
    for (std::size_t i = before; i < requests.size(); ++i) sizes.push_back(postedMessages(requests[i]).size());
    EXPECT_EQ(sizes, c.postedSizes);
    const auto left = store->entries();
    ASSERT_EQ(left.size(), c.left);
    if (!left.empty()) {
      EXPECT_EQ(left.front().report.message, c.oldestLeft);
    }
    // A second post of size 1 marks a batch that was split. The 45-report row has 20 there and is
    // skipped.
    if (c.postedSizes.size() > 1 && c.postedSizes[1] == 1) {
      // The singles go oldest first.
      for (std::size_t i = 1; i < c.postedSizes.size(); ++i) {
        // Request `before` is the refused batch, so single number i carries r(i-1): the seventh,
        // which gets the 503, is r6.
        EXPECT_EQ(postedMessages(requests[before + i]), std::vector<std::string>{"r" + std::to_string(i - 1)});
      }
    }
  }
}

TEST_F(APIReportSenderTest, TheClientsFailuresReadAsReportMessages) {
  struct Case {
    std::function<void()> answer;
    std::string message;
  };
  // Code and text appear only when the body gives them, and 426 has a form of its own without the
  // status. Quotes inside a transport message come out escaped.
  const std::vector<Case> cases = {
      {[&] { http->answer(404, R"({"code":"NOT_FOUND","error":"gone"})"); }, "APIError.server 404 NOT_FOUND: gone"},
      {[&] { http->answer(404, ""); }, "APIError.server 404"},
      {[&] { http->answer(503, R"({"message":"Try later."})"); }, "APIError.server 503: Try later."},
      {[&] { http->answer(426, ""); }, "APIError.updateRequired"},
      {[&] { http->fail("no \"route\""); },
       R"(APIError.transport(TransportError(isTimeout: false, message: "no \"route\"")))"},
  };
  for (const auto& c : cases) {
    c.answer();
    EXPECT_EQ(reportMessage(clientFailure(), describeAPIError), c.message);
  }

  http->answer(200, "not json");
  EXPECT_TRUE(reportMessage(clientFailure(), describeAPIError).starts_with("APIError.decoding(\""));
  EXPECT_EQ(
      reportMessage(std::make_exception_ptr(kit::APIError::auth(kit::AuthError::notSignedIn())), describeAPIError),
      "APIError.auth(AuthError.notSignedIn)");
  // Other exceptions fall back to the type name without its namespace, followed by what().
  EXPECT_EQ(reportMessage(std::make_exception_ptr(std::runtime_error("boom")), describeAPIError),
            "runtime_error: boom");
  // A TransportError is described only when wrapped in an APIError, as in the offline row above.
  EXPECT_FALSE(describeAPIError(std::make_exception_ptr(kit::TransportError(true, "bare"))))
      << "only the API client's own errors";
}

TEST_F(APIReportSenderTest, TheReporterPostsAnAPIErrorsMessageThroughTheClient) {
  // This answer is spent on making the failure, so the reporter's own post is request 1, not 0.
  http->answer(404, R"({"code":"NOT_FOUND","error":"gone"})");
  const auto failure = clientFailure();

  CrashReporter::Setup setup;
  setup.api = sender;
  setup.directory = temp.path() / "reporter";
  setup.crashDirectory = temp.path() / "crashes";
  setup.identity = identity;
  setup.clock = clock;
  auto reporter = CrashReporter::create(std::move(setup), pool);
  // Queued before report(), which starts the upload without a further call.
  http->answer(200, "");
  reporter->report(failure, std::nullopt, false);

  // Two requests show only that the post went out; the empty pending list shows that its answer
  // was handled too.
  ASSERT_TRUE(testing::waitUntil([&] { return http->requests().size() == 2 && reporter->pending().empty(); }));
  const auto post = http->requests()[1];
  EXPECT_EQ(bodyText(post),
            R"({"reports":[{"platform":"linux","appVersion":"1.4.0","buildNumber":"411","osVersion":"6.1.0",)"
            R"("message":"APIError.server 404 NOT_FOUND: gone","fatal":false,"occurredAt":"2025-03-07T09:05:00Z"}]})");
}

}  // namespace
}  // namespace corvane::app::platform
