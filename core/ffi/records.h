#pragma once

#include "ffi/codec.h"
#include "ffi/record_fields.h"
#include "ffi_types/core_records.h"
#include "ffi_types/session_records.h"
#include "ffi_types/values.h"

// The boundary encodings of the records, enumerations and errors that the session's operations,
// events and host interfaces carry: records by their field lists, variant indexes from 1.
namespace corvane::ffi {

// Records that list their fields (ffi_types) are written by write(out, record) (record_fields.h)
// and read by these, named for the host tables and the exports that take them as arguments.
template <FieldListed T>
T read_named(Reader& in) {
  return read_record<T>(in);
}
inline constexpr auto read_chat_message = read_named<ffi_types::ChatMessage>;
inline constexpr auto read_queued_message = read_named<ffi_types::QueuedMessage>;
inline constexpr auto read_sent_message = read_named<ffi_types::SentMessage>;
inline constexpr auto read_cached_history = read_named<ffi_types::CachedHistory>;
inline constexpr auto read_cached_page = read_named<ffi_types::CachedPage>;
inline constexpr auto read_link_prompt = read_named<ffi_types::LinkPrompt>;
inline constexpr auto read_link_start = read_named<ffi_types::LinkStart>;
inline constexpr auto read_room_device_change = read_named<ffi_types::RoomDeviceChange>;
inline constexpr auto read_http_response = read_named<ffi_types::HttpResponse>;
inline constexpr auto read_authority = read_named<ffi_types::Authority>;
inline constexpr auto read_device_keys = read_named<ffi_types::DeviceKeys>;

// The enumerations and errors: a 1-based case index, then the case's fields. "Invalid ChatEvent
// enum value: {}" for an unknown index; likewise for the others.
void write(Writer& out, const ffi_types::ChatEvent& value);
void write(Writer& out, ffi_types::KeysNeed value);
void write(Writer& out, ffi_types::LinkState value);
void write(Writer& out, const ffi_types::NativeError& value);
void write(Writer& out, const ffi_types::CoreError& value);
void write(Writer& out, ffi_types::RoomSuite value);
ffi_types::ChatEvent read_chat_event(Reader& in);
ffi_types::KeysNeed read_keys_need(Reader& in);
ffi_types::LinkState read_link_state(Reader& in);
ffi_types::NativeError read_native_error(Reader& in);
ffi_types::CoreError read_core_error(Reader& in);
ffi_types::RoomSuite read_room_suite(Reader& in);

std::optional<std::string> read_optional_string(Reader& in);
std::optional<std::uint64_t> read_optional_u64(Reader& in);
void write_optional(Writer& out, const std::optional<std::string>& value);
void write_optional(Writer& out, const std::optional<std::uint64_t>& value);

// One whole buffer holding exactly one value: the read, then nothing may be left over.
template <class Read>
auto lift_all(crypto::ByteView bytes, Read read) {
  Reader in(bytes);
  auto value = read(in);
  in.finish();
  return value;
}

}  // namespace corvane::ffi
