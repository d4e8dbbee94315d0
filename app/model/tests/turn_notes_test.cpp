// The notes of a turn come out in key order with each key once, whatever order and however often
// they were noted, and a key's ranges are joined: what the change signals promise their listeners.
#include "app/model/TurnNotes.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "app/model/values/SeqRange.h"

namespace corvane::app::model {
namespace {

std::vector<std::string> numbered(const std::vector<int>& order) {
  std::vector<std::string> keys;
  for (const int at : order) keys.push_back("room-" + std::to_string(at));
  return keys;
}

TEST(TurnNotes, KeysComeOutSortedAndOnceWhateverTheirOrderAndRepeats) {
  struct Case {
    const char* name;
    std::vector<std::string> noted;
    std::vector<std::string> taken;
  };
  std::vector<int> many;
  // Past the first fold: three keys noted over and over, then a fourth.
  for (int round = 0; round < 5000; ++round) many.push_back(round % 3);
  many.push_back(7);
  const std::vector<Case> cases = {
      {"none", {}, {}},
      {"one twice in a row", {"b", "b"}, {"b"}},
      {"out of order", {"c", "a", "b"}, {"a", "b", "c"}},
      {"repeats apart", {"b", "a", "b", "a"}, {"a", "b"}},
      {"text order, not number order", numbered({2, 10, 1}), numbered({1, 10, 2})},
      {"folded while noted", numbered(many), numbered({0, 1, 2, 7})},
  };
  for (const Case& each : cases) {
    TurnNotes<> notes;
    for (const std::string& key : each.noted) notes.note(key);
    EXPECT_EQ(notes.empty(), each.noted.empty()) << each.name;
    EXPECT_EQ(notes.take(), each.taken) << each.name;
    EXPECT_TRUE(notes.empty()) << each.name;
  }
}

TEST(TurnNotes, ARoomsRangesAreJoinedAcrossItsNotes) {
  TurnNotes<SeqRange> notes;
  notes.note("b", SeqRange{5, 6});
  notes.note("a", SeqRange{1, 1});
  notes.note("b", SeqRange{2, 3});
  notes.note("b", SeqRange{9, 9});
  notes.note("a", SeqRange{4, 4});
  const std::vector<std::pair<std::string, SeqRange>> expected = {{"a", {1, 4}}, {"b", {2, 9}}};
  EXPECT_EQ(notes.take(), expected);
  EXPECT_TRUE(notes.empty());
  // Taken notes start the next turn afresh.
  notes.note("a", SeqRange{8, 8});
  EXPECT_EQ(notes.take(), (std::vector<std::pair<std::string, SeqRange>>{{"a", {8, 8}}}));
}

}  // namespace
}  // namespace corvane::app::model
