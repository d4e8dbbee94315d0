// A room log does not depend on how its messages were batched or ordered.
#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/model/testing/chat_messages.h"
#include "app/model/values/RoomLog.h"

namespace corvane::app::model {
namespace {

using bridge::ChatMessage;
using testing::message;

// Messages, unreadable copies of untargeted messages with their readable copies, one edit or
// deletion per line, reactions with each user and emoji once per target, messages logged twice,
// and room-state changes.
std::vector<ChatMessage> mixedHistory() {
  std::vector<ChatMessage> out;
  const char* users[] = {"alice", "bob", "carol"};
  const char* emoji[] = {"👍", "🎉"};
  for (std::uint64_t i = 1; i <= 24; ++i) {
    const std::string user = users[i % 3];
    out.push_back(message(i, user, "m" + std::to_string(i), testing::text("line " + std::to_string(i))));
  }
  for (std::uint64_t i = 25; i <= 30; ++i) {  // read later on this device; nothing targets them
    out.push_back(message(i, "bob", "u" + std::to_string(i), std::nullopt));
    out.push_back(message(i, "bob", "u" + std::to_string(i), testing::text("late " + std::to_string(i))));
  }
  std::uint64_t seq = 100;
  for (std::uint64_t i = 1; i <= 24; ++i) {
    const std::string target = "m" + std::to_string(i);
    const std::string author = users[i % 3];
    const std::string controlId = "c" + std::to_string(i);
    if (i % 4 == 0) out.push_back(message(seq++, author, controlId, testing::deletion(target)));
    if (i % 4 == 1) out.push_back(message(seq++, author, controlId, testing::edit(target, "edited")));
    for (const char* reactor : users) {
      for (const char* e : emoji) {
        if ((i + std::string(reactor).size() + std::string(e).size()) % 3 == 0) continue;
        out.push_back(message(seq++, reactor, "", testing::reaction(target, e, true)));
      }
    }
  }
  // Messages the service logged a second time (sent again after a lost answer): each shows once.
  for (const std::uint64_t i : std::initializer_list<std::uint64_t>{3, 8, 13}) {
    out.push_back(message(seq++, users[i % 3], "m" + std::to_string(i), testing::text("line " + std::to_string(i))));
  }
  out.push_back(message(seq++, "alice", "s1", R"({"kind":"room-state","name":"First","color":"teal"})"));
  out.push_back(message(seq++, "bob", "s2", R"({"kind":"room-state","name":"Second","topic":"t"})"));
  return out;
}

void expectSameLog(const RoomLog& a, const RoomLog& b, const std::string& what) {
  EXPECT_EQ(a.lines(), b.lines()) << what;
  EXPECT_EQ(a.name(), b.name()) << what;
  EXPECT_EQ(a.topic(), b.topic()) << what;
  EXPECT_EQ(a.icon(), b.icon()) << what;
  EXPECT_EQ(a.color(), b.color()) << what;
  EXPECT_EQ(a.versions(), b.versions()) << what;
  EXPECT_EQ(a.bySeq(), b.bySeq()) << what;
  EXPECT_EQ(a.waiting(), b.waiting()) << what;
}

TEST(RoomLogOrder, BatchingAndOrderGiveEqualLogs) {
  const auto all = mixedHistory();
  const auto now = testing::fixedNow();
  RoomLog once;
  once.mergeMessages(all, now);
  EXPECT_EQ(once.lines().size(), 30u);
  EXPECT_TRUE(once.waiting().empty());
  EXPECT_EQ(once.name(), "Second");

  std::vector<ChatMessage> reversed(all.rbegin(), all.rend());
  RoomLog backwards;
  backwards.mergeMessages(reversed, now);
  expectSameLog(once, backwards, "reversed");

  for (const std::size_t split : {std::size_t{10}, all.size() / 2, all.size() - 7}) {
    const std::vector<ChatMessage> head(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(split));
    const std::vector<ChatMessage> tail(all.begin() + static_cast<std::ptrdiff_t>(split), all.end());
    RoomLog forward;
    forward.mergeMessages(head, now);
    forward.mergeMessages(tail, now);
    expectSameLog(once, forward, "head first, split " + std::to_string(split));
    RoomLog backward;
    backward.mergeMessages(tail, now);
    backward.mergeMessages(head, now);
    expectSameLog(once, backward, "tail first, split " + std::to_string(split));
  }
}

}  // namespace
}  // namespace corvane::app::model
