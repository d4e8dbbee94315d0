/*
 * Pins down the byte format in which values cross the boundary, from both sides. Fixed encodings
 * check the writers, hand-made broken bytes check which error the readers raise, and round trips
 * with truncation check that the two agree. Reading goes through liftValue, with liftFailure
 * turning the expected exception into a kind that can be compared. The last tests cover the size
 * limit, which must stop a write before it begins, and the field lists, whose lengths must match
 * the records they describe.
 */
#include <gtest/gtest.h>

#include <functional>
#include <ranges>
#include <typeinfo>

#include "app/bridge/CoreFunctionCodec.h"
#include "app/bridge/RecordCodec.h"
#include "app/bridge/RoomRecordCodec.h"
#include "testing/field_lists.h"
#include "testing/hex.h"
#include "testing/spaced_hex.h"

namespace corvane::app::bridge {
namespace {

using corvane::testing::from_spaced_hex;

// Returns the kind of the BoundaryError that lifting raises; an exception of another type passes
// through and fails the test.
template <class ReadValue>
BoundaryError::Kind liftFailure(const Bytes& bytes, ReadValue readValue) {
  try {
    (void)liftValue(bytes, readValue);
  } catch (const BoundaryError& error) {
    return error.kind();
  }
  ADD_FAILURE() << "lifted " << corvane::testing::to_hex(bytes) << " without an error";
  // ADD_FAILURE does not end the function, so something must be returned; no test here expects
  // corePanic, so the caller's comparison fails as well.
  return BoundaryError::Kind::corePanic;
}

// Neighbouring values of the same type all differ, so a reader that swaps two of them gives a
// message that no longer compares equal.
ChatMessage sampleMessage() {
  return {"room-1", 42, 3, "dev-a", "user-a", "msg-1", "2026-12-14T04:00:00Z", R"({"text":"hi"})"};
}

// Literal bytes catch a change made to writer and reader alike, which a round trip would not
// notice.
TEST(ValueCodec, KnownEncodings) {
  struct Case {
    const char* name;
    Bytes encoded;
    const char* expected;
  };
  ValueWriter optionalAbsent, optionalFive, emptyBytes, bytesInRecord;
  optionalAbsent.writeOptional(std::optional<std::uint64_t>{}, [](ValueWriter& w, std::uint64_t v) { w.writeU64(v); });
  optionalFive.writeOptional(std::optional<std::uint64_t>{5}, [](ValueWriter& w, std::uint64_t v) { w.writeU64(v); });
  // Present but empty must stay distinct from absent: tag 01 and a zero count here, against the
  // single byte 00 for an absent value.
  emptyBytes.writeOptional(std::optional<Bytes>{Bytes{}}, [](ValueWriter& w, const Bytes& v) { w.writeBytes(v); });
  ValueWriter abc, empty;
  abc.writeString("abc");
  empty.writeString("");
  // Numbers are big-endian, strings and bytes carry a four-byte count, and optionals start with a
  // one-byte tag. The Http error reads as index 1, then 404 as 01 94, then count 1 and "e". The
  // sent outbox event reads as index 9, "r", "m", tag 01 with 7 in eight bytes, and 00 for the
  // absent error.
  const Case cases[] = {
      {"abc in a record", abc.take(), "00 00 00 03 61 62 63"},
      {"empty string in a record", empty.take(), "00 00 00 00"},
      {"absent u64", optionalAbsent.take(), "00"},
      {"present u64 5", optionalFive.take(), "01 00 00 00 00 00 00 00 05"},
      {"present empty bytes", emptyBytes.take(), "01 00 00 00 00"},
      {"RoomSuite classic", encode(RoomSuite::classic), "00 00 00 01"},
      {"RoomSuite post-quantum", encode(RoomSuite::postQuantum), "00 00 00 02"},
      {"HttpResponse 200 ok", encode(HttpResponse{200, {'o', 'k'}}), "00 C8 00 00 00 02 6F 6B"},
      {"NativeError State x", encode(NativeError::state("x")), "00 00 00 03 00 00 00 01 78"},
      {"NativeError Http 404 e", encode(NativeError::http(404, "e")), "00 00 00 01 01 94 00 00 00 01 65"},
      {"KeysNeed ready", encode(KeysNeed::ready), "00 00 00 01"},
      {"KeysNeed upgrade", encode(KeysNeed::upgrade), "00 00 00 04"},
      {"LinkState linked", encode(LinkState::linked), "00 00 00 01"},
      {"LinkState waiting", encode(LinkState::waiting), "00 00 00 03"},
      {"SentMessage", encode(SentMessage{258, "m"}), "00 00 00 00 00 00 01 02 00 00 00 01 6D"},
      {"RoomDeviceChange", encode(RoomDeviceChange{"d", "u", true, false}), "00 00 00 01 64 00 00 00 01 75 01 00"},
      {"ChatEvent devices", encode(ChatEvent{ChatEvent::Devices{}}), "00 00 00 06"},
      {"ChatEvent status", encode(ChatEvent{ChatEvent::Status{true}}), "00 00 00 04 01"},
      {"ChatEvent reconnect", encode(ChatEvent{ChatEvent::Reconnect{}}), "00 00 00 0B"},
      {"ChatEvent recheck", encode(ChatEvent{ChatEvent::Recheck{"r", 1}}),
       "00 00 00 0A 00 00 00 01 72 00 00 00 00 00 00 00 01"},
      {"ChatEvent outbox sent", encode(ChatEvent{ChatEvent::Outbox{"r", "m", 7, std::nullopt}}),
       "00 00 00 09 00 00 00 01 72 00 00 00 01 6D 01 00 00 00 00 00 00 00 07 00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.encoded, from_spaced_hex(c.expected)) << c.name;
  }
}

// Case indexes start at 1, so both 0 and the number after the last case must be refused: RoomSuite
// knows 1 and 2, KeysNeed ends at 4 and ChatEvent at 11.
TEST(ValueCodec, EnumCaseIndexesAreCheckedOnRead) {
  EXPECT_EQ(liftValue(from_spaced_hex("00 00 00 02"), readRoomSuite), RoomSuite::postQuantum);
  EXPECT_EQ(liftValue(from_spaced_hex("00 00 00 04"), readKeysNeed), KeysNeed::upgrade);
  EXPECT_EQ(liftValue(from_spaced_hex("00 00 00 03"), readLinkState), LinkState::waiting);
  // Each reader has its own type, so the calls are wrapped in functions of one type and run in the
  // loop below, where a failure can be named. The NativeError entry carries four more zero bytes,
  // enough for an empty message, so that the index is at fault and not missing data.
  const std::vector<std::pair<const char*, std::function<BoundaryError::Kind()>>> refused = {
      {"RoomSuite 0", [] { return liftFailure(from_spaced_hex("00 00 00 00"), readRoomSuite); }},
      {"RoomSuite 3", [] { return liftFailure(from_spaced_hex("00 00 00 03"), readRoomSuite); }},
      {"KeysNeed 5", [] { return liftFailure(from_spaced_hex("00 00 00 05"), readKeysNeed); }},
      {"LinkState 0", [] { return liftFailure(from_spaced_hex("00 00 00 00"), readLinkState); }},
      {"NativeError 6", [] { return liftFailure(from_spaced_hex("00 00 00 06 00 00 00 00"), readNativeError); }},
      {"ChatEvent 0", [] { return liftFailure(from_spaced_hex("00 00 00 00"), readChatEvent); }},
      {"ChatEvent 12", [] { return liftFailure(from_spaced_hex("00 00 00 0C"), readChatEvent); }},
      {"ChatEvent -1", [] { return liftFailure(from_spaced_hex("FF FF FF FF"), readChatEvent); }},
  };
  for (const auto& [name, lift] : refused) {
    EXPECT_EQ(lift(), BoundaryError::Kind::unexpectedEnumCase) << name;
  }
  // Checks only the wording. This block would pass if nothing were thrown, but the same bytes are
  // already required to fail in the list above.
  try {
    (void)liftValue(from_spaced_hex("00 00 00 03"), readRoomSuite);
  } catch (const BoundaryError& error) {
    EXPECT_STREQ(error.what(), "Raw enum value doesn't match any cases");
  }
}

TEST(ValueCodec, ReadsAnyNonZeroBoolAsTrue) {
  EXPECT_TRUE(liftValue(from_spaced_hex("02"), [](ValueReader& r) { return r.readBool(); }));
  EXPECT_FALSE(liftValue(from_spaced_hex("00"), [](ValueReader& r) { return r.readBool(); }));
  // After "d" and "u" come FF and 02 for the two flags: neither is 01, and both must read as true.
  const auto change = liftValue(from_spaced_hex("00 00 00 01 64 00 00 00 01 75 FF 02"), readRoomDeviceChange);
  EXPECT_TRUE(change.added);
  EXPECT_TRUE(change.approved);
}

// A value must end exactly where its buffer ends. One byte too many is reported as incompleteData;
// one too few is a read past the end, since the count still says 2 while only 6F is left.
TEST(ValueCodec, TopLevelBufferMustBeUsedExactly) {
  const Bytes http = from_spaced_hex("00 C8 00 00 00 02 6F 6B");
  Bytes longer = http;
  longer.push_back(0);
  const Bytes shorter(http.begin(), http.end() - 1);
  EXPECT_EQ(liftValue(http, readHttpResponse), (HttpResponse{200, {'o', 'k'}}));
  EXPECT_EQ(liftFailure(longer, readHttpResponse), BoundaryError::Kind::incompleteData);
  EXPECT_EQ(liftFailure(shorter, readHttpResponse), BoundaryError::Kind::bufferOverflow);
}

TEST(ValueCodec, RefusesBadTagsAndCounts) {
  const auto readOptionalString = [](ValueReader& r) {
    return r.readOptional([](ValueReader& x) { return x.readString(); });
  };
  // The four zero bytes after the tag would make a valid empty string, so only the tag 02 can be
  // the reason for the refusal.
  EXPECT_EQ(liftFailure(from_spaced_hex("02 00 00 00 00"), readOptionalString),
            BoundaryError::Kind::unexpectedOptionalTag);
  // Negative counts, and huge counts over a short buffer, fail before anything is allocated.
  EXPECT_EQ(liftFailure(from_spaced_hex("FF FF FF FF"), [](ValueReader& r) { return r.readString(); }),
            BoundaryError::Kind::bufferOverflow);
  // As a signed number 80 00 00 00 is -2147483648, the lowest count there is; the next case takes
  // the highest, 2147483647, with a single byte behind it.
  EXPECT_EQ(liftFailure(from_spaced_hex("80 00 00 00 61"), [](ValueReader& r) { return r.readBytes(); }),
            BoundaryError::Kind::bufferOverflow);
  EXPECT_EQ(liftFailure(from_spaced_hex("7F FF FF FF 61"), [](ValueReader& r) { return r.readBytes(); }),
            BoundaryError::Kind::bufferOverflow);
  // The history starts with the count of its messages. It claims 2147483647 of them with eight
  // bytes left, and the case after it claims -2.
  EXPECT_EQ(liftFailure(from_spaced_hex("7F FF FF FF 00 00 00 00 00 00 00 00"), readCachedHistory),
            BoundaryError::Kind::bufferOverflow);
  EXPECT_EQ(liftFailure(from_spaced_hex("FF FF FF FE 00 00 00 00 00 00 00 00"), readCachedHistory),
            BoundaryError::Kind::bufferOverflow);
  // Eight bytes are a complete pointer, so the refusal is about its value being null and not about
  // the length.
  EXPECT_EQ(liftFailure(from_spaced_hex("00 00 00 00 00 00 00 00"), [](ValueReader& r) { return r.readPointer(); }),
            BoundaryError::Kind::unexpectedNullPointer);
}

// Every record and enumeration survives its own round trip, and every shorter prefix of its
// encoding fails as a read past the end (never a crash, never a partly filled value).
TEST(ValueCodec, RoundTripsAndTruncations) {
  // A message without its payload takes the absent branch of the optional, which sampleMessage()
  // alone would leave untested.
  ChatMessage unreadable = sampleMessage();
  unreadable.payloadJson.reset();
  const LinkPrompt prompt{"s", "d", "2026", "Firefox", std::nullopt, "Oslo", std::nullopt, "123456", true};
  // Hides the value's type behind two functions so that records of different types fit in one
  // table.
  struct Case {
    const char* name;
    Bytes encoded;
    std::function<bool(const Bytes&)> roundTrips;
    std::function<BoundaryError::Kind(const Bytes&)> fails;
  };
  // Builds both checks from one value and its reader. The name stays empty here because the table
  // below pairs each case with its own.
  const auto check = [](auto value, auto readValue) {
    return Case{"", encode(value), [value, readValue](const Bytes& b) { return liftValue(b, readValue) == value; },
                [readValue](const Bytes& b) { return liftFailure(b, readValue); }};
  };
  // The values are chosen to reach the less common paths: negative numbers in "queued" and "event
  // room devices", an empty body in "http", and a list that mixes a readable and an unreadable
  // message in "history".
  std::vector<std::pair<const char*, Case>> cases = {
      {"message", check(sampleMessage(), readChatMessage)},
      {"unreadable message", check(unreadable, readChatMessage)},
      {"queued", check(QueuedMessage{"r", "m", "{}", -5}, readQueuedMessage)},
      {"sent", check(SentMessage{9, "m"}, readSentMessage)},
      {"history", check(CachedHistory{{sampleMessage(), unreadable}, 43}, readCachedHistory)},
      {"page", check(CachedPage{{unreadable}, 7, true}, readCachedPage)},
      {"prompt", check(prompt, readLinkPrompt)},
      {"start", check(LinkStart{"s", "qr"}, readLinkStart)},
      {"http", check(HttpResponse{0, {}}, readHttpResponse)},
      {"error http", check(NativeError::http(503, "down"), readNativeError)},
      {"error crypto", check(NativeError::crypto("bad"), readNativeError)},
      {"event message", check(ChatEvent{ChatEvent::Message{sampleMessage()}}, readChatEvent)},
      {"event room", check(ChatEvent{ChatEvent::Room{"r"}}, readChatEvent)},
      {"event typing", check(ChatEvent{ChatEvent::Typing{"r", "u"}}, readChatEvent)},
      {"event status", check(ChatEvent{ChatEvent::Status{false}}, readChatEvent)},
      {"event error", check(ChatEvent{ChatEvent::Error{"e"}}, readChatEvent)},
      {"event devices", check(ChatEvent{ChatEvent::Devices{}}, readChatEvent)},
      {"event room devices",
       check(ChatEvent{ChatEvent::RoomDevices{"r", {{"d1", "u1", true, true}, {"d2", "u2", false, false}}, -1}},
             readChatEvent)},
      {"event frame", check(ChatEvent{ChatEvent::Frame{R"({"type":"presence"})"}}, readChatEvent)},
      {"event outbox failed", check(ChatEvent{ChatEvent::Outbox{"r", "m", std::nullopt, "refused"}}, readChatEvent)},
      {"event recheck", check(ChatEvent{ChatEvent::Recheck{"r", 1500}}, readChatEvent)},
      {"event reconnect", check(ChatEvent{ChatEvent::Reconnect{}}, readChatEvent)},
  };
  for (const auto& [name, c] : cases) {
    EXPECT_TRUE(c.roundTrips(c.encoded)) << name;
    // Tries every length from 0 to one short of the whole. HttpResponse{0, {}} takes six bytes,
    // two for the status and four for the count, so it is cut to 0 through 5. A cut on a field
    // border must fail too, because the next field is then missing.
    for (std::size_t length = 0; length < c.encoded.size(); ++length) {
      const Bytes prefix(c.encoded.begin(), c.encoded.begin() + static_cast<std::ptrdiff_t>(length));
      EXPECT_EQ(c.fails(prefix), BoundaryError::Kind::bufferOverflow) << name << " cut to " << length;
    }
  }
}

// Covers the writing side of the indexes for every kind of event, with default contents, as only
// the leading four bytes are read back. Reordering the event types without adjusting the indexes
// would show up here.
TEST(ValueCodec, EventIndexesFollowTheTable) {
  const std::vector<std::pair<ChatEvent, std::int32_t>> cases = {
      {{ChatEvent::Message{}}, 1},     {{ChatEvent::Room{}}, 2},  {{ChatEvent::Typing{}}, 3},
      {{ChatEvent::Status{}}, 4},      {{ChatEvent::Error{}}, 5}, {{ChatEvent::Devices{}}, 6},
      {{ChatEvent::RoomDevices{}}, 7}, {{ChatEvent::Frame{}}, 8}, {{ChatEvent::Outbox{}}, 9},
      {{ChatEvent::Recheck{}}, 10},    {{ChatEvent::Reconnect{}}, 11}};
  for (const auto& [event, index] : cases) {
    const Bytes encoded = encode(event);
    ValueReader reader(encoded);
    EXPECT_EQ(reader.readI32(), index);
  }
  // An event without contents is its index and nothing more.
  EXPECT_EQ(encode(ChatEvent{ChatEvent::Devices{}}).size(), 4U);
}

TEST(ValueCodec, RefusesCountsOfTwoToTheThirtyOneBeforeWriting) {
  using Subject = ValueTooLargeError::Subject;
  // 2^31 - 1 is the highest count that fits a signed 32-bit number and must still pass; the loop
  // below tries the next one for every subject.
  EXPECT_NO_THROW(checkBoundaryCount(Subject::string, 2147483647));
  for (const auto subject : {Subject::string, Subject::bytes, Subject::sequence, Subject::buffer}) {
    try {
      checkBoundaryCount(subject, 2147483648);
      ADD_FAILURE() << "2^31 passed";
    } catch (const ValueTooLargeError& error) {
      EXPECT_EQ(error.count(), 2147483648U);
      // The text meant for the user has to contain the offending count in decimal.
      EXPECT_NE(error.userMessage().find("2147483648"), std::string::npos) << error.userMessage();
    }
  }
  // A sequence that claims 2^31 elements is refused before any element is visited.
  ValueWriter writer;
  // Written first so that the final take() can show the refused sequence added nothing, not even
  // its count.
  writer.writeU8(7);
  int visited = 0;
  // A lazy view: it knows its size of 2^31 without storing an element, so the test needs no memory
  // for them.
  const auto huge = std::views::iota(std::uint64_t{0}, std::uint64_t{1} << 31);
  EXPECT_THROW(writer.writeSequence(huge, [&visited](ValueWriter&, std::uint64_t) { ++visited; }), ValueTooLargeError);
  EXPECT_EQ(visited, 0);
  EXPECT_EQ(writer.take(), Bytes{7});
}

// A member added to a record but left out of its field list would not cross the boundary.
template <class Record>
void expectMemberListed() {
  // Compares two numbers, so a failure names the record type but not the member; the type name may
  // appear in the compiler's mangled form.
  EXPECT_EQ(testing::member_count<Record>(), testing::listed_field_count<Record>()) << typeid(Record).name();
}

// Checks the records one after the other; EXPECT does not stop at a failure, so one run reports
// every record that is out of step.
template <class... Records>
void expectEveryMemberListed() {
  (expectMemberListed<Records>(), ...);
}

// The records are named by hand: a new record type is covered only once it is added here.
TEST(ValueCodec, EveryMemberOfEveryRecordIsInItsFieldList) {
  expectEveryMemberListed<ChatMessage, QueuedMessage, SentMessage, CachedHistory, CachedPage, LinkPrompt, LinkStart,
                          RoomDeviceChange, HttpResponse, Authority, DeviceKeys, Candidate, CommitRequest, Envelope,
                          DeviceChange, CommitOutput, Committer, Encrypted, Leaf, Member, MembershipPair, NumberedKey,
                          KeyMaterial, KeyPair, LinkQr, MembershipContext, GrantContext, MembershipSecret,
                          NewRecoveryKey, NotificationPreview, PersonalKey>();
  expectEveryMemberListed<ChatEvent::Message, ChatEvent::Room, ChatEvent::Typing, ChatEvent::Status, ChatEvent::Error,
                          ChatEvent::Devices, ChatEvent::RoomDevices, ChatEvent::Frame, ChatEvent::Outbox,
                          ChatEvent::Recheck>();
}

}  // namespace
}  // namespace corvane::app::bridge
