// The assistants feature over the session parts alone, without a model: each change's request, the
// people read again after a change of an assistant, and the failures that keep their kind for the
// screen that asked.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/model/features/Assistants.h"
#include "app/model/tests/FeatureStand.h"
#include "app/model/tests/StandAloneService.h"

namespace corvane::app::model::testing {
namespace {

// The people route answers with one person, "bot:ai", so finding that id in the directory proves
// that the people were read and stored. The route is set in the constructor body, before a test
// can start any change.
struct AssistantsBench : RosterStand {
  AssistantsBench() {
    service.http->routes.insert_or_assign("GET /people",
                                          ScriptedHttp::answer(200, R"({"people":[{"userId":"bot:ai"}]})"));
  }

  Assistants assistants{parts.access(), roster};
};

// One row of the table that the first two tests share: `asks` is the method and path the change
// must request, and it doubles as the key under which the test scripts the answer. `readsPeople`
// says whether GET /people must follow a success.
struct Change {
  const char* what;
  std::function<async::Task<Done>(Assistants&)> run;
  std::string asks;
  bool readsPeople;
};

std::vector<Change> changes() {
  return {
      {"a new assistant",
       [](Assistants& a) {
         return a.save(std::nullopt, {{"name", "Helper"}});
       },
       "POST /assistants", true},
      {"an assistant saved",
       [](Assistants& a) {
         // The slash in the id must arrive as %2F, or "a/1" would become two path segments.
         return a.save("a/1", {{"enabled", false}});
       },
       "PUT /assistants/a%2F1", true},
      {"an assistant deleted", [](Assistants& a) { return a.remove("a1"); }, "DELETE /assistants/a1", true},
      {"a key added", [](Assistants& a) { return a.addConnection("anthropic", "Team", "sk-1", ""); },
       "POST /ai-connections", false},
      {"a key deleted", [](Assistants& a) { return a.removeConnection("c1"); }, "DELETE /ai-connections/c1", false},
  };
}

TEST(Assistants, EachChangeAsksItsPathAndAChangeOfAnAssistantReadsThePeopleAgain) {
  for (const Change& change : changes()) {
    SCOPED_TRACE(change.what);
    // Each change gets a new bench, because requests and people read for one row would otherwise
    // count towards the next.
    AssistantsBench bench;
    bench.service.http->routes.insert_or_assign(change.asks, ScriptedHttp::answer(200, "{}"));
    const auto answer = started(bench.main, change.run(bench.assistants));
    // The outer optional tells that the task finished; the Done inside it tells whether the change
    // succeeded.
    ASSERT_TRUE(answer->has_value());
    EXPECT_TRUE(answer->value());
    std::vector<std::string> asked{change.asks};
    if (change.readsPeople) asked.emplace_back("GET /people");
    // Comparing the whole list also pins the order, with the change before the people, and rules
    // out extra requests. Deleting "a1" must give exactly DELETE /assistants/a1, then GET /people.
    EXPECT_EQ(bench.service.http->requests, asked);
    EXPECT_EQ(bench.directory.people.get().contains("bot:ai"), change.readsPeople);
  }
}

// Runs the same table with every change refused. The service's sentence comes back with its first
// letter raised, so "that handle is taken" is expected as "That handle is taken".
TEST(Assistants, ARefusalKeepsTheServicesSentenceReadsNoPeopleAndLeavesTheBannerEmpty) {
  for (const Change& change : changes()) {
    SCOPED_TRACE(change.what);
    AssistantsBench bench;
    bench.service.http->routes.insert_or_assign(change.asks,
                                                ScriptedHttp::answer(409, R"({"message":"that handle is taken"})"));
    const auto answer = started(bench.main, change.run(bench.assistants));
    ASSERT_TRUE(answer->has_value());
    ASSERT_FALSE(answer->value());
    EXPECT_EQ(answer->value().error().kind, Failure::Kind::refused);
    EXPECT_EQ(answer->value().error().message, "That handle is taken");
    EXPECT_EQ(answer->value().error().status, 409);
    // Even the rows that read the people after a success must stop at the one refused request.
    EXPECT_EQ(bench.service.http->requests, std::vector<std::string>{change.asks});
    EXPECT_FALSE(bench.parts.banner());
  }
}

TEST(Assistants, WithoutASessionOrWithAnIdThatLeavesItsSegmentNothingIsSent) {
  AssistantsBench bench;
  // Percent-encoding leaves dots as they are, so ".." would still climb out of /assistants/ and
  // has to be refused before a request is made.
  const auto escaping = started(bench.main, bench.assistants.remove(".."));
  ASSERT_TRUE(escaping->has_value());
  ASSERT_FALSE(escaping->value());
  EXPECT_TRUE(escaping->value().error().shown());
  // The transport is taken away after the feature was built, so the feature has to look at the
  // current one on each call.
  bench.parts.transport.reset();
  const auto closed = started(bench.main, bench.assistants.removeConnection("c1"));
  ASSERT_TRUE(closed->has_value());
  EXPECT_EQ(closed->value().error().kind, Failure::Kind::notOpen);
  EXPECT_TRUE(bench.service.http->requests.empty());
}

TEST(Assistants, AKeysBaseAddressIsSentOnlyWhenGiven) {
  for (const std::string baseUrl : {"", "http://10.0.0.2/v1"}) {
    SCOPED_TRACE(baseUrl);
    AssistantsBench bench;
    bench.service.http->routes.insert_or_assign("POST /ai-connections", ScriptedHttp::answer(201, "{}"));
    started(bench.main, bench.assistants.addConnection("openai-compatible", "Local", "sk-9", baseUrl));
    // Asserted first, since front() on an empty list is undefined.
    ASSERT_EQ(bench.service.http->bodies.size(), 1u);
    const std::string& body = bench.service.http->bodies.front();
    // Both sides are booleans: the field must be missing for the empty address and present for the
    // other one.
    EXPECT_EQ(body.find("\"baseUrl\"") != std::string::npos, !baseUrl.empty()) << body;
    EXPECT_NE(body.find("\"apiKey\":\"sk-9\""), std::string::npos) << body;
  }
}

}  // namespace
}  // namespace corvane::app::model::testing
