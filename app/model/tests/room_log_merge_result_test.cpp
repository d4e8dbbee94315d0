// What a room log's merge reports: the seqs it inserted, the lines it changed in place, whether
// the room's state changed and whether it took in new seqs; what it took in before reports nothing.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/model/testing/chat_messages.h"
#include "app/model/values/RoomLog.h"

namespace corvane::app::model {
namespace {

using bridge::ChatMessage;
using testing::deletion;
using testing::edit;
using testing::message;
using testing::reaction;
using testing::text;

// The name is pasted into the JSON without escaping, so it must not hold quotes or backslashes.
std::string roomState(const std::string& name) { return R"({"kind":"room-state","name":")" + name + R"("})"; }

TEST(RoomLogMergeResult, SaysWhatTheBatchInsertedAndChanged) {
  struct Case {
    const char* name;
    std::vector<ChatMessage> before;
    std::vector<ChatMessage> batch;
    // Lowest and highest seq of the lines added, so messages 9 and 7 give {7, 9}. It is nullopt
    // when no line was added, even if the batch held new control messages.
    std::optional<SeqRange> inserted;
    // Message ids of lines altered in place, once per line: a deletion and a reaction of m6 in one
    // batch give a single "m6". A line can be both inserted and changed, as m7 is when an edit was
    // already waiting for it.
    std::vector<std::string> changed;
    bool roomState;
    // False in the rows whose batch brings just a seq taken in before. This is separate from the
    // other fields: a readable copy of placeholder m5 changes the line but brings no new seq,
    // while a repeat of m6 logged at 9 brings a new seq but changes no line.
    bool seqsTaken = true;
  };
  const std::vector<ChatMessage> two = {message(4, "a", "m4", text("one")), message(6, "a", "m6", text("two"))};
  const Case cases[] = {
      {"new lines, out of order", {}, {message(9, "a", "m9", text("x")), message(7, "a", "m7", text("y"))},
       SeqRange{7, 9}, {}, false},
      {"older history below the log", two, {message(2, "a", "m2", text("x"))}, SeqRange{2, 2}, {}, false},
      {"a copy taken in before", two, {message(6, "a", "m6", text("two"))}, std::nullopt, {}, false, false},
      {"an edit", two, {message(8, "a", "e8", edit("m4", "one!"))}, std::nullopt, {"m4"}, false},
      {"an edit of another's line waits", two, {message(8, "b", "e8", edit("m4", "no"))}, std::nullopt, {}, false},
      {"a deletion and a reaction of one line", two,
       {message(8, "a", "d8", deletion("m6")), message(9, "b", "r9", reaction("m6", "👍", true))}, std::nullopt,
       {"m6"}, false},
      {"a readable copy of a placeholder", {message(5, "a", "m5", std::nullopt)}, {message(5, "a", "m5", text("hi"))},
       std::nullopt, {"m5"}, false, false},
      {"a placeholder", two, {message(7, "a", "m7", std::nullopt)}, SeqRange{7, 7}, {}, false},
      {"a waiting edit whose line arrives", {message(8, "a", "e8", edit("m7", "late"))},
       {message(7, "a", "m7", text("first"))}, SeqRange{7, 7}, {"m7"}, false},
      {"a new room name", two, {message(8, "a", "s8", roomState("Plans"))}, std::nullopt, {}, true},
      {"the same room name again", {message(3, "a", "s3", roomState("Plans"))},
       {message(8, "a", "s8", roomState("Plans"))}, std::nullopt, {}, false},
      {"the same sender's message logged again", two, {message(9, "a", "m6", text("two"))}, std::nullopt, {},
       false},
      {"its first copy arriving after the second", {message(9, "a", "m6", text("two"))},
       {message(6, "a", "m6", text("two"))}, SeqRange{6, 6}, {"m6"}, false},
  };
  for (const Case& c : cases) {
    // Each row gets a fresh log. The result of merging "before" is dropped, so the checked result
    // describes the batch alone.
    RoomLog log;
    log.mergeMessages(c.before, testing::fixedNow());
    const MergeResult result = log.mergeMessages(c.batch, testing::fixedNow());
    EXPECT_EQ(result.inserted, c.inserted) << c.name;
    EXPECT_EQ(result.changed, c.changed) << c.name;
    EXPECT_EQ(result.roomState, c.roomState) << c.name;
    EXPECT_EQ(result.seqsTaken, c.seqsTaken) << c.name;
  }
}

TEST(RoomLogMergeResult, RoomStateFromTheCacheSaysWhetherItChangedAnything) {
  RoomLog log;
  EXPECT_TRUE(log.applyRoomState(std::vector<ChatMessage>{message(3, "a", "s3", roomState("Plans"))}));
  // Seq 4 is newer but carries the same name, so the answer is false: it tells whether a value
  // changed, not whether a newer message was seen.
  EXPECT_FALSE(log.applyRoomState(std::vector<ChatMessage>{message(4, "a", "s4", roomState("Plans"))}));
  EXPECT_FALSE(log.applyRoomState(std::vector<ChatMessage>{message(2, "a", "s2", roomState("Older"))}))
      << "an older change is not taken";
  EXPECT_EQ(log.name(), "Plans");
}

}  // namespace
}  // namespace corvane::app::model
