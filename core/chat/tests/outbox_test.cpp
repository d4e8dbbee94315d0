// The outbox in the store: message ids, entry numbers and keys, the stored record, reading entries
// back and discarding one; and the "send" frame a payload makes.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chat/json_argument.h"
#include "chat/payload.h"
#include "chat/tests/chat_fixture.h"

namespace corvane::chat {
namespace {

using testing::ChatFixture;
using testing::kNow;

// Drives the client's outbox through the store: a payload is checked, given a message id and an
// entry number, and written as one record under "outbox:", the number in hexadecimal, ":" and the
// id. Reading and discarding work from those keys, whose text order is the order of sending, so
// the tests compare keys and stored text directly and also plant records by hand. The fake clock
// drives both ids and numbers. Free functions for the next number, the "send" frame and JSON
// arguments are tested without a client.
json::Value json_of(std::string_view text) { return json::parse_json_value(text).value(); }

// The text is pasted in without escaping, so it must hold no quote or backslash.
json::Value text_message(const std::string& text) { return json_of(R"({"kind":"message","text":")" + text + "\"}"); }

class Outbox : public ChatFixture, public ::testing::Test {
 protected:
  void SetUp() override {
    // Stored first, so that opening loads a device instead of registering one.
    store_device();
    client = opened();
    ASSERT_NE(client, nullptr);
  }

  // A missing key reads as empty text, the same as an empty value.
  std::string stored_text(const std::string& key) {
    auto value = store->get(key);
    return value ? testing::text_of(*value) : std::string();
  }

  // The number part of an outbox key.
  static std::string number_of(const std::string& key) { return key.substr(7, 16); }

  std::shared_ptr<ChatClient> client;
};

// Zeros fill the number up to 16 digits, so that for numbers from 0 up the order of the text is
// the order of the numbers. Digits are filled in from the right, four bits at a time: 1000 gives
// 8, e, 3 and thus "00000000000003e8".
std::string hex16(std::int64_t value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(16, '0');
  auto bits = static_cast<std::uint64_t>(value);
  for (int i = 15; i >= 0; --i, bits >>= 4) out[static_cast<std::size_t>(i)] = kDigits[bits & 0xF];
  return out;
}

TEST_F(Outbox, AMessageIdIsTheClockInBase36AndTwelveRandomCharacters) {
  const std::string id = client->new_msg_id();
  // Eight base-36 digits for today's clock and twelve random characters; the random part alone
  // keeps two ids of one millisecond apart.
  EXPECT_EQ(id.size(), 20u);
  EXPECT_TRUE(payload::valid_id(id));
  EXPECT_NE(client->new_msg_id(), id);

  // The clock part is not padded: zero takes one digit, so the id has 13 characters.
  fake().set_now_ms(0);
  const std::string zero = client->new_msg_id();
  EXPECT_EQ(zero.size(), 13u);
  EXPECT_EQ(zero.front(), '0');
  // 1331 is 1 * 1296 + 0 * 36 + 35, and 35 is written "z".
  fake().set_now_ms(36 * 36 + 35);
  EXPECT_EQ(client->new_msg_id().substr(0, 3), "10z");
}

TEST_F(Outbox, AnEntryIsStoredUnderItsNumberWithItsRecordInOrder) {
  // The input has an unknown field and another order of fields. The stored payload is the checked
  // one, so "extra" is gone, and the record around it runs room, msgId, payload, queuedAt.
  auto queued = client->queue("r1", json_of(R"({"text":"hi","kind":"message","extra":1})"));
  ASSERT_TRUE(queued.has_value()) << queued.error();
  EXPECT_EQ(queued->room, "r1");
  EXPECT_EQ(queued->queued_at, kNow);
  const std::vector<std::string> keys = client->outbox_keys();
  ASSERT_EQ(keys, std::vector<std::string>{"outbox:" + hex16(kNow) + ":" + queued->msg_id});
  EXPECT_EQ(stored_text(keys[0]), R"({"room":"r1","msgId":")" + queued->msg_id +
                                      R"(","payload":{"kind":"message","text":"hi"},"queuedAt":)" +
                                      std::to_string(kNow) + "}");
}

