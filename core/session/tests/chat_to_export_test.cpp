// The chat client's events, messages, outbox entries and errors as the application receives them,
// and the room suite's index on the boundary.
#include "session/chat_to_export.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>

#include "ffi_types/room_suite_wire.h"
#include "json/read.h"

namespace corvane::session {
namespace {

using chat::ClientEvent;
using Event = ffi_types::ChatEvent;
using Native = ffi_types::NativeError;

// Parses JSON written in a test. Bad text is reported through EXPECT, as a function with a return
// value can't use ASSERT, and a default Value is returned so that the failed result is never
// dereferenced.
json::Value parsed(std::string_view text) {
  auto value = json::parse_json_value(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value ? std::move(*value) : json::Value();
}

// A message whose fields are fixed except for the payload. They are filled by position, and the
// two numbers differ (7 and 3) so that swapping them in a conversion would show.
chat::DecryptedMessage message(std::optional<json::Value> payload) {
  return {"room-1", 7, 3, "dev-b", "bob", "m1", "2026-01-02T03:04:05Z", std::move(payload)};
}

// The wire index (1 to 10) is the alternative's place in the variant, plus one.
template <class T>
std::size_t wire_index() {
  // T{} needs no field values because the index depends on the alternative's type alone. index()
  // counts from zero, so Message at place 0 gives 1.
  const Event probe{T{}};
  return probe.value.index() + 1;
}

// The numbers are written out, from 1 for Message to 11 for Reconnect, so that moving or inserting
// an alternative fails here. A new case placed before Frame, for example, would shift Frame from 8
// to 9 and renumber those after it.
TEST(ChatEventOrder, CountsTheCasesInTheApplicationsOrder) {
  EXPECT_EQ(wire_index<Event::Message>(), 1U);
  EXPECT_EQ(wire_index<Event::Room>(), 2U);
  EXPECT_EQ(wire_index<Event::Typing>(), 3U);
  EXPECT_EQ(wire_index<Event::Status>(), 4U);
  EXPECT_EQ(wire_index<Event::Error>(), 5U);
  EXPECT_EQ(wire_index<Event::Devices>(), 6U);
  EXPECT_EQ(wire_index<Event::RoomDevices>(), 7U);
  EXPECT_EQ(wire_index<Event::Frame>(), 8U);
  EXPECT_EQ(wire_index<Event::Outbox>(), 9U);
  EXPECT_EQ(wire_index<Event::Recheck>(), 10U);
  EXPECT_EQ(wire_index<Event::Reconnect>(), 11U);
}

// Every client event becomes the application's event of the same name with its fields unchanged,
// though the two lists order Outbox and Recheck differently.
TEST(ChatEventConversion, ConvertsEachCaseByName) {
  struct Case {
    ClientEvent in;
    Event out;
  };
  // Message and Frame are absent because their JSON becomes text, which the tests below cover. The
  // two devices in RoomDevices have opposite flags, so exchanged booleans would show, and -5
  // checks that the sign is kept. Outbox appears once with a number and no reason, and once the
  // other way round.
  const Case cases[] = {
      {{ClientEvent::Room{"r"}}, {Event::Room{"r"}}},
      {{ClientEvent::Typing{"r", "bob"}}, {Event::Typing{"r", "bob"}}},
      {{ClientEvent::Status{true}}, {Event::Status{true}}},
      {{ClientEvent::Status{false}}, {Event::Status{false}}},
      {{ClientEvent::Error{"boom"}}, {Event::Error{"boom"}}},
      {{ClientEvent::Devices{}}, {Event::Devices{}}},
      {{ClientEvent::RoomDevices{"r", {{"d1", "bob", true, false}, {"d2", "amy", false, true}}, -5}},
       {Event::RoomDevices{"r", {{"d1", "bob", true, false}, {"d2", "amy", false, true}}, -5}}},
      {{ClientEvent::Recheck{"r", 21'000}}, {Event::Recheck{"r", 21'000}}},
      {{ClientEvent::Reconnect{}}, {Event::Reconnect{}}},
      {{ClientEvent::Outbox{"r", "m1", 12, std::nullopt}}, {Event::Outbox{"r", "m1", 12, std::nullopt}}},
      {{ClientEvent::Outbox{"r", "m2", std::nullopt, "too old"}}, {Event::Outbox{"r", "m2", std::nullopt, "too old"}}},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // The table is const and the conversion is given an rvalue, so a copy is made to move from.
    ClientEvent in = cases[i].in;
    EXPECT_EQ(to_chat_event(std::move(in)), cases[i].out) << "case " << i;
  }
}

TEST(ChatEventConversion, WritesAFrameAsCompactJsonWithSortedMembers) {
  // The input has spaces and the order type, room, seq; the output has no spaces and the order
  // room, seq, type. Comparing exact text therefore checks both properties.
  const Event event = to_chat_event({ClientEvent::Frame{parsed(R"({"type": "read", "room": "r", "seq": 3})")}});
  EXPECT_EQ(event, (Event{Event::Frame{R"({"room":"r","seq":3,"type":"read"})"}}));
}

// The payload arrives as a JSON object and leaves as a string inside the message, with "kind" now
// ahead of "text". The other fields keep their values.
TEST(ChatEventConversion, CarriesAMessageWithItsPayloadAsText) {
  const Event event = to_chat_event({ClientEvent::Message{message(parsed(R"({"text": "hi", "kind": "message"})"))}});
  const ffi_types::ChatMessage expected{
      "room-1", 7, 3, "dev-b", "bob", "m1", "2026-01-02T03:04:05Z", R"({"kind":"message","text":"hi"})"};
  EXPECT_EQ(event, (Event{Event::Message{expected}}));
}

TEST(ChatMessageConversion, LeavesThePayloadAbsentForAnUnreadableMessage) {
  // An absent payload stays nullopt and doesn't turn into the text "null", so the application can
  // tell an unreadable message from one whose payload is JSON null.
  const ffi_types::ChatMessage out = to_chat_message(message(std::nullopt));
  // The parentheses keep the preprocessor from splitting the braced list at its commas into extra
  // macro arguments.
  EXPECT_EQ(out, (ffi_types::ChatMessage{"room-1", 7, 3, "dev-b", "bob", "m1", "2026-01-02T03:04:05Z", std::nullopt}));
}

// An empty array is written as [] and not left out, and the negative number passes through
// unchanged.
TEST(QueuedMessageConversion, WritesThePayloadCompactAndSorted) {
  chat::Queued queued{"room-1", "m9", parsed(R"({"text": "a", "kind": "message", "mentions": []})"), -42};
  EXPECT_EQ(to_queued_message(std::move(queued)),
            (ffi_types::QueuedMessage{"room-1", "m9", R"({"kind":"message","mentions":[],"text":"a"})", -42}));
}

TEST(SessionErrors, MapEachClientErrorOntoTheApplicationsCase) {
  using account::AccountError;
  struct Case {
    chat::Error in;
    Native out;
  };
  // An account error is unwrapped to the case it holds, so storage("disk") gives the same result
  // whether it came from the account or the chat client. Room, keys and crypto errors all become
  // Crypto. That case survives in this direction, whereas the adapters turn a host's Crypto into
  // State. Http alone carries a status; the rest give 0. The last row takes its expected reason
  // from the error's own message, so the wording isn't fixed here.
  const Case cases[] = {
      {chat::Error(AccountError::http(409, "taken")), {Native::Kind::Http, 409, "taken"}},
      {chat::Error(AccountError::storage("disk")), {Native::Kind::Storage, 0, "disk"}},
      {chat::Error(AccountError::state("odd")), {Native::Kind::State, 0, "odd"}},
      {chat::Error(AccountError::refused("No.")), {Native::Kind::Refused, 0, "No."}},
      {chat::Error(AccountError(crypto::Error::bad_key())), {Native::Kind::Crypto, 0, "bad key"}},
      {chat::Error::storage("disk"), {Native::Kind::Storage, 0, "disk"}},
      {chat::state("not in this room"), {Native::Kind::State, 0, "not in this room"}},
      {chat::Error::refused("code:not-member x"), {Native::Kind::Refused, 0, "code:not-member x"}},
      {chat::Error(room::Error::text(groupbase::kSavedStateText)), {Native::Kind::Crypto, 0, "saved state"}},
      {chat::Error(keys::Error::malformed("malformed seal")), {Native::Kind::Crypto, 0, "malformed seal"}},
      {chat::Error(crypto::Error::decrypt()),
       {Native::Kind::Crypto, 0, chat::Error(crypto::Error::decrypt()).message()}},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(native_error(cases[i].in), cases[i].out) << "case " << i;
    // Displayed, every case shows its reason alone: an Http failure's status is not part of it.
    EXPECT_EQ(native_error(cases[i].in).message(), cases[i].out.reason) << "case " << i;
  }
  // The client's own text of a storage failure keeps its prefix; the application gets the reason.
  EXPECT_EQ(chat::Error::storage("disk").message(), "storage: disk");
}

TEST(RoomSuiteWire, MapsTheTwoSuitesToOneAndTwo) {
  EXPECT_EQ(ffi_types::wire_index(ffi_types::RoomSuite::Classic), 1U);
  EXPECT_EQ(ffi_types::wire_index(ffi_types::RoomSuite::PostQuantum), 2U);
  // Comparing the result with a plain suite also checks success, since a std::expected holding an
  // error equals no value.
  EXPECT_EQ(ffi_types::room_suite_from_wire(1), ffi_types::RoomSuite::Classic);
  EXPECT_EQ(ffi_types::room_suite_from_wire(2), ffi_types::RoomSuite::PostQuantum);
  // The code points are not indexes.
  for (const std::uint32_t index : {0U, 3U, 0x4EU}) {
    auto suite = ffi_types::room_suite_from_wire(index);
    ASSERT_FALSE(suite.has_value()) << index;
    EXPECT_EQ(suite.error(), "Invalid RoomSuite enum value: " + std::to_string(index));
  }
}

}  // namespace
}  // namespace corvane::session
