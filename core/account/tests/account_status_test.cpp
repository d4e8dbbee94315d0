// The account status: the fetch and its failures, the cached copy and the stage.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "account/account.h"
#include "account/account_status.h"
#include "account/tests/account_fixture.h"
#include "async/testing/fake_transport.h"
#include "async/testing/test_loop.h"
#include "json/read.h"

namespace corvane::account {
namespace {

using async::testing::HttpAnswer;
using async::testing::HttpFailure;
using async::testing::RecordedRequest;

// The one text shows both ways an optional record can be absent: membership is an explicit null,
// orgRecovery has no key at all. Only stage varies, so a test can tell by it which answer was
// kept. The stage is pasted in without escaping, so it must hold no quote or backslash.
std::string status_json(const std::string& stage) {
  return R"({"stage":")" + stage +
         R"(","person":"p1","isAdmin":true,"linked":false,"recoveryDelay":{"hours":72},)"
         R"("personal":{"version":2,"publicKey":"pk","hasRecoveryCopy":true},"membership":null})";
}

class AccountStatusTest : public ::testing::Test, protected testing::AccountFixture {
 protected:
  // Runs one operation to its end on the test loop. The answer must be scripted before the call,
  // because nothing here answers a request that is still waiting when the loop goes idle. An
  // unfinished task leaves the outcome empty, and that becomes an error instead of a read of an
  // empty optional.
  Result<AccountStatus> run(async::Task<Result<AccountStatus>> operation) {
    auto future = loop.spawn(std::move(operation));
    loop.run_until_idle();
    EXPECT_TRUE(future.ready());
    auto outcome = future.take();
    if (!outcome) return std::unexpected(AccountError::state("the operation did not finish"));
    return std::move(*outcome);
  }

  // As a member of the derived class the loop is destroyed before the fixture base, so tasks left
  // on it go before the objects of the fixture they refer to.
  async::testing::TestLoop loop;
};

TEST(AccountStatusJson, ReadsTheStatusAndRefusesWhatTheRecordRulesRefuse) {
  const auto status = json::read<AccountStatus>(status_json("ready"));
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->stage, "ready");
  EXPECT_EQ(status->person, "p1");
  EXPECT_TRUE(status->is_admin);
  EXPECT_FALSE(status->linked);
  EXPECT_EQ(status->recovery_delay.hours, 72U);
  ASSERT_TRUE(status->personal.has_value());
  EXPECT_EQ(status->personal->version, 2U);
  EXPECT_EQ(status->membership, std::nullopt);
  // The text has no orgRecovery key, and it reads the same as a null one.
  EXPECT_EQ(status->org_recovery, std::nullopt);

  // Kept without its braces so that a case can append one more key. It is first accepted as it
  // stands, so each refusal built on it comes from the addition alone.
  const std::string base = R"("stage":"s","person":"p","isAdmin":false,"linked":true,"recoveryDelay":{"hours":1})";
  EXPECT_TRUE(json::read<AccountStatus>("{" + base + "}").has_value());
  const std::vector<std::string> refused = {
      R"({"person":"p","isAdmin":false,"linked":true,"recoveryDelay":{"hours":1}})",  // no stage
      R"({"stage":"s","person":"p","isAdmin":false,"linked":true})",                  // no recovery delay
      R"({"stage":"s","person":"p","linked":true,"recoveryDelay":{"hours":1}})",      // no isAdmin
      "{" + base + R"(,"stage":"t"})",                                                // a key twice
      "{" + base + R"(,"personal":{"version":1}})",                                   // a nested record refused
      "{" + base + "}x",                                                              // trailing data
  };
  for (const std::string& text : refused) EXPECT_FALSE(json::read<AccountStatus>(text).has_value()) << text;
}

TEST(AccountStatusJson, TheArrayFormIsReadInTableOrderAndOnlyWithAllEightValues) {
  const std::string personal = R"({"version":2,"publicKey":"pk","hasRecoveryCopy":true})";
  // The first three values are stage, person and the personal record, then two nulls for the other
  // optional records, then isAdmin, linked and the delay. Nested records may stay in object form
  // inside the array.
  const auto status =
      json::read<AccountStatus>(R"(["ready","p1",)" + personal + R"(,null,null,true,false,{"hours":72}])");
  ASSERT_TRUE(status.has_value()) << status.error().message();
  EXPECT_EQ(*status, json::read<AccountStatus>(status_json("ready")).value());

  // The delay is left off, which gives seven values. Keys of optional records may be omitted in
  // the object form, but in the array their nulls must be written because position alone names a
  // value.
  const auto seven = json::read<AccountStatus>(R"(["ready","p1",null,null,null,true,false])");
  ASSERT_FALSE(seven.has_value());
  EXPECT_EQ(seven.error().description, "invalid length 7, expected struct AccountStatus with 8 elements");
  // Values in another order are refused by their types.
  EXPECT_FALSE(json::read<AccountStatus>(R"(["ready","p1",null,null,null,{"hours":72},true,false])").has_value());
}

TEST_F(AccountStatusTest, BeforeAnyFetchThereIsNoCopyAndTheStageIsFinal) {
  EXPECT_EQ(account.cached(), std::nullopt);
  // The stage has an answer even with no copy, so cached() is the one to ask whether a status was
  // fetched.
  EXPECT_EQ(account.stage(), "final");
}

