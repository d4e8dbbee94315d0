// Room logs: the merge's rules for copies, placeholders, control messages and waiting lines, the
// room state, and the queries.
#include "app/model/values/RoomLog.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/model/testing/chat_messages.h"

namespace corvane::app::model {
namespace {

using bridge::ChatMessage;
using testing::deletion;
using testing::edit;
using testing::message;
using testing::reaction;
using testing::text;

// Passes the same fixedNow() to each merge and drops the MergeResult; the tests below look at the
// log itself.
void merge(RoomLog& log, std::vector<ChatMessage> batch) { log.mergeMessages(batch, testing::fixedNow()); }

// Keeps the order of the lines, so one comparison with an expected list checks both which lines
// are present and how they are sorted.
std::vector<std::uint64_t> seqs(const std::vector<Line>& lines) {
  std::vector<std::uint64_t> out;
  for (const Line& line : lines) out.push_back(line.seq);
  return out;
}

using Reactions = std::map<std::string, std::set<std::string>>;

TEST(RoomLogMerge, SameMessageTwiceKeepsOneLine) {
  RoomLog log;
  merge(log, {message(5, "a", "m5", text("hi"))});
  // The first merge took in seq 5; this batch repeats it twice more, which covers a copy across
  // batches as well as copies within one.
  merge(log, {message(5, "a", "m5", text("hi")), message(5, "a", "m5", text("hi"))});
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.bySeq(), (std::vector<std::uint64_t>{5}));
}

TEST(RoomLogMerge, OneLinePerSenderAndMessageIdWhateverTheServiceLogged) {
  // A message sent again after its answer was lost, logged twice: one line, at its first seq,
  // readable when either copy is, in whatever order the copies come.
  struct Case {
    const char* name;
    std::vector<std::vector<ChatMessage>> batches;
    // The line sits at the lowest seq among its readable copies: an unreadable 5 with a readable 8
    // gives 8. Two unreadable copies give 5. Sender and id together decide what is a copy, so b's
    // "m" stays apart from a's, and messages with an empty id are not copies of each other.
    std::vector<std::uint64_t> lines;
    // Text per line in the order of the lines; nullopt here is a line that is still unreadable and
    // so has no payload.
    std::vector<std::optional<std::string>> texts;
  };
  const ChatMessage first = message(5, "a", "m", text("hi"));
  const ChatMessage again = message(8, "a", "m", text("hi"));
  const ChatMessage between = message(6, "b", "n", text("between"));
  const Case cases[] = {
      {"in order", {{first}, {between}, {again}}, {5, 6}, {"hi", "between"}},
      {"the second copy first", {{again}, {between}, {first}}, {5, 6}, {"hi", "between"}},
      {"in one batch", {{again, between, first}}, {5, 6}, {"hi", "between"}},
      {"the first copy unreadable", {{message(5, "a", "m", std::nullopt)}, {again}}, {8}, {"hi"}},
      {"the second copy unreadable", {{first}, {message(8, "a", "m", std::nullopt)}}, {5}, {"hi"}},
      {"both unreadable", {{message(8, "a", "m", std::nullopt)}, {message(5, "a", "m", std::nullopt)}}, {5},
       {std::nullopt}},
      {"another sender's id", {{first}, {message(8, "b", "m", text("mine"))}}, {5, 8}, {"hi", "mine"}},
      {"no id", {{message(5, "a", "", text("x"))}, {message(8, "a", "", text("x"))}}, {5, 8}, {"x", "x"}},
  };
  for (const Case& c : cases) {
    RoomLog log;
    for (const auto& batch : c.batches) merge(log, batch);
    EXPECT_EQ(seqs(log.lines()), c.lines) << c.name;
    std::vector<std::optional<std::string>> texts;
    for (const Line& line : log.lines()) texts.push_back(line.payload ? line.payload->text : std::nullopt);
    EXPECT_EQ(texts, c.texts) << c.name;
  }

  // What was applied to the copy shown stays when the first copy takes its place; a control
  // message logged twice is applied once.
  RoomLog log;
  // The line is first shown at seq 8 and collects a reaction from 9 and an edit from 10, so there
  // is something to carry over when the copy at seq 5 arrives.
  merge(log, {again, message(9, "b", "r9", reaction("m", "👍", true)), message(10, "a", "e10", edit("m", "edited"))});
  merge(log, {message(11, "b", "r9", reaction("m", "👍", true)), message(12, "b", "r12", reaction("m", "👍", false))});
  // The id r9 was already handled at seq 9. Judged by its seq alone, this copy at 13 would beat
  // the "off" at 12 and bring the reaction back, and the empty reactions checked below would fail.
  merge(log, {message(13, "b", "r9", reaction("m", "👍", true))});
  merge(log, {first});
  ASSERT_EQ(seqs(log.lines()), (std::vector<std::uint64_t>{5}));
  EXPECT_TRUE(log.lines()[0].edited);
  EXPECT_EQ(log.lines()[0].payload->text, "edited");
  EXPECT_TRUE(log.lines()[0].reactions.empty());
  EXPECT_TRUE(log.holds("m"));
  // One line remains, but the seqs of the second copy and of the repeated control messages stay
  // recorded as taken in.
  EXPECT_EQ(log.bySeq(), (std::vector<std::uint64_t>{5, 8, 9, 10, 11, 12, 13}));
  // The reaction's versions moved with the line: an older "on" stays overridden.
  merge(log, {message(7, "b", "r7", reaction("m", "👍", true))});
  EXPECT_TRUE(log.lines()[0].reactions.empty());
}

// The log finds an edit's or a reaction's target by its message id, whichever lines carry it:
// one, several (other senders used the same id), lines that took another's place or left the log,
// pages merged in any order.
TEST(RoomLogMerge, ControlMessagesFindTheirTargetsLineByMessageId) {
  struct Case {
    const char* name;
    std::vector<std::vector<ChatMessage>> batches;
    std::vector<std::uint64_t> lines;
    // The seq of the line that shows a reaction to "m" (none: it waits), and of the line that
    // shows an edit of "m" by each of a, b and c.
    std::optional<std::uint64_t> reacted;
    std::vector<std::optional<std::uint64_t>> edited;
  };
  // These lines share the id "m" and differ in seq and sender, so the id alone does not single out
  // one line.
  const auto line = [](std::uint64_t seq, const char* user) { return message(seq, user, "m", text("hi")); };
  const auto unreadable = [](std::uint64_t seq, const char* user) { return message(seq, user, "m", std::nullopt); };
  // Readable, of a kind the log drops: the placeholder it was read for leaves the lines.
  const std::string poll = R"({"kind":"poll","question":"?"})";
  // A reaction goes to the line with the lowest seq that carries the id, whoever sent it, while an
  // edit goes to the line of its own sender. With a at 5, b at 7 and c at 9, the reaction shows on
  // 5 and the edits by a, b and c show on 5, 7 and 9. When a's line moves from 5 to 8 and b's is
  // at 6, the reaction shows on 6 instead.
  const Case cases[] = {
      {"one line", {{line(5, "a")}}, {5}, 5, {5, std::nullopt, std::nullopt}},
      {"three senders, one page", {{line(9, "c"), line(5, "a"), line(7, "b")}}, {5, 7, 9}, 5, {5, 7, 9}},
      {"three senders, newest page first", {{line(9, "c")}, {line(7, "b")}, {line(5, "a")}}, {5, 7, 9}, 5, {5, 7, 9}},
      {"three senders, the middle page last", {{line(9, "c")}, {line(5, "a")}, {line(7, "b")}}, {5, 7, 9}, 5, {5, 7, 9}},
      {"a placeholder replaced by its readable copy",
       {{unreadable(5, "a"), line(7, "b")}, {line(5, "a")}},
       {5, 7},
       5,
       {5, 7, std::nullopt}},
      {"a placeholder replaced while two other senders use the id, whose later copies then go",
       {{unreadable(5, "a"), line(7, "b"), line(9, "c")}, {line(5, "a")}, {line(11, "b"), line(12, "c")}},
       {5, 7, 9},
       5,
       {5, 7, 9}},
      {"a later copy replaced by the earlier one",
       {{line(8, "a"), line(6, "b")}, {line(5, "a")}},
       {5, 6},
       5,
       {5, 6, std::nullopt}},
      {"an earlier unreadable copy replaced by a later readable one",
       {{unreadable(5, "a"), line(6, "b")}, {line(8, "a")}},
       {6, 8},
       6,
       {8, 6, std::nullopt}},
      {"of two lines, one removed",
       {{unreadable(5, "a"), line(7, "b")}, {message(5, "a", "m", poll)}},
       {7},
       7,
       {std::nullopt, 7, std::nullopt}},
      {"the only line removed",
       {{unreadable(5, "a")}, {message(5, "a", "m", poll)}},
       {},
       std::nullopt,
       {std::nullopt, std::nullopt, std::nullopt}},
  };
  const char* editors[] = {"a", "b", "c"};
  for (const Case& c : cases) {
    RoomLog log;
    for (const auto& batch : c.batches) merge(log, batch);
    EXPECT_EQ(seqs(log.lines()), c.lines) << c.name;
    // The id lookup has to follow removals: once the last line with "m" has left the log, holds
    // must answer false.
    EXPECT_EQ(log.holds("m"), !c.lines.empty()) << c.name;
    {
      // Works on a copy, so that the reaction is not present in the edit checks below and each
      // editor starts from the same log.
      RoomLog reacted = log;
      merge(reacted, {message(100, "z", "r100", reaction("m", "👍", true))});
      std::optional<std::uint64_t> shown;
      // The last match wins. The expected line is the lowest one with the id, so a reaction that
      // also landed on a later line would fail the comparison.
      for (const Line& each : reacted.lines()) {
        if (!each.reactions.empty()) shown = each.seq;
      }
      EXPECT_EQ(shown, c.reacted) << c.name;
      // With no line to go to, the reaction is kept in waiting rather than dropped.
      EXPECT_EQ(reacted.waiting().size(), c.reacted ? 0u : 1u) << c.name;
    }
    for (std::size_t at = 0; at < std::size(editors); ++at) {
      RoomLog edited = log;
      // Seq 100 lies above the seqs used in the table, so the edit is new to the log in each row.
      // An editor without a line of that id leaves all lines unedited, which is the nullopt entry
      // for that editor.
      merge(edited, {message(100, editors[at], "e100", edit("m", "edited"))});
      std::optional<std::uint64_t> shown;
      for (const Line& each : edited.lines()) {
        if (each.edited) shown = each.seq;
      }
      EXPECT_EQ(shown, c.edited[at]) << c.name << ", edited by " << editors[at];
    }
  }
}

TEST(RoomLogMerge, ReadableCopyReplacesPlaceholderOnce) {
  RoomLog log;
  merge(log, {message(4, "a", "m4", text("before")), message(5, "a", "m5", std::nullopt),
              message(6, "a", "m6", text("after"))});
  // A second unreadable copy of seq 5 neither adds a line nor fills the payload.
  merge(log, {message(5, "a", "m5", std::nullopt)});
  ASSERT_EQ(log.lines().size(), 3u);
  EXPECT_FALSE(log.lines()[1].payload.has_value());

  merge(log, {message(5, "a", "m5", text("now readable"))});
  ASSERT_EQ(seqs(log.lines()), (std::vector<std::uint64_t>{4, 5, 6}));
  EXPECT_EQ(log.lines()[1].payload->text, "now readable");
  // Once a line is readable its content is settled: a later unreadable copy does not blank it, and
  // different text under the same seq does not replace it. Edits are the way to change it.
  merge(log, {message(5, "a", "m5", std::nullopt), message(5, "a", "m5", text("again"))});
  EXPECT_EQ(log.lines()[1].payload->text, "now readable");
  EXPECT_EQ(log.lines().size(), 3u);
}

TEST(RoomLogMerge, PlaceholderWhoseCopyIsAReactionLeavesTheLines) {
  RoomLog log;
  merge(log, {message(1, "a", "m1", text("target")), message(2, "b", "r2", std::nullopt)});
  ASSERT_EQ(log.lines().size(), 2u);
  // The readable copy shows that seq 2 is a reaction and not a message, so its placeholder must go
  // and the reaction must reach m1. Leaving the placeholder would show an unreadable line for
  // something that has no line of its own.
  merge(log, {message(2, "b", "r2", reaction("m1", "🎉", true))});
  ASSERT_EQ(seqs(log.lines()), (std::vector<std::uint64_t>{1}));
  EXPECT_EQ(log.lines()[0].reactions, (Reactions{{"🎉", {"b"}}}));
  // A readable copy of an applied control message has no placeholder to replace.
  merge(log, {message(2, "b", "r2", reaction("m1", "🎉", false))});
  EXPECT_EQ(log.lines()[0].reactions, (Reactions{{"🎉", {"b"}}}));
}

TEST(RoomLogMerge, WaitingReactionIsAppliedByALaterBatchWithoutIt) {
  RoomLog log;
  merge(log, {message(9, "b", "r9", reaction("m3", "👍", true))});
  EXPECT_TRUE(log.lines().empty());
  ASSERT_EQ(log.waiting().size(), 1u);
  // This batch holds just the target, so the merge itself has to go back to the waiting messages
  // and apply those that fit the new line.
  merge(log, {message(3, "a", "m3", text("late target"))});
  EXPECT_TRUE(log.waiting().empty());
  EXPECT_EQ(log.lines()[0].reactions, (Reactions{{"👍", {"b"}}}));
}

TEST(RoomLogMerge, ReactionAfterItsTargetInOneBatchWhateverTheBatchOrder) {
  RoomLog log;
  // The reaction stands before its target in the vector. A merge that handled messages one at a
  // time in that order, with no second look, would leave it waiting.
  merge(log, {message(8, "b", "r8", reaction("m3", "👍", true)), message(3, "a", "m3", text("t"))});
  EXPECT_TRUE(log.waiting().empty());
  EXPECT_EQ(log.lines()[0].reactions, (Reactions{{"👍", {"b"}}}));
}

TEST(RoomLogMerge, EditByAnotherPersonWaits) {
  RoomLog log;
  merge(log, {message(1, "a", "m1", text("mine")), message(2, "b", "e2", edit("m1", "yours"))});
  EXPECT_EQ(log.lines()[0].payload->text, "mine");
  EXPECT_FALSE(log.lines()[0].edited);
  // The foreign edit is neither applied nor thrown away: it stays in waiting under its own seq.
  ASSERT_EQ(log.waiting().size(), 1u);
  EXPECT_EQ(log.waiting()[0].seq, 2u);
}

TEST(RoomLogMerge, EditAndDeleteApplyToTheAuthorsLine) {
  RoomLog log;
  // The file is here so that the deletion below has an attachment to clear, not just text.
  const std::string file = R"({"fileId":"f","key":"k","sha256":"h","name":"n","size":1,"type":"t"})";
  merge(log, {message(1, "a", "m1", R"({"kind":"message","text":"x","files":[)" + file + R"(],"replyTo":"m0"})"),
              message(2, "a", "m2", text("two")), message(3, "a", "e3", edit("m2", "edited")),
              message(4, "a", "d4", deletion("m1"))});
  ASSERT_EQ(log.lines().size(), 2u);
  const Line& deleted = log.lines()[0];
  EXPECT_TRUE(deleted.deleted);
  // A deletion strips text, files and gif but keeps the payload and its replyTo, so the line stays
  // in its place, marked as deleted, and still knows what it answered.
  EXPECT_FALSE(deleted.payload->text || deleted.payload->files || deleted.payload->gif);
  EXPECT_EQ(deleted.payload->replyTo, "m0");
  EXPECT_EQ(log.lines()[1].payload->text, "edited");
  EXPECT_TRUE(log.lines()[1].edited);
  // Two lines but four seqs: the edit at 3 and the deletion at 4 count as taken in without lines
  // of their own.
  EXPECT_EQ(log.bySeq().size(), 4u);
}

TEST(RoomLogMerge, ReactionsAddRemoveAndDropEmptyEmoji) {
  RoomLog log;
  // Both b and c add the emoji, then b takes it back at seq 4, so c alone remains.
  merge(log, {message(1, "a", "m1", text("t")), message(2, "b", "x2", reaction("m1", "👍", true)),
              message(3, "c", "x3", reaction("m1", "👍", true)), message(4, "b", "x4", reaction("m1", "👍", false))});
  EXPECT_EQ(log.lines()[0].reactions, (Reactions{{"👍", {"c"}}}));
  // Three odd reactions in a row. Seq 5 has no "on" field and counts as off, which removes c, the
  // last user, and with it the emoji's entry. Seq 6 takes back a reaction d did not have and must
  // not leave an empty entry behind. Seq 7 names no emoji, so it adds nothing, and it is not left
  // waiting either.
  merge(log, {message(5, "c", "x5", R"({"kind":"reaction","target":"m1","emoji":"👍"})"),
              message(6, "d", "x6", reaction("m1", "❤", false)),
              message(7, "d", "x7", R"({"kind":"reaction","target":"m1","on":true})")});
  EXPECT_TRUE(log.lines()[0].reactions.empty());
  EXPECT_TRUE(log.waiting().empty());
}

TEST(RoomLogMerge, UnknownKindsAreDroppedButTaken) {
  RoomLog log;
  merge(log, {message(1, "a", "p1", R"({"kind":"poll","question":"?"})"), message(2, "a", "v2", R"({"kind":"vote"})")});
  EXPECT_TRUE(log.lines().empty());
  // Dropping a message does not skip its seq: both are recorded as taken in although no line shows
  // them.
  EXPECT_EQ(log.bySeq(), (std::vector<std::uint64_t>{1, 2}));
  // A system message, unlike the two kinds above, does make a line, even with an empty message id.
  merge(log, {message(3, "s", "", R"({"kind":"system","text":"device added","device":"d"})")});
  EXPECT_EQ(log.lines().size(), 1u);
}

TEST(RoomLogMerge, WaitingKeepsTheNewest500OfEarlierBatches) {
  RoomLog log;
  std::vector<ChatMessage> old;
  // These 480 edits name a target that does not arrive, and they stay under the limit of 500, so
  // the first merge keeps them all.
  for (std::uint64_t seq = 1; seq <= 480; ++seq)
    old.push_back(message(seq, "a", "e" + std::to_string(seq), edit("gone", "x")));
  merge(log, old);
  ASSERT_EQ(log.waiting().size(), 480u);
  std::vector<ChatMessage> batch;
  // Thirty more make 510, ten over the limit. The cut takes the lowest seqs of this new batch,
  // 1001 to 1010. The remaining 20 go in front at indexes 0 to 19, and the 480 older ones follow
  // from index 20, which makes 500.
  for (std::uint64_t seq = 1001; seq <= 1030; ++seq)
    batch.push_back(message(seq, "a", "", reaction("gone", "👍", true)));
  merge(log, batch);
  ASSERT_EQ(log.waiting().size(), 500u);
  EXPECT_EQ(log.waiting().front().seq, 1011u);  // this batch's first 10 went
  EXPECT_EQ(log.waiting()[19].seq, 1030u);
  EXPECT_EQ(log.waiting()[20].seq, 1u);  // then the older lines, in their order
  EXPECT_EQ(log.waiting().back().seq, 480u);
  // The ten messages cut from waiting still count as taken in: 480 + 30 = 510.
  EXPECT_EQ(log.bySeq().size(), 510u);
}

// The sound forms of rules that would otherwise lose or bring back text.
TEST(RoomLogMends, Table) {
  struct Case {
    const char* name;
    std::vector<std::vector<ChatMessage>> batches;
    std::optional<std::string> text;  // of the line m1
    bool deleted;
    Reactions reactions;
  };
  // The number in each name is the message's seq. The rows deliver the same messages in different
  // orders, and the outcome has to follow the seqs, not the order of arrival.
  const ChatMessage target = message(1, "a", "m1", text("original"));
  const ChatMessage placeholder = message(1, "a", "m1", std::nullopt);
  const ChatMessage edit60 = message(60, "a", "e60", edit("m1", "sixty"));
  const ChatMessage edit50 = message(50, "a", "e50", edit("m1", "fifty"));
  const ChatMessage del70 = message(70, "a", "d70", deletion("m1"));
  const ChatMessage edit80 = message(80, "a", "e80", edit("m1", "after deletion"));
  const ChatMessage on20 = message(20, "b", "x20", reaction("m1", "👍", true));
  const ChatMessage off25 = message(25, "b", "x25", reaction("m1", "👍", false));
  // Among edits the highest seq wins. A deletion is final, even against the edit at 80 that is
  // newer than the deletion at 70. Reactions are compared by seq too, so an "on" at 20 that
  // arrives after the "off" at 25 changes nothing. What was applied to a placeholder, or waited
  // for the line, must survive the arrival of the readable copy.
  const Case cases[] = {
      {"edits 60 then 50", {{target, edit60}, {edit50}}, "sixty", false, {}},
      {"edits 50 then 60", {{target, edit50}, {edit60}}, "sixty", false, {}},
      {"edits waiting, newer first", {{edit60}, {edit50}, {target}}, "sixty", false, {}},
      {"delete then older edit", {{target, del70}, {edit60}}, std::nullopt, true, {}},
      {"edit then delete", {{target, edit60}, {del70}}, std::nullopt, true, {}},
      {"delete then newer edit", {{target, del70}, {edit80}}, std::nullopt, true, {}},
      {"delete and edit waiting", {{edit80}, {del70}, {target}}, std::nullopt, true, {}},
      {"deleted placeholder", {{placeholder, del70}, {target}}, std::nullopt, true, {}},
      {"edited placeholder", {{placeholder, edit60}, {target}}, "sixty", false, {}},
      {"reacted placeholder", {{placeholder, on20}, {target}}, "original", false, {{"👍", {"b"}}}},
      {"older on after newer off", {{target, off25}, {on20}}, "original", false, {}},
      {"on and off waiting", {{off25}, {on20}, {target}}, "original", false, {}},
      {"off then on", {{target, on20}, {off25}}, "original", false, {}},
  };
  for (const Case& c : cases) {
    RoomLog log;
    for (const auto& batch : c.batches) merge(log, batch);
    ASSERT_EQ(log.lines().size(), 1u) << c.name;
    const Line& line = log.lines()[0];
    // This holds for the deleted rows too: a deleted line keeps a payload, just one without text.
    ASSERT_TRUE(line.payload.has_value()) << c.name;
    EXPECT_EQ(line.payload->text, c.text) << c.name;
    EXPECT_EQ(line.deleted, c.deleted) << c.name;
    EXPECT_EQ(line.reactions, c.reactions) << c.name;
    // A control message overruled by a newer one, or by a deletion, counts as dealt with. Left in
    // waiting, it would take up room under the limit there.
    EXPECT_TRUE(log.waiting().empty()) << c.name;
  }
}

TEST(RoomLogMends, EmptyTargetMatchesNoLineAndWaits) {
  for (const std::string& payload : {edit("", "x"), deletion(""), reaction("", "👍", true)}) {
    RoomLog log;
    // The line has an empty id as well, so a plain comparison of target and message id would match
    // it and change a line nobody named.
    merge(log, {message(1, "a", "", text("no id")), message(2, "a", "c2", payload)});
    EXPECT_EQ(log.lines()[0].payload->text, "no id") << payload;
    EXPECT_FALSE(log.lines()[0].edited || log.lines()[0].deleted) << payload;
    EXPECT_TRUE(log.lines()[0].reactions.empty()) << payload;
    EXPECT_EQ(log.waiting().size(), 1u) << payload;

    // Applying an edit directly, outside a merge, has to keep the same rule about empty targets.
    log.applyEdit(*decodePayload(payload), "a");
    EXPECT_EQ(log.lines()[0].payload->text, "no id") << payload;
  }
}

// The newest seq follows every seq taken in, whatever the order, copies and kinds of the batches.
TEST(RoomLogState, TheNewestSeqIsTheHighestTakenIn) {
  RoomLog log;
  EXPECT_EQ(log.newestSeq(), 0u);
  merge(log, {message(7, "a", "m7", R"({"kind":"message","text":"seven"})"),
              message(3, "a", "m3", R"({"kind":"message","text":"three"})")});
  EXPECT_EQ(log.newestSeq(), 7u);
  merge(log, {message(5, "a", "m5", R"({"kind":"message","text":"five"})"),
              message(7, "a", "m7", R"({"kind":"message","text":"seven again"})")});
  EXPECT_EQ(log.newestSeq(), 7u) << "an older page and a copy leave it";
  // A reaction makes no line of its own, yet its seq 9 must still raise the newest seq.
  merge(log, {message(9, "a", "r9", R"({"kind":"reaction","target":"m3","emoji":"👍"})")});
  EXPECT_EQ(log.newestSeq(), 9u);
  // Works out the highest seq from bySeq again, so newestSeq is held against the log's own record
  // and not just against the numbers written in this test.
  std::uint64_t highest = 0;
  for (const std::uint64_t seq : log.bySeq()) highest = std::max(highest, seq);
  EXPECT_EQ(log.newestSeq(), highest);
}

// Every seq taken in is kept once, ascending, whatever order the batches come in, and a message
// whose seq was taken in (by this batch or an earlier one, as a line or a control message) is not
// taken in again.
TEST(RoomLogState, SeqsTakenInStayAscendingAndOnce) {
  const auto line = [](std::uint64_t seq) { return message(seq, "a", "m" + std::to_string(seq), text("t")); };
  // Makes a reaction to m1 for any seq, so that a row can mix lines with messages that take a seq
  // but show no line.
  const auto like = [](std::uint64_t seq) {
    return message(seq, "b", "x" + std::to_string(seq), reaction("m1", "👍", true));
  };
  struct Case {
    const char* name;
    std::vector<std::vector<ChatMessage>> batches;
    // Seqs of the lines alone. In the row with control messages, 2 and 4 belong to reactions, so
    // the lines are {1, 3}; the line offered at seq 2 in the last batch is refused because the
    // reaction there took that seq first.
    std::vector<std::uint64_t> lineSeqs;
  };
  const std::vector<Case> cases = {
      {"newest page first, then older ones", {{line(20), line(21)}, {line(10), line(11)}, {line(1), line(2)}},
       {1, 2, 10, 11, 20, 21}},
      {"an older page overlapping the log", {{line(10), line(14)}, {line(16), line(12), line(11), line(14)}},
       {10, 11, 12, 14, 16}},
      {"copies within one batch and across", {{line(5), line(5), line(7)}, {line(7), line(6), line(6)}}, {5, 6, 7}},
      {"control messages between lines", {{line(1), like(4)}, {like(2), line(3), like(4)}, {line(2)}}, {1, 3}},
      {"one seq at a time, newest and between", {{line(10)}, {line(30)}, {line(20)}, {line(20)}, {line(5)}},
       {5, 10, 20, 30}},
  };
  for (const Case& c : cases) {
    RoomLog log;
    // The expected seqs come from the batches themselves: each seq sent, sorted, with repeats
    // removed. The sort has to come first, since std::unique drops just neighbouring repeats. Rows
    // need at least one message, because all.back() is read below.
    std::vector<std::uint64_t> all;
    for (const std::vector<ChatMessage>& batch : c.batches) {
      merge(log, batch);
      for (const ChatMessage& each : batch) all.push_back(each.seq);
    }
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    EXPECT_EQ(log.bySeq(), all) << c.name;
    EXPECT_EQ(seqs(log.lines()), c.lineSeqs) << c.name;
    EXPECT_EQ(log.newestSeq(), all.back()) << c.name;
  }
}

// A line made here is taken in as a batch of one: its seq joins the others in order, and a copy of
// a seq taken in already keeps the line there.
TEST(RoomLogState, ALineMadeHereJoinsTheSeqsInOrder) {
  RoomLog log;
  merge(log, {message(10, "a", "m10", text("ten")), message(30, "a", "m30", text("thirty"))});
  Line made = lineFromMessage(message(20, "me", "m20", text("twenty")), testing::fixedNow());
  // Seq 20 falls between 10 and 30, so it must be placed in the middle of both the lines and the
  // seqs, not appended.
  log.mergeLine(made);
  // Seq 30 is taken, so this line is ignored although its sender and id are new. The last check
  // confirms that m30 still stands at index 2, after 10 and 20.
  log.mergeLine(lineFromMessage(message(30, "me", "again", text("again")), testing::fixedNow()));
  log.mergeLine(lineFromMessage(message(40, "me", "m40", text("forty")), testing::fixedNow()));
  EXPECT_EQ(log.bySeq(), (std::vector<std::uint64_t>{10, 20, 30, 40}));
  EXPECT_EQ(seqs(log.lines()), (std::vector<std::uint64_t>{10, 20, 30, 40}));
  EXPECT_EQ(log.lines()[2].msgId, "m30");
}

TEST(RoomLogState, VersionsPerFieldAndEmptyName) {
  RoomLog log;
  merge(log, {message(12, "a", "s12", R"({"kind":"room-state","name":"Twelve","topic":"t12"})")});
  // An older change that arrives later is judged field by field: name and topic are already at
  // version 12 and stay, while color has no version yet, so seq 10 may set it.
  merge(log, {message(10, "a", "s10", R"({"kind":"room-state","name":"Ten","topic":"t10","color":"teal"})")});
  EXPECT_EQ(log.name(), "Twelve");
  EXPECT_EQ(log.topic(), "t12");
  EXPECT_EQ(log.color(), "teal");  // only the older change set it
  EXPECT_EQ(log.versions(),
            (std::map<std::string, std::uint64_t, std::less<>>{{"name", 12}, {"topic", 12}, {"color", 10}}));

  merge(log, {message(20, "a", "s20",
                      R"({"kind":"room-state","name":"","topic":"","icon":{"kind":"emoji","value":"🦊"}})")});
  // An empty name is ignored and leaves the version at 12. An empty topic is a real value: it
  // clears the topic and moves that version to 20.
  EXPECT_EQ(log.name(), "Twelve");
  EXPECT_EQ(log.versions().at("name"), 12u);
  EXPECT_EQ(log.topic(), "");
  EXPECT_EQ(log.versions().at("topic"), 20u);
  EXPECT_EQ(log.icon(), RoomIcon{RoomIcon::Emoji{"🦊"}});
  EXPECT_TRUE(log.lines().empty());
  EXPECT_EQ(log.bySeq(), (std::vector<std::uint64_t>{10, 12, 20}));
  EXPECT_EQ(log.newestSeq(), 20u) << "control messages count, no line needed";

  EXPECT_TRUE(log.accept("name", 12));  // an equal seq is accepted
  EXPECT_FALSE(log.accept("name", 11));
}

TEST(RoomLogState, ApplyRoomStateTouchesOnlyTheRoomState) {
  RoomLog log;
  // The name at seq 3 stands before the one at seq 1, so applying them in batch order without
  // comparing seqs would end with "One". The text and the unreadable message are there to show
  // that neither makes a line.
  const std::vector<ChatMessage> batch = {message(3, "a", "s3", R"({"kind":"room-state","name":"Three"})"),
                                          message(1, "a", "s1", R"({"kind":"room-state","name":"One"})"),
                                          message(2, "a", "m2", text("hello")), message(4, "a", "m4", std::nullopt)};
  log.applyRoomState(batch);
  EXPECT_EQ(log.name(), "Three");
  EXPECT_TRUE(log.lines().empty());
  // No seq is recorded here, so applying room state from a batch does not make its messages count
  // as taken in for a merge.
  EXPECT_TRUE(log.bySeq().empty());
  EXPECT_TRUE(log.waiting().empty());
}

TEST(RoomLogState, ApplyRoomStateReadsWhatAMergeCouldNotRead) {
  RoomLog log;
  // Seq 3 is taken in unread, so its name stays unknown, while seq 4 sets the topic alone.
  merge(log, {message(3, "a", "s3", std::nullopt), message(4, "a", "s4", R"({"kind":"room-state","topic":"Four"})")});
  ASSERT_FALSE(log.name());
  // The cache holds both again, the first now readable.
  EXPECT_TRUE(log.applyRoomState(std::vector<ChatMessage>{
      message(3, "a", "s3", R"({"kind":"room-state","name":"Three","topic":"Three"})"),
      message(4, "a", "s4", R"({"kind":"room-state","topic":"Four"})")}));
  // The name has no version yet, so seq 3 may set it although a merge already took that seq in.
  // The topic stands at version 4, so the one carried by seq 3 loses.
  EXPECT_EQ(log.name(), "Three");
  EXPECT_EQ(log.topic(), "Four") << "the newer topic a merge applied stays";
}

TEST(RoomLogInsert, EqualSeqGoesAfterAndPendingSortsLast) {
  RoomLog log;
  merge(log, {message(5, "a", "m5", text("5")), message(9, "a", "m9", text("9"))});
  log.insert(pendingLine({"r1", "q", text("queued"), 0}, "a"));
  // A copy of the line at seq 5 under another id. Insert does not refuse a seq that is already
  // there, as a merge does, so both lines stay, with the one inserted later behind the first.
  Line again = log.lines()[0];
  again.msgId = "m5b";
  log.insert(again);
  // Seq 1 goes in last and still ends up first, because insert places a line by its seq. The
  // queued line carries kPendingSeq, which keeps it behind 9.
  log.insert(lineFromMessage(message(1, "a", "m1", text("1")), testing::fixedNow()));
  EXPECT_EQ(seqs(log.lines()), (std::vector<std::uint64_t>{1, 5, 5, 9, kPendingSeq}));
  EXPECT_EQ(log.lines()[2].msgId, "m5b");
  // Lines inserted directly are found by later control messages.
  merge(log, {message(20, "a", "e20", edit("m5b", "changed"))});
  EXPECT_EQ(log.lines()[2].payload->text, "changed");
  EXPECT_EQ(log.lines()[1].payload->text, "5");
}

TEST(RoomLogQueries, LastMessageTopLevelAndThreads) {
  RoomLog log;
  EXPECT_FALSE(log.lastMessage().has_value());
  merge(log, {message(1, "s", "", R"({"kind":"system","text":"joined"})")});
  // A system line is not a message, so there is still no last message after it.
  EXPECT_FALSE(log.lastMessage().has_value());

  merge(log, {message(2, "a", "root", text("root")),
              message(3, "b", "r3", R"({"kind":"message","text":"re","threadRoot":"root"})"),
              message(4, "b", "r4", R"({"kind":"message","text":"orphan","threadRoot":"elsewhere"})"),
              message(5, "b", "u5", std::nullopt), message(6, "a", "m6", text("newest")),
              message(7, "s", "", R"({"kind":"system","text":"left"})"), message(8, "a", "d8", deletion("m6"))});
  // Going back from the end, 7 is a system line, 6 was deleted by seq 8 and 5 is unreadable, which
  // leaves r4 at seq 4.
  EXPECT_EQ(log.lastMessage()->msgId, "r4");
  // Seq 3 is missing because its thread root is in the log. Seq 4 names a root the log does not
  // have, so it stays at top level instead of vanishing from view. Deleted and unreadable lines
  // remain listed, and seq 8 is a deletion without a line.
  EXPECT_EQ(seqs(log.topLevelLines()), (std::vector<std::uint64_t>{1, 2, 4, 5, 6, 7}));
  // The thread holds the replies but not the root line itself.
  EXPECT_EQ(seqs(log.threadLines("root")), (std::vector<std::uint64_t>{3}));
  EXPECT_TRUE(log.threadLines("none").empty());
}

// The time the room list orders by is kept as the lines change: after every kind of change it is
// the time of the line lastMessage gives.
TEST(RoomLogQueries, TheKeptLastMessageTimeFollowsEveryChange) {
  const auto payloadOf = [](const std::string& json) { return *decodePayload(json); };
  const auto at = [](int seconds) { return Instant{} + std::chrono::seconds(seconds); };
  // Replaces the line's time with one chosen by the test, so that the lines made here, at 5, 50
  // and 60 seconds, can be told apart from each other by their time.
  const auto line = [](std::uint64_t seq, const std::string& id, const std::string& json, Instant when) {
    Line made = lineFromMessage(message(seq, "a", id, json), testing::fixedNow());
    made.at = when;
    return made;
  };
  struct Step {
    const char* name;
    // Steps run one after another on the same log, so each row depends on those above it, and
    // moving or removing one can change the expected ids that follow.
    std::function<void(RoomLog&)> change;
    std::optional<std::string> lastId;
  };
  // The last message both advances and falls back. Once u3 is readable it leads, i9 takes over
  // when inserted, and deleting i9 gives the place back to u3. The same happens with l10, this
  // time through a merged deletion. An edit of u3 leaves it last.
  const Step steps[] = {
      {"a system line", [](RoomLog& log) { merge(log, {message(1, "s", "", R"({"kind":"system","text":"joined"})")}); },
       std::nullopt},
      {"a message merged", [](RoomLog& log) { merge(log, {message(2, "a", "m2", text("two"))}); }, "m2"},
      {"an unreadable one after it", [](RoomLog& log) { merge(log, {message(3, "a", "u3", std::nullopt)}); }, "m2"},
      {"its readable copy", [](RoomLog& log) { merge(log, {message(3, "a", "u3", text("three"))}); }, "u3"},
      {"an older line inserted", [&](RoomLog& log) { log.insert(line(1, "i1", text("old"), at(5))); }, "u3"},
      {"a newer line inserted", [&](RoomLog& log) { log.insert(line(9, "i9", text("new"), at(50))); }, "i9"},
      {"the newest deleted here", [&](RoomLog& log) { log.applyEdit(payloadOf(deletion("i9")), "a"); }, "u3"},
      {"a line made here", [&](RoomLog& log) { log.mergeLine(line(10, "l10", text("mine"), at(60))); }, "l10"},
      {"the newest deleted by a merge", [](RoomLog& log) { merge(log, {message(11, "a", "d11", deletion("l10"))}); },
       "u3"},
      {"an edit", [](RoomLog& log) { merge(log, {message(12, "a", "e12", edit("u3", "edited"))}); }, "u3"},
  };
  RoomLog log;
  EXPECT_FALSE(log.lastMessageAt().has_value());
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.change(log);
    const std::optional<Line> last = log.lastMessage();
    // Checked first, with an assert, so that the time below is compared for the expected line and
    // not merely for whichever line lastMessage happens to give.
    ASSERT_EQ(last ? std::optional<std::string>(last->msgId) : std::nullopt, step.lastId);
    EXPECT_EQ(log.lastMessageAt(), last ? std::optional<Instant>(last->at) : std::nullopt);
  }
  // A copy keeps it.
  const RoomLog copy = log;
  EXPECT_EQ(copy.lastMessageAt(), log.lastMessage()->at);
}

}  // namespace
}  // namespace corvane::app::model
