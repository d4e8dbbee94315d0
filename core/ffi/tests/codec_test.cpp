/*
 * Pins the byte format that values take when they cross the boundary. Values are written with a
 * Writer and compared with spelled-out bytes, or lifted back from those bytes and compared with
 * the original. Malformed input goes through the same lifting code, and the exact text of each
 * failure is checked. A last group compares each record's members with its field list, since a
 * round trip covers only the fields that the list names.
 */
#include <gtest/gtest.h>

#include <string>
#include <typeinfo>
#include <vector>

#include "ffi/codec.h"
#include "ffi/records.h"
#include "testing/field_lists.h"

namespace corvane::ffi {
namespace {

using namespace ffi_types;

// Steps three characters at a time, two digits and a separator, so the text needs exactly one
// character between pairs and none at the end. "6F 6B" has 5 characters: i is 0 and then 3, which
// gives two bytes.
crypto::Bytes hex(const std::string& text) {
  crypto::Bytes out;
  for (std::size_t i = 0; i + 1 < text.size(); i += 3)
    out.push_back(static_cast<std::uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
  return out;
}

// The overload of `write` for T decides the format. The bytes are copied out because the view
// belongs to the local Writer.
template <class T>
crypto::Bytes encoded_bytes(const T& value) {
  Writer out;
  write(out, value);
  return {out.view().begin(), out.view().end()};
}

// Turns the outcome into text, so one comparison covers both the failure and its wording. Input
// that lifts without complaint gives "lifted", which matches none of the expected messages. An
// exception of another type is not caught and fails the test.
template <class Read>
std::string lift_failure(const crypto::Bytes& bytes, Read read) {
  try {
    lift_all(bytes, read);
  } catch (const LiftError& e) {
    return e.what();
  }
  return "lifted";
}

TEST(Codec, WritesTheDocumentedExamples) {
  Writer text;
  text.string("abc");
  EXPECT_EQ(crypto::Bytes(text.view().begin(), text.view().end()), hex("00 00 00 03 61 62 63"));
  Writer empty;
  empty.string("");
  EXPECT_EQ(crypto::Bytes(empty.view().begin(), empty.view().end()), hex("00 00 00 00"));
  Writer absent, five;
  write_optional(absent, std::optional<std::uint64_t>());
  // A present value is a tag byte 01 followed by the value, here 5 as eight bytes with the highest
  // first; an absent one is the tag 00 alone.
  write_optional(five, std::optional<std::uint64_t>(5));
  EXPECT_EQ(crypto::Bytes(absent.view().begin(), absent.view().end()), hex("00"));
  EXPECT_EQ(crypto::Bytes(five.view().begin(), five.view().end()), hex("01 00 00 00 00 00 00 00 05"));
  EXPECT_EQ(encoded_bytes(RoomSuite::Classic), hex("00 00 00 01"));
  EXPECT_EQ(encoded_bytes(RoomSuite::PostQuantum), hex("00 00 00 02"));
  // The status takes two bytes, 200 being 00 C8, and the body follows as a four-byte count of 2
  // and its bytes.
  EXPECT_EQ(encoded_bytes(HttpResponse{200, hex("6F 6B")}), hex("00 C8 00 00 00 02 6F 6B"));
  // The number between the kind and the text is written for Http only. State goes straight from
  // its index 3 to the text, while Http puts 404 in between as 01 94.
  EXPECT_EQ(encoded_bytes(NativeError{NativeError::Kind::State, 0, "x"}), hex("00 00 00 03 00 00 00 01 78"));
  EXPECT_EQ(encoded_bytes(NativeError{NativeError::Kind::Http, 404, "x"}), hex("00 00 00 01 01 94 00 00 00 01 78"));
}

TEST(Codec, ReadingFailuresCarryTheCoreTexts) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string expected;
  };
  // Each reader lifts one value; `lift_all` then checks that nothing is left behind it.
  auto suite = [](Reader& in) { return read_room_suite(in); };
  auto optional_u64 = [](Reader& in) { return read_optional_u64(in); };
  auto boolean = [](Reader& in) { return in.boolean(); };
  auto text = [](Reader& in) { return in.string(); };
  auto strings = [](Reader& in) {
    // The count is checked against the bytes that remain before the loop starts, so a count of
    // 2147483647 with 4 bytes left is refused here and not after a long run of reads.
    const std::size_t count = in.count();
    std::vector<std::string> out;
    for (std::size_t i = 0; i < count; ++i) out.push_back(in.string());
    return out;
  };
  EXPECT_EQ(lift_failure(hex("00 00 00 00"), suite), "Invalid RoomSuite enum value: 0");
  EXPECT_EQ(lift_failure(hex("00 00 00 03"), suite), "Invalid RoomSuite enum value: 3");
  EXPECT_EQ(lift_failure(hex("02"), optional_u64), "unexpected tag byte for Option");
  EXPECT_EQ(lift_failure(hex("02"), boolean), "unexpected byte for Boolean");
  // The tag and eight bytes make a complete 5, so the tenth byte is the one left over.
  EXPECT_EQ(lift_failure(hex("01 00 00 00 00 00 00 00 05 00"), optional_u64),
            "junk data left in buffer after lifting (count: 1)");
  // One byte is missing: after the tag 7 bytes remain for a number that needs 8.
  EXPECT_EQ(lift_failure(hex("01 00 00 00 00 00 00 05"), optional_u64), "not enough bytes remaining in buffer (7 < 8)");
  // Counts from outside: negative ones refused, huge ones refused before anything is allocated.
  EXPECT_EQ(lift_failure(hex("FF FF FF FF"), text), "negative length in buffer: -1");
  EXPECT_EQ(lift_failure(hex("7F FF FF FF 61"), text), "not enough bytes remaining in buffer (1 < 2147483647)");
  EXPECT_EQ(lift_failure(hex("80 00 00 00"), strings), "negative count in buffer: -2147483648");
  EXPECT_EQ(lift_failure(hex("7F FF FF FF 00 00 00 00"), strings),
            "not enough bytes remaining in buffer (4 < 2147483647)");
  // The index is refused before the fields are read, so the valid text behind it makes no
  // difference. NativeError indexes end at 5.
  EXPECT_EQ(lift_failure(hex("00 00 00 06 00 00 00 01 78"), read_native_error), "Invalid NativeError enum value: 6");
  // The eleven events are numbered 1 to 11, so 12 and 0 are the nearest values outside the range
  // on either side.
  EXPECT_EQ(lift_failure(hex("00 00 00 0C"), read_chat_event), "Invalid ChatEvent enum value: 12");
  EXPECT_EQ(lift_failure(hex("00 00 00 00"), read_chat_event), "Invalid ChatEvent enum value: 0");
}

TEST(Codec, CountsOf2To31OrMoreAreRefusedWhenWriting) {
  Writer out;
  // The limit itself is still accepted; the first refused count is one above it.
  EXPECT_NO_THROW(out.count(kMaxCount));
  EXPECT_THROW(out.count(kMaxCount + 1), LowerError);
  // Only the size is looked at before refusing, so a view of that size over one byte is enough.
  const std::uint8_t byte = 0;
  EXPECT_THROW(out.bytes(crypto::ByteView(&byte, kMaxCount + 1)), LowerError);
}

TEST(Records, ChatEventVariantsCountFromOneInTableOrder) {
  // The position in this list is what is checked: element i must be written with index i + 1. A
  // new event therefore goes where its index puts it, and moving an entry breaks the test.
  const std::vector<ChatEvent> events = {
      {ChatEvent::Message{ChatMessage{"r", 1, 2, "d", "u", "m", "t", std::nullopt}}},
      {ChatEvent::Room{"r"}},
      {ChatEvent::Typing{"r", "u"}},
      {ChatEvent::Status{true}},
      {ChatEvent::Error{"e"}},
      {ChatEvent::Devices{}},
      {ChatEvent::RoomDevices{"r", {RoomDeviceChange{"d", "u", true, false}}, -5}},
      {ChatEvent::Frame{"{}"}},
      {ChatEvent::Outbox{"r", "m", 7, std::nullopt}},
      {ChatEvent::Recheck{"r", 1500}},
      {ChatEvent::Reconnect{}},
  };
  for (std::size_t i = 0; i < events.size(); ++i) {
    const crypto::Bytes bytes = encoded_bytes(events[i]);
    // The index is read on its own because a round trip alone would still pass if writing and
    // reading were renumbered together.
    Reader index(bytes);
    EXPECT_EQ(index.i32(), static_cast<std::int32_t>(i + 1));
    EXPECT_EQ(lift_all(bytes, read_chat_event), events[i]) << "variant " << i + 1;
  }
  EXPECT_EQ(encoded_bytes(events[5]), hex("00 00 00 06"));  // devices: no fields
}

TEST(Records, EnumerationsAndErrorsCountFromOne) {
  // The first and the last value fix the range, and the lifts of 5 and 4 below show that the next
  // index up is refused.
  EXPECT_EQ(encoded_bytes(KeysNeed::Ready), hex("00 00 00 01"));
  EXPECT_EQ(encoded_bytes(KeysNeed::Upgrade), hex("00 00 00 04"));
  EXPECT_EQ(encoded_bytes(LinkState::Linked), hex("00 00 00 01"));
  EXPECT_EQ(encoded_bytes(LinkState::Waiting), hex("00 00 00 03"));
  EXPECT_EQ(encoded_bytes(NativeError{NativeError::Kind::Crypto, 0, ""}), hex("00 00 00 05 00 00 00 00"));
  EXPECT_EQ(encoded_bytes(CoreError{"y"}), hex("00 00 00 01 00 00 00 01 79"));
  EXPECT_EQ(lift_failure(hex("00 00 00 05"), read_keys_need), "Invalid KeysNeed enum value: 5");
  EXPECT_EQ(lift_failure(hex("00 00 00 04"), read_link_state), "Invalid LinkState enum value: 4");
}

TEST(Records, RecordsRoundTripFieldByField) {
  // The last field is absent here and present in the page's second message, so both forms of the
  // optional go through the round trip.
  const ChatMessage unreadable{"room", 9, 3, "dev", "alice", "m1", "2024-01-01T00:00:00Z", std::nullopt};
  EXPECT_EQ(lift_all(encoded_bytes(unreadable), read_chat_message), unreadable);
  const CachedPage page{{unreadable, ChatMessage{"room", 10, 3, "dev", "bob", "m2", "t", "{\"a\":1}"}}, 10, true};
  EXPECT_EQ(lift_all(encoded_bytes(page), read_cached_page), page);
  const CachedHistory history{{unreadable}, 9};
  EXPECT_EQ(lift_all(encoded_bytes(history), read_cached_history), history);
  const LinkPrompt prompt{"s", "d", "c", "Firefox", std::nullopt, "Oslo", "NO", std::nullopt, true};
  EXPECT_EQ(lift_all(encoded_bytes(prompt), read_link_prompt), prompt);
  EXPECT_EQ(lift_all(encoded_bytes(LinkStart{"s", "qr"}), read_link_start), (LinkStart{"s", "qr"}));
  EXPECT_EQ(lift_all(encoded_bytes(SentMessage{4, "m"}), read_sent_message), (SentMessage{4, "m"}));
  // The negative number shows that the sign survives the trip.
  const QueuedMessage queued{"r", "m", "{}", -3};
  EXPECT_EQ(lift_all(encoded_bytes(queued), read_queued_message), queued);
  const Authority ca{"corvane", "org", hex("01 02")};
  EXPECT_EQ(lift_all(encoded_bytes(ca), read_authority), ca);
  // A present but empty byte string.
  Writer present_empty;
  // The tag 01 with a count of 0 takes five bytes, which keeps an empty value distinct from an
  // absent one, the single byte 00.
  present_empty.option_tag(true);
  present_empty.bytes({});
  EXPECT_EQ(crypto::Bytes(present_empty.view().begin(), present_empty.view().end()), hex("01 00 00 00 00"));
}

// A member added to a record but left out of its field list would not cross the boundary.
template <class Record>
void expect_member_listed() {
  // Compares the number of members with the number of listed fields, so it notices a missing entry
  // but not two entries in the wrong order. The type name tells which record failed.
  EXPECT_EQ(testing::member_count<Record>(), testing::listed_field_count<Record>()) << typeid(Record).name();
}

// Expands to one check per type. These are expectations and not assertions, so one mismatch does
// not hide the others.
template <class... Records>
void expect_every_member_listed() {
  (expect_member_listed<Records>(), ...);
}

TEST(Records, EveryMemberOfEveryRecordIsInItsFieldList) {
  // Only the types named here are checked; a new record has to be added by hand.
  expect_every_member_listed<Authority, LinkStart, LinkPrompt, DeviceKeys, Candidate, CommitRequest, Envelope,
                             DeviceChange, CommitOutput, Committer, Encrypted, Leaf, Member, MembershipPair,
                             NumberedKey, KeyMaterial, KeyPair, LinkQr, MembershipContext, GrantContext,
                             MembershipSecret, NewRecoveryKey, NotificationPreview, PersonalKey, ChatMessage,
                             QueuedMessage, SentMessage, CachedHistory, CachedPage, RoomDeviceChange, HttpResponse>();
  expect_every_member_listed<ChatEvent::Message, ChatEvent::Room, ChatEvent::Typing, ChatEvent::Status,
                             ChatEvent::Error, ChatEvent::Devices, ChatEvent::RoomDevices, ChatEvent::Frame,
                             ChatEvent::Outbox, ChatEvent::Recheck>();
}

}  // namespace
}  // namespace corvane::ffi
