/* The chat core's exported C boundary: the calling convention shared by the core
 * (libcorvane_chat_ffi.so) and every host that calls it.
 *
 * Values cross as integers, pointers, 64-bit handles and CoreBuffers holding their encoding
 * (big-endian; strings and byte strings with an i32 count; optionals with a tag byte; sequences
 * with an i32 count; enumerations and errors with a 1-based i32 variant index). A string passed or
 * returned directly is a buffer of its bare UTF-8 bytes.
 *
 * Ownership: a CoreBuffer is owned by whoever holds it and is freed exactly once through
 * corvane_chat_ffi_buffer_free. Argument buffers belong to the core from the moment of the call.
 * Object pointers carry one reference each; a method export consumes the one it is given. */
#ifndef CORVANE_CHAT_FFI_H
#define CORVANE_CHAT_FFI_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Bytes allocated, grown and freed only by the core. A null data is allowed only with capacity and
 * len both 0; len never exceeds capacity. */
typedef struct CoreBuffer {
  uint64_t capacity;
  uint64_t len;
  uint8_t* data;
} CoreBuffer;

/* Bytes lent to the core for one call; the core copies them and never frees them. */
typedef struct BorrowedBytes {
  int32_t len;
  const uint8_t* data;
} BorrowedBytes;

/* The outcome of a call. The caller sets code 0 and an empty errorBuf before the call.
 * 0 success (errorBuf untouched), 1 declared error (errorBuf: the encoded error),
 * 2 unexpected failure (errorBuf: UTF-8 text, may be empty), 3 no result (a completed or
 * cancelled future). */
typedef struct CallStatus {
  int8_t code;
  CoreBuffer errorBuf;
} CallStatus;

enum {
  CORVANE_CALL_SUCCESS = 0,
  CORVANE_CALL_ERROR = 1,
  CORVANE_CALL_UNEXPECTED_ERROR = 2,
  CORVANE_CALL_CANCELLED = 3
};

/* The handle of one asynchronous core operation. */
typedef uint64_t FutureHandle;

/* Answers to a poll: the operation finished (or was cancelled), or it may progress if polled again. */
enum { CORVANE_FUTURE_READY = 0, CORVANE_FUTURE_MAYBE_READY = 1 };

/* The continuation a host hands to every poll; called exactly once per poll, with the poll's data
 * word and one of the codes above, possibly from another thread and possibly while the core holds
 * a lock of the future: it must hand the news on and return. */
typedef void (*FutureContinuation)(uint64_t data, int8_t poll_code);

/* --- Host interfaces: the callback tables the core calls ----------------------------------------- */

/* Frees a host object or a host task by its handle. */
typedef void (*HostHandleFree)(uint64_t handle);

/* Filled by the host for an asynchronous entry: its task's handle and the function that frees it.
 * The core fills it with handle 0 and a function that does nothing before the call. */
typedef struct HostFuture {
  uint64_t handle;
  HostHandleFree free;
} HostFuture;

/* The answer of an asynchronous entry with a result (fetch, upload): the encoded HttpResponse in
 * value on code 0 (empty otherwise) and the call's status. */
typedef struct HostFutureResult {
  CoreBuffer value;
  CallStatus status;
} HostFutureResult;

/* The answer of an asynchronous entry without a result (sleep_ms). */
typedef struct HostFutureResultVoid {
  CallStatus status;
} HostFutureResultVoid;

/* Completion functions: called by the host exactly once per asynchronous call, from any thread,
 * with the callback data it was given. */
typedef void (*HostFutureComplete)(uint64_t callback_data, HostFutureResult result);
typedef void (*HostFutureCompleteVoid)(uint64_t callback_data, HostFutureResultVoid result);

/* Every entry takes the host object's handle first. Synchronous entries write their result into the
 * return slot and report failures through the CallStatus (code 1: encoded NativeError, code 2: a
 * message). Argument buffers are the host's to free (through corvane_chat_ffi_buffer_free); result
 * and error buffers are made with corvane_chat_ffi_buffer_from_bytes. */
