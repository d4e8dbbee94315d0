// The service's help desk: articles, requests and their life, who sees what, and bad input.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "devservice/logic/help_desk.h"

namespace corvane::devservice {
namespace {

using Json = nlohmann::json;

// Drives the help desk directly with call values, without a server or sign-in: the user name and
// the admin flag are simply passed in. `call` checks the status and parses the answer, and
// `create` builds on it to open a request and return its id. `support_answer` plays the support
// side, which has no user call here. Each test gets a new fixture and so a new help desk, which is
// why ids and counts can be fixed numbers.
class HelpDeskServiceTest : public ::testing::Test {
 protected:
  // The status is checked here, so a call whose result is ignored still tests something. Refusals
  // must have a JSON body as well, because parsing throws on anything else.
  Json call(const std::string& user, const std::string& method, const std::string& path,
            std::optional<std::string> body = std::nullopt, std::uint16_t status = 200, bool admin = false) {
    const HttpResponse answer = help.handle(HelpCall{user, admin, method, path, std::move(body), 1'800'000'000'000});
    EXPECT_EQ(answer.status, status) << method << " " << path << ": " << answer.body;
    return Json::parse(answer.body);
  }
  std::string create(const std::string& user, const std::string& subject = "Can't sign in") {
    // nlohmann reads a braced list as an object only if every entry is a pair that starts with a
    // string. One entry of another shape would turn the whole body into an array.
    const Json ticket = call(user, "POST", "/help/tickets",
                             Json{{"category", "account_access"}, {"subject", subject}, {"body", "It fails."},
                                  {"blocking", false}, {"context", {{"appVersion", "2.1 (40)"}, {"page", "Settings › Help"}}}}
                                 .dump(),
                             201);
    // Converts to a string implicitly, and throws if the id is of another JSON type.
    return ticket["id"];
  }
  HelpDeskService help;
};

TEST_F(HelpDeskServiceTest, ArticlesSearchAndOneArticleWithItsRelated) {
  const Json all = call("ana", "GET", "/help/articles");
  // A lower bound, so articles can be added without touching this check.
  EXPECT_GE(all["articles"].size(), 8u);
  // Part of a word is enough to find an article. Exactly one may match, so a new article that
  // matches `inv` would break this test.
  const Json found = call("ana", "GET", "/help/articles?q=inv");
  ASSERT_EQ(found["articles"].size(), 1u);
  EXPECT_EQ(found["articles"][0]["slug"], "billing/invoices");
  EXPECT_EQ(call("ana", "GET", "/help/articles?q=zzz")["articles"].size(), 0u);
  const Json page = call("ana", "GET", "/help/articles/reset-password");
  EXPECT_EQ(page["article"]["related"][0]["slug"], "billing/invoices");
  // This slug has a slash in it, so the rest of the path counts as the slug, not just its next
  // segment.
  EXPECT_EQ(call("ana", "GET", "/help/articles/billing/invoices")["article"]["title"], "Find your invoices");
  call("ana", "GET", "/help/articles/nope", std::nullopt, 404);
}

TEST_F(HelpDeskServiceTest, ARequestsLifeFromNewToRated) {
  const std::string id = create("ana");
  // The first request of a new help desk gets number 1001, and the id is that number after `tk-`.
  EXPECT_EQ(id, "tk-1001");
  Json thread = call("ana", "GET", "/help/tickets/" + id);
  EXPECT_EQ(thread["ticket"]["status"], "new");
  EXPECT_EQ(thread["ticket"]["number"], "1001");
  EXPECT_EQ(thread["messages"][0]["mine"], true);

  ASSERT_EQ(help.support_answer(id, "", "Try again now.", 1).status, 200);
  thread = call("ana", "GET", "/help/tickets/" + id);
  EXPECT_EQ(thread["ticket"]["status"], "pending_customer");
  EXPECT_EQ(thread["ticket"]["awaitingCustomer"], true);
  // The support answer is shown to the customer without an author name.
  EXPECT_FALSE(thread["messages"][1].contains("authorName"));

  // Too early: a request waiting for the customer cannot be rated. The same rating is accepted
  // below once the status is resolved.
  call("ana", "POST", "/help/tickets/" + id + "/rating", R"({"rating":"good"})", 409);
  // The customer's reply moves the request from `pending_customer` to `open` and ends the waiting.
  call("ana", "POST", "/help/tickets/" + id + "/replies", R"({"body":"Works now"})");
  thread = call("ana", "GET", "/help/tickets/" + id);
  EXPECT_EQ(thread["ticket"]["status"], "open");
  EXPECT_EQ(thread["ticket"]["awaitingCustomer"], false);
  call("ana", "POST", "/help/tickets/" + id + "/status", R"({"status":"resolved"})");
  call("ana", "POST", "/help/tickets/" + id + "/rating", R"({"rating":"good"})");
  // A rating is given once. The second is refused and the first one stays.
  call("ana", "POST", "/help/tickets/" + id + "/rating", R"({"rating":"bad"})", 409);
  EXPECT_EQ(call("ana", "GET", "/help/tickets/" + id)["ticket"]["rating"], "good");

  ASSERT_EQ(help.support_answer(id, "closed", "", 2).status, 200);
  EXPECT_EQ(call("ana", "POST", "/help/tickets/" + id + "/replies", R"({"body":"x"})", 409)["message"],
            "ticket is closed");
}

TEST_F(HelpDeskServiceTest, OwnersSeeTheirOwnAdminsEveryones) {
  const std::string ana = create("ana", "First");
  create("bo", "Second");
  EXPECT_EQ(call("ana", "GET", "/help/tickets?scope=mine")["tickets"].size(), 1u);
  EXPECT_EQ(call("ana", "GET", "/help/tickets?scope=mine")["canSeeOrg"], false);
  // Asking for everyone's requests is openly forbidden, but another person's request by id gives
  // 404, which does not tell bo that it exists.
  call("ana", "GET", "/help/tickets?scope=org", std::nullopt, 403);
  call("bo", "GET", "/help/tickets/" + ana, std::nullopt, 404);
  const Json org = call("admin", "GET", "/help/tickets?scope=org", std::nullopt, 200, true);
  EXPECT_EQ(org["tickets"].size(), 2u);
  EXPECT_EQ(org["canSeeOrg"], true);
  // The admin flag alone opens ana's request to someone else, and the author is named in that
  // view.
  EXPECT_EQ(call("admin", "GET", "/help/tickets/" + ana, std::nullopt, 200, true)["messages"][0]["authorName"], "ana");
}

TEST_F(HelpDeskServiceTest, BadInputIsRefusedWithAMessage) {
  // After the text that is not JSON, each row bends one field: an unknown category, a blank
  // subject, no body, a `blocking` that is not a boolean, no context.
  const std::string bad[] = {
      "not json",
      R"({"category":"nope","subject":"s","body":"b","blocking":false,"context":{}})",
      R"({"category":"general","subject":"  ","body":"b","blocking":false,"context":{}})",
      R"({"category":"general","subject":"s","blocking":false,"context":{}})",
      R"({"category":"general","subject":"s","body":"b","blocking":"no","context":{}})",
      R"({"category":"general","subject":"s","body":"b","blocking":false})",
  };
  for (const std::string& body : bad) {
    EXPECT_TRUE(call("ana", "POST", "/help/tickets", body, 400).contains("message")) << body;
  }
  const std::string id = create("ana");
  call("ana", "POST", "/help/tickets/" + id + "/replies", R"({"body":" "})", 400);
  // Customers can resolve a request, but closing it is refused here, while `support_answer`
  // accepts that status.
  call("ana", "POST", "/help/tickets/" + id + "/status", R"({"status":"closed"})", 400);
  call("ana", "GET", "/help/tickets?scope=all", std::nullopt, 400);
  // `%zz` is no valid percent escape, so the path is refused as malformed instead of being looked
  // up and not found.
  call("ana", "GET", "/help/articles/%zz", std::nullopt, 400);
  EXPECT_EQ(help.support_answer("tk-9", "", "", 1).status, 404);
  // The request exists this time, so the refusal is for the unknown status.
  EXPECT_EQ(help.support_answer(id, "escalated", "", 1).status, 400);
}

}  // namespace
}  // namespace corvane::devservice
