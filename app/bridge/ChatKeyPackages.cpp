/*
 * Wraps a key package store living in the core behind one owned pointer. Both ways of creating a
 * store end with that pointer in the object, the operations work on a clone of the reference, and
 * the destructor frees the original.
 */
#include "app/bridge/ChatKeyPackages.h"

#include "app/bridge/RoomCalls.h"

namespace corvane::app::bridge {

// A failed call throws before the object exists, so the destructor does not run and there is
// nothing to free.
ChatKeyPackages::ChatKeyPackages()
    : pointer_(callCore(liftCoreError, [](CallStatus* status) {
        return corvane_chat_ffi_fn_constructor_chatkeypackages_new(status);
      })) {}

ChatKeyPackages::~ChatKeyPackages() {
  // The raw pointer constructor accepts null, which must not reach the free function.
  if (pointer_ == nullptr) return;
  callCore(nullptr, [this](CallStatus* status) { corvane_chat_ffi_fn_free_chatkeypackages(pointer_, status); });
}

std::shared_ptr<ChatKeyPackages> ChatKeyPackages::load(const Bytes& state) {
  const auto saved = room_calls::byteString(state);
  void* const pointer = callCore(liftCoreError, [&saved](CallStatus* status) {
    return corvane_chat_ffi_fn_constructor_chatkeypackages_load(saved.lower(), status);
  });
  return std::make_shared<ChatKeyPackages>(pointer);
}

void* ChatKeyPackages::cloneHandle() const {
  return cloneForCall(CoreObjectRef{pointer_, corvane_chat_ffi_fn_clone_chatkeypackages});
}

Bytes ChatKeyPackages::generate(const DeviceKeys& device, RoomSuite suite) {
  // Arguments are encoded before the reference is cloned, so a failure to encode leaves no clone
  // behind.
  const auto keys = room_calls::encoded(device);
  const auto suiteArg = room_calls::encoded(suite);
  const CoreBuffer package = callCoreMethod(CoreObjectRef{pointer_, corvane_chat_ffi_fn_clone_chatkeypackages},
                                            liftCoreError, [&](void* self, CallStatus* status) {
                                              return corvane_chat_ffi_fn_method_chatkeypackages_generate(
                                                  self, keys.lower(), suiteArg.lower(), status);
                                            });
  return liftBuffer(package, room_calls::readBytesValue);
}

Bytes ChatKeyPackages::save() {
  const CoreBuffer state = callCoreMethod(CoreObjectRef{pointer_, corvane_chat_ffi_fn_clone_chatkeypackages}, nullptr,
                                          corvane_chat_ffi_fn_method_chatkeypackages_save);
  // save declares no error, so its result is lifted through liftOrStop, unlike the one in
  // generate.
  return room_calls::liftOrStop([state] { return liftBuffer(state, room_calls::readBytesValue); });
}

}  // namespace corvane::app::bridge