typedef struct NativeStoreVTable {
  void (*get)(uint64_t handle, CoreBuffer key, CoreBuffer* out_return, CallStatus* status);
  void (*put)(uint64_t handle, CoreBuffer key, CoreBuffer value, void* out_return, CallStatus* status);
  /* "delete" in the interface; a keyword in C++. */
  void (*delete_key)(uint64_t handle, CoreBuffer key, void* out_return, CallStatus* status);
  void (*list)(uint64_t handle, CoreBuffer prefix, CoreBuffer* out_return, CallStatus* status);
  HostHandleFree free;
} NativeStoreVTable;

typedef struct NativeTransportVTable {
  void (*fetch)(uint64_t handle, CoreBuffer method, CoreBuffer path, CoreBuffer body, HostFutureComplete complete,
                uint64_t callback_data, HostFuture* out_future);
  void (*sleep_ms)(uint64_t handle, uint64_t ms, HostFutureCompleteVoid complete, uint64_t callback_data,
                   HostFuture* out_future);
  void (*now_ms)(uint64_t handle, int64_t* out_return, CallStatus* status);
  HostHandleFree free;
} NativeTransportVTable;

typedef struct NativeSocketVTable {
  void (*send)(uint64_t handle, CoreBuffer text, void* out_return, CallStatus* status);
  HostHandleFree free;
} NativeSocketVTable;

typedef struct NativeEventsVTable {
  void (*event)(uint64_t handle, CoreBuffer event, void* out_return, CallStatus* status);
  HostHandleFree free;
} NativeEventsVTable;

typedef struct NativeUploadsVTable {
  void (*upload)(uint64_t handle, CoreBuffer path, CoreBuffer body, HostFutureComplete complete, uint64_t callback_data,
                 HostFuture* out_future);
  HostHandleFree free;
} NativeUploadsVTable;

/* Registration: the host's tables live in static storage for the life of the process. */
void corvane_chat_ffi_fn_init_callback_vtable_nativeevents(const NativeEventsVTable* table);
void corvane_chat_ffi_fn_init_callback_vtable_nativesocket(const NativeSocketVTable* table);
void corvane_chat_ffi_fn_init_callback_vtable_nativestore(const NativeStoreVTable* table);
void corvane_chat_ffi_fn_init_callback_vtable_nativetransport(const NativeTransportVTable* table);
void corvane_chat_ffi_fn_init_callback_vtable_nativeuploads(const NativeUploadsVTable* table);

/* --- Contract ------------------------------------------------------------------------------------ */

uint32_t corvane_chat_ffi_contract_version(void);

/* --- Buffers: a violated precondition ends the process; the status is never written ------------ */

CoreBuffer corvane_chat_ffi_buffer_alloc(uint64_t size, CallStatus* status);
CoreBuffer corvane_chat_ffi_buffer_from_bytes(BorrowedBytes bytes, CallStatus* status);
void corvane_chat_ffi_buffer_free(CoreBuffer buffer, CallStatus* status);
CoreBuffer corvane_chat_ffi_buffer_reserve(CoreBuffer buffer, uint64_t additional, CallStatus* status);

/* --- Futures: thirteen kinds, named after the direct form of the result -------------------------- */

#define CORVANE_FFI_DECLARE_FUTURE(kind, result_type)                                                            \
  void corvane_chat_ffi_future_poll_##kind(FutureHandle handle, FutureContinuation continuation, uint64_t data); \
  void corvane_chat_ffi_future_cancel_##kind(FutureHandle handle);                                               \
  result_type corvane_chat_ffi_future_complete_##kind(FutureHandle handle, CallStatus* status);                  \
  void corvane_chat_ffi_future_free_##kind(FutureHandle handle);

CORVANE_FFI_DECLARE_FUTURE(u8, uint8_t)
CORVANE_FFI_DECLARE_FUTURE(i8, int8_t)
CORVANE_FFI_DECLARE_FUTURE(u16, uint16_t)
CORVANE_FFI_DECLARE_FUTURE(i16, int16_t)
CORVANE_FFI_DECLARE_FUTURE(u32, uint32_t)
CORVANE_FFI_DECLARE_FUTURE(i32, int32_t)
CORVANE_FFI_DECLARE_FUTURE(u64, uint64_t)
CORVANE_FFI_DECLARE_FUTURE(i64, int64_t)
CORVANE_FFI_DECLARE_FUTURE(f32, float)
CORVANE_FFI_DECLARE_FUTURE(f64, double)
CORVANE_FFI_DECLARE_FUTURE(pointer, void*)
CORVANE_FFI_DECLARE_FUTURE(buffer, CoreBuffer)
CORVANE_FFI_DECLARE_FUTURE(void, void)

