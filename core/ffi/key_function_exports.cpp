// The stateless exports over the account's keys: personal keys and the recovery key, membership
// keys and organisation recovery grants, and device linking. Each adopts its buffers first, so that
// every one is released whatever fails, then lifts its arguments in order and lowers the result.
#include <algorithm>

#include "ffi/function_lowering.h"
#include "keys/secret_text.h"
#include "session/key_functions.h"

using corvane::ffi::lift_text;
using corvane::ffi::lift_value;
using corvane::ffi::OwnedBuffer;
using corvane::ffi::read_grant_context;
using corvane::ffi::read_membership_context;
using corvane::ffi::read_membership_secret;
using corvane::ffi::read_personal_key;
using corvane::ffi::functions::bare_text;
using corvane::ffi::functions::buffer_export;
using corvane::ffi::functions::encoded;
using corvane::ffi::functions::lift_bytes;
namespace session = corvane::session;

namespace {

// A text argument that is a secret (a recovery key written out), kept in wiping memory.
corvane::keys::SecretText lift_secret_text(const char* name, const OwnedBuffer& buffer) {
  return corvane::ffi::lift_arg(name, [&] {
    const corvane::crypto::ByteView bytes = buffer.bytes();
    corvane::keys::SecretText text;
    text.reserve(std::max<std::size_t>(bytes.size(), 32));  // past the inline buffer, into wiping memory
    text.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return text;
  });
}

}  // namespace

