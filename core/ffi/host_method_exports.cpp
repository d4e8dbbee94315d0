// The methods of host-interface objects that live in the core, for hosts that are handed one. Each
// takes over the cell it is given (freeing it and keeping its reference for the call).
#include "ffi/lowering.h"
#include "session/native_host.h"

using corvane::ffi::guarded;
using corvane::ffi::guarded_void;
using corvane::ffi::HostCell;
using corvane::ffi::kEmptyBuffer;
using corvane::ffi::lift_text;
using corvane::ffi::lift_value;
using corvane::ffi::Outcome;
using corvane::ffi::OwnedBuffer;
using corvane::ffi::start_future;
using corvane::ffi::Writer;
namespace session = corvane::session;

namespace {

// Hands calls that arrive through C handles and buffers to host-interface implementations, and
// turns what they return into buffers, numbers or futures. Argument buffers are adopted before the
// handle is touched, so they have an owner even when a later step fails. The body then takes the
// cell, lifts the arguments and calls the implementation, in that order: the caller's handle is
// spent even if an argument does not decode, and must not be used again. Declared store and HTTP
// errors become unexpected outcomes. The fetch, sleep and upload exports take no status and report
// through their future.
Outcome<void> declared(session::NativeResult<void> result) {
  if (!result) return std::unexpected(corvane::ffi::declared_failure(result.error()));
  return {};
}

// The fetch and upload futures share this step: a declared error becomes a failure outcome, and a
// response is encoded whole into one buffer.
struct LowerHttp {
  Outcome<OwnedBuffer> operator()(const session::NativeResult<corvane::ffi_types::HttpResponse>& result) const {
    if (!result) return std::unexpected(corvane::ffi::declared_failure(result.error()));
    return corvane::ffi::encoded_result(*result);
  }
};

}  // namespace

