// The stateless exports over the account's keys: personal keys and the recovery key, membership
// keys and organisation recovery grants, and device linking, each one call of the generic wrapper
// (function_export.h).
#include "ffi/function_export.h"
#include "session/key_functions.h"

using corvane::ffi::functions::Bytes;
using corvane::ffi::functions::function_export;
using corvane::ffi::functions::RecordOf;
using corvane::ffi::functions::SecretText;
using corvane::ffi::functions::Text;
using GrantContextArg = RecordOf<corvane::ffi_types::GrantContext>;
using MembershipContextArg = RecordOf<corvane::ffi_types::MembershipContext>;
using MembershipSecretArg = RecordOf<corvane::ffi_types::MembershipSecret>;
using PersonalKeyArg = RecordOf<corvane::ffi_types::PersonalKey>;
namespace session = corvane::session;

extern "C" {

// ---- Personal keys and the recovery key ----

CoreBuffer corvane_chat_ffi_fn_func_decode_personal_key(CoreBuffer bytes, CallStatus* status) {
  // Binds C exports to the session's key functions by giving each argument the form it is decoded
  // from: Bytes for raw keys and sealed data, Text or SecretText for strings, RecordOf for
  // structured keys and contexts, and plain integers for versions. Nothing is kept between calls,
  // so whatever one export produces, such as a new key or a locked blob, the host must carry to
  // the next. Arguments are positional, and many neighbours share a type, so a swapped pair can
  // compile unnoticed.
  return function_export(status, session::decode_personal_key, Bytes{"bytes", bytes});
}

CoreBuffer corvane_chat_ffi_fn_func_encode_personal_key(CoreBuffer key, CallStatus* status) {
  // The reverse direction of decoding: the key arrives as a structured record here, whereas
  // decode_personal_key receives plain bytes.
  return function_export(status, session::encode_personal_key, PersonalKeyArg{"key", key});
}

CoreBuffer corvane_chat_ffi_fn_func_new_personal_key(uint64_t version, CallStatus* status) {
  // The version is chosen by the caller and passed as a plain integer, with no buffer to decode.
  return function_export(status, session::new_personal_key, version);
}

CoreBuffer corvane_chat_ffi_fn_func_new_recovery_key(CallStatus* status) {
  // With no arguments to lift, the wrapper gets just the status and the function.
  return function_export(status, session::new_recovery_key);
}

CoreBuffer corvane_chat_ffi_fn_func_parse_recovery_key(CoreBuffer text, CallStatus* status) {
  // The typed-in recovery key is itself a secret, so it is lifted as SecretText and not as the
  // ordinary Text used for identifiers.
  return function_export(status, session::parse_recovery_key, SecretText{"text", text});
}

CoreBuffer corvane_chat_ffi_fn_func_lock_with_recovery(CoreBuffer recovery, CoreBuffer person, CoreBuffer key,
                                                       CallStatus* status) {
  // Locking takes the whole personal key record and no separate version, while opening has to be
  // told the version.
  return function_export(status, session::lock_with_recovery, Bytes{"recovery", recovery}, Text{"person", person},
                         PersonalKeyArg{"key", key});
}

CoreBuffer corvane_chat_ffi_fn_func_open_with_recovery(CoreBuffer recovery, CoreBuffer person, uint64_t version,
                                                       CoreBuffer locked, CallStatus* status) {
  // The version sits between the person and the locked bytes. It is the only integer among these
  // arguments, so the compiler can tell it from its neighbours.
  return function_export(status, session::open_with_recovery, Bytes{"recovery", recovery}, Text{"person", person},
                         version, Bytes{"locked", locked});
}

// ---- Membership keys and organisation recovery ----

CoreBuffer corvane_chat_ffi_fn_func_new_membership_key(uint64_t version, CallStatus* status) {
  return function_export(status, session::new_membership_key, version);
}

CoreBuffer corvane_chat_ffi_fn_func_encode_membership(CoreBuffer m, CallStatus* status) {
  // The membership secret crosses as a record, and decode_membership takes the plain byte form.
  return function_export(status, session::encode_membership, MembershipSecretArg{"m", m});
}

CoreBuffer corvane_chat_ffi_fn_func_decode_membership(CoreBuffer bytes, CallStatus* status) {
  return function_export(status, session::decode_membership, Bytes{"bytes", bytes});
}

CoreBuffer corvane_chat_ffi_fn_func_membership_signing_key(CoreBuffer m, CallStatus* status) {
  // Takes the whole membership secret, so the host need not pick a part of the record itself.
  return function_export(status, session::membership_signing_key, MembershipSecretArg{"m", m});
}

CoreBuffer corvane_chat_ffi_fn_func_lock_membership(CoreBuffer personal_public_key, CoreBuffer context, CoreBuffer m,
                                                    CallStatus* status) {
  // Locking needs no more than the recipient's public key, passed as raw bytes; open_membership
  // needs the full personal key record.
  return function_export(status, session::lock_membership, Bytes{"personal_public_key", personal_public_key},
                         MembershipContextArg{"context", context}, MembershipSecretArg{"m", m});
}

CoreBuffer corvane_chat_ffi_fn_func_open_membership(CoreBuffer key, CoreBuffer context, uint64_t version,
                                                    CoreBuffer locked, CallStatus* status) {
  // The same context type is used for locking and opening, but the membership version is a
  // separate argument on this side only.
  return function_export(status, session::open_membership, PersonalKeyArg{"key", key},
                         MembershipContextArg{"context", context}, version, Bytes{"locked", locked});
}

CoreBuffer corvane_chat_ffi_fn_func_lock_membership_to_org(CoreBuffer org_public_key, uint64_t org_version,
                                                           CoreBuffer context, CoreBuffer m, CallStatus* status) {
  // The integer here is the version of the organisation key, not of the membership; the membership
  // secret itself follows as a record.
  return function_export(status, session::lock_membership_to_org, Bytes{"org_public_key", org_public_key}, org_version,
                         MembershipContextArg{"context", context}, MembershipSecretArg{"m", m});
}

CoreBuffer corvane_chat_ffi_fn_func_open_membership_with_org(CoreBuffer org_private_key, CoreBuffer org_public_key,
                                                             uint64_t org_version, CoreBuffer context, uint64_t version,
                                                             CoreBuffer locked, CallStatus* status) {
  // Two versions of the same integer type meet here: org_version belongs with the organisation key
  // pair and version with the membership. Swapping them would still compile, as would swapping the
  // two halves of the key pair, so keep this order when editing.
  return function_export(status, session::open_membership_with_org, Bytes{"org_private_key", org_private_key},
                         Bytes{"org_public_key", org_public_key}, org_version, MembershipContextArg{"context", context},
                         version, Bytes{"locked", locked});
}

CoreBuffer corvane_chat_ffi_fn_func_grant_org_recovery(CoreBuffer admin_public_key, CoreBuffer context,
                                                       CoreBuffer org_private_key, CallStatus* status) {
  // Both keys are plain Bytes: the administrator's public key comes first, as the recipient, and
  // the organisation's private key last, as the content being granted.
  return function_export(status, session::grant_org_recovery, Bytes{"admin_public_key", admin_public_key},
                         GrantContextArg{"context", context}, Bytes{"org_private_key", org_private_key});
}

CoreBuffer corvane_chat_ffi_fn_func_open_org_recovery_grant(CoreBuffer m, CoreBuffer context, CoreBuffer sealed,
                                                            CallStatus* status) {
  // Opened with the membership secret record, not a personal key. The context is a GrantContext,
  // which is a different record from the MembershipContext used by the membership exports above.
  return function_export(status, session::open_org_recovery_grant, MembershipSecretArg{"m", m},
                         GrantContextArg{"context", context}, Bytes{"sealed", sealed});
}

// ---- Device linking ----

CoreBuffer corvane_chat_ffi_fn_func_link_key_hash(CoreBuffer link_public_key, CallStatus* status) {
  return function_export(status, session::link_key_hash, Bytes{"link_public_key", link_public_key});
}

CoreBuffer corvane_chat_ffi_fn_func_link_qr(CoreBuffer session_id, CoreBuffer link_public_key, CallStatus* status) {
  // The session identifier comes before the public key here, while seal_for_link takes them the
  // other way round. Its label is "session" in each of the linking exports that take it, although
  // the C parameter is session_id.
  return function_export(status, session::link_qr, Text{"session", session_id},
                         Bytes{"link_public_key", link_public_key});
}

CoreBuffer corvane_chat_ffi_fn_func_parse_link_qr(CoreBuffer text, CallStatus* status) {
  // The scanned code is lifted as ordinary Text, in contrast to the recovery key, which is lifted
  // as SecretText.
  return function_export(status, session::parse_link_qr, Text{"text", text});
}

CoreBuffer corvane_chat_ffi_fn_func_seal_for_link(CoreBuffer link_public_key, CoreBuffer session_id, CoreBuffer key,
                                                  CallStatus* status) {
  // The sealing device holds only the public half of the link key; what it seals is the whole
  // personal key record.
  return function_export(status, session::seal_for_link, Bytes{"link_public_key", link_public_key},
                         Text{"session", session_id}, PersonalKeyArg{"key", key});
}

CoreBuffer corvane_chat_ffi_fn_func_open_link(CoreBuffer link_private_key, CoreBuffer link_public_key,
                                              CoreBuffer session_id, CoreBuffer sealed, CallStatus* status) {
  // Opening takes both halves of the link key pair, private first. Three of the four arguments are
  // Bytes, so their order is not protected by the types.
  return function_export(status, session::open_link, Bytes{"link_private_key", link_private_key},
                         Bytes{"link_public_key", link_public_key}, Text{"session", session_id},
                         Bytes{"sealed", sealed});
}

}  // extern "C"
