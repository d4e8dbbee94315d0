// The synchronous methods of ChatSession. Each export adopts its buffers first (so that every one
// is freed whatever fails), then takes over the session reference and lifts its arguments.
#include "ffi/function_lowering.h"
#include "ffi/lowering.h"

using corvane::ffi::encoded_result;
using corvane::ffi::guarded;
using corvane::ffi::guarded_void;
using corvane::ffi::kEmptyBuffer;
using corvane::ffi::lift_text;
using corvane::ffi::lift_value;
using corvane::ffi::Outcome;
using corvane::ffi::OwnedBuffer;
using corvane::ffi::SessionHandle;
using corvane::ffi::text_result;
using corvane::ffi::functions::buffer_export;

extern "C" {

// The 0 given to guarded is also the answer for a session that is not connected, so a caller must
// look at the call status before trusting a 0.
int8_t corvane_chat_ffi_fn_method_chatsession_connected(void* ptr, CallStatus* status) {
  // Capturing by reference works here because guarded runs the body before the export returns. The
  // asynchronous exports can't do this and own their captures instead.
  return guarded<int8_t>(status, 0, [&]() -> Outcome<int8_t> {
    auto session = SessionHandle::take(ptr);
    return session->connected() ? 1 : 0;
  });
}

CoreBuffer corvane_chat_ffi_fn_method_chatsession_device_id(void* ptr, CallStatus* status) {
  // The handle is a temporary that lives until the end of the full expression, so the session
  // stays referenced while text_result reads the id. Taking the id out first and lowering it in a
  // later statement would lose that cover.
  return buffer_export(status, [&] { return text_result(SessionHandle::take(ptr)->device_id()); });
}

CoreBuffer corvane_chat_ffi_fn_method_chatsession_org_id(void* ptr, CallStatus* status) {
  return buffer_export(status, [&] { return text_result(SessionHandle::take(ptr)->org_id()); });
}

// Applies the LowerText of the asynchronous exports directly to the returned value, where the
// neighbouring getters use text_result.
CoreBuffer corvane_chat_ffi_fn_method_chatsession_own_member_key(void* ptr, CallStatus* status) {
  return buffer_export(status, [&] { return corvane::ffi::LowerText{}(SessionHandle::take(ptr)->own_member_key()); });
}

CoreBuffer corvane_chat_ffi_fn_method_chatsession_user_id(void* ptr, CallStatus* status) {
  return buffer_export(status, [&] { return text_result(SessionHandle::take(ptr)->user_id()); });
}

// There are three outcomes: 1 if the message was discarded, 0 if it was not, and an error. An
// error also leaves 0 as the return value, so the status has to be read first. The buffer is
// adopted outside guarded, so it is freed on each of these paths.
int8_t corvane_chat_ffi_fn_method_chatsession_discard_queued(void* ptr, CoreBuffer msg_id, CallStatus* status) {
  OwnedBuffer msg_id_buffer = OwnedBuffer::adopt(msg_id);
  return guarded<int8_t>(status, 0, [&]() -> Outcome<int8_t> {
    auto session = SessionHandle::take(ptr);
    const std::string id = lift_text("msg_id", msg_id_buffer);
    auto discarded = session->discard_queued(id);
    // An error from the session is turned into a declared failure, which the host can decode,
    // instead of being thrown like a bad argument.
    if (!discarded) return std::unexpected(corvane::ffi::declared_failure(discarded.error()));
    return *discarded ? 1 : 0;
  });
}

CoreBuffer corvane_chat_ffi_fn_method_chatsession_link_digits(void* ptr, CallStatus* status) {
  return buffer_export(status, [&] { return encoded_result(SessionHandle::take(ptr)->link_digits()); });
}

// The room is lifted while the arguments are evaluated, so if that fails mark_read is not called.
// The seq is passed on unchecked.
void corvane_chat_ffi_fn_method_chatsession_mark_read(void* ptr, CoreBuffer room, uint64_t seq, CallStatus* status) {
  OwnedBuffer room_buffer = OwnedBuffer::adopt(room);
  guarded_void(status, [&]() -> Outcome<void> {
    auto session = SessionHandle::take(ptr);
    session->mark_read(lift_text("room", room_buffer), seq);
    return {};
  });
}

CoreBuffer corvane_chat_ffi_fn_method_chatsession_new_recovery_code(void* ptr, CallStatus* status) {
  return buffer_export(status, [&] {
    // The code is kept in a named local because the string_view below points into it, and it must
    // outlive text_result. The view takes an explicit size, so nothing depends on a terminating
    // zero.
    const corvane::keys::SecretText code = SessionHandle::take(ptr)->new_recovery_code();
    return text_result(std::string_view(code.data(), code.size()));
  });
}

void corvane_chat_ffi_fn_method_chatsession_on_close(void* ptr, CallStatus* status) {
  guarded_void(status, [&]() -> Outcome<void> {
    SessionHandle::take(ptr)->on_close();
    return {};
  });
}

CoreBuffer corvane_chat_ffi_fn_method_chatsession_outbox(void* ptr, CoreBuffer room, CallStatus* status) {
  OwnedBuffer room_buffer = OwnedBuffer::adopt(room);
  return buffer_export(status, [&] {
    auto session = SessionHandle::take(ptr);
    // An absent room is valid and reaches outbox as an empty optional; typing and mark_read, in
    // contrast, lift a required text.
    const auto room_id = lift_value("room", room_buffer, corvane::ffi::read_optional_string);
    return encoded_result(session->outbox(room_id));
  });
}

CoreBuffer corvane_chat_ffi_fn_method_chatsession_queue(void* ptr, CoreBuffer room, CoreBuffer payload_json,
                                                        CallStatus* status) {
  OwnedBuffer room_buffer = OwnedBuffer::adopt(room);
  OwnedBuffer payload_buffer = OwnedBuffer::adopt(payload_json);
  // The return type is spelled out because the body returns both a std::unexpected and an encoded
  // buffer, from which the compiler could not deduce one type.
  return buffer_export(status, [&]() -> Outcome<OwnedBuffer> {
    auto session = SessionHandle::take(ptr);
    std::string room_id = lift_text("room", room_buffer);
    const std::string payload = lift_text("payload_json", payload_buffer);
    // Both arguments are lifted before this call, so a bad payload_json can't leave a message
    // queued. The payload is passed on as text and is not parsed here.
    auto queued = session->queue(std::move(room_id), payload);
    if (!queued) return std::unexpected(corvane::ffi::declared_failure(queued.error()));
    return encoded_result(*queued);
  });
}

// The frame is lifted as text, and the bool that receive returns becomes 1 or 0. As with
// connected, a 0 only has meaning once the status shows success.
int8_t corvane_chat_ffi_fn_method_chatsession_receive(void* ptr, CoreBuffer text, CallStatus* status) {
  OwnedBuffer text_buffer = OwnedBuffer::adopt(text);
  return guarded<int8_t>(status, 0, [&]() -> Outcome<int8_t> {
    auto session = SessionHandle::take(ptr);
    const std::string frame = lift_text("text", text_buffer);
    return session->receive(frame) ? 1 : 0;
  });
}

// The C parameter is called status_text because status is already the CallStatus, but lift errors
// name the argument status.
int8_t corvane_chat_ffi_fn_method_chatsession_set_status(void* ptr, CoreBuffer status_text, CallStatus* status) {
  OwnedBuffer status_buffer = OwnedBuffer::adopt(status_text);
  return guarded<int8_t>(status, 0, [&]() -> Outcome<int8_t> {
    auto session = SessionHandle::take(ptr);
    return session->set_status(lift_text("status", status_buffer)) ? 1 : 0;
  });
}

void corvane_chat_ffi_fn_method_chatsession_shutdown(void* ptr, CallStatus* status) {
  guarded_void(status, [&]() -> Outcome<void> {
    SessionHandle::take(ptr)->shutdown();
    return {};
  });
}

void corvane_chat_ffi_fn_method_chatsession_typing(void* ptr, CoreBuffer room, CallStatus* status) {
  OwnedBuffer room_buffer = OwnedBuffer::adopt(room);
  guarded_void(status, [&]() -> Outcome<void> {
    auto session = SessionHandle::take(ptr);
    session->typing(lift_text("room", room_buffer));
    return {};
  });
}

}  // extern "C"
