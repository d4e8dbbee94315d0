#pragma once

#include "ffi/codec.h"
#include "ffi_types/core_records.h"
#include "ffi_types/session_records.h"
#include "ffi_types/values.h"

// The boundary encodings of the records, enumerations and errors that the session's operations,
// events and host interfaces carry: fields in declaration order, variant indexes from 1.
namespace corvane::ffi {

void write(Writer& out, const ffi_types::ChatMessage& value);
void write(Writer& out, const ffi_types::QueuedMessage& value);
void write(Writer& out, const ffi_types::SentMessage& value);
void write(Writer& out, const ffi_types::CachedHistory& value);
void write(Writer& out, const ffi_types::CachedPage& value);
void write(Writer& out, const ffi_types::LinkPrompt& value);
void write(Writer& out, const ffi_types::LinkStart& value);
void write(Writer& out, const ffi_types::RoomDeviceChange& value);
void write(Writer& out, const ffi_types::ChatEvent& value);
void write(Writer& out, ffi_types::KeysNeed value);
void write(Writer& out, ffi_types::LinkState value);
void write(Writer& out, const ffi_types::NativeError& value);
void write(Writer& out, const ffi_types::HttpResponse& value);
void write(Writer& out, const ffi_types::CoreError& value);
void write(Writer& out, ffi_types::RoomSuite value);
void write(Writer& out, const ffi_types::Authority& value);
void write(Writer& out, const ffi_types::DeviceKeys& value);

ffi_types::ChatMessage read_chat_message(Reader& in);
ffi_types::QueuedMessage read_queued_message(Reader& in);
ffi_types::SentMessage read_sent_message(Reader& in);
ffi_types::CachedHistory read_cached_history(Reader& in);
ffi_types::CachedPage read_cached_page(Reader& in);
ffi_types::LinkPrompt read_link_prompt(Reader& in);
ffi_types::LinkStart read_link_start(Reader& in);
ffi_types::RoomDeviceChange read_room_device_change(Reader& in);
// "Invalid ChatEvent enum value: {}" for an unknown index; likewise for the others.
ffi_types::ChatEvent read_chat_event(Reader& in);
ffi_types::KeysNeed read_keys_need(Reader& in);
ffi_types::LinkState read_link_state(Reader& in);
ffi_types::NativeError read_native_error(Reader& in);
ffi_types::HttpResponse read_http_response(Reader& in);
ffi_types::CoreError read_core_error(Reader& in);
ffi_types::RoomSuite read_room_suite(Reader& in);
ffi_types::Authority read_authority(Reader& in);
ffi_types::DeviceKeys read_device_keys(Reader& in);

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