TEST_F(AccountStatusTest, FetchAsksForThisDeviceAndKeepsACopy) {
  auto odd = std::make_shared<testing::FakeAccountTransport>();
  // A second account with its own transport, because the device id is fixed when the account is
  // built. This id has a space, a slash and a letter outside ASCII.
  Account account2(AccountContext{"corvane", "org-1", "alice", "d 1/é", "k", odd, store, testing::device_seed()});
  odd->fake().script(HttpAnswer{200, status_json("keys")});
  const auto status = run(account2.fetch_status());
  ASSERT_TRUE(status.has_value()) << status.error();
  // The id is percent-encoded byte by byte: the space becomes %20, the slash %2F, and é its two
  // UTF-8 bytes C3 and A9. An unescaped slash would change how the query value reads.
  EXPECT_EQ(odd->fake().requests(),
            (std::vector<RecordedRequest>{{"GET", "/account?device=d%201%2F%C3%A9", std::nullopt}}));
  EXPECT_EQ(account2.cached(), status.value());
  EXPECT_EQ(account2.stage(), "keys");
}

TEST_F(AccountStatusTest, StatusUsesTheCopyOnceThereIsOne) {
  // One answer is scripted for two calls, so the second call can only succeed from the copy.
  transport->fake().script(HttpAnswer{200, status_json("one")});
  EXPECT_EQ(run(account.status()).value().stage, "one");
  EXPECT_EQ(run(account.status()).value().stage, "one");
  EXPECT_EQ(transport->fake().requests().size(), 1U);
  // A fresh fetch replaces the copy.
  transport->fake().script(HttpAnswer{200, status_json("two")});
  // fetch_status() asks the service even though a copy exists; the status() call after it is
  // served from the new copy, so the count ends at two.
  EXPECT_EQ(run(account.fetch_status()).value().stage, "two");
  EXPECT_EQ(account.stage(), "two");
  EXPECT_EQ(run(account.status()).value().stage, "two");
  EXPECT_EQ(transport->fake().requests().size(), 2U);
}

TEST_F(AccountStatusTest, AFailedFetchGivesItsErrorAndLeavesTheCopyAsItWas) {
  struct Case {
    const char* name;
    async::testing::FetchOutcome answer;
    AccountError error;
  };
  // The error text comes from "message" when there is one, ahead of "error"; with an empty body it
  // is made from the status code, so 500 gives "request failed (500)".
  const std::vector<Case> cases = {
      {"host failure", std::unexpected(HttpFailure{"offline"}), AccountError::state("offline")},
      {"http with message", HttpAnswer{403, R"({"message":"no","error":"e"})"}, AccountError::http(403, "no")},
      {"http with empty body", HttpAnswer{500, ""}, AccountError::http(500, "request failed (500)")},
  };
  // The empty cache has to come first, since a filled one is not emptied again within the test.
  for (const bool filled : {false, true}) {
    if (filled) {
      transport->fake().script(HttpAnswer{200, status_json("kept")});
      ASSERT_TRUE(run(account.fetch_status()).has_value());
    }
    const std::optional<AccountStatus> before = account.cached();
    for (const Case& c : cases) {
      transport->fake().script(c.answer);
      const auto status = run(account.fetch_status());
      ASSERT_FALSE(status.has_value()) << c.name;
      EXPECT_EQ(status.error(), c.error) << c.name;
      EXPECT_EQ(account.cached(), before) << c.name;
    }
    // A success that does not read as a status.
    for (const char* body : {"", "{}", R"({"stage":"s"})", "null", R"(["s","p",null,null,null,true,false])"}) {
      transport->fake().script(HttpAnswer{200, body});
      const auto status = run(account.fetch_status());
      ASSERT_FALSE(status.has_value()) << body;
      // The answer was a 200, so an unreadable body counts as a State error and not as an Http
      // one.
      EXPECT_EQ(status.error().kind(), AccountError::Kind::State) << body;
      // rfind with position 0 matches only at the start, so this is a prefix check; what follows
      // the prefix depends on the body.
      EXPECT_EQ(status.error().message().rfind("unexpected answer: ", 0), 0U) << status.error();
      EXPECT_EQ(account.cached(), before) << body;
    }
  }
  EXPECT_EQ(account.stage(), "kept");
}

TEST_F(AccountStatusTest, StatusFetchesWhileTheCacheIsEmptyAndPassesFailuresOn) {
  transport->fake().script(HttpAnswer{503, R"({"error":"down"})"});
  // This body has no "message", so the text of "error" is used.
  EXPECT_EQ(run(account.status()).error(), AccountError::http(503, "down"));
  // A failure is not remembered: the cache stays empty, so the next status() sends a second
  // request.
  EXPECT_EQ(account.cached(), std::nullopt);
  transport->fake().script(HttpAnswer{200, status_json("up")});
  EXPECT_EQ(run(account.status()).value().stage, "up");
  EXPECT_EQ(transport->fake().requests().size(), 2U);
}

TEST_F(AccountStatusTest, OfTwoFetchesInFlightTheOneThatCompletesLastIsKept) {
  // The two fetches are not merged: each sends its own request.
  auto first = loop.spawn(account.fetch_status());
  auto second = loop.spawn(account.fetch_status());
  loop.run_until_idle();
  ASSERT_EQ(transport->fake().waiting_requests(), 2U);
  ASSERT_TRUE(transport->fake().answer_next(HttpAnswer{200, status_json("first")}));
  loop.run_until_idle();
  // The copy is stored as soon as one fetch completes, while the other is still waiting. The later
  // completion then overwrites it without comparing the two.
  EXPECT_EQ(account.stage(), "first");
  ASSERT_TRUE(transport->fake().answer_next(HttpAnswer{200, status_json("second")}));
  loop.run_until_idle();
  EXPECT_TRUE(first.ready());
  EXPECT_TRUE(second.ready());
  EXPECT_EQ(account.stage(), "second");
}

}  // namespace
}  // namespace corvane::account
