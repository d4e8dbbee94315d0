// The history cache on its own, over a bare store: what its writer keeps and what its readers
// give back, with no client around it.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "account/memory_store.h"
#include "chat/history_cache.h"
#include "json/read.h"

namespace corvane::chat {
namespace {

DecryptedMessage part_message(std::uint64_t seq, bool readable) {
  DecryptedMessage message;
  message.room = "r1";
  message.seq = seq;
  message.msg_id = "m" + std::to_string(seq);
  if (readable) message.payload = json::parse_json_value(R"({"kind":"message","text":"x"})").value();
  return message;
}

std::vector<std::uint64_t> part_seqs(const std::vector<DecryptedMessage>& messages) {
  std::vector<std::uint64_t> out;
  for (const DecryptedMessage& message : messages) out.push_back(message.seq);
  return out;
}

// The fixture of the client-level cache tests is also called HistoryCache: the part is named in full.
class HistoryCachePartTest : public ::testing::Test {
 protected:
  chat::HistoryCache cache{std::make_shared<account::MemoryStore>()};
};

TEST_F(HistoryCachePartTest, KeepsReadingsAcrossChunksAndReadsThemBackWholeAndByPage) {
  ASSERT_TRUE(cache.write("r1",
                          {part_message(1, true), part_message(2, true), part_message(3, true), part_message(199, true),
                           part_message(200, false), part_message(201, true)},
                          0, 201, std::nullopt));
  // A reading that begins beyond the mark is kept but does not move it.
  ASSERT_TRUE(cache.write("r1", {part_message(500, true)}, 400, 500, std::nullopt));

  const CachedHistory whole = cache.whole("r1");
  EXPECT_EQ(part_seqs(whole.messages), (std::vector<std::uint64_t>{1, 2, 3, 199, 200, 201, 500}));
  EXPECT_EQ(whole.up_to, 201u);

  const CachedPage newest = cache.page("r1", std::nullopt, 4);
  EXPECT_EQ(part_seqs(newest.messages), (std::vector<std::uint64_t>{199, 200, 201, 500}));
  EXPECT_TRUE(newest.more);
  const CachedPage older = cache.page("r1", 199, 4);
  EXPECT_EQ(part_seqs(older.messages), (std::vector<std::uint64_t>{1, 2, 3}));
  EXPECT_FALSE(older.more);
  EXPECT_TRUE(cache.page("r1", std::nullopt, 0).messages.empty());
  EXPECT_TRUE(cache.whole("r2").messages.empty());

  EXPECT_EQ(cache.first_unreadable("r1"), 200u);
  EXPECT_EQ(cache.last_unreadable("r1"), 200u);
  // A readable copy replaces the unreadable one; pruning below 199 leaves the first chunk's tail.
  ASSERT_TRUE(cache.write("r1", {part_message(200, true)}, 199, 200, 199));
  EXPECT_EQ(cache.first_unreadable("r1"), std::nullopt);
  EXPECT_EQ(part_seqs(cache.whole("r1").messages), (std::vector<std::uint64_t>{199, 200, 201, 500}));
}

}  // namespace
}  // namespace corvane::chat
