// Room summaries, log entries, envelopes and claimed key packages.
#include "chat/records_room.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "json/read.h"

namespace corvane::chat {
namespace {

// The seven required keys without braces, so that a test can append optional or repeated keys
// before closing the object.
const std::string kRoomRequired =
    R"("roomId":"r","orgId":"o","type":"group","historyMode":"shared","state":"active","epoch":3,"lastSeq":9)";

// The unknown key "name" is skipped, and a null role gives the same absent value as the optional
// keys that are left out. The expected value therefore has seven set fields and five empty ones.
TEST(RoomSummaryJson, ReadsOptionalKeysAsAbsentWhenMissingOrNull) {
  const auto summary = json::read<RoomSummary>("{" + kRoomRequired + R"(,"role":null,"name":"extra"})");
  ASSERT_TRUE(summary.has_value()) << summary.error().message();
  EXPECT_EQ(*summary, (RoomSummary{"r", "o", "group", "shared", "active", std::nullopt, std::nullopt, 3, 9,
                                   std::nullopt, std::nullopt, std::nullopt}));

  const auto full = json::read<RoomSummary>(
      "{" + kRoomRequired + R"(,"linkedRef":"l","role":"owner","lastRecordSeq":0,"readSeq":8,"proposals":1})");
  ASSERT_TRUE(full.has_value()) << full.error().message();
  EXPECT_EQ(full->linked_ref, "l");
  EXPECT_EQ(full->role, "owner");
  // Zero must arrive as a present value. An absent optional does not compare equal to 0u, so this
  // line tells the two apart.
  EXPECT_EQ(full->last_record_seq, 0u);
  EXPECT_EQ(full->read_seq, 8u);
  EXPECT_EQ(full->proposals, 1u);
}

// An empty array is a valid list of no rooms, which callers must be able to tell from a refused
// list.
TEST(RoomSummaryJson, OneRefusedSummaryRefusesTheWholeList) {
  const std::string good = "{" + kRoomRequired + "}";
  EXPECT_TRUE(json::read<std::vector<RoomSummary>>("[]").value().empty());
  EXPECT_EQ(json::read<std::vector<RoomSummary>>("[" + good + "," + good + "]").value().size(), 2u);

  const struct {
    std::string bad;
    const char* refusal;
  } cases[] = {
      {R"({"roomId":"r","type":"group","historyMode":"shared","state":"active","epoch":3,"lastSeq":9})",
       "missing field `orgId`"},
      {R"({"roomId":"r","orgId":"o","type":"group","historyMode":"shared","state":"active","epoch":-1,"lastSeq":9})",
       "invalid value: integer `-1`, expected u64"},
      {R"({"roomId":"r","orgId":"o","type":"group","historyMode":"shared","state":"active","epoch":3,"lastSeq":1.5})",
       "invalid type: floating point `1.5`, expected u64"},
      {"{" + kRoomRequired + R"(,"epoch":4})", "duplicate field `epoch`"},
  };
  for (const auto& c : cases) {
    // The good summary comes first, so a reader that returned what it had read so far would give a
    // list of one here instead of an error.
    const auto list = json::read<std::vector<RoomSummary>>("[" + good + "," + c.bad + "]");
    ASSERT_FALSE(list.has_value()) << c.bad;
    // The description leaves out the position that message() adds. The position would shift with
    // the length of the good summary in front.
    EXPECT_EQ(list.error().description, c.refusal) << c.bad;
  }
}

// An object left open without its closing brace: the rows below add the optional keys and close
// it.
const std::string kRecord = R"({"seq":7,"kind":"message","epoch":2,"sender":"d","user":"u","data":"ZGF0YQ","at":"t")";

// For keyRecords, null and a missing key both mean absent, while an empty array is a present,
// empty list. In the array form the place decides: msgId is the sixth element, between user and
// data, and an absent value needs a null to hold its place.
TEST(LoggedRecordJson, MessageIdAndKeyRecordsAreOptional) {
  const struct {
    std::string text;
    std::optional<std::string> msg_id;
    std::optional<std::vector<std::string>> key_records;
  } cases[] = {
      {kRecord + "}", std::nullopt, std::nullopt},
      {kRecord + R"(,"keyRecords":null})", std::nullopt, std::nullopt},
      {kRecord + R"(,"keyRecords":[]})", std::nullopt, std::vector<std::string>{}},
      {kRecord + R"(,"msgId":"m","keyRecords":["a","b"]})", "m", std::vector<std::string>{"a", "b"}},
      {R"([7,"message",2,"d","u","m","ZGF0YQ","t",["a","b"]])", "m", std::vector<std::string>{"a", "b"}},
      {R"([7,"message",2,"d","u",null,"ZGF0YQ","t",null])", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto entry = json::read<LoggedRecord>(c.text);
    ASSERT_TRUE(entry.has_value()) << c.text << ": " << entry.error().message();
    EXPECT_EQ(entry->seq, 7u) << c.text;
    EXPECT_EQ(entry->kind, "message") << c.text;
    EXPECT_EQ(entry->data, "ZGF0YQ") << c.text;
    EXPECT_EQ(entry->msg_id, c.msg_id) << c.text;
    EXPECT_EQ(entry->key_records, c.key_records) << c.text;
  }
}

// The repeated seq is refused where the second key ends, column 14, before the reader gets to
// report the other required keys that this text lacks. A short array is refused at its closing
// bracket, column 34, once its eight elements have been counted.
TEST(LoggedRecordJson, RefusesAMissingKindARepeatedKeyAndAShortArray) {
  const struct {
    std::string text;
    const char* message;
  } cases[] = {
      {R"({"seq":7,"epoch":2,"sender":"d","user":"u","data":"x","at":"t"})",
       "missing field `kind` at line 1 column 63"},
      {R"({"seq":7,"seq":8})", "duplicate field `seq` at line 1 column 14"},
      {R"([7,"commit",2,"d","u","m","x","t"])",
       "invalid length 8, expected struct LoggedRecord with 9 elements at line 1 column 34"},
      {kRecord + R"(,"keyRecords":[1]})", "invalid type: integer `1`, expected a string at line 1 column 100"},
  };
  for (const auto& c : cases) {
    const auto entry = json::read<LoggedRecord>(c.text);
    ASSERT_FALSE(entry.has_value()) << c.text;
    EXPECT_EQ(entry.error().message(), c.message) << c.text;
  }
}

// The object form goes by key, so generation may stand before version. The array form goes by
// place: user, version, generation, sealed. Swapping two integers there would still read, with the
// values in the wrong fields.
TEST(WireEnvelopeJson, AllFourKeysAreRequired) {
  EXPECT_EQ(json::read<WireEnvelope>(R"({"sealed":"s","generation":4,"version":2,"user":"u"})").value(),
            (WireEnvelope{"u", 2, 4, "s"}));
  EXPECT_EQ(json::read<WireEnvelope>(R"(["u",2,4,"s"])").value(), (WireEnvelope{"u", 2, 4, "s"}));
  EXPECT_EQ(json::read<WireEnvelope>(R"({"user":"u","version":2,"sealed":"s"})").error().description,
            "missing field `generation`");
  EXPECT_EQ(json::read<WireEnvelope>(R"(["u",2,4])").error().description,
            "invalid length 3, expected struct WireEnvelope with 4 elements");
}

// One list may mix the object and the array form, element by element. A missing part is named by
// its key in an object, but in an array it shows as a wrong length: ["d"] has 1 element where 2
// are expected.
TEST(ClaimedKeyPackageJson, AnElementWithoutItsKeyPackageRefusesTheClaim) {
  EXPECT_EQ(json::read<std::vector<ClaimedKeyPackage>>(R"([{"device":"d","keyPackage":"kp"},["e","kq"]])").value(),
            (std::vector<ClaimedKeyPackage>{{"d", "kp"}, {"e", "kq"}}));
  EXPECT_EQ(json::read<std::vector<ClaimedKeyPackage>>(R"([{"device":"d","keyPackage":"kp"},{"device":"e"}])")
                .error()
                .description,
            "missing field `keyPackage`");
  EXPECT_EQ(json::read<ClaimedKeyPackage>(R"(["d"])").error().description,
            "invalid length 1, expected struct K with 2 elements");
}

}  // namespace
}  // namespace corvane::chat