extern "C" {

void corvane_chat_ffi_fn_method_nativeevents_event(void* ptr, CoreBuffer event, CallStatus* status) {
  OwnedBuffer event_buffer = OwnedBuffer::adopt(event);
  guarded_void(status, [&]() -> Outcome<void> {
    // Taking the cell throws NullHandle on a null pointer, so it has to happen inside the guarded
    // body. The local reference keeps the implementation alive until the call returns.
    auto impl = HostCell<session::NativeEvents>::take(ptr);
    impl->event(lift_value("event", event_buffer, corvane::ffi::read_chat_event));
    return {};
  });
}

void corvane_chat_ffi_fn_method_nativesocket_send(void* ptr, CoreBuffer text, CallStatus* status) {
  OwnedBuffer text_buffer = OwnedBuffer::adopt(text);
  guarded_void(status, [&]() -> Outcome<void> {
    auto impl = HostCell<session::NativeSocket>::take(ptr);
    impl->send(lift_text("text", text_buffer));
    return {};
  });
}

CoreBuffer corvane_chat_ffi_fn_method_nativestore_get(void* ptr, CoreBuffer key, CallStatus* status) {
  OwnedBuffer key_buffer = OwnedBuffer::adopt(key);
  return guarded<CoreBuffer>(status, kEmptyBuffer, [&]() -> Outcome<CoreBuffer> {
    auto impl = HostCell<session::NativeStore>::take(ptr);
    const auto value = impl->get(lift_text("key", key_buffer));
    Writer out;
    // The tag goes out for a missing key too, and then stands alone. A key stored with an empty
    // value still writes its bytes after the tag, so the two cases stay distinct.
    out.option_tag(value.has_value());
    if (value) out.bytes(value->view());
    // The writer's storage ends with this body, so the result is copied into a buffer of its own
    // and released to the caller.
    return OwnedBuffer::copy_of(out.view()).release();
  });
}

void corvane_chat_ffi_fn_method_nativestore_put(void* ptr, CoreBuffer key, CoreBuffer value, CallStatus* status) {
  OwnedBuffer key_buffer = OwnedBuffer::adopt(key);
  OwnedBuffer value_buffer = OwnedBuffer::adopt(value);
  guarded_void(status, [&]() -> Outcome<void> {
    auto impl = HostCell<session::NativeStore>::take(ptr);
    // Key and value are lifted in separate statements so that a bad key is always met before a bad
    // value; as arguments of one call their order would be unspecified.
    std::string key_text = lift_text("key", key_buffer);
    auto bytes = lift_value("value", value_buffer, [](corvane::ffi::Reader& in) { return in.secret_bytes(); });
    return declared(impl->put(std::move(key_text), std::move(bytes)));
  });
}

void corvane_chat_ffi_fn_method_nativestore_delete(void* ptr, CoreBuffer key, CallStatus* status) {
  OwnedBuffer key_buffer = OwnedBuffer::adopt(key);
  guarded_void(status, [&]() -> Outcome<void> {
    auto impl = HostCell<session::NativeStore>::take(ptr);
    return declared(impl->remove(lift_text("key", key_buffer)));
  });
}

CoreBuffer corvane_chat_ffi_fn_method_nativestore_list(void* ptr, CoreBuffer prefix, CallStatus* status) {
  OwnedBuffer prefix_buffer = OwnedBuffer::adopt(prefix);
  return guarded<CoreBuffer>(status, kEmptyBuffer, [&]() -> Outcome<CoreBuffer> {
    auto impl = HostCell<session::NativeStore>::take(ptr);
    const std::vector<std::string> keys = impl->list(lift_text("prefix", prefix_buffer));
    Writer out;
    // The count precedes the keys, so two keys give the count 2 and then two strings, and no match
    // gives just the count 0.
    out.count(keys.size());
    for (const std::string& key : keys) out.string(key);
    return OwnedBuffer::copy_of(out.view()).release();
  });
}

FutureHandle corvane_chat_ffi_fn_method_nativetransport_fetch(void* ptr, CoreBuffer method, CoreBuffer path,
                                                              CoreBuffer body) {
  // The captures adopt the three buffers while the closure is being built, before start_future is
  // entered.
  return start_future<CoreBuffer>(
      [ptr, method = OwnedBuffer::adopt(method), path = OwnedBuffer::adopt(path), body = OwnedBuffer::adopt(body)] {
        auto impl = HostCell<session::NativeTransport>::take(ptr);
        std::string method_text = lift_text("method", method);
        std::string path_text = lift_text("path", path);
        auto body_text = lift_value("body", body, corvane::ffi::read_optional_string);
        // The returned closure owns the implementation and the decoded arguments, so starting the
        // fetch needs neither the cell nor the raw buffers. It moves its captures out and can
        // therefore run only once.
        return [impl = std::move(impl), method_text = std::move(method_text), path_text = std::move(path_text),
                body_text = std::move(body_text)]() mutable {
          return impl->fetch(std::move(method_text), std::move(path_text), std::move(body_text));
        };
      },
      LowerHttp{});
}

FutureHandle corvane_chat_ffi_fn_method_nativetransport_sleep_ms(void* ptr, uint64_t ms) {
  return start_future<void>(
      [ptr, ms] {
        auto impl = HostCell<session::NativeTransport>::take(ptr);
        // The sleep declares no error, so its task is wrapped to yield the result type that
        // LowerVoid accepts.
        return [impl = std::move(impl), ms]() mutable { return corvane::ffi::never_failing(impl->sleep_ms(ms)); };
      },
      corvane::ffi::LowerVoid{});
}

int64_t corvane_chat_ffi_fn_method_nativetransport_now_ms(void* ptr, CallStatus* status) {
  // The temporary reference from take lasts until the end of the full expression, which keeps the
  // implementation alive through now_ms. Zero is also a value the call could return, so a caller
  // must tell failure by the status.
  return guarded<int64_t>(
      status, 0, [&]() -> Outcome<int64_t> { return HostCell<session::NativeTransport>::take(ptr)->now_ms(); });
}

FutureHandle corvane_chat_ffi_fn_method_nativeuploads_upload(void* ptr, CoreBuffer path, CoreBuffer body) {
  return start_future<CoreBuffer>(
      [ptr, path = OwnedBuffer::adopt(path), body = OwnedBuffer::adopt(body)] {
        auto impl = HostCell<session::NativeUploads>::take(ptr);
        std::string path_text = lift_text("path", path);
        // The upload body is required raw bytes, unlike the optional string that fetch takes.
        auto content = lift_value("body", body, [](corvane::ffi::Reader& in) { return in.bytes(); });
        return [impl = std::move(impl), path_text = std::move(path_text), content = std::move(content)]() mutable {
          return impl->upload(std::move(path_text), std::move(content));
        };
      },
      LowerHttp{});
}

}  // extern "C"
