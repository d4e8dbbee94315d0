#include "ffi/records.h"

#include <string>
#include <utility>
#include <variant>

#include "ffi_types/room_suite_wire.h"

namespace corvane::ffi {

using ffi_types::ChatEvent;
using ffi_types::CoreError;
using ffi_types::KeysNeed;
using ffi_types::LinkState;
using ffi_types::NativeError;
using ffi_types::RoomSuite;
using ffi_types::SecretText;

namespace {

[[noreturn]] void unknown_case(const char* type, std::int32_t index) {
  throw LiftError(std::string("Invalid ") + type + " enum value: " + std::to_string(index));
}

}  // namespace

std::optional<std::string> read_optional_string(Reader& in) {
  if (!in.option_tag()) return std::nullopt;
  return in.string();
}

std::optional<std::uint64_t> read_optional_u64(Reader& in) {
  if (!in.option_tag()) return std::nullopt;
  return in.u64();
}

void write_optional(Writer& out, const std::optional<std::string>& value) {
  out.option_tag(value.has_value());
  if (value) out.string(*value);
}

void write_optional(Writer& out, const std::optional<std::uint64_t>& value) {
  out.option_tag(value.has_value());
  if (value) out.u64(*value);
}

void read_field(Reader& in, SecretText& value) {
  const crypto::SecretBytes text = in.secret_bytes();
  value.clear();
  value.reserve(32);  // longer than the inline buffer, so the text lives in wiping memory
  value.assign(reinterpret_cast<const char*>(text.data()), text.size());
}

namespace {

// The event of one case index (0-based here), its fields read by the case's own list.
template <std::size_t... Index>
ChatEvent read_event_case(Reader& in, std::size_t index, std::index_sequence<Index...>) {
  using Cases = decltype(ChatEvent::value);
  using Read = ChatEvent (*)(Reader&);
  static constexpr Read kReads[] = {[](Reader& r) {
    return ChatEvent{Cases(std::in_place_index<Index>, read_record<std::variant_alternative_t<Index, Cases>>(r))};
  }...};
  return kReads[index](in);
}

}  // namespace

void write(Writer& out, const ChatEvent& value) {
  // The alternatives stand in wire order, so the index is the alternative's position plus one.
  out.variant(static_cast<std::int32_t>(value.value.index() + 1));
  std::visit([&out](const auto& event) { write_record(out, event); }, value.value);
}

ChatEvent read_chat_event(Reader& in) {
  constexpr std::size_t kCases = std::variant_size_v<decltype(ChatEvent::value)>;
  const std::int32_t index = in.variant();
  if (index < 1 || static_cast<std::size_t>(index) > kCases) unknown_case("ChatEvent", index);
  return read_event_case(in, static_cast<std::size_t>(index - 1), std::make_index_sequence<kCases>());
}

void write(Writer& out, KeysNeed value) { out.variant(static_cast<std::int32_t>(value) + 1); }

KeysNeed read_keys_need(Reader& in) {
  const std::int32_t index = in.variant();
  if (index < 1 || index > 4) unknown_case("KeysNeed", index);
  return static_cast<KeysNeed>(index - 1);
}

void write(Writer& out, LinkState value) { out.variant(static_cast<std::int32_t>(value) + 1); }

LinkState read_link_state(Reader& in) {
  const std::int32_t index = in.variant();
  if (index < 1 || index > 3) unknown_case("LinkState", index);
  return static_cast<LinkState>(index - 1);
}

void write(Writer& out, const NativeError& value) {
  out.variant(static_cast<std::int32_t>(value.kind) + 1);
  if (value.kind == NativeError::Kind::Http) out.u16(value.status);
  out.string(value.reason);
}

NativeError read_native_error(Reader& in) {
  const std::int32_t index = in.variant();
  if (index < 1 || index > 5) unknown_case("NativeError", index);
  NativeError value;
  value.kind = static_cast<NativeError::Kind>(index - 1);
  if (value.kind == NativeError::Kind::Http) value.status = in.u16();
  value.reason = in.string();
  return value;
}

void write(Writer& out, const CoreError& value) {
  out.variant(1);
  out.string(value.reason);
}

CoreError read_core_error(Reader& in) {
  const std::int32_t index = in.variant();
  if (index != 1) unknown_case("CoreError", index);
  return CoreError{in.string()};
}

void write(Writer& out, RoomSuite value) { out.variant(static_cast<std::int32_t>(ffi_types::wire_index(value))); }

RoomSuite read_room_suite(Reader& in) {
  const std::int32_t index = in.variant();
  if (index < 0) unknown_case("RoomSuite", index);
  auto suite = ffi_types::room_suite_from_wire(static_cast<std::uint32_t>(index));
  if (!suite) throw LiftError(suite.error());
  return *suite;
}

}  // namespace corvane::ffi
