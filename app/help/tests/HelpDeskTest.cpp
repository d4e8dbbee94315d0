/*
 * Runs the help desk against the fake service and checks both directions: the method, path and
 * body each operation sends, and the value or failure it makes of the answer. A test first sets
 * what the service answers, then passes the desk's task to `runNow`, which drains the executor
 * until the task has ended, and only then reads `service.calls()`. No test holds a call, as
 * `runNow` would throw for a task that cannot finish.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/help/HelpDesk.h"
#include "app/help/testing/FakeHelpService.h"

namespace corvane::app::help {
namespace {

using testing::FakeAnswer;
using testing::FakeHelpService;
using testing::runNow;
using testing::StepExecutor;

// The space in the id makes ticket paths show their escaping. The object is used bare as the
// answer to a new request and wrapped in "ticket" when a thread is read.
constexpr const char* kDeskTicket =
    R"({"id":"a b","number":"1001","subject":"s","status":"new","lastMessageAt":"t","awaitingCustomer":false})";

class HelpDeskTest : public ::testing::Test {
 protected:
  // Members are destroyed in reverse order, so the desk goes before the service it asks through,
  // and the executor goes last.
  StepExecutor executor;
  FakeHelpService service;
  HelpDesk desk = service.desk("2.1 (40)");

  // The expectation does not stop the test, so a request must already have been made when this
  // reads the last call.
  const testing::FakeCall& onlyCall() {
    EXPECT_EQ(service.calls().size(), 1u);
    return service.calls().back();
  }
};

TEST_F(HelpDeskTest, SearchesWithTheTrimmedEncodedQuery) {
  struct Case {
    std::string query;
    std::string path;
  };
  // Characters with a meaning in a query are escaped, a space becomes %20 and not "+", and a
  // letter outside ASCII is escaped byte by byte. Trimming covers tabs and the wide space U+3000
  // (E3 80 80), and a query with nothing left sends no `q` at all.
  const Case cases[] = {
      {"a&b=c+d?", "/help/articles?q=a%26b%3Dc%2Bd%3F"},
      {"a b", "/help/articles?q=a%20b"},
      {"\xC3\xA9", "/help/articles?q=%C3%A9"},
      {" \t", "/help/articles"},
      {"", "/help/articles"},
      {"\t inv \xE3\x80\x80", "/help/articles?q=inv"},
      {"\nx", "/help/articles?q=%0Ax"},  // line breaks are not trimmed
  };
  for (const Case& c : cases) {
    service.respond([](const testing::FakeCall&) {
      return std::optional(FakeAnswer::ok(R"({"articles":[{"slug":"s","title":"T","type":"faq"}]})"));
    });
    auto articles = runNow(executor, desk.helpArticles(c.query));
    ASSERT_TRUE(articles) << c.query;
    EXPECT_EQ(articles->size(), 1u);
    EXPECT_EQ(service.calls().back().method, "GET");
    EXPECT_EQ(service.calls().back().path, c.path) << c.query;
    EXPECT_FALSE(service.calls().back().body);
  }
}

TEST_F(HelpDeskTest, PathsOfArticlesTicketsAndActions) {
  // The order of the checks matters: the ticket list is also a GET, so it must be matched by its
  // "?" before the general GET branch answers with a single thread.
  service.respond([](const testing::FakeCall& call) -> std::optional<FakeAnswer> {
    if (call.path.starts_with("/help/articles/"))
      return FakeAnswer::ok(R"({"article":{"slug":"billing/invoices","title":"T","related":[]},"html":""})");
    if (call.path.starts_with("/help/tickets?")) return FakeAnswer::ok(R"({"tickets":[]})");
    if (call.method == "GET") return FakeAnswer::ok(std::string(R"({"ticket":)") + kDeskTicket + R"(,"messages":[]})");
    return FakeAnswer::ok("");  // actions: any 2xx body, also none
  });
  ASSERT_TRUE(runNow(executor, desk.helpArticle("billing/invoices")));
  ASSERT_TRUE(runNow(executor, desk.helpTickets(false)));
  ASSERT_TRUE(runNow(executor, desk.helpTickets(true)));
  ASSERT_TRUE(runNow(executor, desk.helpTicket("a b")));
  ASSERT_TRUE(runNow(executor, desk.replyToHelpTicket("a b", "  hi ")));
  ASSERT_TRUE(runNow(executor, desk.setHelpTicketResolved("a b", true)));
  ASSERT_TRUE(runNow(executor, desk.setHelpTicketResolved("a b", false)));
  ASSERT_TRUE(runNow(executor, desk.rateHelpTicket("a b", true)));
  ASSERT_TRUE(runNow(executor, desk.rateHelpTicket("a b", false)));
  struct Expected {
    const char* method;
    const char* path;
    std::optional<std::string> body;
  };
  // Listed in the order of the calls above, since the loop pairs them by index. The slash in an
  // article's slug stays a separator, while the space in a ticket id is escaped. The reply's
  // spaces are sent untrimmed, unlike those of a search.
  const Expected expected[] = {
      {"GET", "/help/articles/billing/invoices", std::nullopt},
      {"GET", "/help/tickets?scope=mine", std::nullopt},
      {"GET", "/help/tickets?scope=org", std::nullopt},
      {"GET", "/help/tickets/a%20b", std::nullopt},
      {"POST", "/help/tickets/a%20b/replies", R"({"body":"  hi "})"},
      {"POST", "/help/tickets/a%20b/status", R"({"status":"resolved"})"},
      {"POST", "/help/tickets/a%20b/status", R"({"status":"open"})"},
      {"POST", "/help/tickets/a%20b/rating", R"({"rating":"good"})"},
      {"POST", "/help/tickets/a%20b/rating", R"({"rating":"bad"})"},
  };
  // Must stop the test on a mismatch, because the loop indexes `calls()` up to the size of the
  // table.
  ASSERT_EQ(service.calls().size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(service.calls()[i].method, expected[i].method) << i;
    EXPECT_EQ(service.calls()[i].path, expected[i].path) << i;
    EXPECT_EQ(service.calls()[i].body, expected[i].body) << i;
  }
}

TEST_F(HelpDeskTest, NewRequestSendsEveryFieldAndTheContext) {
  service.respond([](const testing::FakeCall&) { return std::optional(FakeAnswer::ok(kDeskTicket)); });
  // The subject's spaces and the empty body must arrive as given, neither trimmed nor left out.
  auto ticket = runNow(executor, desk.createHelpTicket(HelpCategory::billing_plan, " Subject ", "", true));
  ASSERT_TRUE(ticket);
  EXPECT_EQ(ticket->id, "a b");
  const testing::FakeCall& call = onlyCall();
  EXPECT_EQ(call.method, "POST");
  EXPECT_EQ(call.path, "/help/tickets");
  ASSERT_TRUE(call.body);
  // Compared as parsed JSON, so the order of the keys does not matter.
  const auto body = nlohmann::json::parse(*call.body);
  // The raw strings need the delimiter `j` because the version text contains `)"`, which would end
  // a plain one.
  EXPECT_EQ(body, nlohmann::json::parse(R"j({"category":"billing_plan","subject":" Subject ","body":"","blocking":true,)j"
                                        R"j("context":{"appVersion":"2.1 (40)","page":"Settings › Help"}})j"));
}

TEST_F(HelpDeskTest, FailuresCarryTheSentenceShown) {
  struct Case {
    FakeAnswer answer;
    model::Failure::Kind kind;
    std::string message;
  };
  // The service's own message is shown with its first letter raised; an error body that is not
  // JSON gives a general sentence with the status. A 200 whose ticket lacks its fields, or which
  // is not JSON, counts as a decoding failure. An empty message here means that the wording is
  // left open, though the loop still requires some text.
  const Case cases[] = {
      {FakeAnswer::error(409, R"({"message":"ticket is closed"})"), model::Failure::Kind::refused, "Ticket is closed"},
      {FakeAnswer::error(502, "<html>Bad gateway</html>"), model::Failure::Kind::refused, "That didn't work (502)."},
      {FakeAnswer::ok(R"({"ticket":{}})"), model::Failure::Kind::decoding, ""},
      {FakeAnswer::ok("not json"), model::Failure::Kind::decoding, ""},
      {FakeAnswer::unreachable(), model::Failure::Kind::transport, ""},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const FakeAnswer answer = cases[i].answer;
    // The responder stays installed after this pass of the loop, so it captures its own copy of
    // the answer.
    service.respond([answer](const testing::FakeCall&) { return std::optional(answer); });
    auto thread = runNow(executor, desk.helpTicket("1"));
    ASSERT_FALSE(thread) << i;
    EXPECT_EQ(thread.error().kind, cases[i].kind) << i;
    if (!cases[i].message.empty()) {
      EXPECT_EQ(thread.error().message, cases[i].message) << i;
    }
    EXPECT_FALSE(thread.error().message.empty()) << i;
  }
  // An action ignores the body of a success, but must still read the message out of a refusal.
  service.respond([](const testing::FakeCall&) { return std::optional(FakeAnswer::error(409, R"({"message":"ticket is closed"})")); });
  auto reply = runNow(executor, desk.replyToHelpTicket("1", "x"));
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().message, "Ticket is closed");
}

TEST_F(HelpDeskTest, PartsThatWouldNameAnotherEndpointSendNothing) {
  // Dot segments would change the path once a URL is normalised, and an empty part would name the
  // collection instead of an item. The last two are broken UTF-8: FF never occurs in it, and C3
  // starts a two-byte character whose second byte is absent.
  const std::string refused[] = {"..", ".", "a/../b", "a/./b", "../x", "a/..", "", "\xFF", "a\xC3"};
  for (const std::string& part : refused) {
    EXPECT_FALSE(runNow(executor, desk.helpArticle(part))) << part;
    EXPECT_FALSE(runNow(executor, desk.helpTicket(part))) << part;
    EXPECT_FALSE(runNow(executor, desk.replyToHelpTicket(part, "x"))) << part;
    EXPECT_FALSE(runNow(executor, desk.setHelpTicketResolved(part, true))) << part;
    EXPECT_FALSE(runNow(executor, desk.rateHelpTicket(part, true))) << part;
  }
  // A search text is held to the same rule: one that ends in the middle of a character fails
  // instead of being sent.
  EXPECT_FALSE(runNow(executor, desk.helpArticles("caf\xC3")));
  // This is the real proof. The default answer "{}" might fail to decode as an article or a
  // ticket, so a failed result alone would not show that nothing was sent.
  EXPECT_TRUE(service.calls().empty());
  // Dots inside a segment are fine.
  EXPECT_EQ(HelpDesk::articlePath("a..b/.c"), "/help/articles/a..b/.c");
}

}  // namespace
}  // namespace corvane::app::help
