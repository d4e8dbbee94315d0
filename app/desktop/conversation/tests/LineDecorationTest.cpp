// Day dividers, groups, the "New messages" divider and system lines of the message list.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "app/desktop/conversation/LineDecoration.h"

namespace corvane::app::desktop {
namespace {

// 2024-05-01 10:00:00 UTC, read in UTC.
const model::Instant kDecorationBase = model::Instant{} + std::chrono::seconds{1714557600};

model::Line decoratedLine(std::uint64_t seq, std::string user, model::Instant at, std::string kind = "message") {
  model::Line line;
  line.seq = seq;
  line.msgId = "m" + std::to_string(seq);
  line.user = std::move(user);
  line.at = at;
  model::Payload payload;
  payload.kind = model::MessageKind::fromText(kind);
  payload.text = "hi";
  line.payload = payload;
  return line;
}

std::vector<LineDecoration> decorateAll(const std::vector<model::Line>& lines, const DecorationInputs& inputs) {
  std::vector<LineDecoration> out;
  for (std::size_t index = 0; index < lines.size(); ++index) out.push_back(decorateLine(lines, index, inputs));
  // The whole list decorated at once, each day looked up once, decides the same for every line.
  EXPECT_EQ(decorateLines(lines, inputs), out);
  return out;
}

DecorationInputs utcInputs() {
  DecorationInputs inputs;
  inputs.zone = QTimeZone::utc();
  inputs.me = "me";
  return inputs;
}

struct GroupCase {
  const char* name;
  std::vector<model::Line> lines;
  // startsGroup, endsGroup, showsDay for each line
  std::vector<std::array<bool, 3>> expected;
};

TEST(LineDecorationRules, GroupsAndDays) {
  using namespace std::chrono_literals;
  const std::vector<GroupCase> cases = {
      {"a gap of exactly 300 s stays in the group",
       {decoratedLine(1, "ann", kDecorationBase), decoratedLine(2, "ann", kDecorationBase + 300s)},
       {{{true, false, true}}, {{false, true, false}}}},
      {"a gap of 301 s starts a new group",
       {decoratedLine(1, "ann", kDecorationBase), decoratedLine(2, "ann", kDecorationBase + 301s)},
       {{{true, true, true}}, {{true, true, false}}}},
      {"23:59 and 00:01 are two days and two groups",
       {decoratedLine(1, "ann", kDecorationBase + 13h + 59min), decoratedLine(2, "ann", kDecorationBase + 14h + 1min)},
       {{{true, true, true}}, {{true, true, true}}}},
      {"another sender starts a group",
       {decoratedLine(1, "ann", kDecorationBase), decoratedLine(2, "bob", kDecorationBase + 10s)},
       {{{true, true, true}}, {{true, true, false}}}},
      {"a negative gap stays in the group",
       {decoratedLine(1, "ann", kDecorationBase + 60s), decoratedLine(2, "ann", kDecorationBase)},
       {{{true, false, true}}, {{false, true, false}}}},
      {"a system line of another user breaks a sender's group",
       {decoratedLine(1, "ann", kDecorationBase), decoratedLine(2, "system", kDecorationBase + 5s, "system"),
        decoratedLine(3, "ann", kDecorationBase + 10s)},
       {{{true, true, true}}, {{true, true, false}}, {{true, true, false}}}},
      {"a system line by the same user within 300 s is a neighbour like any other",
       {decoratedLine(1, "ann", kDecorationBase), decoratedLine(2, "ann", kDecorationBase + 5s, "system"),
        decoratedLine(3, "ann", kDecorationBase + 10s)},
       {{{true, false, true}}, {{false, false, false}}, {{false, true, false}}}},
  };
  for (std::size_t index = 0; index < cases.size(); ++index) {
    const GroupCase& c = cases[index];
    const std::vector<LineDecoration> got = decorateAll(c.lines, utcInputs());
    for (std::size_t line = 0; line < got.size(); ++line) {
      EXPECT_EQ(got[line].startsGroup, c.expected[line][0]) << c.name << " line " << line;
      EXPECT_EQ(got[line].endsGroup, c.expected[line][1]) << c.name << " line " << line;
      EXPECT_EQ(got[line].showsDay, c.expected[line][2]) << c.name << " line " << line;
    }
  }
}

TEST(LineDecorationRules, SystemLinesAreMarked) {
  using namespace std::chrono_literals;
  const std::vector<model::Line> lines = {decoratedLine(1, "ann", kDecorationBase),
                                          decoratedLine(2, "ann", kDecorationBase, "system")};
  model::Line unreadable = decoratedLine(3, "ann", kDecorationBase);
  unreadable.payload = std::nullopt;
  const std::vector<model::Line> withUnreadable = {unreadable};
  EXPECT_FALSE(decorateLine(lines, 0, utcInputs()).system);
  EXPECT_TRUE(decorateLine(lines, 1, utcInputs()).system);
  EXPECT_FALSE(decorateLine(withUnreadable, 0, utcInputs()).system);
}

TEST(LineDecorationRules, DayFollowsTheZone) {
  using namespace std::chrono_literals;
  // 23:30 and 00:30 UTC are the same day three hours east.
  const std::vector<model::Line> lines = {decoratedLine(1, "ann", kDecorationBase + 13h + 30min),
                                          decoratedLine(2, "ann", kDecorationBase + 14h + 30min)};
  DecorationInputs inputs = utcInputs();
  EXPECT_TRUE(decorateLine(lines, 1, inputs).showsDay);
  inputs.zone = QTimeZone(3 * 3600);
  EXPECT_FALSE(decorateLine(lines, 1, inputs).showsDay);
}

struct UnreadCase {
  const char* name;
  std::optional<std::uint64_t> firstUnread;
  std::vector<model::Line> lines;
  std::vector<bool> divider;
};

TEST(LineDecorationRules, NewMessagesDivider) {
  using namespace std::chrono_literals;
  const auto others = [](std::initializer_list<std::uint64_t> seqs) {
    std::vector<model::Line> lines;
    for (const std::uint64_t seq : seqs) lines.push_back(decoratedLine(seq, "ann", kDecorationBase));
    return lines;
  };
  std::vector<model::Line> ownAt41 = others({39, 40, 41, 42});
  ownAt41[2].user = "me";
  std::vector<model::Line> pendingLast = others({39, 40});
  model::Line pending = decoratedLine(0, "ann", kDecorationBase);
  pending.seq = model::kPendingSeq;
  pending.pending = true;
  pendingLast.push_back(pending);
  std::vector<model::Line> afterPending = {pending, decoratedLine(41, "ann", kDecorationBase)};

  const std::vector<UnreadCase> cases = {
      {"above the first line after the mark only", 40, others({39, 40, 41, 42}), {false, false, true, false}},
      {"never above one's own line, nor after it", 40, ownAt41, {false, false, false, false}},
      {"all lines read", 42, others({39, 40, 41, 42}), {false, false, false, false}},
      {"no mark", std::nullopt, others({39, 40, 41, 42}), {false, false, false, false}},
      {"a pending last line never gets it", 10, pendingLast, {true, false, false}},
      {"a line after a pending one may", 40, afterPending, {false, true}},
      {"the first line of a list with no predecessor", 5, others({6, 7}), {true, false}},
  };
  for (std::size_t index = 0; index < cases.size(); ++index) {
    const UnreadCase& c = cases[index];
    DecorationInputs inputs = utcInputs();
    inputs.firstUnread = c.firstUnread;
    const std::vector<LineDecoration> got = decorateAll(c.lines, inputs);
    for (std::size_t line = 0; line < got.size(); ++line) {
      EXPECT_EQ(got[line].showsNewDivider, c.divider[line]) << c.name << " line " << line;
    }
  }
}

TEST(LineDecorationRules, ThreadRepliesContinueTheRootsGroup) {
  using namespace std::chrono_literals;
  const model::Line root = decoratedLine(10, "ann", kDecorationBase);
  const std::vector<model::Line> replies = {decoratedLine(11, "ann", kDecorationBase + 200s),
                                            decoratedLine(12, "bob", kDecorationBase + 210s)};
  DecorationInputs inputs = utcInputs();
  inputs.before = &root;
  const LineDecoration first = decorateLine(replies, 0, inputs);
  EXPECT_FALSE(first.startsGroup);
  EXPECT_FALSE(first.showsDay);
  EXPECT_TRUE(first.endsGroup);
  // Without the root above, the first reply starts everything.
  inputs.before = nullptr;
  EXPECT_TRUE(decorateLine(replies, 0, inputs).startsGroup);
  EXPECT_TRUE(decorateLine(replies, 0, inputs).showsDay);
}

TEST(LineDecorationRules, RowIdentity) {
  using namespace std::chrono_literals;
  model::Line line = decoratedLine(7, "ann", kDecorationBase);
  EXPECT_EQ(rowIdentity(line), "m7");
  line.pending = true;
  EXPECT_EQ(rowIdentity(line), "m7");  // the sent line takes over the same row
  EXPECT_EQ(line.id(), "out-m7");
  line.msgId.clear();
  line.pending = false;
  EXPECT_EQ(rowIdentity(line), "seq-7");
}

}  // namespace
}  // namespace corvane::app::desktop