#undef CORVANE_FFI_DECLARE_FUTURE

/* --- Objects and host interfaces: clone adds a reference, free gives one up ----------------------
 * Objects (ChatSession, ChatRoom, ChatKeyPackages) keep their address on clone; a host interface
 * object living in the core gets a new handle per clone. Free of a null handle: code 2. */
#define CORVANE_FFI_DECLARE_OBJECT(object)                                 \
  void* corvane_chat_ffi_fn_clone_##object(void* ptr, CallStatus* status); \
  void corvane_chat_ffi_fn_free_##object(void* ptr, CallStatus* status);

CORVANE_FFI_DECLARE_OBJECT(chatsession)
CORVANE_FFI_DECLARE_OBJECT(chatroom)
CORVANE_FFI_DECLARE_OBJECT(chatkeypackages)
CORVANE_FFI_DECLARE_OBJECT(nativeevents)
CORVANE_FFI_DECLARE_OBJECT(nativesocket)
CORVANE_FFI_DECLARE_OBJECT(nativestore)
CORVANE_FFI_DECLARE_OBJECT(nativetransport)
CORVANE_FFI_DECLARE_OBJECT(nativeuploads)

#undef CORVANE_FFI_DECLARE_OBJECT

/* --- Constructors -------------------------------------------------------------------------------- */

/* transport, store, events, uploads: host handles. Completes (pointer kind) with a ChatSession. */
FutureHandle corvane_chat_ffi_fn_constructor_chatsession_open(CoreBuffer product, uint64_t transport, uint64_t store,
                                                              uint64_t events, uint64_t uploads, int8_t cache_history);
void* corvane_chat_ffi_fn_constructor_chatkeypackages_new(CallStatus* status);
void* corvane_chat_ffi_fn_constructor_chatkeypackages_load(CoreBuffer state, CallStatus* status);
void* corvane_chat_ffi_fn_constructor_chatroom_empty(CoreBuffer room, CoreBuffer device, CoreBuffer ca,
                                                     CallStatus* status);
void* corvane_chat_ffi_fn_constructor_chatroom_load(CoreBuffer state, CoreBuffer device, CoreBuffer ca,
                                                    CallStatus* status);

/* --- ChatRoom and ChatKeyPackages methods: synchronous; the receiver's reference is consumed -------
 * Byte strings, optionals, records, enumerations and lists cross encoded; text arguments and the
 * history mode cross as bare UTF-8. A failing call declares CoreError (code 1) where the operation
 * can fail. join_welcome consumes the key-package reference it is given as well. */

CoreBuffer corvane_chat_ffi_fn_method_chatkeypackages_generate(void* ptr, CoreBuffer device, CoreBuffer suite,
                                                               CallStatus* status);
CoreBuffer corvane_chat_ffi_fn_method_chatkeypackages_save(void* ptr, CallStatus* status);

void corvane_chat_ffi_fn_method_chatroom_absorb_key_material(void* ptr, CoreBuffer key_records, CoreBuffer committer,
                                                             CallStatus* status);
CoreBuffer corvane_chat_ffi_fn_method_chatroom_apply_commit(void* ptr, CoreBuffer commit, CoreBuffer key_records,
                                                            int64_t now, CallStatus* status);
int8_t corvane_chat_ffi_fn_method_chatroom_apply_proposal(void* ptr, CoreBuffer proposal, CallStatus* status);
CoreBuffer corvane_chat_ffi_fn_method_chatroom_candidates(void* ptr, CoreBuffer adds, CallStatus* status);
CoreBuffer corvane_chat_ffi_fn_method_chatroom_commit(void* ptr, CoreBuffer request, CoreBuffer members_,
                                                      CallStatus* status);
void corvane_chat_ffi_fn_method_chatroom_commit_accepted(void* ptr, int64_t now, CallStatus* status);
void corvane_chat_ffi_fn_method_chatroom_commit_refused(void* ptr, CallStatus* status);
void corvane_chat_ffi_fn_method_chatroom_create_group(void* ptr, CoreBuffer group_id, CoreBuffer external_sender,
                                                      CoreBuffer suite, uint64_t epoch_base, CallStatus* status);
