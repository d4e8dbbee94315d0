#pragma once

#include "app/bridge/RecordFields.h"
#include "app/bridge/SessionRecords.h"
#include "app/bridge/ValueReader.h"
#include "app/bridge/ValueWriter.h"

// Encoders and decoders of the session's records, enumerations and error: records by their field
// lists (written by write(writer, record), RecordFields.h), enumerations and the error as a 1-based
// i32 case index followed by the case's fields. An unknown index throws BoundaryError
// unexpectedEnumCase.
namespace corvane::app::bridge {

void write(ValueWriter& writer, const ChatEvent& value);
void write(ValueWriter& writer, RoomSuite value);
void write(ValueWriter& writer, KeysNeed value);
void write(ValueWriter& writer, LinkState value);
void write(ValueWriter& writer, const NativeError& value);

inline constexpr auto readChatMessage = &readRecord<ChatMessage>;
inline constexpr auto readQueuedMessage = &readRecord<QueuedMessage>;
inline constexpr auto readSentMessage = &readRecord<SentMessage>;
inline constexpr auto readCachedHistory = &readRecord<CachedHistory>;
inline constexpr auto readCachedPage = &readRecord<CachedPage>;
inline constexpr auto readLinkPrompt = &readRecord<LinkPrompt>;
inline constexpr auto readLinkStart = &readRecord<LinkStart>;
inline constexpr auto readRoomDeviceChange = &readRecord<RoomDeviceChange>;
inline constexpr auto readHttpResponse = &readRecord<HttpResponse>;
[[nodiscard]] ChatEvent readChatEvent(ValueReader& reader);
[[nodiscard]] RoomSuite readRoomSuite(ValueReader& reader);
[[nodiscard]] KeysNeed readKeysNeed(ValueReader& reader);
[[nodiscard]] LinkState readLinkState(ValueReader& reader);
[[nodiscard]] NativeError readNativeError(ValueReader& reader);

// The encoding of one value as a top-level buffer (throws ValueTooLargeError past the limit).
template <class T>
[[nodiscard]] Bytes encode(const T& value) {
  ValueWriter writer;
  write(writer, value);
  return writer.take();
}

}  // namespace corvane::app::bridge
