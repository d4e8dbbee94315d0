// The room and key-package constructors, and clone and free of every object and host interface.
#include "ffi/boundary.h"
#include "ffi/objects.h"
#include "session/chat_key_packages.h"
#include "session/chat_room.h"
#include "session/chat_session.h"
#include "session/native_host.h"

using corvane::ffi::guarded;
using corvane::ffi::guarded_void;
using corvane::ffi::HostCell;
using corvane::ffi::lift_text;
using corvane::ffi::lift_value;
using corvane::ffi::ObjectRecord;
using corvane::ffi::Outcome;
using corvane::ffi::OwnedBuffer;
using corvane::session::ChatKeyPackages;
using corvane::session::ChatRoom;

namespace {

// Creates rooms and key packages for the host and manages the lifetime of every handle it holds. A
// constructor adopts its buffers, decodes them inside the guard and calls the class's factory;
// constructed() then either passes on the declared error or moves the object into a record that
// starts with one reference. The clone and free exports work on any holder with static clone and
// release functions. Each handle obtained from a constructor or a clone accounts for one release.
template <class T>
Outcome<void*> constructed(corvane::session::CoreResult<std::shared_ptr<T>> made) {
  if (!made) return std::unexpected(corvane::ffi::declared_failure(made.error()));
  return ObjectRecord<T>::make(std::move(*made));
}

// Clone never writes the status: a null handle there breaks the boundary and ends the process.
template <class Holder>
void* clone_handle(void* ptr) noexcept {
  // The function is noexcept, so an escaping exception would end the process anyway; catching it
  // here gets a message onto stderr first.
  try {
    return Holder::clone(ptr);
  } catch (...) {
    std::fputs("corvane_chat_ffi: clone of a null handle\n", stderr);
    std::abort();
  }
}

// Unlike cloning, freeing a null handle is survivable: release throws inside the guard, and the
// failure goes to the caller's status.
template <class Holder>
void free_handle(void* ptr, CallStatus* status) noexcept {
  guarded_void(status, [&]() -> Outcome<void> {
    Holder::release(ptr);
    return {};
  });
}

}  // namespace

extern "C" {

void* corvane_chat_ffi_fn_constructor_chatkeypackages_new(CallStatus* status) {
  return guarded<void*>(status, nullptr, [&] { return constructed(ChatKeyPackages::create()); });
}

void* corvane_chat_ffi_fn_constructor_chatkeypackages_load(CoreBuffer state, CallStatus* status) {
  OwnedBuffer state_buffer = OwnedBuffer::adopt(state);
  return guarded<void*>(status, nullptr, [&] {
    // The saved state is read as secret bytes. The factory gets only a view of it, so the local
    // has to stay alive across the load call.
    const auto saved = lift_value("state", state_buffer, [](corvane::ffi::Reader& in) { return in.secret_bytes(); });
    return constructed(ChatKeyPackages::load(saved.view()));
  });
}

void* corvane_chat_ffi_fn_constructor_chatroom_empty(CoreBuffer room, CoreBuffer device, CoreBuffer ca,
                                                     CallStatus* status) {
  // All three buffers are adopted before the first is decoded, so a bad room identifier does not
  // leave the other two without an owner.
  OwnedBuffer room_buffer = OwnedBuffer::adopt(room);
  OwnedBuffer device_buffer = OwnedBuffer::adopt(device);
  OwnedBuffer ca_buffer = OwnedBuffer::adopt(ca);
  return guarded<void*>(status, nullptr, [&] {
    std::string room_id = lift_text("room", room_buffer);
    const auto keys = lift_value("device", device_buffer, corvane::ffi::read_device_keys);
    const auto authority = lift_value("ca", ca_buffer, corvane::ffi::read_authority);
    // The room identifier is moved because the local is not needed again; the keys and authority
    // are const locals and stay intact for the call.
    return constructed(ChatRoom::empty(std::move(room_id), keys, authority));
  });
}

void* corvane_chat_ffi_fn_constructor_chatroom_load(CoreBuffer state, CoreBuffer device, CoreBuffer ca,
                                                    CallStatus* status) {
  OwnedBuffer state_buffer = OwnedBuffer::adopt(state);
  OwnedBuffer device_buffer = OwnedBuffer::adopt(device);
  OwnedBuffer ca_buffer = OwnedBuffer::adopt(ca);
  return guarded<void*>(status, nullptr, [&] {
    // Lifted in parameter order, so when several arguments are malformed the state is the one that
    // fails first.
    const auto saved = lift_value("state", state_buffer, [](corvane::ffi::Reader& in) { return in.secret_bytes(); });
    const auto keys = lift_value("device", device_buffer, corvane::ffi::read_device_keys);
    const auto authority = lift_value("ca", ca_buffer, corvane::ffi::read_authority);
    return constructed(ChatRoom::load(saved.view(), keys, authority));
  });
}

// The name is pasted into the exported symbols, so it must match the C interface exactly. The
// holder must contain no comma outside parentheses, because the preprocessor would read it as a
// further macro argument.
#define CORVANE_FFI_DEFINE_CLONE_FREE(name, Holder)                                                    \
  void* corvane_chat_ffi_fn_clone_##name(void* ptr, CallStatus*) { return clone_handle<Holder>(ptr); } \
  void corvane_chat_ffi_fn_free_##name(void* ptr, CallStatus* status) { free_handle<Holder>(ptr, status); }

// The first three types are counted records: a new room has one reference, a clone returns the
// same address and makes it two, and the second free destroys the record. The five host interfaces
// use cells, where each clone has its own address and must be freed separately.
CORVANE_FFI_DEFINE_CLONE_FREE(chatsession, ObjectRecord<corvane::session::ChatSession>)
CORVANE_FFI_DEFINE_CLONE_FREE(chatroom, ObjectRecord<ChatRoom>)
CORVANE_FFI_DEFINE_CLONE_FREE(chatkeypackages, ObjectRecord<ChatKeyPackages>)
CORVANE_FFI_DEFINE_CLONE_FREE(nativeevents, HostCell<corvane::session::NativeEvents>)
CORVANE_FFI_DEFINE_CLONE_FREE(nativesocket, HostCell<corvane::session::NativeSocket>)
CORVANE_FFI_DEFINE_CLONE_FREE(nativestore, HostCell<corvane::session::NativeStore>)
CORVANE_FFI_DEFINE_CLONE_FREE(nativetransport, HostCell<corvane::session::NativeTransport>)
CORVANE_FFI_DEFINE_CLONE_FREE(nativeuploads, HostCell<corvane::session::NativeUploads>)

}  // extern "C"