CoreBuffer corvane_chat_ffi_fn_method_chatroom_decrypt(void* ptr, uint64_t epoch, CoreBuffer sender, CoreBuffer msg_id,
                                                       CoreBuffer record, CoreBuffer sender_key, int8_t allow_v1,
                                                       CallStatus* status);
void corvane_chat_ffi_fn_method_chatroom_defer_update(void* ptr, int64_t now, CallStatus* status);
CoreBuffer corvane_chat_ffi_fn_method_chatroom_encrypt(void* ptr, CoreBuffer msg_id, CoreBuffer payload,
                                                       CallStatus* status);
CoreBuffer corvane_chat_ffi_fn_method_chatroom_epoch(void* ptr, CallStatus* status);
CoreBuffer corvane_chat_ffi_fn_method_chatroom_epoch_key(void* ptr, uint64_t epoch, CallStatus* status);
CoreBuffer corvane_chat_ffi_fn_method_chatroom_group_info(void* ptr, CallStatus* status);
CoreBuffer corvane_chat_ffi_fn_method_chatroom_held_generations(void* ptr, CallStatus* status);
int8_t corvane_chat_ffi_fn_method_chatroom_history_authenticated(void* ptr, CallStatus* status);
CoreBuffer corvane_chat_ffi_fn_method_chatroom_history_mode(void* ptr, CallStatus* status);
uint32_t corvane_chat_ffi_fn_method_chatroom_import_keys(void* ptr, CoreBuffer archives, CoreBuffer epochs,
                                                         CallStatus* status);
int8_t corvane_chat_ffi_fn_method_chatroom_in_group(void* ptr, CallStatus* status);
CoreBuffer corvane_chat_ffi_fn_method_chatroom_join_by_external_commit(void* ptr, CoreBuffer group_info,
                                                                       CoreBuffer members_, uint64_t epoch_base,
                                                                       int64_t now, CoreBuffer ratchet_tree,
                                                                       CallStatus* status);
void corvane_chat_ffi_fn_method_chatroom_join_welcome(void* ptr, CoreBuffer welcome, void* key_packages,
                                                      uint64_t epoch_base, int64_t now, CoreBuffer ratchet_tree,
                                                      CallStatus* status);
CoreBuffer corvane_chat_ffi_fn_method_chatroom_leaves(void* ptr, CallStatus* status);
int8_t corvane_chat_ffi_fn_method_chatroom_needs_update(void* ptr, int64_t now, CallStatus* status);
void corvane_chat_ffi_fn_method_chatroom_note_generation(void* ptr, int64_t generation, CallStatus* status);
uint32_t corvane_chat_ffi_fn_method_chatroom_open_envelopes(void* ptr, CoreBuffer envelopes, CoreBuffer memberships,
                                                            CallStatus* status);
CoreBuffer corvane_chat_ffi_fn_method_chatroom_ratchet_tree(void* ptr, CallStatus* status);
CoreBuffer corvane_chat_ffi_fn_method_chatroom_save(void* ptr, CallStatus* status);
CoreBuffer corvane_chat_ffi_fn_method_chatroom_seal_envelopes(void* ptr, CoreBuffer members_, CoreBuffer generations,
                                                              CallStatus* status);
void corvane_chat_ffi_fn_method_chatroom_set_history_mode(void* ptr, CoreBuffer mode, int8_t authenticated,
                                                          CallStatus* status);
CoreBuffer corvane_chat_ffi_fn_method_chatroom_suite(void* ptr, CallStatus* status);

/* --- ChatSession methods: the receiver's reference is consumed ----------------------------------- */
/* Asynchronous ones complete through the future kind named in their comment. */

FutureHandle corvane_chat_ffi_fn_method_chatsession_approve_from_qr(void* ptr, CoreBuffer text); /* buffer */
FutureHandle corvane_chat_ffi_fn_method_chatsession_approve_link(void* ptr, CoreBuffer session,
                                                                  CoreBuffer code);            /* void */
FutureHandle corvane_chat_ffi_fn_method_chatsession_cached_history(void* ptr, CoreBuffer room); /* buffer */
FutureHandle corvane_chat_ffi_fn_method_chatsession_cached_page(void* ptr, CoreBuffer room, CoreBuffer before,
                                                                uint32_t limit);                    /* buffer */
