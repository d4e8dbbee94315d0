// The stateless exports over primitives, records, key material and notification previews. Each
// adopts its buffers (and host handle) first, so that everything is released whatever fails, then
// lifts its arguments in order and lowers the function's result.
#include <memory>

#include "ffi/function_lowering.h"
#include "ffi/proxies.h"
#include "session/adapters.h"
#include "session/key_functions.h"
#include "session/notification_preview.h"

using corvane::ffi::kEmptyBuffer;
using corvane::ffi::kMaxCount;
using corvane::ffi::lift_bool;
using corvane::ffi::lift_text;
using corvane::ffi::lift_value;
using corvane::ffi::Outcome;
using corvane::ffi::OwnedBuffer;
using corvane::ffi::functions::bare_text;
using corvane::ffi::functions::bool_export;
using corvane::ffi::functions::buffer_export;
using corvane::ffi::functions::encoded;
using corvane::ffi::functions::lift_bytes;
namespace session = corvane::session;

extern "C" {

CoreBuffer corvane_chat_ffi_fn_func_aead_open(CoreBuffer key, CoreBuffer aad, CoreBuffer sealed, CallStatus* status) {
  OwnedBuffer key_buffer = OwnedBuffer::adopt(key);
  OwnedBuffer aad_buffer = OwnedBuffer::adopt(aad);
  OwnedBuffer sealed_buffer = OwnedBuffer::adopt(sealed);
  return buffer_export(status, [&] {
    const auto key_bytes = lift_bytes("key", key_buffer);
    const auto aad_bytes = lift_bytes("aad", aad_buffer);
    const auto sealed_bytes = lift_bytes("sealed", sealed_buffer);
    return encoded(session::aead_open(key_bytes.view(), aad_bytes.view(), sealed_bytes.view()));
  });
}

CoreBuffer corvane_chat_ffi_fn_func_aead_seal(CoreBuffer key, CoreBuffer aad, CoreBuffer plaintext,
                                              CallStatus* status) {
  OwnedBuffer key_buffer = OwnedBuffer::adopt(key);
  OwnedBuffer aad_buffer = OwnedBuffer::adopt(aad);
  OwnedBuffer plaintext_buffer = OwnedBuffer::adopt(plaintext);
  return buffer_export(status, [&] {
    const auto key_bytes = lift_bytes("key", key_buffer);
    const auto aad_bytes = lift_bytes("aad", aad_buffer);
    const auto plain = lift_bytes("plaintext", plaintext_buffer);
    return encoded(session::aead_seal(key_bytes.view(), aad_bytes.view(), plain.view()));
  });
}

CoreBuffer corvane_chat_ffi_fn_func_decode_key_material(CoreBuffer bytes, CallStatus* status) {
  OwnedBuffer bytes_buffer = OwnedBuffer::adopt(bytes);
  return buffer_export(status, [&] {
    const auto material = lift_bytes("bytes", bytes_buffer);
    return encoded(session::decode_key_material(material.view()));
  });
}

CoreBuffer corvane_chat_ffi_fn_func_decrypt_record(CoreBuffer key, CoreBuffer sender_key, CoreBuffer room,
                                                   uint64_t epoch, CoreBuffer sender, CoreBuffer msg_id,
                                                   CoreBuffer record, int8_t allow_v1, CallStatus* status) {
  OwnedBuffer key_buffer = OwnedBuffer::adopt(key);
  OwnedBuffer sender_key_buffer = OwnedBuffer::adopt(sender_key);
  OwnedBuffer room_buffer = OwnedBuffer::adopt(room);
  OwnedBuffer sender_buffer = OwnedBuffer::adopt(sender);
  OwnedBuffer msg_id_buffer = OwnedBuffer::adopt(msg_id);
  OwnedBuffer record_buffer = OwnedBuffer::adopt(record);
  return buffer_export(status, [&] {
    const auto key_bytes = lift_bytes("key", key_buffer);
    const auto sender_key_bytes = lift_bytes("sender_key", sender_key_buffer);
    const std::string room_id = lift_text("room", room_buffer);
    const std::string sender_id = lift_text("sender", sender_buffer);
    const std::string msg = lift_text("msg_id", msg_id_buffer);
    const auto record_bytes = lift_bytes("record", record_buffer);
    const bool v1 = lift_bool("allow_v1", allow_v1);
    return encoded(session::decrypt_record(key_bytes.view(), sender_key_bytes.view(), room_id, epoch, sender_id, msg,
                                           record_bytes.view(), v1));
  });
}

CoreBuffer corvane_chat_ffi_fn_func_derive_key(CoreBuffer label, CoreBuffer ikm, CoreBuffer info, uint32_t len,
                                               CallStatus* status) {
  OwnedBuffer label_buffer = OwnedBuffer::adopt(label);
  OwnedBuffer ikm_buffer = OwnedBuffer::adopt(ikm);
  OwnedBuffer info_buffer = OwnedBuffer::adopt(info);
  return buffer_export(status, [&] {
    const std::string label_text = lift_text("label", label_buffer);
    const auto ikm_bytes = lift_bytes("ikm", ikm_buffer);
    const auto info_bytes = lift_bytes("info", info_buffer);
    return encoded(session::derive_key(label_text, ikm_bytes.view(), info_bytes.view(), len));
  });
}

int8_t corvane_chat_ffi_fn_func_is_classic_key(CoreBuffer public_key, CallStatus* status) {
  OwnedBuffer key_buffer = OwnedBuffer::adopt(public_key);
  return bool_export(status, [&] { return session::is_classic_key(lift_bytes("public_key", key_buffer).view()); });
}

CoreBuffer corvane_chat_ffi_fn_func_key_fingerprint(CoreBuffer public_key, CallStatus* status) {
  OwnedBuffer key_buffer = OwnedBuffer::adopt(public_key);
  return buffer_export(
      status, [&] { return bare_text(session::key_fingerprint(lift_bytes("public_key", key_buffer).view())); });
}

CoreBuffer corvane_chat_ffi_fn_func_new_key_pair(CallStatus* status) {
  return buffer_export(status, [&] { return encoded(session::new_key_pair()); });
}

// The store handle is taken over at once: the proxy made from it hands it back when the call ends,
// whatever happens. The store is only read.
CoreBuffer corvane_chat_ffi_fn_func_notification_preview(uint64_t store, CoreBuffer push_json, CallStatus* status) {
  auto host_store = std::make_shared<corvane::ffi::NativeStoreProxy>(store);
  OwnedBuffer push_buffer = OwnedBuffer::adopt(push_json);
  return buffer_export(status, [&] {
    session::StoreAdapter adapter(std::move(host_store));
    const std::string push = lift_text("push_json", push_buffer);
    return encoded(session::notification_preview(adapter, push));
  });
}

// n above what a byte string may carry is refused before any byte is drawn.
CoreBuffer corvane_chat_ffi_fn_func_random_bytes(uint32_t n, CallStatus* status) {
  return buffer_export(status, [&]() -> Outcome<OwnedBuffer> {
    if (n > kMaxCount)
      throw corvane::ffi::LowerError("a value of " + std::to_string(n) + " bytes is too large to cross (2^31 or more)");
    return encoded(session::random_bytes(n));
  });
}

int8_t corvane_chat_ffi_fn_func_verify_key_material(CoreBuffer public_key, CoreBuffer room, CoreBuffer commit,
                                                    CoreBuffer material, CallStatus* status) {
  OwnedBuffer key_buffer = OwnedBuffer::adopt(public_key);
  OwnedBuffer room_buffer = OwnedBuffer::adopt(room);
  OwnedBuffer commit_buffer = OwnedBuffer::adopt(commit);
  OwnedBuffer material_buffer = OwnedBuffer::adopt(material);
  return bool_export(status, [&] {
    const auto key_bytes = lift_bytes("public_key", key_buffer);
    const std::string room_id = lift_text("room", room_buffer);
    const auto commit_bytes = lift_bytes("commit", commit_buffer);
    const auto material_bytes = lift_bytes("material", material_buffer);
    return session::verify_key_material(key_bytes.view(), room_id, commit_bytes.view(), material_bytes.view());
  });
}

}  // extern "C"
