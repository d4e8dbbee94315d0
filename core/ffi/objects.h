#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>

// How core objects and core-side host-interface objects are held by handle.
//
// An object (ChatSession, ChatRoom, ChatKeyPackages) lives in a record with an atomic count of the
// host's references; its handle is the record's address and every reference has the same one. The
// record holds the object in shared ownership, so an operation that took over a reference keeps the
// object alive while it runs, whoever releases the record first.
//
// A host-interface object on the core's side is held by a cell: a small record holding one shared
// reference to the implementation. Each clone is a new cell.
namespace corvane::ffi {

// "assertion failed: !ptr.is_null()": a null handle where a reference was due.
class NullHandle : public std::logic_error {
 public:
  NullHandle() : std::logic_error("assertion failed: !ptr.is_null()") {}
};

template <class T>
class ObjectRecord {
 public:
  // A new record holding one reference, as its handle.
  static void* make(std::shared_ptr<T> object) { return new ObjectRecord(std::move(object)); }

  // Adds one reference; the same handle.
  static void* clone(void* handle) {
    if (handle == nullptr) throw NullHandle();
    auto* record = static_cast<ObjectRecord*>(handle);
    if (record->refs_.fetch_add(1, std::memory_order_relaxed) >= (std::uint64_t{1} << 63)) {
      std::fputs("corvane_chat_ffi: reference count overflow\n", stderr);
      std::abort();
    }
    return handle;
  }

  // Gives one reference up; the last one destroys the record and its hold on the object.
  static void release(void* handle) {
    if (handle == nullptr) throw NullHandle();
    auto* record = static_cast<ObjectRecord*>(handle);
    // Acquire and release on the one operation rather than a separate fence, which
    // ThreadSanitizer cannot follow.
    if (record->refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      delete record;
    }
  }

  // Takes over the reference the handle carries: the object, held for as long as the caller keeps
  // it, and the handle's reference given up.
  static std::shared_ptr<T> take(void* handle) {
    if (handle == nullptr) throw NullHandle();
    std::shared_ptr<T> object = static_cast<ObjectRecord*>(handle)->object_;
    release(handle);
    return object;
  }

 private:
  explicit ObjectRecord(std::shared_ptr<T> object) : object_(std::move(object)) {}

  std::atomic<std::uint64_t> refs_{1};
  std::shared_ptr<T> object_;
};

template <class Interface>
class HostCell {
 public:
  static void* make(std::shared_ptr<Interface> impl) { return new HostCell(std::move(impl)); }

  // A new cell referring to the same implementation.
  static void* clone(void* handle) {
    if (handle == nullptr) throw NullHandle();
    return make(static_cast<HostCell*>(handle)->impl_);
  }

  // Frees the cell; the implementation goes with its last reference.
  static void release(void* handle) {
    if (handle == nullptr) throw NullHandle();
    delete static_cast<HostCell*>(handle);
  }

  // Takes over the cell: frees it and keeps its reference.
  static std::shared_ptr<Interface> take(void* handle) {
    if (handle == nullptr) throw NullHandle();
    auto* cell = static_cast<HostCell*>(handle);
    std::shared_ptr<Interface> impl = std::move(cell->impl_);
    delete cell;
    return impl;
  }

 private:
  explicit HostCell(std::shared_ptr<Interface> impl) : impl_(std::move(impl)) {}

  std::shared_ptr<Interface> impl_;
};

}  // namespace corvane::ffi