TEST_F(Outbox, EntriesOfOneMillisecondOrAfterTheClockWentBackSortAfterTheLast) {
  auto first = client->queue("r1", text_message("one"));
  auto second = client->queue("r1", text_message("two"));
  ASSERT_TRUE(first && second);
  std::vector<std::string> keys = client->outbox_keys();
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(number_of(keys[0]), hex16(kNow));
  // The number is the last one plus one, because the clock has not moved on. It serves the order
  // only: queued_at keeps the true clock, equal for both.
  EXPECT_EQ(number_of(keys[1]), hex16(kNow + 1));
  EXPECT_EQ(first->queued_at, second->queued_at);

  fake().set_now_ms(kNow - 60'000);
  auto third = client->queue("r1", text_message("three"));
  ASSERT_TRUE(third);
  EXPECT_EQ(third->queued_at, kNow - 60'000);
  keys = client->outbox_keys();
  ASSERT_EQ(keys.size(), 3u);
  // The clock is a minute behind, yet the number still follows the last key; otherwise this entry
  // would be sent before the older two.
  EXPECT_EQ(number_of(keys[2]), hex16(kNow + 2));
  EXPECT_TRUE(keys[2].ends_with(":" + third->msg_id));
}

// The result is the larger of the clock and the last number plus one, or the clock when the number
// can't be read or has no successor. With the clock at 1000, 0x3e8 is 1000 and gives 1001, 0xfff
// is 4095 and gives 4096, and 0x10 is 16, whose successor is behind the clock. A plus sign is
// accepted, and the message id may be missing.
TEST(NextOutboxNumber, FollowsTheLastKeyOnlyWhenItsNumberReads) {
  constexpr std::int64_t kClock = 1'000;
  struct Case {
    std::optional<std::string> last_key;
    std::int64_t expected;
  };
  const Case cases[] = {
      {std::nullopt, kClock},
      {"outbox:00000000000003e8:m", kClock + 1},  // the same millisecond
      {"outbox:0000000000000fff:m", 0x1000},      // the clock went back
      {"outbox:0000000000000010:m", kClock},      // older than the clock
      {"outbox:00000000000003E7:m", kClock},      // capitals read too
      {"outbox:+3e8:m", kClock + 1},
      {"outbox:-3e8:m", kClock},
      {"outbox:zz00000000000000:m", kClock},  // not hexadecimal
      {"outbox::m", kClock},                  // no number
      {"outbox:+:m", kClock},
      {"outbox:0000000000000fff", 0x1000},    // no message id
      {"outbox:7fffffffffffffff:m", kClock},  // no successor
      {"outbox:8000000000000000:m", kClock},  // beyond a signed number
      {"outbox:-8000000000000000:m", kClock},
      {"outbox:100000000000000000:m", kClock},
      {"other:0000000000000fff:m", kClock},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::optional<std::string_view> key =
        cases[i].last_key ? std::optional<std::string_view>(*cases[i].last_key) : std::nullopt;
    EXPECT_EQ(next_outbox_number(key, kClock), cases[i].expected) << "case " << i;
  }
}

TEST_F(Outbox, ALastNumberWithoutSuccessorGivesTheClock) {
  // The value is unreadable on purpose: numbering looks at the key alone.
  ASSERT_TRUE(store->put("outbox:7fffffffffffffff:old", crypto::SecretBytes(crypto::as_bytes("x"))).has_value());
  auto queued = client->queue("r1", text_message("hi"));
  ASSERT_TRUE(queued);
  // The new entry sorts before the old one here, the one case in which the order of queueing gives
  // way.
  EXPECT_EQ(client->outbox_keys().front(), "outbox:" + hex16(kNow) + ":" + queued->msg_id);
}

TEST_F(Outbox, ARefusedPayloadOrAFailedWriteLeavesNoEntry) {
  // A message without text fails the check before anything is written.
  const auto refused = client->queue("r1", json_of(R"({"kind":"message"})"));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), Error::refused("invalid message"));

  store->fail_writes(account::AccountError::storage("disk full"));
  const auto failed = client->queue("r1", text_message("hi"));
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().kind(), Error::Kind::Account);
  // The keys are read after writes work again, so an entry held back for a later write would show
  // up.
  store->allow_writes();
  EXPECT_TRUE(client->outbox_keys().empty());
}

TEST_F(Outbox, ReadsEntriesOfOneRoomOrAllOldestFirstAndSkipsUnreadableOnes) {
  auto a1 = client->queue("r1", text_message("a1"));
  auto b1 = client->queue("r2", text_message("b1"));
  auto a2 = client->queue("r1", text_message("a2"));
  ASSERT_TRUE(a1 && b1 && a2);
  // An entry written as an array reads too; one that does not read is skipped and kept.
  const std::string array_form = R"(["r2","m-array",{"kind":"message","text":"b2"},5])";
  // The array holds the record's fields in their stored order. The number kNow + 3 puts it behind
  // the three queued entries, which took kNow to kNow + 2.
  ASSERT_TRUE(store->put("outbox:" + hex16(kNow + 3) + ":m-array", crypto::SecretBytes(crypto::as_bytes(array_form))));
  ASSERT_TRUE(store->put("outbox:" + hex16(kNow + 4) + ":m-bad", crypto::SecretBytes(crypto::as_bytes("{"))));

  const auto ids = [](const std::vector<Queued>& entries) {
    std::vector<std::string> out;
    for (const Queued& entry : entries) out.push_back(entry.msg_id);
    return out;
  };
  EXPECT_EQ(ids(client->outbox("r1")), (std::vector<std::string>{a1->msg_id, a2->msg_id}));
  EXPECT_EQ(ids(client->outbox("r2")), (std::vector<std::string>{b1->msg_id, "m-array"}));
  EXPECT_EQ(ids(client->outbox(std::nullopt)),
            (std::vector<std::string>{a1->msg_id, b1->msg_id, a2->msg_id, "m-array"}));
  // The time comes from the record, not from the number in the key.
  EXPECT_EQ(client->outbox("r2").back().queued_at, 5);
  // Listing keys does not read the values, so the unreadable entry is counted.
  EXPECT_EQ(client->outbox_keys().size(), 5u);
}