FutureHandle corvane_chat_ffi_fn_method_chatsession_cancel_recovery(void* ptr, CoreBuffer request); /* void */
FutureHandle corvane_chat_ffi_fn_method_chatsession_check_link(void* ptr);                          /* buffer */
FutureHandle corvane_chat_ffi_fn_method_chatsession_connect_query(void* ptr);                       /* buffer */
int8_t corvane_chat_ffi_fn_method_chatsession_connected(void* ptr, CallStatus* status);
FutureHandle corvane_chat_ffi_fn_method_chatsession_create_room(void* ptr, CoreBuffer kind, CoreBuffer members_json,
                                                                CoreBuffer history_mode, CoreBuffer name); /* buffer */
FutureHandle corvane_chat_ffi_fn_method_chatsession_delete_file(void* ptr, CoreBuffer room,
                                                                CoreBuffer file_id);          /* void */
FutureHandle corvane_chat_ffi_fn_method_chatsession_deny_link(void* ptr, CoreBuffer session); /* void */
CoreBuffer corvane_chat_ffi_fn_method_chatsession_device_id(void* ptr, CallStatus* status);
int8_t corvane_chat_ffi_fn_method_chatsession_discard_queued(void* ptr, CoreBuffer msg_id, CallStatus* status);
FutureHandle corvane_chat_ffi_fn_method_chatsession_download_file(void* ptr, CoreBuffer room,
                                                                  CoreBuffer file_ref_json);             /* buffer */
FutureHandle corvane_chat_ffi_fn_method_chatsession_flush_outbox(void* ptr);                             /* u32 */
FutureHandle corvane_chat_ffi_fn_method_chatsession_history(void* ptr, CoreBuffer room, uint64_t after); /* buffer */
CoreBuffer corvane_chat_ffi_fn_method_chatsession_link_digits(void* ptr, CallStatus* status);
FutureHandle corvane_chat_ffi_fn_method_chatsession_link_request(void* ptr, CoreBuffer session);        /* buffer */
FutureHandle corvane_chat_ffi_fn_method_chatsession_link_with_recovery_key(void* ptr, CoreBuffer code); /* void */
FutureHandle corvane_chat_ffi_fn_method_chatsession_list_rooms(void* ptr);                              /* buffer */
FutureHandle corvane_chat_ffi_fn_method_chatsession_lockdown(void* ptr, CoreBuffer device);             /* buffer */
void corvane_chat_ffi_fn_method_chatsession_mark_read(void* ptr, CoreBuffer room, uint64_t seq, CallStatus* status);
FutureHandle corvane_chat_ffi_fn_method_chatsession_my_devices(void* ptr); /* buffer */
FutureHandle corvane_chat_ffi_fn_method_chatsession_need(void* ptr);       /* buffer */
CoreBuffer corvane_chat_ffi_fn_method_chatsession_new_recovery_code(void* ptr, CallStatus* status);
void corvane_chat_ffi_fn_method_chatsession_on_close(void* ptr, CallStatus* status);
FutureHandle corvane_chat_ffi_fn_method_chatsession_on_open(void* ptr, uint64_t socket, int8_t records); /* buffer */
CoreBuffer corvane_chat_ffi_fn_method_chatsession_org_id(void* ptr, CallStatus* status);
CoreBuffer corvane_chat_ffi_fn_method_chatsession_outbox(void* ptr, CoreBuffer room, CallStatus* status);
CoreBuffer corvane_chat_ffi_fn_method_chatsession_own_member_key(void* ptr, CallStatus* status);
FutureHandle corvane_chat_ffi_fn_method_chatsession_process(void* ptr); /* void */
CoreBuffer corvane_chat_ffi_fn_method_chatsession_queue(void* ptr, CoreBuffer room, CoreBuffer payload_json,
                                                        CallStatus* status);
int8_t corvane_chat_ffi_fn_method_chatsession_receive(void* ptr, CoreBuffer text, CallStatus* status);
FutureHandle corvane_chat_ffi_fn_method_chatsession_recheck(void* ptr, CoreBuffer room);           /* void */
FutureHandle corvane_chat_ffi_fn_method_chatsession_remove_device(void* ptr, CoreBuffer device);   /* void */
FutureHandle corvane_chat_ffi_fn_method_chatsession_save_recovery_key(void* ptr, CoreBuffer code); /* void */
FutureHandle corvane_chat_ffi_fn_method_chatsession_security_events(void* ptr, CoreBuffer scope);  /* buffer */
FutureHandle corvane_chat_ffi_fn_method_chatsession_send(void* ptr, CoreBuffer room,
                                                         CoreBuffer payload_json); /* buffer */
