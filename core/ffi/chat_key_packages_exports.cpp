// The methods of ChatKeyPackages, in the form of the room's method exports.
#include "ffi/object_methods.h"
#include "ffi/records.h"

using corvane::ffi::buffer_result;
using corvane::ffi::declared;
using corvane::ffi::KeyPackagesHandle;
using corvane::ffi::lift_value;
using corvane::ffi::Outcome;
using corvane::ffi::OwnedBuffer;
using corvane::ffi::Writer;
using corvane::ffi::written;

extern "C" {

CoreBuffer corvane_chat_ffi_fn_method_chatkeypackages_generate(void* ptr, CoreBuffer device, CoreBuffer suite,
                                                               CallStatus* status) {
  // Adopted outside the guarded body, so both buffers are freed even when taking the reference or
  // lifting throws.
  OwnedBuffer device_buffer = OwnedBuffer::adopt(device);
  OwnedBuffer suite_buffer = OwnedBuffer::adopt(suite);
  return buffer_result(status, [&]() -> Outcome<OwnedBuffer> {
    // Taken before the lifting, so a bad argument still gives up the caller's reference.
    auto packages = KeyPackagesHandle::take(ptr);
    const auto keys = lift_value("device", device_buffer, corvane::ffi::read_device_keys);
    const auto room_suite = lift_value("suite", suite_buffer, corvane::ffi::read_room_suite);
    // A refusal by the core comes back as a value and is returned below, whereas an argument that
    // does not lift throws.
    auto package = declared(packages->generate(keys, room_suite));
    if (!package) return std::unexpected(std::move(package.error()));
    return written([&](Writer& out) { out.bytes(*package); });
  });
}

CoreBuffer corvane_chat_ffi_fn_method_chatkeypackages_save(void* ptr, CallStatus* status) {
  return buffer_result(status, [&]() -> Outcome<OwnedBuffer> {
    // The reference lasts only for this statement. The state stays in SecretBytes until it is
    // copied into the buffer that the host receives.
    const corvane::crypto::SecretBytes state = KeyPackagesHandle::take(ptr)->save();
    return written([&](Writer& out) { out.bytes(state.view()); });
  });
}

}  // extern "C"