// The id is everything after the number and its colon. Both keys end in ":b", so matching by the
// end of the key would remove the wrong entry for "b" and accept ":b". The values are no valid
// records: discarding goes by the key.
TEST_F(Outbox, DiscardsOnlyTheEntryOfExactlyThatMessageId) {
  ASSERT_TRUE(store->put("outbox:" + hex16(1) + ":a:b", crypto::SecretBytes(crypto::as_bytes("{}"))));
  ASSERT_TRUE(store->put("outbox:" + hex16(2) + ":b", crypto::SecretBytes(crypto::as_bytes("{}"))));
  EXPECT_EQ(client->discard_queued("unknown"), Result<bool>(false));
  EXPECT_EQ(client->discard_queued(":b"), Result<bool>(false));
  EXPECT_EQ(client->outbox_keys().size(), 2u);

  EXPECT_EQ(client->discard_queued("b"), Result<bool>(true));
  EXPECT_EQ(client->outbox_keys(), std::vector<std::string>{"outbox:" + hex16(1) + ":a:b"});
  // Discarding an entry that is already gone is no error; the result just says that nothing was
  // removed.
  EXPECT_EQ(client->discard_queued("b"), Result<bool>(false));
  EXPECT_EQ(client->discard_queued("a:b"), Result<bool>(true));
  EXPECT_TRUE(client->outbox_keys().empty());
}

TEST_F(Outbox, AFailedDeleteIsReturned) {
  auto queued = client->queue("r1", text_message("hi"));
  ASSERT_TRUE(queued);
  store->fail_writes(account::AccountError::storage("disk full"));
  EXPECT_FALSE(client->discard_queued(queued->msg_id).has_value());
  store->allow_writes();
  // The entry outlives the failed delete, so the caller can discard it again.
  EXPECT_EQ(client->outbox_keys().size(), 1u);
}

TEST(MessageFrame, CarriesNotifyAndUrgentOnlyForAMessageThatAsks) {
  struct Case {
    std::string payload;
    std::optional<std::string> notify;
    bool urgent;
  };
  const Case cases[] = {
      {R"({"kind":"message","text":"x","mentions":["u1","u2"]})", R"(["u1","u2"])", false},
      {R"({"kind":"message","text":"x","mentions":[]})", std::nullopt, false},
      {R"({"kind":"message","text":"x"})", std::nullopt, false},
      {R"({"kind":"message","text":"x","priority":"urgent"})", std::nullopt, true},
      {R"({"kind":"message","text":"x","priority":"normal"})", std::nullopt, false},
      // The rules of "edit" name no "mentions": the checked payload has none.
      {R"({"kind":"edit","target":"m1","text":"x","mentions":["u1"]})", std::nullopt, false},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // The frame is made from the checked payload, not from the raw text, as the row with "edit"
    // depends on it.
    const std::optional<json::Value> payload = payload::parse(json_of(cases[i].payload));
    ASSERT_TRUE(payload.has_value()) << "case " << i;
    const json::Value frame = message_frame("r1", 4, "m1", "UkVD", *payload);
    // The frame's fields come out in alphabetical order, so "notify" belongs between "msgId" and
    // "record" and "urgent" at the end. An absent field is left out rather than written as null or
    // false.
    std::string expected = R"({"epoch":4,"msgId":"m1",)";
    if (cases[i].notify) expected += R"("notify":)" + *cases[i].notify + ",";
    expected += R"("record":"UkVD","room":"r1","type":"send")";
    if (cases[i].urgent) expected += R"(,"urgent":true)";
    expected += "}";
    EXPECT_EQ(json::to_json(frame), expected) << "case " << i;
  }
}

TEST(JsonArgument, ReadsOneValueOrNamesWhatIsNotJson) {
  // The whole text must be one value: the array reads, but the "x" after it spoils the argument.
  // Spaces and line breaks around a value are allowed. The error names the argument, not the text
  // that failed.
  const auto trailing = parse("[1,2]x", "members");
  ASSERT_FALSE(trailing.has_value());
  EXPECT_EQ(trailing.error(), state("members isn't JSON"));
  EXPECT_EQ(trailing.error().kind(), Error::Kind::State);
  EXPECT_EQ(parse("", "payload").error(), state("payload isn't JSON"));
  EXPECT_EQ(parse(" \n{} \t", "payload"), Result<json::Value>(json::Value(json::Value::Object{})));
}

}  // namespace
}  // namespace corvane::chat
