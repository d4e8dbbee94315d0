// The typed store helpers: compact writing in declared order, and reading that treats a value
// that does not read as no value and leaves it stored.
#include "account/store_json.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "account/memory_store.h"
#include "account/records_store.h"
#include "account/testing/faulty_store.h"
#include "crypto/bytes.h"
#include "crypto/secret_bytes.h"
#include "json/record.h"

namespace corvane::account {
namespace {

// The tests that share this key do not affect one another, as the fixture gives each a new store.
constexpr const char* kPinKey = "account:org-recovery:org-1";

// A record shaped like the pins of members' keys: written in declared order, not sorted.
struct Pinned {
  // "signingKey" is declared before "publicKey", the reverse of alphabetical order, so a writer
  // that sorted the keys would fail the map test below.
  std::uint64_t version = 0;
  std::string signing_key;
  std::string public_key;
  static constexpr auto json_record() {
    using P = Pinned;
    return json::record("Pinned", json::field("version", &P::version), json::field("signingKey", &P::signing_key),
                        json::field("publicKey", &P::public_key));
  }
  friend bool operator==(const Pinned&, const Pinned&) = default;
};

class StoreJson : public ::testing::Test {
 protected:
  // Stores the bytes directly, without put_json, so that a test can put in text that the writer
  // would never produce.
  void put_text(std::string_view key, std::string_view text) {
    ASSERT_TRUE(store.put(key, crypto::SecretBytes(crypto::as_bytes(text))).has_value());
  }
  // Gives the stored bytes without parsing them, so a value that get_json treats as absent can
  // still be seen. nullopt means that the key itself is missing.
  std::optional<std::string> stored_text(std::string_view key) {
    const auto value = store.get(key);
    if (!value) return std::nullopt;
    return std::string(json::as_text(value->view()));
  }