int8_t corvane_chat_ffi_fn_method_chatsession_set_status(void* ptr, CoreBuffer status_text, CallStatus* status);
void corvane_chat_ffi_fn_method_chatsession_shutdown(void* ptr, CallStatus* status);
FutureHandle corvane_chat_ffi_fn_method_chatsession_start_link(void* ptr); /* buffer */
void corvane_chat_ffi_fn_method_chatsession_typing(void* ptr, CoreBuffer room, CallStatus* status);
FutureHandle corvane_chat_ffi_fn_method_chatsession_upgrade(void* ptr, CoreBuffer code); /* void */
FutureHandle corvane_chat_ffi_fn_method_chatsession_upload_file(void* ptr, CoreBuffer room, CoreBuffer bytes,
                                                                CoreBuffer name, CoreBuffer mime); /* buffer */
CoreBuffer corvane_chat_ffi_fn_method_chatsession_user_id(void* ptr, CallStatus* status);

/* --- Methods of host-interface objects that live in the core (ptr: a handle from the core) ------- */

void corvane_chat_ffi_fn_method_nativeevents_event(void* ptr, CoreBuffer event, CallStatus* status);
void corvane_chat_ffi_fn_method_nativesocket_send(void* ptr, CoreBuffer text, CallStatus* status);
CoreBuffer corvane_chat_ffi_fn_method_nativestore_get(void* ptr, CoreBuffer key, CallStatus* status);
void corvane_chat_ffi_fn_method_nativestore_put(void* ptr, CoreBuffer key, CoreBuffer value, CallStatus* status);
void corvane_chat_ffi_fn_method_nativestore_delete(void* ptr, CoreBuffer key, CallStatus* status);
CoreBuffer corvane_chat_ffi_fn_method_nativestore_list(void* ptr, CoreBuffer prefix, CallStatus* status);
FutureHandle corvane_chat_ffi_fn_method_nativetransport_fetch(void* ptr, CoreBuffer method, CoreBuffer path,
                                                              CoreBuffer body);           /* buffer */
FutureHandle corvane_chat_ffi_fn_method_nativetransport_sleep_ms(void* ptr, uint64_t ms); /* void */
int64_t corvane_chat_ffi_fn_method_nativetransport_now_ms(void* ptr, CallStatus* status);
FutureHandle corvane_chat_ffi_fn_method_nativeuploads_upload(void* ptr, CoreBuffer path, CoreBuffer body); /* buffer */

/* --- Stateless functions: synchronous, no receiver ---------------------------------------------
 * Byte strings and records cross as buffers holding their encoding (a byte string keeps its count
 * even when passed directly); text as bare UTF-8; u64, u32 and bool directly. Those that declare
 * CoreError report it with code 1. notification_preview takes over the store handle and hands it
 * back through the store table's free entry before it returns. */

CoreBuffer corvane_chat_ffi_fn_func_aead_open(CoreBuffer key, CoreBuffer aad, CoreBuffer sealed, CallStatus* status);
CoreBuffer corvane_chat_ffi_fn_func_aead_seal(CoreBuffer key, CoreBuffer aad, CoreBuffer plaintext, CallStatus* status);
CoreBuffer corvane_chat_ffi_fn_func_decode_key_material(CoreBuffer bytes, CallStatus* status);
CoreBuffer corvane_chat_ffi_fn_func_decode_membership(CoreBuffer bytes, CallStatus* status);
CoreBuffer corvane_chat_ffi_fn_func_decode_personal_key(CoreBuffer bytes, CallStatus* status);
CoreBuffer corvane_chat_ffi_fn_func_decrypt_record(CoreBuffer key, CoreBuffer sender_key, CoreBuffer room,
                                                   uint64_t epoch, CoreBuffer sender, CoreBuffer msg_id,
                                                   CoreBuffer record, int8_t allow_v1, CallStatus* status);
CoreBuffer corvane_chat_ffi_fn_func_derive_key(CoreBuffer label, CoreBuffer ikm, CoreBuffer info, uint32_t len,
                                               CallStatus* status);
