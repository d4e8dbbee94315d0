// Lines: building them from core messages and queued messages, their identity, and applyEdit.
#include "app/model/values/Line.h"

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/model/testing/chat_messages.h"

namespace corvane::app::model {
namespace {

using namespace std::chrono;
using testing::fixedNow;
using testing::message;

// Follows a line from its making to its changes. lineFromMessage and pendingLine build lines from
// a received and a queued message, id() names them, and applyEdit changes a list of lines in place
// for a given user. Messages come from the shared test helpers with a fixed present time, so whole
// lines can be compared for equality.
TEST(LineFromMessage, TakesThePersonAndDecodesThePayload) {
  const Line line =
      lineFromMessage(message(7, "alice", "m7", testing::text("hi"), "2026-12-14T03:00:00.250+01:00"), fixedNow());
  EXPECT_EQ(line.seq, 7u);
  EXPECT_EQ(line.user, "alice");
  EXPECT_EQ(line.msgId, "m7");
  // 03:00:00.250 at +01:00 is 02:00:00.250 in UTC.
  EXPECT_EQ(line.at, sys_days{2026y / 12 / 14} + 2h + 250ms);
  ASSERT_TRUE(line.payload.has_value());
  EXPECT_EQ(line.payload->text, "hi");
  EXPECT_FALSE(line.edited || line.deleted || line.pending);
  EXPECT_TRUE(line.reactions.empty());
}

TEST(LineFromMessage, UnparsedTimeIsNowAndBadPayloadIsAbsent) {
  // The first text lacks the fraction and the second has a space for the T. Neither makes the line
  // fail: it takes the time passed in.
  const char* times[] = {"2026-12-14T03:00:00Z", "2026-12-14 03:00:00.000Z", "", "yesterday"};
  for (const char* at : times)
    EXPECT_EQ(lineFromMessage(message(1, "a", "m", std::nullopt, at), fixedNow()).at, fixedNow()) << at;
  EXPECT_FALSE(lineFromMessage(message(1, "a", "m", std::nullopt), fixedNow()).payload.has_value());
  EXPECT_FALSE(lineFromMessage(message(1, "a", "m", R"({"text":"no kind"})"), fixedNow()).payload.has_value());
  EXPECT_FALSE(lineFromMessage(message(1, "a", "m", "not json"), fixedNow()).payload.has_value());
}

TEST(PendingLine, SortsLastAndTakesTheQueueTime) {
  const bridge::QueuedMessage queued{"r1", "q1", testing::text("soon"), 1'700'000'000'123};
  const Line line = pendingLine(queued, "me");
  EXPECT_EQ(line.seq, kPendingSeq);
  EXPECT_TRUE(line.pending);
  EXPECT_EQ(line.user, "me");
  EXPECT_EQ(line.at, Instant{} + 1'700'000'000'123ms);
  EXPECT_EQ(line.payload->text, "soon");
  // Far outside what a time point holds: clamped, not overflowed.
  const Line far = pendingLine({"r1", "q2", "{}", std::numeric_limits<std::int64_t>::min()}, "me");
  // An unchecked step from milliseconds to the clock's finer unit would overflow and could land
  // after the epoch, so the sign is what tells.
  EXPECT_LT(far.at, Instant{});
  // The queued text "{}" has no kind, so it does not decode.
  EXPECT_FALSE(far.payload.has_value());
}

TEST(LineIdentity, Table) {
  struct Case {
    std::uint64_t seq;
    std::string msgId;
    bool pending;
    std::string id;
  };
  // A pending line gets the "out-" prefix even with an empty msgId, and a msgId wins over the
  // sequence number. The largest 64-bit number must print unsigned, not as -1.
  const Case cases[] = {
      {42, "", false, "seq-42"},
      {42, "m1", false, "m1"},
      {kPendingSeq, "m1", true, "out-m1"},
      {kPendingSeq, "", true, "out-"},
      {18446744073709551615u, "", false, "seq-18446744073709551615"},
  };
  for (const Case& c : cases) {
    Line line;
    line.seq = c.seq;
    line.msgId = c.msgId;
    line.pending = c.pending;
    EXPECT_EQ(line.id(), c.id);
  }
}

std::vector<Line> threeLines() {
  std::vector<Line> lines;
  // Naming the tuple type once lets the bare braces after it convert. The first line has no msgId
  // on purpose.
  for (const auto& [seq, user, id] : {std::tuple{1, "alice", ""}, {2, "alice", "m2"}, {3, "bob", "m3"}}) {
    lines.push_back(
        lineFromMessage(message(static_cast<std::uint64_t>(seq), user, id, testing::text("t")), fixedNow()));
  }
  return lines;
}

// The text must decode, because the result is dereferenced unchecked.
Payload payloadOf(const std::string& json) { return *decodePayload(json); }

TEST(ApplyEdit, OwnLinesOnlyAndReactionsOnAnyLine) {
  auto lines = threeLines();
  applyEdit(lines, payloadOf(testing::edit("m2", "new")), "alice");
  EXPECT_EQ(lines[1].payload->text, "new");
  EXPECT_TRUE(lines[1].edited);

  applyEdit(lines, payloadOf(testing::edit("m3", "hijack")), "alice");
  applyEdit(lines, payloadOf(testing::deletion("m3")), "alice");
  // Compared with a fresh list: neither the edit nor the deletion by alice may touch any part of
  // bob's line.
  EXPECT_EQ(lines[2], threeLines()[2]);

  applyEdit(lines, payloadOf(testing::reaction("m3", "👍", true)), "alice");
  EXPECT_EQ(lines[2].reactions, (std::map<std::string, std::set<std::string>>{{"👍", {"alice"}}}));
  applyEdit(lines, payloadOf(R"({"kind":"reaction","target":"m3","emoji":"👍"})"), "alice");  // on absent removes
  // Taking the last user away must drop the emoji's entry too; an empty set left under it would
  // fail here.
  EXPECT_TRUE(lines[2].reactions.empty());
  applyEdit(lines, payloadOf(testing::reaction("m3", "👍", false)), "carol");  // never added
  // A removal must not create an entry on its way.
  EXPECT_TRUE(lines[2].reactions.empty());

  applyEdit(lines, payloadOf(testing::deletion("m2")), "alice");
  EXPECT_TRUE(lines[1].deleted);
  // Deletion empties the text but keeps the payload, which is why it can still be dereferenced.
  EXPECT_FALSE(lines[1].payload->text.has_value());
  applyEdit(lines, payloadOf(testing::edit("m2", "back")), "alice");  // text never returns
  EXPECT_FALSE(lines[1].payload->text.has_value());
}

TEST(ApplyEdit, EmptyOrAbsentTargetLeavesALineWithoutMsgIdAlone) {
  const std::string payloads[] = {testing::edit("", "x"), testing::deletion(""), testing::reaction("", "👍", true),
                                  R"({"kind":"edit","text":"x"})"};
  // The first line has an empty msgId and belongs to alice, the user applying these. Matching ""
  // with "" would therefore pass the ownership check and change it.
  for (const std::string& json : payloads) {
    auto lines = threeLines();
    applyEdit(lines, payloadOf(json), "alice");
    EXPECT_EQ(lines, threeLines()) << json;
  }
}

}  // namespace
}  // namespace corvane::app::model