  MemoryStore store;
};

TEST_F(StoreJson, OrgPinIsWrittenCompactlyInDeclaredOrderAndReadsBack) {
  ASSERT_TRUE(put_json(store, kPinKey, OrgPin{3, "ab"}).has_value());
  EXPECT_EQ(stored_text(kPinKey), R"({"version":3,"publicKey":"ab"})");
  EXPECT_EQ(store.get(kPinKey)->size(), 30u);
  EXPECT_EQ(get_json<OrgPin>(store, kPinKey), (OrgPin{3, "ab"}));
}

// get_json gives nullopt both for a missing key and for a value it can't read, so only the raw
// bytes tell the two apart. A repeated key is refused too, rather than letting the last one win,
// and the empty text is a stored value that fails to read.
TEST_F(StoreJson, AValueThatDoesNotReadIsAbsentAndStaysStored) {
  const std::string texts[] = {
      R"({"version":3})",                     // no "publicKey"
      R"({"version":3,"publicKey":"ab"}x)",   // followed by a letter
      R"({"version":"3","publicKey":"ab"})",  // a number as a text
      R"({"version":3,"publicKey":null})",
      R"({"version":3,"version":4,"publicKey":"ab"})",
      "",
      "null",
  };
  for (const auto& text : texts) {
    // Each round overwrites the same key, so the check after get_json compares with this round's
    // text.
    put_text(kPinKey, text);
    EXPECT_EQ(get_json<OrgPin>(store, kPinKey), std::nullopt) << text;
    EXPECT_EQ(stored_text(kPinKey), text) << "the stored bytes must stay as they were";
  }
}

// Reading is wider than writing: put_json produces one compact form, but values in another key
// order, with whitespace, with unknown keys or as an array give the same pin.
TEST_F(StoreJson, RecordConventionsApplyWhenReading) {
  const struct {
    std::string text;
    OrgPin pin;
  } cases[] = {
      {" \t{\"publicKey\":\"ab\",\"version\":3}\r\n", {3, "ab"}},          // any key order, whitespace around
      {R"({"version":3,"publicKey":"ab","later":{"x":[1]}})", {3, "ab"}},  // unknown keys skipped
      {R"([3,"ab"])", {3, "ab"}},                                          // the array form
  };
  for (const auto& c : cases) {
    put_text(kPinKey, c.text);
    EXPECT_EQ(get_json<OrgPin>(store, kPinKey), c.pin) << c.text;
  }
}

TEST_F(StoreJson, AMissingKeyIsAbsent) { EXPECT_EQ(get_json<OrgPin>(store, kPinKey), std::nullopt); }

// Writing takes a signed number and keeps its minus sign, while reading as u64 gives nullopt for a
// negative one.
TEST_F(StoreJson, NumbersAreWrittenInPlainDecimalAndReadUnderTheUnsignedRule) {
  ASSERT_TRUE(put_json(store, "room:r1:awaiting-add", std::int64_t{-1700000000123}).has_value());
  EXPECT_EQ(stored_text("room:r1:awaiting-add"), "-1700000000123");
  ASSERT_TRUE(put_json(store, "room:r1:stamp", std::int64_t{42}).has_value());
  EXPECT_EQ(stored_text("room:r1:stamp"), "42");

  // The limits are exact: 18446744073709551615 is 2^64 - 1 and reads, and one more is refused
  // instead of wrapping to 0. 1e2 equals 100 but is refused, as only plain integer digits count.
  const struct {
    std::string text;
    std::optional<std::uint64_t> read;
  } cases[] = {
      {"7", 7},
      {" 7\n", 7},
      {"18446744073709551615", UINT64_MAX},
      {"-1", std::nullopt},
      {"7.5", std::nullopt},
      {"1e2", std::nullopt},
      {"\"7\"", std::nullopt},
      {"", std::nullopt},
      {"18446744073709551616", std::nullopt},
  };
  for (const auto& c : cases) {
    put_text("room:r1:cursor", c.text);
    EXPECT_EQ(get_json<std::uint64_t>(store, "room:r1:cursor"), c.read) << c.text;
  }
}

// The keys sort by their first bytes: "Z" is 0x5A, "a" 0x61, "z" 0x7A and the accented letter
// 0xC3, so it comes last. Inside each record the declared order holds instead, with "version" and
// "signingKey" before "publicKey".
TEST_F(StoreJson, AMapIsWrittenInByteOrderOfItsKeysWithEachRecordInDeclaredOrder) {
  const std::map<std::string, Pinned> pins = {
      {"zoe", {2, "s2", "p2"}}, {"Zed", {1, "s1", "p1"}}, {"\xC3\xA9mile", {5, "s5", "p5"}}, {"adam", {9, "s9", "p9"}}};
  ASSERT_TRUE(put_json(store, "account:pins:org-1", pins).has_value());
  EXPECT_EQ(stored_text("account:pins:org-1"),
            R"({"Zed":{"version":1,"signingKey":"s1","publicKey":"p1"},)"
            R"("adam":{"version":9,"signingKey":"s9","publicKey":"p9"},)"
            R"("zoe":{"version":2,"signingKey":"s2","publicKey":"p2"},)"
            "\"\xC3\xA9mile\":{\"version\":5,\"signingKey\":\"s5\",\"publicKey\":\"p5\"}}");
  EXPECT_EQ((get_json<std::map<std::string, Pinned>>(store, "account:pins:org-1")), pins);
}

// Quote, backslash and newline are escaped; the slash and the two UTF-8 bytes are not. Reading
// back must undo exactly that.
TEST_F(StoreJson, TextsAreEscapedAsTheWriterEscapesThem) {
  ASSERT_TRUE(put_json(store, kPinKey, OrgPin{0, "a\"b\\c\n/\xC3\xA9"}).has_value());
  EXPECT_EQ(stored_text(kPinKey), "{\"version\":0,\"publicKey\":\"a\\\"b\\\\c\\n/\xC3\xA9\"}");
  EXPECT_EQ(get_json<OrgPin>(store, kPinKey), (OrgPin{0, "a\"b\\c\n/\xC3\xA9"}));
}

TEST(StoreJsonFailure, PutJsonReturnsTheStoresErrorUnchangedAndChangesNothing) {
  testing::FaultyStore store;
  // The old value is stored before the writes are made to fail, so that there is something a
  // failed write could damage.
  ASSERT_TRUE(put_json(store, kPinKey, OrgPin{1, "old"}).has_value());
  store.fail_writes(AccountError::storage("disk full"));
  const auto result = put_json(store, kPinKey, OrgPin{2, "new"});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), AccountError::storage("disk full"));
  EXPECT_EQ(get_json<OrgPin>(store, kPinKey), (OrgPin{1, "old"}));
  // Two, because the failed write is counted as well as the first one, which shows that put_json
  // tried the store once and did not retry.
  EXPECT_EQ(store.writes(), 2u);
}

}  // namespace
}  // namespace corvane::account