CoreBuffer corvane_chat_ffi_fn_func_encode_membership(CoreBuffer m, CallStatus* status);
CoreBuffer corvane_chat_ffi_fn_func_encode_personal_key(CoreBuffer key, CallStatus* status);
CoreBuffer corvane_chat_ffi_fn_func_grant_org_recovery(CoreBuffer admin_public_key, CoreBuffer context,
                                                       CoreBuffer org_private_key, CallStatus* status);
int8_t corvane_chat_ffi_fn_func_is_classic_key(CoreBuffer public_key, CallStatus* status);
CoreBuffer corvane_chat_ffi_fn_func_key_fingerprint(CoreBuffer public_key, CallStatus* status);
CoreBuffer corvane_chat_ffi_fn_func_link_key_hash(CoreBuffer link_public_key, CallStatus* status);
CoreBuffer corvane_chat_ffi_fn_func_link_qr(CoreBuffer session, CoreBuffer link_public_key, CallStatus* status);
CoreBuffer corvane_chat_ffi_fn_func_lock_membership(CoreBuffer personal_public_key, CoreBuffer context, CoreBuffer m,
                                                    CallStatus* status);
CoreBuffer corvane_chat_ffi_fn_func_lock_membership_to_org(CoreBuffer org_public_key, uint64_t org_version,
                                                           CoreBuffer context, CoreBuffer m, CallStatus* status);
CoreBuffer corvane_chat_ffi_fn_func_lock_with_recovery(CoreBuffer recovery, CoreBuffer person, CoreBuffer key,
                                                       CallStatus* status);
CoreBuffer corvane_chat_ffi_fn_func_membership_signing_key(CoreBuffer m, CallStatus* status);
CoreBuffer corvane_chat_ffi_fn_func_new_key_pair(CallStatus* status);
CoreBuffer corvane_chat_ffi_fn_func_new_membership_key(uint64_t version, CallStatus* status);
CoreBuffer corvane_chat_ffi_fn_func_new_personal_key(uint64_t version, CallStatus* status);
CoreBuffer corvane_chat_ffi_fn_func_new_recovery_key(CallStatus* status);
CoreBuffer corvane_chat_ffi_fn_func_notification_preview(uint64_t store, CoreBuffer push_json, CallStatus* status);
CoreBuffer corvane_chat_ffi_fn_func_open_link(CoreBuffer link_private_key, CoreBuffer link_public_key,
                                              CoreBuffer session, CoreBuffer sealed, CallStatus* status);
CoreBuffer corvane_chat_ffi_fn_func_open_membership(CoreBuffer key, CoreBuffer context, uint64_t version,
                                                    CoreBuffer locked, CallStatus* status);
CoreBuffer corvane_chat_ffi_fn_func_open_membership_with_org(CoreBuffer org_private_key, CoreBuffer org_public_key,
                                                             uint64_t org_version, CoreBuffer context, uint64_t version,
                                                             CoreBuffer locked, CallStatus* status);
CoreBuffer corvane_chat_ffi_fn_func_open_org_recovery_grant(CoreBuffer m, CoreBuffer context, CoreBuffer sealed,
                                                            CallStatus* status);
CoreBuffer corvane_chat_ffi_fn_func_open_with_recovery(CoreBuffer recovery, CoreBuffer person, uint64_t version,
                                                       CoreBuffer locked, CallStatus* status);
CoreBuffer corvane_chat_ffi_fn_func_parse_link_qr(CoreBuffer text, CallStatus* status);
CoreBuffer corvane_chat_ffi_fn_func_parse_recovery_key(CoreBuffer text, CallStatus* status);
CoreBuffer corvane_chat_ffi_fn_func_random_bytes(uint32_t n, CallStatus* status);
CoreBuffer corvane_chat_ffi_fn_func_seal_for_link(CoreBuffer link_public_key, CoreBuffer session, CoreBuffer key,
                                                  CallStatus* status);
int8_t corvane_chat_ffi_fn_func_verify_key_material(CoreBuffer public_key, CoreBuffer room, CoreBuffer commit,
                                                    CoreBuffer material, CallStatus* status);

#ifdef __cplusplus
}
#endif

#endif /* CORVANE_CHAT_FFI_H */
