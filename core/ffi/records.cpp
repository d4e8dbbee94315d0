/*
 * Turns the session's records, enumerations and errors into bytes for the host boundary and back.
 * Each write has a reader that must take the same fields in the same order, since the bytes carry
 * no field names and a mismatch shifts everything after it. Larger values are built from smaller
 * ones: pages and histories hold sequences of messages, and an event puts its case index before
 * its fields. The readers advance one shared Reader and leave the check for leftover bytes to
 * their caller.
 */
#include "ffi/records.h"

#include <string>
#include <utility>

#include "ffi_types/room_suite_wire.h"

namespace corvane::ffi {

using namespace ffi_types;

namespace {

// Builds texts such as "Invalid LinkState enum value: 4". Being noreturn, it lets callers go on
// after a range check as if the index were valid.
[[noreturn]] void unknown_case(const char* type, std::int32_t index) {
  throw LiftError(std::string("Invalid ") + type + " enum value: " + std::to_string(index));
}

// Calls read once per element in wire order. If an element fails to decode, the exception drops
// the partly filled vector.
template <class T, class Read>
std::vector<T> read_sequence(Reader& in, Read read) {
  const std::size_t count = in.count();
  std::vector<T> values;  // grows with what was actually read, never reserved from the count
  for (std::size_t i = 0; i < count; ++i) values.push_back(read(in));
  return values;
}

// The count goes first because read_sequence needs it to know where the list ends; an empty vector
// is a count of 0 alone. The element type picks the write overload.
template <class T>
void write_sequence(Writer& out, const std::vector<T>& values) {
  out.count(values.size());
  for (const T& value : values) write(out, value);
}

}  // namespace

// Takes the tag first and touches the string only when it says present, so an absent string stays
// distinct from an empty one.
std::optional<std::string> read_optional_string(Reader& in) {
  if (!in.option_tag()) return std::nullopt;
  return in.string();
}

std::optional<std::uint64_t> read_optional_u64(Reader& in) {
  if (!in.option_tag()) return std::nullopt;
  return in.u64();
}

// An absent value still writes its tag; leaving it out would make the reader take the next field's
// first byte for the tag.
void write_optional(Writer& out, const std::optional<std::string>& value) {
  out.option_tag(value.has_value());
  if (value) out.string(*value);
}

void write_optional(Writer& out, const std::optional<std::uint64_t>& value) {
  out.option_tag(value.has_value());
  if (value) out.u64(*value);
}

// Keep this order in step with read_chat_message. seq and epoch are both 64-bit, so swapping them
// on one side would decode without an error and give wrong values.
void write(Writer& out, const ChatMessage& value) {
  out.string(value.room);
  out.u64(value.seq);
  out.u64(value.epoch);
  out.string(value.sender);
  out.string(value.user);
  out.string(value.msg_id);
  out.string(value.at);
  write_optional(out, value.payload_json);
}

ChatMessage read_chat_message(Reader& in) {
  ChatMessage value;
  value.room = in.string();
  value.seq = in.u64();
  value.epoch = in.u64();
  value.sender = in.string();
  value.user = in.string();
  value.msg_id = in.string();
  value.at = in.string();
  value.payload_json = read_optional_string(in);
  return value;
}

void write(Writer& out, const QueuedMessage& value) {
  out.string(value.room);
  out.string(value.msg_id);
  out.string(value.payload_json);
  out.i64(value.queued_at);
}

// Unlike in ChatMessage, payload_json has no tag here, so it must be read as a plain string.
QueuedMessage read_queued_message(Reader& in) {
  QueuedMessage value;
  value.room = in.string();
  value.msg_id = in.string();
  value.payload_json = in.string();
  value.queued_at = in.i64();
  return value;
}

void write(Writer& out, const SentMessage& value) {
  out.u64(value.seq);
  out.string(value.msg_id);
}

SentMessage read_sent_message(Reader& in) {
  SentMessage value;
  value.seq = in.u64();
  value.msg_id = in.string();
  return value;
}

// up_to follows the messages, so its position depends on their encoded size and it can't be read
// without decoding them first.
void write(Writer& out, const CachedHistory& value) {
  write_sequence(out, value.messages);
  out.u64(value.up_to);
}

CachedHistory read_cached_history(Reader& in) {
  CachedHistory value;
  value.messages = read_sequence<ChatMessage>(in, read_chat_message);
  value.up_to = in.u64();
  return value;
}

// Starts with the same fields as CachedHistory and adds the more flag at the end, so the two
// encodings are not interchangeable.
void write(Writer& out, const CachedPage& value) {
  write_sequence(out, value.messages);
  out.u64(value.up_to);
  out.boolean(value.more);
}

CachedPage read_cached_page(Reader& in) {
  CachedPage value;
  value.messages = read_sequence<ChatMessage>(in, read_chat_message);
  value.up_to = in.u64();
  value.more = in.boolean();
  return value;
}

void write(Writer& out, const LinkPrompt& value) {
  out.string(value.session);
  out.string(value.device);
  out.string(value.created_at);
  // Five optionals in a row, each with its own tag. With browser absent and os present, the bytes
  // are an absent tag, a present tag and then the os string, which keeps the later fields aligned.
  write_optional(out, value.browser);
  write_optional(out, value.os);
  write_optional(out, value.city);
  write_optional(out, value.country);
  write_optional(out, value.code);
  out.boolean(value.elsewhere);
}

LinkPrompt read_link_prompt(Reader& in) {
  LinkPrompt value;
  value.session = in.string();
  value.device = in.string();
  value.created_at = in.string();
  value.browser = read_optional_string(in);
  value.os = read_optional_string(in);
  value.city = read_optional_string(in);
  value.country = read_optional_string(in);
  value.code = read_optional_string(in);
  value.elsewhere = in.boolean();
  return value;
}

void write(Writer& out, const LinkStart& value) {
  out.string(value.session);
  out.string(value.qr);
}

LinkStart read_link_start(Reader& in) {
  LinkStart value;
  value.session = in.string();
  value.qr = in.string();
  return value;
}

void write(Writer& out, const RoomDeviceChange& value) {
  out.string(value.device);
  out.string(value.user);
  // Two flags side by side: added, then approved. A swap on one side would still decode, with
  // their meanings exchanged.
  out.boolean(value.added);
  out.boolean(value.approved);
}

RoomDeviceChange read_room_device_change(Reader& in) {
  RoomDeviceChange value;
  value.device = in.string();
  value.user = in.string();
  value.added = in.boolean();
  value.approved = in.boolean();
  return value;
}

namespace {

// Writes only the fields of an event; the case index has already gone out. std::visit needs an
// operator() for every alternative, so adding one to the variant without a matching overload fails
// to compile.
struct EventWriter {
  Writer& out;
  void operator()(const ChatEvent::Message& e) const { write(out, e.message); }
  void operator()(const ChatEvent::Room& e) const { out.string(e.room); }
  void operator()(const ChatEvent::Typing& e) const {
    out.string(e.room);
    out.string(e.user);
  }
  void operator()(const ChatEvent::Status& e) const { out.boolean(e.connected); }
  void operator()(const ChatEvent::Error& e) const { out.string(e.reason); }
  // No fields, so the case index is the whole encoding.
  void operator()(const ChatEvent::Devices&) const {}
  void operator()(const ChatEvent::RoomDevices& e) const {
    out.string(e.room);
    write_sequence(out, e.changes);
    out.i64(e.at);
  }
  void operator()(const ChatEvent::Frame& e) const { out.string(e.json); }
  void operator()(const ChatEvent::Outbox& e) const {
    out.string(e.room);
    out.string(e.msg_id);
    // seq and failed are tagged separately, so either, both or neither may be present.
    write_optional(out, e.seq);
    write_optional(out, e.failed);
  }
  void operator()(const ChatEvent::Recheck& e) const {
    out.string(e.room);
    out.u64(e.after_ms);
  }
  void operator()(const ChatEvent::Reconnect&) const {}
};

}  // namespace

// The index must precede the fields, as read_chat_event picks the case from it. Typing, at
// position 2, goes out as 3 and is read by case 3.
void write(Writer& out, const ChatEvent& value) {
  // The alternatives stand in wire order, so the index is the alternative's position plus one.
  out.variant(static_cast<std::int32_t>(value.value.index() + 1));
  std::visit(EventWriter{out}, value.value);
}

// Each case must match the EventWriter overload for the same alternative. A new alternative
// belongs at the end of the variant with the next number here, since inserting it earlier would
// renumber those after it.
ChatEvent read_chat_event(Reader& in) {
  const std::int32_t index = in.variant();
  switch (index) {
    case 1: return {ChatEvent::Message{read_chat_message(in)}};
    case 2: return {ChatEvent::Room{in.string()}};
    case 3: {
      ChatEvent::Typing typing;
      typing.room = in.string();
      typing.user = in.string();
      return {std::move(typing)};
    }
    case 4: return {ChatEvent::Status{in.boolean()}};
    case 5: return {ChatEvent::Error{in.string()}};
    case 6: return {ChatEvent::Devices{}};
    case 7: {
      ChatEvent::RoomDevices devices;
      devices.room = in.string();
      devices.changes = read_sequence<RoomDeviceChange>(in, read_room_device_change);
      devices.at = in.i64();
      return {std::move(devices)};
    }
    case 8: return {ChatEvent::Frame{in.string()}};
    case 9: {
      ChatEvent::Outbox outbox;
      outbox.room = in.string();
      outbox.msg_id = in.string();
      outbox.seq = read_optional_u64(in);
      outbox.failed = read_optional_string(in);
      return {std::move(outbox)};
    }
    case 10: {
      ChatEvent::Recheck recheck;
      recheck.room = in.string();
      recheck.after_ms = in.u64();
      return {std::move(recheck)};
    }
    case 11: return {ChatEvent::Reconnect{}};
    // Reached by 0, negatives and anything above 11. unknown_case doesn't return, so no value is
    // needed after the switch.
    default: unknown_case("ChatEvent", index);
  }
}

void write(Writer& out, KeysNeed value) { out.variant(static_cast<std::int32_t>(value) + 1); }

KeysNeed read_keys_need(Reader& in) {
  const std::int32_t index = in.variant();
  // Checked before the cast, so that 1 to 4 become 0 to 3 and anything else throws. A new
  // enumerator needs this upper bound raised.
  if (index < 1 || index > 4) unknown_case("KeysNeed", index);
  return static_cast<KeysNeed>(index - 1);
}

void write(Writer& out, LinkState value) { out.variant(static_cast<std::int32_t>(value) + 1); }

LinkState read_link_state(Reader& in) {
  const std::int32_t index = in.variant();
  // Accepts 1 to 3, which the cast below turns into 0 to 2.
  if (index < 1 || index > 3) unknown_case("LinkState", index);
  return static_cast<LinkState>(index - 1);
}

void write(Writer& out, const NativeError& value) {
  out.variant(static_cast<std::int32_t>(value.kind) + 1);
  // Only the Http kind carries a status on the wire; for other kinds value.status is dropped.
  if (value.kind == NativeError::Kind::Http) out.u16(value.status);
  out.string(value.reason);
}

NativeError read_native_error(Reader& in) {
  const std::int32_t index = in.variant();
  if (index < 1 || index > 5) unknown_case("NativeError", index);
  NativeError value;
  value.kind = static_cast<NativeError::Kind>(index - 1);
  // kind must be set first, because it decides whether two status bytes stand before the reason.
  // Reading them for another kind would eat into the reason.
  if (value.kind == NativeError::Kind::Http) value.status = in.u16();
  value.reason = in.string();
  return value;
}

void write(Writer& out, const HttpResponse& value) {
  out.u16(value.status);
  out.bytes(value.body);
}

HttpResponse read_http_response(Reader& in) {
  HttpResponse value;
  value.status = in.u16();
  value.body = in.bytes();
  return value;
}

void write(Writer& out, const CoreError& value) {
  // There is a single case, yet its index is still written, and read_core_error rejects anything
  // but 1.
  out.variant(1);
  out.string(value.reason);
}

CoreError read_core_error(Reader& in) {
  const std::int32_t index = in.variant();
  if (index != 1) unknown_case("CoreError", index);
  return CoreError{in.string()};
}

// Uses the number from wire_index as it is, without the plus one that the other enumerations add
// to their position.
void write(Writer& out, RoomSuite value) { out.variant(static_cast<std::int32_t>(wire_index(value))); }

RoomSuite read_room_suite(Reader& in) {
  const std::int32_t index = in.variant();
  // Negatives are refused before the cast to unsigned, which would turn -1 into 4294967295. Other
  // unknown numbers are left to room_suite_from_wire, whose error becomes the LiftError.
  if (index < 0) unknown_case("RoomSuite", index);
  auto suite = room_suite_from_wire(static_cast<std::uint32_t>(index));
  if (!suite) throw LiftError(suite.error());
  return *suite;
}

void write(Writer& out, const Authority& value) {
  out.string(value.product);
  out.string(value.org);
  out.bytes(value.cert_public_key);
}

Authority read_authority(Reader& in) {
  Authority value;
  value.product = in.string();
  value.org = in.string();
  value.cert_public_key = in.bytes();
  return value;
}

void write(Writer& out, const DeviceKeys& value) {
  out.string(value.user);
  out.string(value.device);
  // The seed is written like any byte string; read_device_keys takes it back with secret_bytes,
  // while the certificate uses plain bytes.
  out.bytes(value.seed.view());
  out.bytes(value.certificate);
}

DeviceKeys read_device_keys(Reader& in) {
  DeviceKeys value;
  value.user = in.string();
  value.device = in.string();
  value.seed = in.secret_bytes();
  value.certificate = in.bytes();
  return value;
}

}  // namespace corvane::ffi
