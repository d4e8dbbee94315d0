// The thirteen families of future functions. A handle names one ExportedFuture from its export
// until it is freed; completing through the wrong family is refused with code 2.
#include <type_traits>

#include "ffi/futures.h"

namespace {

using corvane::ffi::ExportedFuture;
using corvane::ffi::TypedFuture;

// The handle holds the address of the ExportedFuture base, as make_future cast it, so it is read
// back as that and not as a TypedFuture. Handle 0 becomes null, which the callers below allow for.
ExportedFuture* future_of(FutureHandle handle) noexcept { return reinterpret_cast<ExportedFuture*>(handle); }

void poll_future(FutureHandle handle, FutureContinuation continuation, uint64_t data) noexcept {
  ExportedFuture* future = future_of(handle);
  if (future == nullptr) {
    // Answering ready on a null handle lets the host go on to complete, which then reports the
    // null handle.
    continuation(data, CORVANE_FUTURE_READY);
    return;
  }
  try {
    future->poll(continuation, data);
  } catch (...) {
    std::terminate();  // the root future catches the operation's failures; this is memory exhausted
  }
}

void cancel_future(FutureHandle handle) noexcept {
  // Cancelling leaves the object alive: the handle still has to be freed, and completing it gives
  // code 3 if the operation had not finished.
  if (ExportedFuture* future = future_of(handle)) future->cancel();
}

// Deleting through the virtual destructor also gives up a buffer or object reference that was kept
// but never handed over; null is a no-op.
void free_future(FutureHandle handle) noexcept { delete future_of(handle); }

// What the host gets beside a failure: zero for numbers, null for an object, the empty buffer,
// nothing for void.
template <class Direct>
Direct empty_direct() {
  if constexpr (std::is_same_v<Direct, CoreBuffer>) {
    return corvane::ffi::kEmptyBuffer;
  } else if constexpr (!std::is_void_v<Direct>) {
    return Direct{};
  }
}

template <class Direct>
Direct complete_future(FutureHandle handle, CallStatus* status) noexcept {
  using namespace corvane::ffi;
  try {
    // The cast gives null both for a null handle and for another kind, such as a u8 future
    // completed through i8, so one check covers both.
    auto* future = dynamic_cast<TypedFuture<Direct>*>(future_of(handle));
    if (future == nullptr) {
      report(status, unexpected_failure(handle == 0 ? "future handle is null"
                                                    : "future completed through another kind than its own"));
      return empty_direct<Direct>();
    }
    auto outcome = future->complete();
    if (!outcome) {
      report(status, std::move(outcome.error()));
      return empty_direct<Direct>();
    }
    if constexpr (std::is_same_v<Direct, CoreBuffer>) {
      // Without release, the local outcome would free the buffer just as the host receives it.
      return outcome->release();
    } else if constexpr (std::is_same_v<Direct, void*>) {
      return outcome->take();
    } else if constexpr (!std::is_void_v<Direct>) {
      return *outcome;
    }
  } catch (...) {
    std::terminate();  // memory exhausted while reporting
  }
}

}  // namespace

// Only complete depends on Direct; poll, cancel and free go through the base class and work alike
// for each kind.
#define CORVANE_FFI_DEFINE_FUTURE(kind, Direct)                                                                   \
  void corvane_chat_ffi_future_poll_##kind(FutureHandle handle, FutureContinuation continuation, uint64_t data) { \
    poll_future(handle, continuation, data);                                                                      \
  }                                                                                                               \
  void corvane_chat_ffi_future_cancel_##kind(FutureHandle handle) { cancel_future(handle); }                      \
  Direct corvane_chat_ffi_future_complete_##kind(FutureHandle handle, CallStatus* status) {                       \
    return complete_future<Direct>(handle, status);                                                               \
  }                                                                                                               \
  void corvane_chat_ffi_future_free_##kind(FutureHandle handle) { free_future(handle); }

extern "C" {
CORVANE_FFI_DEFINE_FUTURE(u8, uint8_t)
CORVANE_FFI_DEFINE_FUTURE(i8, int8_t)
CORVANE_FFI_DEFINE_FUTURE(u16, uint16_t)
CORVANE_FFI_DEFINE_FUTURE(i16, int16_t)
CORVANE_FFI_DEFINE_FUTURE(u32, uint32_t)
CORVANE_FFI_DEFINE_FUTURE(i32, int32_t)
CORVANE_FFI_DEFINE_FUTURE(u64, uint64_t)
CORVANE_FFI_DEFINE_FUTURE(i64, int64_t)
CORVANE_FFI_DEFINE_FUTURE(f32, float)
CORVANE_FFI_DEFINE_FUTURE(f64, double)
CORVANE_FFI_DEFINE_FUTURE(pointer, void*)
CORVANE_FFI_DEFINE_FUTURE(buffer, CoreBuffer)
CORVANE_FFI_DEFINE_FUTURE(void, void)
}
