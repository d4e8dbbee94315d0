// Room membership over the parts alone, without a model: the partner and assistant of a room, from
// its members else its log, mention handles and suggestions, and what leaving and loading answer
// without a service.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/model/features/RoomMembership.h"
#include "app/model/tests/StandAloneParts.h"

namespace corvane::app::model::testing {
namespace {

// Sets up room membership over hand-filled directory and history parts, with a refresh callback
// that only counts its runs. The constructor opens the parts and seeds three people. Each test
// then sets members or logs and asks the membership, which sees those later changes because it
// works on the bench's own parts. The signed-in user is alice, so she is never her own partner or
// suggestion.
struct MembershipBench {
  StandAloneParts parts;
  int refreshes = 0;
  // The callback holds this, so the bench must stay where it was built; parts stands above because
  // it has to outlive the membership.
  RoomMembership membership{parts.session.access(), parts.directory, parts.histories, [this] { return refreshed(); }};

  MembershipBench() {
    parts.open();
    parts.directory.people.set({{"bob", Person{"bob", "Bob Stone"}},
                                {"bot:ai-2", Person{"bot:ai-2", "Helper", std::nullopt, "helper"}},
                                {"carol", Person{"carol", "  "}}});
  }
  async::Task<Done> refreshed() {
    ++refreshes;
    co_return Done{};
  }
};

TEST(RoomMembership, ThePartnerAndAssistantComeFromTheMembersElseTheLog) {
  MembershipBench bench;
  // Room r1 has members and no log, r2 below a log and no members, r3 neither, so each source is
  // tested alone.
  bench.parts.directory.members.set({{"r1", {{"alice", "owner"}, {"hook:ci", "member"}, {"bot:ai-2", "member"},
                                             {"bob", "member"}}}});
  RoomLog log;
  log.mergeMessages(std::vector<bridge::ChatMessage>{StandAloneParts::message("r2", 1, "alice"),
                                                     StandAloneParts::message("r2", 2, "bot:ai"),
                                                     StandAloneParts::message("r2", 3, "carol")},
                    Instant{});
  bench.parts.histories.logs.set({{"r2", log}});
  EXPECT_EQ(bench.membership.dmPartner("r1"), "bob");
  EXPECT_EQ(bench.membership.aiMember("r1"), "bot:ai-2");
  // Of r2's authors alice is the user and bot:ai an assistant, which leaves carol.
  EXPECT_EQ(bench.membership.dmPartner("r2"), "carol");
  EXPECT_EQ(bench.membership.aiMember("r2"), "bot:ai");
  EXPECT_EQ(bench.membership.dmPartner("r3"), std::nullopt);
}

TEST(RoomMembership, HandlesAndSuggestionsReadThePeople) {
  MembershipBench bench;
  // Bob's handle is the first word of his name, the bot's is its record's own helper, and carol's
  // blank name falls back to her id. Without a record, bot:ai loses its prefix and dave stays
  // whole.
  const struct {
    const char* user;
    const char* handle;
  } handles[] = {{"bob", "Bob"}, {"bot:ai-2", "helper"}, {"bot:ai", "ai"}, {"carol", "carol"}, {"dave", "dave"}};
  for (const auto& c : handles) EXPECT_EQ(bench.membership.mentionHandle(c.user), c.handle) << c.user;

  // Carol comes first below because her blank name sorts ahead of Bob Stone and Helper.
  bench.parts.directory.members.set({{"r1", {{"alice", "owner"}, {"carol", "member"}, {"hook:ci", "member"},
                                             {"bot:ai-2", "member"}, {"bob", "member"}}}});
  // Neither the user nor a hook; sorted by name as shown.
  EXPECT_EQ(bench.membership.mentionCandidates("r1", ""), (std::vector<std::string>{"carol", "bob", "bot:ai-2"}));
  // The id bot:ai-2 also begins with b, yet is not offered: ids alone don't match.
  EXPECT_EQ(bench.membership.mentionCandidates("r1", "b"), (std::vector<std::string>{"bob"}));
  // Matching ignores case and gives user ids, with bob listed once.
  EXPECT_EQ(bench.membership.mentionsIn("hi @bob and @HELPER, not me@bob", "r1"),
            (std::vector<std::string>{"bob", "bot:ai-2"}));
  EXPECT_TRUE(bench.membership.isMemberHandle("BOB", "r1"));
  EXPECT_TRUE(bench.membership.isMemberHandle("alice", "r1")) << "the user's own handle";
  EXPECT_FALSE(bench.membership.isMemberHandle("dave", "r1"));
}

TEST(RoomMembership, WithoutAServiceLeavingFailsAndNothingIsRefreshed) {
  MembershipBench bench;
  const auto left = started(bench.parts, bench.membership.leave("r1"));
  // The first check says that the task ended, the second that it ended in a failure.
  ASSERT_TRUE(left->has_value() && !left->value());
  EXPECT_EQ(left->value().error().kind, Failure::Kind::notOpen);
  const auto loaded = started(bench.parts, bench.membership.load("r1"));
  ASSERT_TRUE(loaded->has_value() && !loaded->value());
  EXPECT_EQ(loaded->value().error().kind, Failure::Kind::cancelled);
  EXPECT_EQ(bench.refreshes, 0);
  EXPECT_FALSE(bench.parts.session.banner());
}

}  // namespace
}  // namespace corvane::app::model::testing
