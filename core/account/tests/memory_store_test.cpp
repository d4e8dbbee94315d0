// The in-memory store: copies in and out, replacement, removal and listing in byte order.
#include "account/memory_store.h"

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "crypto/bytes.h"
#include "crypto/secret_bytes.h"

namespace corvane::account {
namespace {

crypto::SecretBytes value_of(std::string_view text) { return crypto::SecretBytes(crypto::as_bytes(text)); }

// The membership keys of versions 10 and 2 of one organisation, its pins key, and keys that lie
// around them in byte order.
class MemoryStoreListing : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* key : {"account:membership:org-1:2", "account:pins:org-1", "account:membership:org-1:10"}) {
      ASSERT_TRUE(store.put(key, value_of(key)).has_value());
    }
  }
  MemoryStore store;
};

TEST_F(MemoryStoreListing, ListGivesKeysWithThePrefixInByteOrder) {
  const struct {
    std::string prefix;
    std::vector<std::string> keys;
  } cases[] = {
      {"account:membership:org-1:", {"account:membership:org-1:10", "account:membership:org-1:2"}},
      {"", {"account:membership:org-1:10", "account:membership:org-1:2", "account:pins:org-1"}},
      {"account:pins:org-1", {"account:pins:org-1"}},
      {"account:pins:org-1:", {}},  // a key shorter than the prefix never matches
      {"account:membership:org-2:", {}},
      {"Account:", {}},  // case matters
  };
  for (const auto& c : cases) EXPECT_EQ(store.list(c.prefix), c.keys) << '"' << c.prefix << '"';
}

TEST_F(MemoryStoreListing, OrderIsByUnsignedBytes) {
  ASSERT_TRUE(store.put("account:\xC3\xA9", value_of("e")).has_value());
  ASSERT_TRUE(store.put("account:z", value_of("z")).has_value());
  ASSERT_TRUE(store.put("account:\x7f", value_of("del")).has_value());
  EXPECT_EQ(store.list("account:"),
            (std::vector<std::string>{"account:membership:org-1:10", "account:membership:org-1:2", "account:pins:org-1",
                                      "account:z", "account:\x7f", "account:\xC3\xA9"}));
}

TEST_F(MemoryStoreListing, RemovingTakesOneKeyAndAMissingKeySucceeds) {
  EXPECT_TRUE(store.remove("account:membership:org-1:3").has_value());
  EXPECT_TRUE(store.remove("account:membership:org-1:").has_value());  // a prefix is not a key
  EXPECT_EQ(store.list("").size(), 3u);
  EXPECT_TRUE(store.remove("account:membership:org-1:10").has_value());
  EXPECT_EQ(store.get("account:membership:org-1:10"), std::nullopt);
  EXPECT_EQ(store.list(""), (std::vector<std::string>{"account:membership:org-1:2", "account:pins:org-1"}));
  EXPECT_TRUE(store.remove("account:membership:org-1:10").has_value());  // twice
}

TEST(MemoryStore, PutReplacesAndGetGivesACopy) {
  MemoryStore store;
  EXPECT_EQ(store.get("k"), std::nullopt);
  ASSERT_TRUE(store.put("k", value_of("first")).has_value());
  ASSERT_TRUE(store.put("k", value_of("second")).has_value());
  EXPECT_EQ(store.list(""), std::vector<std::string>{"k"});

  auto copy = store.get("k");
  ASSERT_TRUE(copy.has_value());
  EXPECT_EQ(*copy, value_of("second"));
  (*copy)[0] = 'X';  // changing the copy leaves the stored value alone
  EXPECT_EQ(store.get("k"), value_of("second"));

  ASSERT_TRUE(store.put("empty", crypto::SecretBytes()).has_value());
  const auto empty = store.get("empty");
  ASSERT_TRUE(empty.has_value());  // an empty value is still a value
  EXPECT_TRUE(empty->empty());
}

TEST(MemoryStore, KeysAreBytesNotTexts) {
  MemoryStore store;
  const std::string with_nul("a\0b", 3);
  ASSERT_TRUE(store.put(with_nul, value_of("1")).has_value());
  ASSERT_TRUE(store.put("a", value_of("2")).has_value());
  EXPECT_EQ(store.get(with_nul), value_of("1"));
  EXPECT_EQ(store.list(std::string("a\0", 2)), std::vector<std::string>{with_nul});
}

// Meaningful mostly under ThreadSanitizer: operations from several threads at once.
TEST(MemoryStore, OperationsFromSeveralThreadsKeepEveryWrite) {
  MemoryStore store;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&store, t] {
      for (int i = 0; i < 100; ++i) {
        const std::string key = "t" + std::to_string(t) + ":" + std::to_string(i);
        EXPECT_TRUE(store.put(key, value_of(key)).has_value());
        EXPECT_EQ(store.get(key), value_of(key));
        (void)store.list("t");
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(store.list("").size(), 400u);
  EXPECT_EQ(store.list("t3:").size(), 100u);
}

}  // namespace
}  // namespace corvane::account
