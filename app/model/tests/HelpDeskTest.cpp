// The help desk over a session of its own and a scripted service behind the chat transport: the
// paths and bodies it sends, the failures it answers (keeping their kind and sentence), answers
// decoded on the pool, and answers that land after the session ended.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>

#include "app/async/Run.h"
#include "app/help/testing/FakeHelpService.h"
#include "app/model/features/HelpDesk.h"

namespace corvane::app::model {
namespace {

using help::HelpCategory;
using help::testing::FakeAnswer;
using help::testing::FakeHelpService;
using help::testing::runNow;
using help::testing::StepExecutor;
using help::testing::FakeCall;

// A ticket with the fields the desk decodes, shared by the tests. Its id has a space in it, like
// the ids asked for below, which have to be encoded in a path.
constexpr const char* kDeskTicket =
    R"({"id":"a b","number":"1001","subject":"s","status":"new","lastMessageAt":"t","awaitingCustomer":false})";

class HelpDeskTest : public ::testing::Test {
 protected:
  StepExecutor executor;
  FakeHelpService service;
  // Made by `service`, so it has to be declared after it. No pool is given here; the class further
  // down gives one. The version text comes back in the context of a new request.
  HelpDesk desk = service.desk(nullptr, "2.1 (40)");

  // Gives the last call recorded, so a test must have sent at least one before it asks. More than
  // one is reported as a failure, but the test goes on.
  const FakeCall& onlyCall() {
    EXPECT_EQ(service.calls().size(), 1u);
    return service.calls().back();
  }
};

TEST_F(HelpDeskTest, SearchesWithTheTrimmedEncodedQuery) {
  struct Case {
    std::string query;
    std::string path;
  };
  // The query is trimmed and then encoded byte by byte. When nothing is left after trimming, the
  // parameter is dropped altogether and the plain list of articles is asked for. The wide space
  // \xE3\x80\x80 (U+3000) is trimmed like a tab or a plain space.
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
    service.respond([](const FakeCall&) {
      return std::optional(FakeAnswer::ok(R"({"articles":[{"slug":"s","title":"T","type":"faq"}]})"));
    });
    auto articles = runNow(executor, desk.helpArticles(c.query));
    ASSERT_TRUE(articles) << c.query;
    EXPECT_EQ(articles->size(), 1u);
    // The service is shared by the cases and keeps its calls, so the newest one is the one to look
    // at.
    EXPECT_EQ(service.calls().back().method, "GET");
    EXPECT_EQ(service.calls().back().path, c.path) << c.query;
    EXPECT_FALSE(service.calls().back().body);
  }
}

TEST_F(HelpDeskTest, PathsOfArticlesTicketsAndActions) {
  // The order of the branches matters. The question mark in the second prefix keeps the list of
  // tickets apart from a single ticket, whose path goes on with a slash; a single ticket falls to
  // the GET branch below it.
  service.respond([](const FakeCall& call) -> std::optional<FakeAnswer> {
    if (call.path.starts_with("/help/articles/"))
      return FakeAnswer::ok(R"({"article":{"slug":"billing/invoices","title":"T","related":[]},"html":""})");
    if (call.path.starts_with("/help/tickets?")) return FakeAnswer::ok(R"({"tickets":[]})");
    if (call.method == "GET") return FakeAnswer::ok(std::string(R"({"ticket":)") + kDeskTicket + R"(,"messages":[]})");
    return FakeAnswer::ok("");  // actions: any 2xx body, also none
  });
  // These nine calls are compared with the table by position, so a call added here needs its row
  // at the same place.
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
  // An article's slug keeps its slash and spans two path segments, while the space in a ticket's
  // id is encoded. The reply is sent with its spaces as typed. The two flags turn into words:
  // resolved or open, good or bad.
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
  // Asserted before the loop, which would otherwise read past the calls when one is lacking.
  ASSERT_EQ(service.calls().size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(service.calls()[i].method, expected[i].method) << i;
    EXPECT_EQ(service.calls()[i].path, expected[i].path) << i;
    EXPECT_EQ(service.calls()[i].body, expected[i].body) << i;
  }
}

TEST_F(HelpDeskTest, NewRequestSendsEveryFieldAndTheContext) {
  service.respond([](const FakeCall&) { return std::optional(FakeAnswer::ok(kDeskTicket)); });
  // The subject keeps its spaces and the empty message still goes out: the desk neither trims nor
  // refuses them.
  auto ticket = runNow(executor, desk.createHelpTicket(HelpCategory::billing_plan, " Subject ", "", true));
  ASSERT_TRUE(ticket);
  EXPECT_EQ(ticket->id, "a b");
  const FakeCall& call = onlyCall();
  EXPECT_EQ(call.method, "POST");
  EXPECT_EQ(call.path, "/help/tickets");
  ASSERT_TRUE(call.body);
  const auto body = nlohmann::json::parse(*call.body);
  // Compared as parsed JSON, so the order of the keys doesn't matter. The raw strings need the
  // delimiter j because the version text contains a closing bracket followed by a quote, which
  // would end a plain raw string.
  EXPECT_EQ(body, nlohmann::json::parse(R"j({"category":"billing_plan","subject":" Subject ","body":"","blocking":true,)j"
                                        R"j("context":{"appVersion":"2.1 (40)","page":"Settings › Help"}})j"));
}

TEST_F(HelpDeskTest, FailuresCarryTheSentenceShown) {
  struct Case {
    FakeAnswer answer;
    Failure::Kind kind;
    std::string message;
    std::optional<int> status;
  };
  // The service's own sentence is shown with its first letter made a capital. Without a readable
  // message the sentence names the status, so a page of HTML is never shown. A 200 that can't be
  // decoded has no status in its failure, and neither has a service that wasn't reached. An empty
  // message in this table means that the wording is left open.
  const Case cases[] = {
      {FakeAnswer::error(409, R"({"message":"ticket is closed"})"), Failure::Kind::refused, "Ticket is closed", 409},
      {FakeAnswer::error(403, R"({"message":"not your organisation's request"})"), Failure::Kind::refused,
       "Not your organisation's request", 403},
      {FakeAnswer::error(403, ""), Failure::Kind::refused, "That didn't work (403).", 403},
      {FakeAnswer::error(502, "<html>Bad gateway</html>"), Failure::Kind::refused, "That didn't work (502).", 502},
      {FakeAnswer::ok(R"({"ticket":{}})"), Failure::Kind::decoding, "", std::nullopt},
      {FakeAnswer::ok("not json"), Failure::Kind::decoding, "", std::nullopt},
      {FakeAnswer::unreachable(), Failure::Kind::transport, "", std::nullopt},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const FakeAnswer answer = cases[i].answer;
    // The answer is captured by value, so the handler doesn't depend on a variable of the loop.
    service.respond([answer](const FakeCall&) { return std::optional(answer); });
    auto thread = runNow(executor, desk.helpTicket("1"));
    ASSERT_FALSE(thread) << i;
    EXPECT_EQ(thread.error().kind, cases[i].kind) << i;
    if (!cases[i].message.empty()) {
      EXPECT_EQ(thread.error().message, cases[i].message) << i;
    }
    EXPECT_EQ(thread.error().status, cases[i].status) << i;
    // Whatever the kind, there is a sentence to show, also in the rows that leave its wording
    // open.
    EXPECT_FALSE(thread.error().message.empty()) << i;
  }
  // An action, whose answer is not decoded on success, still reads the service's sentence when it
  // fails.
  service.respond([](const FakeCall&) { return std::optional(FakeAnswer::error(409, R"({"message":"ticket is closed"})")); });
  auto reply = runNow(executor, desk.replyToHelpTicket("1", "x"));
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().message, "Ticket is closed");
}

// The service takes a body of at most 16 KiB as sent. A request and a reply are bounded on that,
// JSON escapes included: 3,000 control characters are 3,000 code units but 18,000 bytes.
TEST_F(HelpDeskTest, ABodyPastWhatTheServiceTakesAsSentIsRefusedBeforeSending) {
  // A new request needs a ticket back in order to succeed; a reply is content with an empty body.
  service.respond([](const FakeCall& call) {
    return std::optional(call.path == "/help/tickets" ? FakeAnswer::ok(kDeskTicket) : FakeAnswer::ok(""));
  });
  const std::string controls(3'000, '\x01');
  // A quote is escaped with a backslash, so 9,000 of them take 18,000 bytes, past the 16,384 that
  // fit.
  const std::string quotes(9'000, '"');
  std::string euros;
  for (int i = 0; i < 4'000; ++i) euros += "\xE2\x82\xAC";
  struct Case {
    const char* what;
    std::string subject;
    std::string message;
    bool sent;
  };
  // The last case leaves 200 of the 16,384 bytes for the rest of the body: the keys, the category
  // and the context. A longer context or a new field could push it over the bound.
  const Case cases[] = {
      {"4,000 letters", "Subject", std::string(4'000, 'm'), true},
      {"4,000 three-byte letters", "Subject", euros, true},
      {"control characters", "Subject", controls, false},
      {"quotes", "Subject", quotes, false},
      {"just within", "", std::string(16 * 1024 - 200, 'm'), true},
  };
  for (const Case& c : cases) {
    // Calls add up over the cases, so each one is judged by the difference it makes.
    const std::size_t before = service.calls().size();
    auto ticket = runNow(executor, desk.createHelpTicket(HelpCategory::general, c.subject, c.message, false));
    EXPECT_EQ(service.calls().size(), before + (c.sent ? 1 : 0)) << c.what;
    if (c.sent) {
      // Checks the body as it went out, with the escapes and the other fields counted in.
      EXPECT_LE(service.calls().back().body->size(), 16u * 1024) << c.what;
      continue;
    }
    ASSERT_FALSE(ticket) << c.what;
    // `local` tells this from a refusal by the service: nothing was sent, and the sentence is the
    // app's own.
    EXPECT_EQ(ticket.error().kind, Failure::Kind::local) << c.what;
    EXPECT_EQ(ticket.error().message, helpRequestTooLong) << c.what;
  }

  const std::size_t before = service.calls().size();
  // The same 18,000 bytes in a reply: refused on the same bound, with a sentence that speaks of a
  // reply.
  auto reply = runNow(executor, desk.replyToHelpTicket("1", controls));
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().kind, Failure::Kind::local);
  EXPECT_EQ(reply.error().message, helpReplyTooLong);
  EXPECT_EQ(service.calls().size(), before);
  // An ordinary long reply still goes out, so the bound doesn't stop what a person would type.
  EXPECT_TRUE(runNow(executor, desk.replyToHelpTicket("1", std::string(4'000, 'r'))));
  EXPECT_EQ(service.calls().size(), before + 1);
}

TEST_F(HelpDeskTest, PartsThatWouldNameAnotherEndpointSendNothing) {
  // Segments of one or two dots are resolved away in a path, so "a/../b" would ask for "b". An
  // empty part would leave the path of the whole collection. The last two are not valid UTF-8: a
  // byte that can't occur, and a character cut off after its first byte.
  const std::string refused[] = {"..", ".", "a/../b", "a/./b", "../x", "a/..", "", "\xFF", "a\xC3"};
  // The same parts go through five calls, reading and writing alike, since one that skipped the
  // check could act on another ticket.
  for (const std::string& part : refused) {
    EXPECT_FALSE(runNow(executor, desk.helpArticle(part))) << part;
    EXPECT_FALSE(runNow(executor, desk.helpTicket(part))) << part;
    EXPECT_FALSE(runNow(executor, desk.replyToHelpTicket(part, "x"))) << part;
    EXPECT_FALSE(runNow(executor, desk.setHelpTicketResolved(part, true))) << part;
    EXPECT_FALSE(runNow(executor, desk.rateHelpTicket(part, true))) << part;
  }
  // A query can't change the endpoint, but one that ends in half a character can't be encoded
  // properly and is refused too.
  EXPECT_FALSE(runNow(executor, desk.helpArticles("caf\xC3")));
  EXPECT_TRUE(service.calls().empty());
  // Dots inside a segment are fine.
  EXPECT_EQ(HelpDesk::articlePath("a..b/.c"), "/help/articles/a..b/.c");
}

TEST_F(HelpDeskTest, WithoutASessionNothingIsSentAndTheAnswerIsNotOpen) {
  // Taken away after the desk was made; the desk finds out when it is asked.
  service.session().transport.reset();
  auto page = runNow(executor, desk.helpTickets(false));
  ASSERT_FALSE(page);
  // The kind is `notOpen` and not a cancellation, so a page can tell a missing session from one
  // that ended under a running call.
  EXPECT_EQ(page.error().kind, Failure::Kind::notOpen);
  auto reply = runNow(executor, desk.replyToHelpTicket("1", "x"));
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().kind, Failure::Kind::notOpen);
  EXPECT_TRUE(service.calls().empty());
}

// A desk whose answers are decoded on a pool the test runs by hand, and tasks started on the main
// executor whose outcomes the test reads when it likes.
class HelpDeskOnPoolTest : public HelpDeskTest {
 protected:
  // Declared before `pooled`, which is given a pointer to it. The desk without a pool from the
  // base class is still there, over the same service.
  StepExecutor pool;
  HelpDesk pooled = service.desk(&pool);

  // Starts the task and returns at once. The optional stays empty until the task ends, so a test
  // can look in between its own drains. A failed request arrives here as a value; an exception out
  // of the task fails the test.
  template <class T>
  std::shared_ptr<std::optional<T>> started(async::Task<T> task) {
    auto into = std::make_shared<std::optional<T>>();
    async::start<T>(executor, std::move(task), [into](async::detail::Outcome<T> outcome) {
      ASSERT_FALSE(outcome.failure);
      // Read after the check above, since an outcome with a failure has no value to move.
      into->emplace(std::move(*outcome.value));
    });
    return into;
  }

  // Ids count from 0 and numbers from 1000, so three tickets have the ids 0 to 2 and the numbers
  // 1000 to 1002. A test can tell from them that the order and the count are kept.
  static std::string ticketsJson(int count) {
    nlohmann::json list = nlohmann::json::array();
    for (int at = 0; at < count; ++at) {
      list.push_back({{"id", std::to_string(at)},   {"number", std::to_string(1000 + at)}, {"subject", "s"},
                      {"status", "open"},           {"lastMessageAt", "t"},                  {"awaitingCustomer", false}});
    }
    return nlohmann::json{{"tickets", list}, {"canSeeOrg", true}}.dump();
  }
};

TEST_F(HelpDeskOnPoolTest, TheListIsDecodedOnThePoolAndComesBackWhole) {
  const std::string answer = ticketsJson(3);
  service.respond([answer](const FakeCall&) { return std::optional(FakeAnswer::ok(answer)); });
  auto page = started(pooled.helpTickets(true));
  // Sends the request and takes in its answer, as far as the main executor can go by itself.
  executor.drain();
  // The answer came, but nothing of it is read where it came: the pool holds the decoding.
  EXPECT_FALSE(*page);
  ASSERT_FALSE(pool.empty());
  pool.drain();
  // Decoded by now, but the result has to go back to the main executor, so it shows after the next
  // drain and not here.
  EXPECT_FALSE(*page);
  executor.drain();
  ASSERT_TRUE(*page);
  ASSERT_TRUE(**page);
  // Three layers: the shared pointer, the optional that says the task ended, and the result with
  // the page in it.
  const HelpDesk::Page& shown = ***page;
  ASSERT_EQ(shown.tickets.size(), 3u);
  EXPECT_EQ(shown.tickets[0].number, "1000");
  EXPECT_EQ(shown.tickets[2].id, "2");
  EXPECT_TRUE(shown.canSeeOrg);
}

TEST_F(HelpDeskOnPoolTest, EveryAnswerThatIsReadGoesThroughThePool) {
  service.respond([](const FakeCall& call) -> std::optional<FakeAnswer> {
    // The path with the trailing slash is tested first, because the shorter prefix below matches
    // it as well and would answer an article with a list.
    if (call.path.starts_with("/help/articles/"))
      return FakeAnswer::ok(R"({"article":{"slug":"s","title":"T","related":[]},"html":"<p>x</p>"})");
    if (call.path.starts_with("/help/articles")) return FakeAnswer::ok(R"({"articles":[]})");
    if (call.method == "POST") return FakeAnswer::ok(kDeskTicket);
    return FakeAnswer::ok(std::string(R"({"ticket":)") + kDeskTicket + R"(,"messages":[]})");
  });
  // True when two things hold: after the first drain the answer was still out and the pool had
  // work, and after the others it was there and had succeeded. `waited` has to be taken before the
  // pool runs, or there would be nothing left to see.
  const auto readOnPool = [this](auto task) {
    auto answer = started(std::move(task));
    executor.drain();
    const bool waited = !*answer && !pool.empty();
    pool.drain();
    executor.drain();
    return waited && *answer && **answer;
  };
  EXPECT_TRUE(readOnPool(pooled.helpArticles("x")));
  EXPECT_TRUE(readOnPool(pooled.helpArticle("s")));
  EXPECT_TRUE(readOnPool(pooled.helpTicket("a b")));
  // A new request is included because its answer, the ticket, is read as well.
  EXPECT_TRUE(readOnPool(pooled.createHelpTicket(HelpCategory::general, "s", "b", false)));
}

TEST_F(HelpDeskOnPoolTest, ABodyThatDoesNotDecodeIsAClearDecodingFailure) {
  // The ticket has an id and nothing else. One such entry fails the page, and the failure travels
  // back from the pool as a value.
  service.respond([](const FakeCall&) { return std::optional(FakeAnswer::ok(R"({"tickets":[{"id":"1"}]})")); });
  auto page = started(pooled.helpTickets(false));
  executor.drain();
  pool.drain();
  executor.drain();
  ASSERT_TRUE(*page);
  ASSERT_FALSE(**page);
  EXPECT_EQ((*page)->error().kind, Failure::Kind::decoding);
  EXPECT_FALSE((*page)->error().message.empty());
}

TEST_F(HelpDeskOnPoolTest, AnAnswerAfterTheSessionEndedIsACancellation) {
  // Ended while the service had not answered yet.
  service.holdAll();
  auto waiting = started(pooled.helpTickets(false));
  executor.drain();
  // The request has reached the service and is waiting there, so the session ends before any
  // answer exists.
  ASSERT_EQ(service.held(), 1u);
  service.session().begin();
  // A good answer for one ticket, given to a request whose session is over.
  ASSERT_TRUE(service.answer(FakeAnswer::ok(ticketsJson(1))));
  // Main, pool, main: enough for the answer to go the whole way round, so the cancellation isn't
  // just an answer that has yet to arrive.
  executor.drain();
  pool.drain();
  executor.drain();
  ASSERT_TRUE(*waiting);
  ASSERT_FALSE(**waiting);
  EXPECT_EQ((*waiting)->error().kind, Failure::Kind::cancelled);

  // Ended while its answer was being decoded.
  const std::string answer = ticketsJson(2);
  service.respond([answer](const FakeCall&) { return std::optional(FakeAnswer::ok(answer)); });
  auto decoding = started(pooled.helpTickets(false));
  executor.drain();
  // The answer has come and its decoding is queued. Ending the session at this point shows that it
  // is checked again after the pool, and not just when the answer lands.
  ASSERT_FALSE(pool.empty());
  service.session().begin();
  pool.drain();
  executor.drain();
  ASSERT_TRUE(*decoding);
  ASSERT_FALSE(**decoding);
  EXPECT_EQ((*decoding)->error().kind, Failure::Kind::cancelled);
  // Leaving a session is no failure to tell the person about, so the banner stays empty.
  EXPECT_FALSE(service.session().banner());
}

}  // namespace
}  // namespace corvane::app::model
