#include "app/bridge/RecordCodec.h"

#include <cstddef>
#include <utility>
#include <variant>

namespace corvane::app::bridge {
namespace {

// A case index, 1-based, checked against the number of cases.
std::int32_t readIndex(ValueReader& reader, std::int32_t cases) {
  const std::int32_t index = reader.readI32();
  if (index < 1 || index > cases) throw BoundaryError::unexpectedEnumCase();
  return index;
}

// The event of one case index (0-based here), its fields read by the case's own list.
template <std::size_t... Index>
ChatEvent readEventCase(ValueReader& reader, std::size_t index, std::index_sequence<Index...>) {
  using Read = ChatEvent (*)(ValueReader&);
  static constexpr Read kReads[] = {[](ValueReader& r) {
    return ChatEvent{ChatEvent::Value(std::in_place_index<Index>,
                                      readRecord<std::variant_alternative_t<Index, ChatEvent::Value>>(r))};
  }...};
  return kReads[index](reader);
}

}  // namespace

void write(ValueWriter& writer, const ChatEvent& value) {
  writer.writeI32(static_cast<std::int32_t>(value.value.index() + 1));
  std::visit([&writer](const auto& event) { writeRecord(writer, event); }, value.value);
}

ChatEvent readChatEvent(ValueReader& reader) {
  constexpr std::size_t kCases = std::variant_size_v<ChatEvent::Value>;
  const auto index = static_cast<std::size_t>(readIndex(reader, static_cast<std::int32_t>(kCases)));
  return readEventCase(reader, index - 1, std::make_index_sequence<kCases>());
}

void write(ValueWriter& writer, RoomSuite value) { writer.writeI32(static_cast<std::int32_t>(value)); }
void write(ValueWriter& writer, KeysNeed value) { writer.writeI32(static_cast<std::int32_t>(value)); }
void write(ValueWriter& writer, LinkState value) { writer.writeI32(static_cast<std::int32_t>(value)); }

RoomSuite readRoomSuite(ValueReader& reader) { return static_cast<RoomSuite>(readIndex(reader, 2)); }
KeysNeed readKeysNeed(ValueReader& reader) { return static_cast<KeysNeed>(readIndex(reader, 4)); }
LinkState readLinkState(ValueReader& reader) { return static_cast<LinkState>(readIndex(reader, 3)); }

void write(ValueWriter& writer, const NativeError& value) {
  writer.writeI32(static_cast<std::int32_t>(value.kind()));
  if (value.kind() == NativeError::Kind::Http) writer.writeU16(value.status());
  writer.writeString(value.reason());
}

NativeError readNativeError(ValueReader& reader) {
  const auto kind = static_cast<NativeError::Kind>(readIndex(reader, 5));
  const std::uint16_t status = kind == NativeError::Kind::Http ? reader.readU16() : 0;
  return {kind, status, reader.readString()};
}

}  // namespace corvane::app::bridge
