/*
 * Keeps one process-wide set of pointers to the host's callback tables. The init exports publish a
 * pointer into its slot, and registered() reads it back or throws if the slot is still null, so
 * registration must come before the first use of an interface.
 */
#include "ffi/host_tables.h"

#include <stdexcept>
#include <string>

namespace corvane::ffi {

// A function-local static is initialised on first use, and the language makes that safe between
// threads.
HostTables& host_tables() noexcept {
  static HostTables tables;
  return tables;
}

template <class Table>
const Table& registered(const std::atomic<const Table*>& slot, const char* interface) {
  // Pairs with the release stores below: whoever sees the pointer also sees the table contents
  // written before it was registered.
  const Table* table = slot.load(std::memory_order_acquire);
  if (table == nullptr) {
    throw std::runtime_error(std::string("Foreign pointer not set. The host never registered the callback table of ") +
                             interface);
  }
  return *table;
}

// The template body is visible only here, so each table type needs its instantiation; a new
// interface without one fails to link.
template const NativeEventsVTable& registered(const std::atomic<const NativeEventsVTable*>&, const char*);
template const NativeSocketVTable& registered(const std::atomic<const NativeSocketVTable*>&, const char*);
template const NativeStoreVTable& registered(const std::atomic<const NativeStoreVTable*>&, const char*);
template const NativeTransportVTable& registered(const std::atomic<const NativeTransportVTable*>&, const char*);
template const NativeUploadsVTable& registered(const std::atomic<const NativeUploadsVTable*>&, const char*);

}  // namespace corvane::ffi

extern "C" {

void corvane_chat_ffi_fn_init_callback_vtable_nativeevents(const NativeEventsVTable* table) {
  // Only the pointer is kept, so the table must outlive every call made through it. A later
  // registration replaces it.
  corvane::ffi::host_tables().events.store(table, std::memory_order_release);
}
void corvane_chat_ffi_fn_init_callback_vtable_nativesocket(const NativeSocketVTable* table) {
  corvane::ffi::host_tables().socket.store(table, std::memory_order_release);
}
void corvane_chat_ffi_fn_init_callback_vtable_nativestore(const NativeStoreVTable* table) {
  corvane::ffi::host_tables().store.store(table, std::memory_order_release);
}
void corvane_chat_ffi_fn_init_callback_vtable_nativetransport(const NativeTransportVTable* table) {
  corvane::ffi::host_tables().transport.store(table, std::memory_order_release);
}
void corvane_chat_ffi_fn_init_callback_vtable_nativeuploads(const NativeUploadsVTable* table) {
  corvane::ffi::host_tables().uploads.store(table, std::memory_order_release);
}

}  // extern "C"
