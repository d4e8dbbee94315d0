// Typed access to the device store: what reads as absent, what is written, and failed writes.
#include "chat/store_access.h"

#include <map>
#include <string>

#include <gtest/gtest.h>

#include "account/memory_store.h"
#include "account/testing/faulty_store.h"

namespace corvane::chat {
namespace {

// ASSERT_TRUE returns only from this helper, so a failed put marks the test as failed while the
// calling test runs on.
void put_text(account::Store& store, std::string_view key, std::string_view text) {
  ASSERT_TRUE(store.put(key, crypto::SecretBytes(crypto::as_bytes(text))).has_value());
}

std::string text_at(account::Store& store, std::string_view key) {
  const auto value = store.get(key);
  return value ? std::string(value->begin(), value->end()) : "<absent>";
}

// UINT64_MAX is 18446744073709551615, so the table holds the largest number that fits and the next
// one up, which must read as absent rather than wrap to 0.
TEST(StoredNumber, ReadsDigitsWithWhitespaceAndNothingElse) {
  const struct {
    const char* text;
    std::optional<std::uint64_t> number;
  } cases[] = {
      {"12", 12},
      {"12\n", 12},
      {" 7 ", 7},
      {"18446744073709551615", UINT64_MAX},
      {"12a", std::nullopt},
      {"18446744073709551616", std::nullopt},
      {"-1", std::nullopt},
      {"1.5", std::nullopt},
      {"\"12\"", std::nullopt},
      {"", std::nullopt},
  };
  account::MemoryStore store;
  for (const auto& c : cases) {
    put_text(store, "cache:r:upto", c.text);
    EXPECT_EQ(stored::read_number(store, "cache:r:upto"), c.number) << '"' << c.text << '"';
  }
  // Nothing was put under this key, so a missing value and an unreadable one both give nullopt.
  EXPECT_EQ(stored::read_number(store, "room:r:cursor"), std::nullopt);
}

TEST(StoredNumber, IsWrittenAsItsDigits) {
  account::MemoryStore store;
  ASSERT_TRUE(stored::write_number(store, "room:r:cursor", 5).has_value());
  // The raw text is compared instead of reading back through read_number, which would also accept
  // surrounding whitespace.
  EXPECT_EQ(text_at(store, "room:r:cursor"), "5");
}

TEST(StoredJson, AMapWithAMemberOfAnotherShapeReadsAsAbsentAndStaysStored) {
  using Signers = std::map<std::string, std::string>;
  account::MemoryStore store;
  // The number under d2 does not fit a map of strings, and the valid d1 is not salvaged: the whole
  // map reads as absent.
  put_text(store, "room:r:signers", R"({"d1":"a2V5","d2":7})");
  EXPECT_EQ(stored::read_json<Signers>(store, "room:r:signers"), std::nullopt);
  // A failed read must leave the text it could not use as it was.
  EXPECT_EQ(text_at(store, "room:r:signers"), R"({"d1":"a2V5","d2":7})");

  // d2 is listed first on purpose to the eye, but std::map orders by key, so the stored text
  // starts with d1.
  const Signers signers{{"d2", "b"}, {"d1", "a"}};
  ASSERT_TRUE(stored::write_json(store, "room:r:signers", signers).has_value());
  EXPECT_EQ(text_at(store, "room:r:signers"), R"({"d1":"a","d2":"b"})");
  EXPECT_EQ(stored::read_json<Signers>(store, "room:r:signers"), signers);
}

TEST(StoredJson, AFailedWriteGivesTheStoresErrorAndChangesNothing) {
  account::testing::FaultyStore store;
  // This put has to come before fail_writes, because put_text expects its write to succeed.
  put_text(store, "room:r:cursor", "3");
  store.fail_writes(account::AccountError::storage("read-only"));
  const auto number = stored::write_number(store, "room:r:cursor", 9);
  ASSERT_FALSE(number.has_value());
  EXPECT_EQ(number.error(), Error(account::AccountError::storage("read-only")));
  EXPECT_EQ(number.error().message(), "storage: read-only");
  EXPECT_FALSE(stored::write_json(store, "k", std::string("v")).has_value());
  EXPECT_FALSE(stored::remove(store, "room:r:cursor").has_value());
  // Reads still work while writes fail, and the 3 shows that neither the write of 9 nor the remove
  // took effect.
  EXPECT_EQ(text_at(store, "room:r:cursor"), "3");
}

}  // namespace
}  // namespace corvane::chat