extern "C" {

// ---- Personal keys and the recovery key ----

CoreBuffer corvane_chat_ffi_fn_func_decode_personal_key(CoreBuffer bytes, CallStatus* status) {
  OwnedBuffer bytes_buffer = OwnedBuffer::adopt(bytes);
  return buffer_export(status,
                       [&] { return encoded(session::decode_personal_key(lift_bytes("bytes", bytes_buffer).view())); });
}

CoreBuffer corvane_chat_ffi_fn_func_encode_personal_key(CoreBuffer key, CallStatus* status) {
  OwnedBuffer key_buffer = OwnedBuffer::adopt(key);
  return buffer_export(
      status, [&] { return encoded(session::encode_personal_key(lift_value("key", key_buffer, read_personal_key))); });
}

CoreBuffer corvane_chat_ffi_fn_func_new_personal_key(uint64_t version, CallStatus* status) {
  return buffer_export(status, [&] { return encoded(session::new_personal_key(version)); });
}

CoreBuffer corvane_chat_ffi_fn_func_new_recovery_key(CallStatus* status) {
  return buffer_export(status, [&] { return encoded(session::new_recovery_key()); });
}

CoreBuffer corvane_chat_ffi_fn_func_parse_recovery_key(CoreBuffer text, CallStatus* status) {
  OwnedBuffer text_buffer = OwnedBuffer::adopt(text);
  return buffer_export(status, [&] {
    const corvane::keys::SecretText code = lift_secret_text("text", text_buffer);
    return encoded(session::parse_recovery_key(std::string_view(code.data(), code.size())));
  });
}

CoreBuffer corvane_chat_ffi_fn_func_lock_with_recovery(CoreBuffer recovery, CoreBuffer person, CoreBuffer key,
                                                       CallStatus* status) {
  OwnedBuffer recovery_buffer = OwnedBuffer::adopt(recovery);
  OwnedBuffer person_buffer = OwnedBuffer::adopt(person);
  OwnedBuffer key_buffer = OwnedBuffer::adopt(key);
  return buffer_export(status, [&] {
    const auto recovery_bytes = lift_bytes("recovery", recovery_buffer);
    const std::string person_id = lift_text("person", person_buffer);
    const auto personal = lift_value("key", key_buffer, read_personal_key);
    return encoded(session::lock_with_recovery(recovery_bytes.view(), person_id, personal));
  });
}

CoreBuffer corvane_chat_ffi_fn_func_open_with_recovery(CoreBuffer recovery, CoreBuffer person, uint64_t version,
                                                       CoreBuffer locked, CallStatus* status) {
  OwnedBuffer recovery_buffer = OwnedBuffer::adopt(recovery);
  OwnedBuffer person_buffer = OwnedBuffer::adopt(person);
  OwnedBuffer locked_buffer = OwnedBuffer::adopt(locked);
  return buffer_export(status, [&] {
    const auto recovery_bytes = lift_bytes("recovery", recovery_buffer);
    const std::string person_id = lift_text("person", person_buffer);
    const auto locked_bytes = lift_bytes("locked", locked_buffer);
    return encoded(session::open_with_recovery(recovery_bytes.view(), person_id, version, locked_bytes.view()));
  });
}

// ---- Membership keys and organisation recovery ----

CoreBuffer corvane_chat_ffi_fn_func_new_membership_key(uint64_t version, CallStatus* status) {
  return buffer_export(status, [&] { return encoded(session::new_membership_key(version)); });
}

CoreBuffer corvane_chat_ffi_fn_func_encode_membership(CoreBuffer m, CallStatus* status) {
  OwnedBuffer m_buffer = OwnedBuffer::adopt(m);
  return buffer_export(
      status, [&] { return encoded(session::encode_membership(lift_value("m", m_buffer, read_membership_secret))); });
}

CoreBuffer corvane_chat_ffi_fn_func_decode_membership(CoreBuffer bytes, CallStatus* status) {
  OwnedBuffer bytes_buffer = OwnedBuffer::adopt(bytes);
  return buffer_export(status,
                       [&] { return encoded(session::decode_membership(lift_bytes("bytes", bytes_buffer).view())); });
}

CoreBuffer corvane_chat_ffi_fn_func_membership_signing_key(CoreBuffer m, CallStatus* status) {
  OwnedBuffer m_buffer = OwnedBuffer::adopt(m);
  return buffer_export(status, [&] {
    return encoded(session::membership_signing_key(lift_value("m", m_buffer, read_membership_secret)));
  });
}

CoreBuffer corvane_chat_ffi_fn_func_lock_membership(CoreBuffer personal_public_key, CoreBuffer context, CoreBuffer m,
                                                    CallStatus* status) {
  OwnedBuffer key_buffer = OwnedBuffer::adopt(personal_public_key);
  OwnedBuffer context_buffer = OwnedBuffer::adopt(context);
  OwnedBuffer m_buffer = OwnedBuffer::adopt(m);
  return buffer_export(status, [&] {
    const auto key_bytes = lift_bytes("personal_public_key", key_buffer);
    const auto whose = lift_value("context", context_buffer, read_membership_context);
    const auto membership = lift_value("m", m_buffer, read_membership_secret);
    return encoded(session::lock_membership(key_bytes.view(), whose, membership));
  });
}

CoreBuffer corvane_chat_ffi_fn_func_open_membership(CoreBuffer key, CoreBuffer context, uint64_t version,
                                                    CoreBuffer locked, CallStatus* status) {
  OwnedBuffer key_buffer = OwnedBuffer::adopt(key);
  OwnedBuffer context_buffer = OwnedBuffer::adopt(context);
  OwnedBuffer locked_buffer = OwnedBuffer::adopt(locked);
  return buffer_export(status, [&] {
    const auto personal = lift_value("key", key_buffer, read_personal_key);
    const auto whose = lift_value("context", context_buffer, read_membership_context);
    const auto locked_bytes = lift_bytes("locked", locked_buffer);
    return encoded(session::open_membership(personal, whose, version, locked_bytes.view()));
  });
}

CoreBuffer corvane_chat_ffi_fn_func_lock_membership_to_org(CoreBuffer org_public_key, uint64_t org_version,
                                                           CoreBuffer context, CoreBuffer m, CallStatus* status) {
  OwnedBuffer key_buffer = OwnedBuffer::adopt(org_public_key);
  OwnedBuffer context_buffer = OwnedBuffer::adopt(context);
  OwnedBuffer m_buffer = OwnedBuffer::adopt(m);
  return buffer_export(status, [&] {
    const auto key_bytes = lift_bytes("org_public_key", key_buffer);
    const auto whose = lift_value("context", context_buffer, read_membership_context);
    const auto membership = lift_value("m", m_buffer, read_membership_secret);
    return encoded(session::lock_membership_to_org(key_bytes.view(), org_version, whose, membership));
  });
}

CoreBuffer corvane_chat_ffi_fn_func_open_membership_with_org(CoreBuffer org_private_key, CoreBuffer org_public_key,
                                                             uint64_t org_version, CoreBuffer context, uint64_t version,
                                                             CoreBuffer locked, CallStatus* status) {
  OwnedBuffer private_buffer = OwnedBuffer::adopt(org_private_key);
  OwnedBuffer public_buffer = OwnedBuffer::adopt(org_public_key);
  OwnedBuffer context_buffer = OwnedBuffer::adopt(context);
  OwnedBuffer locked_buffer = OwnedBuffer::adopt(locked);
  return buffer_export(status, [&] {
    const auto private_key = lift_bytes("org_private_key", private_buffer);
    const auto public_key = lift_bytes("org_public_key", public_buffer);
    const auto whose = lift_value("context", context_buffer, read_membership_context);
    const auto locked_bytes = lift_bytes("locked", locked_buffer);
    return encoded(session::open_membership_with_org(private_key.view(), public_key.view(), org_version, whose, version,
                                                     locked_bytes.view()));
  });
}

CoreBuffer corvane_chat_ffi_fn_func_grant_org_recovery(CoreBuffer admin_public_key, CoreBuffer context,
                                                       CoreBuffer org_private_key, CallStatus* status) {
  OwnedBuffer admin_buffer = OwnedBuffer::adopt(admin_public_key);
  OwnedBuffer context_buffer = OwnedBuffer::adopt(context);
  OwnedBuffer private_buffer = OwnedBuffer::adopt(org_private_key);
  return buffer_export(status, [&] {
    const auto admin_key = lift_bytes("admin_public_key", admin_buffer);
    const auto grant = lift_value("context", context_buffer, read_grant_context);
    const auto private_key = lift_bytes("org_private_key", private_buffer);
    return encoded(session::grant_org_recovery(admin_key.view(), grant, private_key.view()));
  });
}

CoreBuffer corvane_chat_ffi_fn_func_open_org_recovery_grant(CoreBuffer m, CoreBuffer context, CoreBuffer sealed,
                                                            CallStatus* status) {
  OwnedBuffer m_buffer = OwnedBuffer::adopt(m);
  OwnedBuffer context_buffer = OwnedBuffer::adopt(context);
  OwnedBuffer sealed_buffer = OwnedBuffer::adopt(sealed);
  return buffer_export(status, [&] {
    const auto membership = lift_value("m", m_buffer, read_membership_secret);
    const auto grant = lift_value("context", context_buffer, read_grant_context);
    const auto sealed_bytes = lift_bytes("sealed", sealed_buffer);
    return encoded(session::open_org_recovery_grant(membership, grant, sealed_bytes.view()));
  });
}

// ---- Device linking ----

CoreBuffer corvane_chat_ffi_fn_func_link_key_hash(CoreBuffer link_public_key, CallStatus* status) {
  OwnedBuffer key_buffer = OwnedBuffer::adopt(link_public_key);
  return buffer_export(
      status, [&] { return encoded(session::link_key_hash(lift_bytes("link_public_key", key_buffer).view())); });
}

CoreBuffer corvane_chat_ffi_fn_func_link_qr(CoreBuffer session_id, CoreBuffer link_public_key, CallStatus* status) {
  OwnedBuffer session_buffer = OwnedBuffer::adopt(session_id);
  OwnedBuffer key_buffer = OwnedBuffer::adopt(link_public_key);
  return buffer_export(status, [&] {
    const std::string link_session = lift_text("session", session_buffer);
    const auto key_bytes = lift_bytes("link_public_key", key_buffer);
    return bare_text(session::link_qr(link_session, key_bytes.view()));
  });
}

CoreBuffer corvane_chat_ffi_fn_func_parse_link_qr(CoreBuffer text, CallStatus* status) {
  OwnedBuffer text_buffer = OwnedBuffer::adopt(text);
  return buffer_export(status, [&] { return encoded(session::parse_link_qr(lift_text("text", text_buffer))); });
}

CoreBuffer corvane_chat_ffi_fn_func_seal_for_link(CoreBuffer link_public_key, CoreBuffer session_id, CoreBuffer key,
                                                  CallStatus* status) {
  OwnedBuffer key_buffer = OwnedBuffer::adopt(link_public_key);
  OwnedBuffer session_buffer = OwnedBuffer::adopt(session_id);
  OwnedBuffer personal_buffer = OwnedBuffer::adopt(key);
  return buffer_export(status, [&] {
    const auto link_key = lift_bytes("link_public_key", key_buffer);
    const std::string link_session = lift_text("session", session_buffer);
    const auto personal = lift_value("key", personal_buffer, read_personal_key);
    return encoded(session::seal_for_link(link_key.view(), link_session, personal));
  });
}

CoreBuffer corvane_chat_ffi_fn_func_open_link(CoreBuffer link_private_key, CoreBuffer link_public_key,
                                              CoreBuffer session_id, CoreBuffer sealed, CallStatus* status) {
  OwnedBuffer private_buffer = OwnedBuffer::adopt(link_private_key);
  OwnedBuffer public_buffer = OwnedBuffer::adopt(link_public_key);
  OwnedBuffer session_buffer = OwnedBuffer::adopt(session_id);
  OwnedBuffer sealed_buffer = OwnedBuffer::adopt(sealed);
  return buffer_export(status, [&] {
    const auto private_key = lift_bytes("link_private_key", private_buffer);
    const auto public_key = lift_bytes("link_public_key", public_buffer);
    const std::string link_session = lift_text("session", session_buffer);
    const auto sealed_bytes = lift_bytes("sealed", sealed_buffer);
    return encoded(session::open_link(private_key.view(), public_key.view(), link_session, sealed_bytes.view()));
  });
}

}  // extern "C"
