// The stateless exports over primitives, records, key material and notification previews, each one
// call of the generic wrapper (function_export.h).
#include <memory>
#include <string>

#include "ffi/function_export.h"
#include "ffi/proxies.h"
#include "session/adapters.h"
#include "session/key_functions.h"
#include "session/notification_preview.h"

using corvane::ffi::kMaxCount;
using corvane::ffi::functions::Bytes;
using corvane::ffi::functions::Flag;
using corvane::ffi::functions::function_export;
using corvane::ffi::functions::Text;
namespace session = corvane::session;

extern "C" {

// The three descriptors adopt their buffers before the wrapper starts, so a key that does not lift
// still leaves aad and sealed released.
CoreBuffer corvane_chat_ffi_fn_func_aead_open(CoreBuffer key, CoreBuffer aad, CoreBuffer sealed, CallStatus* status) {
  return function_export(status, session::aead_open, Bytes{"key", key}, Bytes{"aad", aad}, Bytes{"sealed", sealed});
}

CoreBuffer corvane_chat_ffi_fn_func_aead_seal(CoreBuffer key, CoreBuffer aad, CoreBuffer plaintext,
                                              CallStatus* status) {
  // The function gets views into lifted values that die when the call returns, so its result has
  // to own its bytes.
  return function_export(status, session::aead_seal, Bytes{"key", key}, Bytes{"aad", aad},
                         Bytes{"plaintext", plaintext});
}

CoreBuffer corvane_chat_ffi_fn_func_decode_key_material(CoreBuffer bytes, CallStatus* status) {
  // The quoted name is what a failure to lift reports, so it follows the parameter's name.
  return function_export(status, session::decode_key_material, Bytes{"bytes", bytes});
}

CoreBuffer corvane_chat_ffi_fn_func_decrypt_record(CoreBuffer key, CoreBuffer sender_key, CoreBuffer room,
                                                   uint64_t epoch, CoreBuffer sender, CoreBuffer msg_id,
                                                   CoreBuffer record, int8_t allow_v1, CallStatus* status) {
  // Lifting goes in the order written here: if both room and record fail to lift, the failure
  // names room. epoch has no descriptor because a plain number is its own value.
  return function_export(status, session::decrypt_record, Bytes{"key", key}, Bytes{"sender_key", sender_key},
                         Text{"room", room}, epoch, Text{"sender", sender}, Text{"msg_id", msg_id},
                         Bytes{"record", record}, Flag{"allow_v1", allow_v1});
}

CoreBuffer corvane_chat_ffi_fn_func_derive_key(CoreBuffer label, CoreBuffer ikm, CoreBuffer info, uint32_t len,
                                               CallStatus* status) {
  return function_export(status, session::derive_key, Text{"label", label}, Bytes{"ikm", ikm}, Bytes{"info", info},
                         len);
}

int8_t corvane_chat_ffi_fn_func_is_classic_key(CoreBuffer public_key, CallStatus* status) {
  // This compiles only while is_classic_key returns a plain bool: another result type would leave
  // as a CoreBuffer, which is not an int8_t.
  return function_export(status, session::is_classic_key, Bytes{"public_key", public_key});
}

CoreBuffer corvane_chat_ffi_fn_func_key_fingerprint(CoreBuffer public_key, CallStatus* status) {
  // The result's type fixes the form the host reads: a std::string leaves as bare UTF-8, other
  // buffer results encoded, so changing the type changes the boundary.
  return function_export(status, session::key_fingerprint, Bytes{"public_key", public_key});
}

CoreBuffer corvane_chat_ffi_fn_func_new_key_pair(CallStatus* status) {
  return function_export(status, session::new_key_pair);
}

// The store handle is taken over at once: the proxy made from it hands it back when the call ends,
// whatever happens. The store is only read.
CoreBuffer corvane_chat_ffi_fn_func_notification_preview(uint64_t store, CoreBuffer push_json, CallStatus* status) {
  auto host_store = std::make_shared<corvane::ffi::NativeStoreProxy>(store);
  // Capturing by reference lets the const lambda move the pointer into the adapter. That empties
  // host_store, so the lambda is good for one call, which is all function_export makes. If
  // push_json does not lift, the lambda never runs and host_store drops the proxy on return.
  const auto preview = [&host_store](const std::string& push) {
    session::StoreAdapter adapter(std::move(host_store));
    return session::notification_preview(adapter, push);
  };
  return function_export(status, preview, Text{"push_json", push_json});
}

// n above what a byte string may carry is refused before any byte is drawn.
CoreBuffer corvane_chat_ffi_fn_func_random_bytes(uint32_t n, CallStatus* status) {
  const auto draw = [](uint32_t count) {
    // Thrown inside the wrapped call, the refusal becomes a failure in status: 2147483647 passes,
    // 2147483648 does not.
    if (count > kMaxCount) {
      throw corvane::ffi::LowerError("a value of " + std::to_string(count) +
                                     " bytes is too large to cross (2^31 or more)");
    }
    return session::random_bytes(count);
  };
  return function_export(status, draw, n);
}

int8_t corvane_chat_ffi_fn_func_verify_key_material(CoreBuffer public_key, CoreBuffer room, CoreBuffer commit,
                                                    CoreBuffer material, CallStatus* status) {
  // A check that fails and an argument that does not lift both return 0; status tells them apart.
  return function_export(status, session::verify_key_material, Bytes{"public_key", public_key}, Text{"room", room},
                         Bytes{"commit", commit}, Bytes{"material", material});
}

}  // extern "C"
