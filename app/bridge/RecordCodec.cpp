/*
 * Translates the session's records, events, enums and errors to and from the byte layout that
 * crosses the boundary. Each type has a `write` and a read function that visit the same fields in
 * the same order; no field names are written, so the two must change together and in step with the
 * core. Enums, events and errors begin with a 1-based 32-bit case number, which readIndex checks
 * on the way in. Nested records and lists reuse the same functions, as the messages of a page do.
 */
#include "app/bridge/RecordCodec.h"

#include <utility>

namespace corvane::app::bridge {
namespace {

// These wrap member functions of the writer and reader as plain functions that can be passed to
// writeOptional and readOptional.
void writeString(ValueWriter& writer, const std::string& value) { writer.writeString(value); }
void writeU64(ValueWriter& writer, std::uint64_t value) { writer.writeU64(value); }
std::string readString(ValueReader& reader) { return reader.readString(); }
std::uint64_t readU64(ValueReader& reader) { return reader.readU64(); }

// `write` is an overload set and cannot be passed as a callback by its bare name;
// `writeAny<ChatMessage>` names one function that picks the right overload.
template <class T>
void writeAny(ValueWriter& writer, const T& value) {
  write(writer, value);
}

// A case index, 1-based, checked against the number of cases.
std::int32_t readIndex(ValueReader& reader, std::int32_t cases) {
  const std::int32_t index = reader.readI32();
  // With 4 cases, 1 to 4 pass while 0, 5 and negative numbers throw, so the casts and the switch
  // further down never see a number out of range.
  if (index < 1 || index > cases) throw BoundaryError::unexpectedEnumCase();
  return index;
}

// The session's messages, as lists and pages carry them.
std::vector<ChatMessage> readMessages(ValueReader& reader) { return reader.readSequence(readChatMessage); }

}  // namespace

void write(ValueWriter& writer, const ChatMessage& value) {
  writer.writeString(value.room);
  writer.writeU64(value.seq);
  writer.writeU64(value.epoch);
  writer.writeString(value.sender);
  writer.writeString(value.user);
  writer.writeString(value.msgId);
  writer.writeString(value.at);
  writer.writeOptional(value.payloadJson, writeString);
}

ChatMessage readChatMessage(ValueReader& reader) {
  ChatMessage value;
  value.room = reader.readString();
  value.seq = reader.readU64();
  value.epoch = reader.readU64();
  value.sender = reader.readString();
  value.user = reader.readString();
  value.msgId = reader.readString();
  value.at = reader.readString();
  value.payloadJson = reader.readOptional(readString);
  return value;
}

// Unlike in a ChatMessage, the payload is always present and has no optional wrapper, and the time
// is a signed 64-bit integer, not text.
void write(ValueWriter& writer, const QueuedMessage& value) {
  writer.writeString(value.room);
  writer.writeString(value.msgId);
  writer.writeString(value.payloadJson);
  writer.writeI64(value.queuedAt);
}

QueuedMessage readQueuedMessage(ValueReader& reader) {
  QueuedMessage value;
  value.room = reader.readString();
  value.msgId = reader.readString();
  value.payloadJson = reader.readString();
  value.queuedAt = reader.readI64();
  return value;
}

void write(ValueWriter& writer, const SentMessage& value) {
  writer.writeU64(value.seq);
  writer.writeString(value.msgId);
}

SentMessage readSentMessage(ValueReader& reader) {
  SentMessage value;
  value.seq = reader.readU64();
  value.msgId = reader.readString();
  return value;
}

void write(ValueWriter& writer, const CachedHistory& value) {
  writer.writeSequence(value.messages, writeAny<ChatMessage>);
  writer.writeU64(value.upTo);
}

CachedHistory readCachedHistory(ValueReader& reader) {
  CachedHistory value;
  value.messages = readMessages(reader);
  value.upTo = reader.readU64();
  return value;
}

// The layout of a CachedHistory with a flag added at the end. The two are not interchangeable:
// reading a history as a page would look for the flag past its last field.
void write(ValueWriter& writer, const CachedPage& value) {
  writer.writeSequence(value.messages, writeAny<ChatMessage>);
  writer.writeU64(value.upTo);
  writer.writeBool(value.more);
}

CachedPage readCachedPage(ValueReader& reader) {
  CachedPage value;
  value.messages = readMessages(reader);
  value.upTo = reader.readU64();
  value.more = reader.readBool();
  return value;
}

void write(ValueWriter& writer, const LinkPrompt& value) {
  writer.writeString(value.session);
  writer.writeString(value.device);
  writer.writeString(value.createdAt);
  // These five share one type, so swapping two of them in only one of the functions still compiles
  // and decodes, but puts the text in the wrong fields.
  writer.writeOptional(value.browser, writeString);
  writer.writeOptional(value.os, writeString);
  writer.writeOptional(value.city, writeString);
  writer.writeOptional(value.country, writeString);
  writer.writeOptional(value.code, writeString);
  writer.writeBool(value.elsewhere);
}

LinkPrompt readLinkPrompt(ValueReader& reader) {
  LinkPrompt value;
  value.session = reader.readString();
  value.device = reader.readString();
  value.createdAt = reader.readString();
  value.browser = reader.readOptional(readString);
  value.os = reader.readOptional(readString);
  value.city = reader.readOptional(readString);
  value.country = reader.readOptional(readString);
  value.code = reader.readOptional(readString);
  value.elsewhere = reader.readBool();
  return value;
}

void write(ValueWriter& writer, const LinkStart& value) {
  writer.writeString(value.session);
  writer.writeString(value.qr);
}

LinkStart readLinkStart(ValueReader& reader) {
  LinkStart value;
  value.session = reader.readString();
  value.qr = reader.readString();
  return value;
}

void write(ValueWriter& writer, const RoomDeviceChange& value) {
  writer.writeString(value.device);
  writer.writeString(value.user);
  writer.writeBool(value.added);
  writer.writeBool(value.approved);
}

RoomDeviceChange readRoomDeviceChange(ValueReader& reader) {
  RoomDeviceChange value;
  value.device = reader.readString();
  value.user = reader.readString();
  value.added = reader.readBool();
  value.approved = reader.readBool();
  return value;
}

void write(ValueWriter& writer, const HttpResponse& value) {
  writer.writeU16(value.status);
  // Written as bytes, not as a string, so the body need not be valid text.
  writer.writeBytes(value.body);
}

HttpResponse readHttpResponse(ValueReader& reader) {
  HttpResponse value;
  value.status = reader.readU16();
  value.body = reader.readBytes();
  return value;
}

void write(ValueWriter& writer, const ChatEvent& value) {
  // The variant index counts from 0, the case number from 1: the alternative at index 2 goes out
  // as 3 and has to be the Typing that case 3 of readChatEvent builds. Reordering the variant
  // therefore changes the format.
  writer.writeI32(static_cast<std::int32_t>(value.value.index() + 1));
  std::visit(
      [&writer](const auto& event) {
        using Case = std::decay_t<decltype(event)>;
        // Branches not taken are discarded at compile time; with a plain `if`, `event.connected`
        // would have to compile for every alternative.
        if constexpr (std::is_same_v<Case, ChatEvent::Message>) {
          write(writer, event.message);
        } else if constexpr (std::is_same_v<Case, ChatEvent::Room>) {
          writer.writeString(event.room);
        } else if constexpr (std::is_same_v<Case, ChatEvent::Typing>) {
          writer.writeString(event.room);
          writer.writeString(event.user);
        } else if constexpr (std::is_same_v<Case, ChatEvent::Status>) {
          writer.writeBool(event.connected);
        } else if constexpr (std::is_same_v<Case, ChatEvent::Error>) {
          writer.writeString(event.reason);
        } else if constexpr (std::is_same_v<Case, ChatEvent::Devices>) {
          // no fields
        } else if constexpr (std::is_same_v<Case, ChatEvent::RoomDevices>) {
          writer.writeString(event.room);
          writer.writeSequence(event.changes, writeAny<RoomDeviceChange>);
          writer.writeI64(event.at);
        } else if constexpr (std::is_same_v<Case, ChatEvent::Frame>) {
          writer.writeString(event.json);
        } else if constexpr (std::is_same_v<Case, ChatEvent::Outbox>) {
          writer.writeString(event.room);
          writer.writeString(event.msgId);
          writer.writeOptional(event.seq, writeU64);
          writer.writeOptional(event.failed, writeString);
        } else if constexpr (std::is_same_v<Case, ChatEvent::Recheck>) {
          writer.writeString(event.room);
          writer.writeU64(event.afterMs);
        } else {
          // Stops the build when an alternative is added without a branch of its own above.
          static_assert(std::is_same_v<Case, ChatEvent::Reconnect>);
          // no fields
        }
      },
      value.value);
}

ChatEvent readChatEvent(ValueReader& reader) {
  // The bound follows the variant's size, so a twelfth alternative would pass the check and come
  // out of `default` as a Reconnect unless it gets its own case.
  switch (readIndex(reader, std::variant_size_v<ChatEvent::Value>)) {
    case 1: return {ChatEvent::Message{readChatMessage(reader)}};
    case 2: return {ChatEvent::Room{reader.readString()}};
    case 3: {
      ChatEvent::Typing event;
      event.room = reader.readString();
      event.user = reader.readString();
      return {std::move(event)};
    }
    case 4: return {ChatEvent::Status{reader.readBool()}};
    case 5: return {ChatEvent::Error{reader.readString()}};
    case 6: return {ChatEvent::Devices{}};
    case 7: {
      ChatEvent::RoomDevices event;
      event.room = reader.readString();
      event.changes = reader.readSequence(readRoomDeviceChange);
      event.at = reader.readI64();
      return {std::move(event)};
    }
    case 8: return {ChatEvent::Frame{reader.readString()}};
    case 9: {
      ChatEvent::Outbox event;
      event.room = reader.readString();
      event.msgId = reader.readString();
      event.seq = reader.readOptional(readU64);
      event.failed = reader.readOptional(readString);
      return {std::move(event)};
    }
    case 10: {
      ChatEvent::Recheck event;
      event.room = reader.readString();
      event.afterMs = reader.readU64();
      return {std::move(event)};
    }
    // Number 11, the one left after readIndex's check and the ten cases above.
    default: return {ChatEvent::Reconnect{}};
  }
}

// No 1 is added here, unlike for ChatEvent: the enumerators' own values are written, so they must
// run from 1 without gaps to fit the range the readers accept.
void write(ValueWriter& writer, RoomSuite value) { writer.writeI32(static_cast<std::int32_t>(value)); }
void write(ValueWriter& writer, KeysNeed value) { writer.writeI32(static_cast<std::int32_t>(value)); }
void write(ValueWriter& writer, LinkState value) { writer.writeI32(static_cast<std::int32_t>(value)); }

// The counts 2, 4 and 3 are kept by hand; an added enumerator would be written but rejected on
// reading until its count is raised.
RoomSuite readRoomSuite(ValueReader& reader) { return static_cast<RoomSuite>(readIndex(reader, 2)); }
KeysNeed readKeysNeed(ValueReader& reader) { return static_cast<KeysNeed>(readIndex(reader, 4)); }
LinkState readLinkState(ValueReader& reader) { return static_cast<LinkState>(readIndex(reader, 3)); }

void write(ValueWriter& writer, const NativeError& value) {
  writer.writeI32(static_cast<std::int32_t>(value.kind()));
  // An Http error with status 503 and reason "busy" is written as case number, 503, "busy"; the
  // other kinds as case number and reason alone.
  if (value.kind() == NativeError::Kind::Http) writer.writeU16(value.status());
  writer.writeString(value.reason());
}

NativeError readNativeError(ValueReader& reader) {
  const auto kind = static_cast<NativeError::Kind>(readIndex(reader, 5));
  // Read before the reason, because it sits between the case number and the text; the other kinds
  // get status 0 and consume nothing here.
  const std::uint16_t status = kind == NativeError::Kind::Http ? reader.readU16() : 0;
  return {kind, status, reader.readString()};
}

}  // namespace corvane::app::bridge
