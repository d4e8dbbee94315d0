#pragma once

#include <span>

#include "app/bridge/SessionRecords.h"
#include "app/bridge/ValueReader.h"
#include "app/bridge/ValueWriter.h"

// Encoders and decoders of the session's records, enumerations and error: fields in declaration
// order, enumerations and the error as a 1-based i32 case index followed by the case's fields.
// An unknown index throws BoundaryError unexpectedEnumCase.
namespace corvane::app::bridge {

void write(ValueWriter& writer, const ChatMessage& value);
void write(ValueWriter& writer, const QueuedMessage& value);
void write(ValueWriter& writer, const SentMessage& value);
void write(ValueWriter& writer, const CachedHistory& value);
void write(ValueWriter& writer, const CachedPage& value);
void write(ValueWriter& writer, const LinkPrompt& value);
void write(ValueWriter& writer, const LinkStart& value);
void write(ValueWriter& writer, const RoomDeviceChange& value);
void write(ValueWriter& writer, const HttpResponse& value);
void write(ValueWriter& writer, const ChatEvent& value);
void write(ValueWriter& writer, RoomSuite value);
void write(ValueWriter& writer, KeysNeed value);
void write(ValueWriter& writer, LinkState value);
void write(ValueWriter& writer, const NativeError& value);

[[nodiscard]] ChatMessage readChatMessage(ValueReader& reader);
[[nodiscard]] QueuedMessage readQueuedMessage(ValueReader& reader);
[[nodiscard]] SentMessage readSentMessage(ValueReader& reader);
[[nodiscard]] CachedHistory readCachedHistory(ValueReader& reader);
[[nodiscard]] CachedPage readCachedPage(ValueReader& reader);
[[nodiscard]] LinkPrompt readLinkPrompt(ValueReader& reader);
[[nodiscard]] LinkStart readLinkStart(ValueReader& reader);
[[nodiscard]] RoomDeviceChange readRoomDeviceChange(ValueReader& reader);
[[nodiscard]] HttpResponse readHttpResponse(ValueReader& reader);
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
