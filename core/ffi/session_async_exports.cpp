// The asynchronous methods of ChatSession and its constructor. Each export takes over its buffers
// and host handles at once (a handle becomes a proxy, which hands it back if the call goes no
// further), then lifts its arguments into the operation's call; a failure is kept for the first
// poll. Nothing of the session runs before the first poll.
#include "ffi/lowering.h"
#include "ffi/proxies.h"

using corvane::ffi::lift_bool;
using corvane::ffi::lift_text;
using corvane::ffi::lift_value;
using corvane::ffi::LowerCount;
using corvane::ffi::LowerEncoded;
using corvane::ffi::LowerSession;
using corvane::ffi::LowerText;
using corvane::ffi::LowerVoid;
using corvane::ffi::OwnedBuffer;
using corvane::ffi::SessionHandle;
using corvane::ffi::start_future;
using corvane::session::ChatSession;

namespace {

// The buffer's bytes go straight into a SecretText, so this path makes no plain std::string of the
// secret, as lift_text would. The size is passed along with the pointer because the view promises
// no terminating zero.
corvane::keys::SecretText lift_secret_text(const char* name, const OwnedBuffer& buffer) {
  return corvane::ffi::lift_arg(name, [&] {
    const corvane::crypto::ByteView bytes = buffer.bytes();
    return corvane::keys::SecretText(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  });
}

// Direct is the type in which the result crosses the C boundary and Lower is the step that
// produces it, so the two must be chosen together: CoreBuffer goes with LowerEncoded or LowerText,
// uint32_t with LowerCount, void with LowerVoid. The operation gets the session reference first
// and the text second.
template <class Direct, class Operation, class Lower>
FutureHandle with_text(void* ptr, CoreBuffer argument, const char* name, Operation operation, Lower lower) {
  // The buffer is adopted in the capture list, before the body can run, so it has an owner even if
  // taking the session or lifting the text fails. The raw parameters must not be used after this
  // point.
  return start_future<Direct>(
      [ptr, buffer = OwnedBuffer::adopt(argument), name, operation] {
        // The session reference is taken before the lift, so a text that fails to lift still uses
        // up the reference passed in, and unwinding releases it.
        auto self = SessionHandle::take(ptr);
        std::string text = lift_text(name, buffer);
        // The returned closure owns all it needs, because the C call has long returned by the time
        // it runs. It is mutable since it moves its captures into the operation, which leaves them
        // empty: it is good for one call.
        return [self = std::move(self), text = std::move(text), operation]() mutable {
          return operation(std::move(self), std::move(text));
        };
      },
      lower);
}

// The same path as with_text, but the argument stays a SecretText up to the operation. The name is
// fixed because the parameter is called code in each export that uses this helper; an export with
// another parameter name would need it passed in, or its lift error would name the wrong argument.
template <class Direct, class Operation, class Lower>
FutureHandle with_secret(void* ptr, CoreBuffer argument, Operation operation, Lower lower) {
  return start_future<Direct>(
      [ptr, buffer = OwnedBuffer::adopt(argument), operation] {
        auto self = SessionHandle::take(ptr);
        corvane::keys::SecretText code = lift_secret_text("code", buffer);
        return [self = std::move(self), code = std::move(code), operation]() mutable {
          return operation(std::move(self), std::move(code));
        };
      },
      lower);
}

// For operations whose one input is the session. There is no buffer to own, so the pointer is
// captured as it is and becomes an owned reference in the body.
template <class Direct, class Operation, class Lower>
FutureHandle with_nothing(void* ptr, Operation operation, Lower lower) {
  return start_future<Direct>(
      [ptr, operation] {
        auto self = SessionHandle::take(ptr);
        return [self = std::move(self), operation]() mutable { return operation(std::move(self)); };
      },
      lower);
}

// Both buffers are adopted in the captures before either is lifted, so a failure in the first
// still frees the second. The texts are lifted in order, so if both are bad the error names the
// first. Names and buffers must stay paired, and the order must match the operation: for
// delete_file, x is the room and y is the file_id, and exchanging them would still compile because
// both are strings.
template <class Direct, class Operation, class Lower>
FutureHandle with_two_texts(void* ptr, CoreBuffer first, const char* first_name, CoreBuffer second,
                            const char* second_name, Operation operation, Lower lower) {
  return start_future<Direct>(
      [ptr, a = OwnedBuffer::adopt(first), b = OwnedBuffer::adopt(second), first_name, second_name, operation] {
        auto self = SessionHandle::take(ptr);
        std::string x = lift_text(first_name, a);
        std::string y = lift_text(second_name, b);
        return [self = std::move(self), x = std::move(x), y = std::move(y), operation]() mutable {
          return operation(std::move(self), std::move(x), std::move(y));
        };
      },
      lower);
}

// Turns the task of process into one that yields a SessionResult<void>, so that with_nothing can
// run it with LowerVoid like any other operation without a value.
corvane::async::Task<corvane::session::SessionResult<void>> process_operation(ChatSession::Self self) {
  return corvane::ffi::never_failing(ChatSession::process(std::move(self)));
}

}  // namespace

extern "C" {

// There is no session to take here. The result crosses as void*, the type in which the methods
// below receive their session pointer.
FutureHandle corvane_chat_ffi_fn_constructor_chatsession_open(CoreBuffer product, uint64_t transport, uint64_t store,
                                                              uint64_t events, uint64_t uploads, int8_t cache_history) {
  using namespace corvane::ffi;
  // Each init-capture hides the parameter of the same name, so the body sees the owned buffer and
  // proxies and can't reach the raw handles by mistake. The closure is mutable, unlike those of
  // the text helpers, because it moves the proxies on instead of just reading them.
  return start_future<void*>(
      [product = OwnedBuffer::adopt(product),
       transport =
           std::shared_ptr<corvane::session::NativeTransport>(std::make_shared<NativeTransportProxy>(transport)),
       store = std::shared_ptr<corvane::session::NativeStore>(std::make_shared<NativeStoreProxy>(store)),
       events = std::shared_ptr<corvane::session::NativeEvents>(std::make_shared<NativeEventsProxy>(events)),
       uploads = std::shared_ptr<corvane::session::NativeUploads>(std::make_shared<NativeUploadsProxy>(uploads)),
       cache_history]() mutable {
        std::string name = lift_text("product", product);
        // Both lifts come before the proxies are moved. If one fails, the proxies are still in the
        // captures and are destroyed with them, and nothing has been handed to the session.
        const bool cache = lift_bool("cache_history", cache_history);
        return [name = std::move(name), transport = std::move(transport), store = std::move(store),
                events = std::move(events), uploads = std::move(uploads), cache]() mutable {
          return ChatSession::open(std::move(name), std::move(transport), std::move(store), std::move(events),
                                   std::move(uploads), cache);
        };
      },
      LowerSession{});
}

// LowerEncoded and LowerText both answer in a CoreBuffer, so the C signature doesn't show which
// one applies. A host must read the result by the lowering named here; changing it changes the
// interface without a compile error.
FutureHandle corvane_chat_ffi_fn_method_chatsession_approve_from_qr(void* ptr, CoreBuffer text) {
  return with_text<CoreBuffer>(ptr, text, "text", &ChatSession::approve_from_qr, LowerEncoded{});
}

// The session argument is a text passed on to the operation, not the ChatSession itself, which
// arrives as ptr.
FutureHandle corvane_chat_ffi_fn_method_chatsession_approve_link(void* ptr, CoreBuffer session, CoreBuffer code) {
  return with_two_texts<void>(ptr, session, "session", code, "code", &ChatSession::approve_link, LowerVoid{});
}

FutureHandle corvane_chat_ffi_fn_method_chatsession_cached_history(void* ptr, CoreBuffer room) {
  return with_text<CoreBuffer>(ptr, room, "room", &ChatSession::cached_history, LowerEncoded{});
}

// Written out in full because the helpers take only texts or secrets, while this call mixes a
// text, an optional number and a plain integer. The limit is passed on unchanged, with no range
// check at this level.
FutureHandle corvane_chat_ffi_fn_method_chatsession_cached_page(void* ptr, CoreBuffer room, CoreBuffer before,
                                                                uint32_t limit) {
  return start_future<CoreBuffer>(
      [ptr, room = OwnedBuffer::adopt(room), before = OwnedBuffer::adopt(before), limit] {
        auto self = SessionHandle::take(ptr);
        std::string room_id = lift_text("room", room);
        // The optional number comes in a buffer so that an absent value stays distinct from 0. A
        // plain uint64_t, such as the after argument of history, can't express that.
        auto before_seq = lift_value("before", before, corvane::ffi::read_optional_u64);
        return [self = std::move(self), room_id = std::move(room_id), before_seq, limit]() mutable {
          return ChatSession::cached_page(std::move(self), std::move(room_id), before_seq, limit);
        };
      },
      LowerEncoded{});
}

FutureHandle corvane_chat_ffi_fn_method_chatsession_cancel_recovery(void* ptr, CoreBuffer request) {
  return with_text<void>(ptr, request, "request", &ChatSession::cancel_recovery, LowerVoid{});
}

FutureHandle corvane_chat_ffi_fn_method_chatsession_check_link(void* ptr) {
  return with_nothing<CoreBuffer>(ptr, &ChatSession::check_link, LowerEncoded{});
}

FutureHandle corvane_chat_ffi_fn_method_chatsession_connect_query(void* ptr) {
  return with_nothing<CoreBuffer>(ptr, &ChatSession::connect_query, LowerText{});
}

// All four arguments have the same C type but not the same form: kind and members_json are lifted
// as texts, history_mode and name as optional strings in the codec's encoding. A host that mixes
// up the two forms gets no help from the compiler.
FutureHandle corvane_chat_ffi_fn_method_chatsession_create_room(void* ptr, CoreBuffer kind, CoreBuffer members_json,
                                                                CoreBuffer history_mode, CoreBuffer name) {
  return start_future<CoreBuffer>(
      [ptr, kind = OwnedBuffer::adopt(kind), members = OwnedBuffer::adopt(members_json),
       mode = OwnedBuffer::adopt(history_mode), name = OwnedBuffer::adopt(name)] {
        auto self = SessionHandle::take(ptr);
        std::string kind_text = lift_text("kind", kind);
        std::string members_text = lift_text("members_json", members);
        // An absent value and a present but empty string reach create_room as different values;
        // nothing here merges them.
        auto mode_text = lift_value("history_mode", mode, corvane::ffi::read_optional_string);
        auto name_text = lift_value("name", name, corvane::ffi::read_optional_string);
        return [self = std::move(self), kind_text = std::move(kind_text), members_text = std::move(members_text),
                mode_text = std::move(mode_text), name_text = std::move(name_text)]() mutable {
          return ChatSession::create_room(std::move(self), std::move(kind_text), std::move(members_text),
                                          std::move(mode_text), std::move(name_text));
        };
      },
      LowerText{});
}

FutureHandle corvane_chat_ffi_fn_method_chatsession_delete_file(void* ptr, CoreBuffer room, CoreBuffer file_id) {
  return with_two_texts<void>(ptr, room, "room", file_id, "file_id", &ChatSession::delete_file, LowerVoid{});
}

FutureHandle corvane_chat_ffi_fn_method_chatsession_deny_link(void* ptr, CoreBuffer session) {
  return with_text<void>(ptr, session, "session", &ChatSession::deny_link, LowerVoid{});
}

// The file reference is passed on as JSON text. It is not parsed here, so malformed JSON is not a
// lift error and is left to the operation.
FutureHandle corvane_chat_ffi_fn_method_chatsession_download_file(void* ptr, CoreBuffer room,
                                                                  CoreBuffer file_ref_json) {
  return with_two_texts<CoreBuffer>(ptr, room, "room", file_ref_json, "file_ref_json", &ChatSession::download_file,
                                    LowerEncoded{});
}

// The one asynchronous export here that returns a number by value: the uint32_t needs no buffer,
// so the host has nothing to free for it.
FutureHandle corvane_chat_ffi_fn_method_chatsession_flush_outbox(void* ptr) {
  return with_nothing<uint32_t>(ptr, &ChatSession::flush_outbox, LowerCount{});
}

// The after argument is a plain integer, so it needs no lift, and 0 is passed on like any other
// value.
FutureHandle corvane_chat_ffi_fn_method_chatsession_history(void* ptr, CoreBuffer room, uint64_t after) {
  return start_future<CoreBuffer>(
      [ptr, room = OwnedBuffer::adopt(room), after] {
        auto self = SessionHandle::take(ptr);
        std::string room_id = lift_text("room", room);
        return [self = std::move(self), room_id = std::move(room_id), after]() mutable {
          return ChatSession::history(std::move(self), std::move(room_id), after);
        };
      },
      LowerEncoded{});
}

FutureHandle corvane_chat_ffi_fn_method_chatsession_link_request(void* ptr, CoreBuffer session) {
  return with_text<CoreBuffer>(ptr, session, "session", &ChatSession::link_request, LowerEncoded{});
}

FutureHandle corvane_chat_ffi_fn_method_chatsession_link_with_recovery_key(void* ptr, CoreBuffer code) {
  return with_secret<void>(ptr, code, &ChatSession::link_with_recovery_key, LowerVoid{});
}

FutureHandle corvane_chat_ffi_fn_method_chatsession_list_rooms(void* ptr) {
  return with_nothing<CoreBuffer>(ptr, &ChatSession::list_rooms, LowerText{});
}

// The device is an optional string here, while remove_device requires a text. An absent device is
// not an error at this level; lockdown receives the empty optional.
FutureHandle corvane_chat_ffi_fn_method_chatsession_lockdown(void* ptr, CoreBuffer device) {
  return start_future<CoreBuffer>(
      [ptr, device = OwnedBuffer::adopt(device)] {
        auto self = SessionHandle::take(ptr);
        auto device_id = lift_value("device", device, corvane::ffi::read_optional_string);
        return [self = std::move(self), device_id = std::move(device_id)]() mutable {
          return ChatSession::lockdown(std::move(self), std::move(device_id));
        };
      },
      LowerText{});
}

FutureHandle corvane_chat_ffi_fn_method_chatsession_my_devices(void* ptr) {
  return with_nothing<CoreBuffer>(ptr, &ChatSession::my_devices, LowerText{});
}

FutureHandle corvane_chat_ffi_fn_method_chatsession_need(void* ptr) {
  return with_nothing<CoreBuffer>(ptr, &ChatSession::need, LowerEncoded{});
}

// The socket handle gets its proxy in the capture list, before the session reference is taken or
// the flag is lifted, so the handle has an owner whichever of those steps fails.
FutureHandle corvane_chat_ffi_fn_method_chatsession_on_open(void* ptr, uint64_t socket, int8_t records) {
  using namespace corvane::ffi;
  return start_future<CoreBuffer>(
      [ptr, socket = std::shared_ptr<corvane::session::NativeSocket>(std::make_shared<NativeSocketProxy>(socket)),
       records]() mutable {
        auto self = SessionHandle::take(ptr);
        // Lifted before the socket is moved into the inner closure, so a bad flag leaves the proxy
        // in the captures, which release it.
        const bool with_records = lift_bool("records", records);
        return [self = std::move(self), socket = std::move(socket), with_records]() mutable {
          return ChatSession::on_open(std::move(self), std::move(socket), with_records);
        };
      },
      LowerEncoded{});
}

FutureHandle corvane_chat_ffi_fn_method_chatsession_process(void* ptr) {
  return with_nothing<void>(ptr, &process_operation, LowerVoid{});
}

FutureHandle corvane_chat_ffi_fn_method_chatsession_recheck(void* ptr, CoreBuffer room) {
  return with_text<void>(ptr, room, "room", &ChatSession::recheck, LowerVoid{});
}

FutureHandle corvane_chat_ffi_fn_method_chatsession_remove_device(void* ptr, CoreBuffer device) {
  return with_text<void>(ptr, device, "device", &ChatSession::remove_device, LowerVoid{});
}

FutureHandle corvane_chat_ffi_fn_method_chatsession_save_recovery_key(void* ptr, CoreBuffer code) {
  return with_secret<void>(ptr, code, &ChatSession::save_recovery_key, LowerVoid{});
}

FutureHandle corvane_chat_ffi_fn_method_chatsession_security_events(void* ptr, CoreBuffer scope) {
  return with_text<CoreBuffer>(ptr, scope, "scope", &ChatSession::security_events, LowerText{});
}

FutureHandle corvane_chat_ffi_fn_method_chatsession_send(void* ptr, CoreBuffer room, CoreBuffer payload_json) {
  return with_two_texts<CoreBuffer>(ptr, room, "room", payload_json, "payload_json", &ChatSession::send,
                                    LowerEncoded{});
}

FutureHandle corvane_chat_ffi_fn_method_chatsession_start_link(void* ptr) {
  return with_nothing<CoreBuffer>(ptr, &ChatSession::start_link, LowerEncoded{});
}

FutureHandle corvane_chat_ffi_fn_method_chatsession_upgrade(void* ptr, CoreBuffer code) {
  return with_secret<void>(ptr, code, &ChatSession::upgrade, LowerVoid{});
}

// Four buffers are owned from the start, then lifted in the order room, bytes, name, mime; the
// first bad one decides which argument the error names.
FutureHandle corvane_chat_ffi_fn_method_chatsession_upload_file(void* ptr, CoreBuffer room, CoreBuffer bytes,
                                                                CoreBuffer name, CoreBuffer mime) {
  return start_future<CoreBuffer>(
      [ptr, room = OwnedBuffer::adopt(room), bytes = OwnedBuffer::adopt(bytes), name = OwnedBuffer::adopt(name),
       mime = OwnedBuffer::adopt(mime)] {
        auto self = SessionHandle::take(ptr);
        std::string room_id = lift_text("room", room);
        // The content is an encoded byte string read through a Reader, unlike the three texts
        // around it. A host must encode it and not pass the bare file bytes.
        auto content = lift_value("bytes", bytes, [](corvane::ffi::Reader& in) { return in.bytes(); });
        std::string file_name = lift_text("name", name);
        std::string mime_type = lift_text("mime", mime);
        return [self = std::move(self), room_id = std::move(room_id), content = std::move(content),
                file_name = std::move(file_name), mime_type = std::move(mime_type)]() mutable {
          return ChatSession::upload_file(std::move(self), std::move(room_id), std::move(content), std::move(file_name),
                                          std::move(mime_type));
        };
      },
      LowerText{});
}

}  // extern "C"
