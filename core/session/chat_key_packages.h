#pragma once

#include <cstdint>
#include <memory>

#include "crypto/bytes.h"
#include "crypto/secret_bytes.h"
#include "ffi_types/core_records.h"
#include "ffi_types/values.h"
#include "room/key_packages.h"
#include "session/object_lock.h"
#include "session/to_core.h"

namespace corvane::session {

class ChatRoom;
namespace testing {
class LockFault;
}  // namespace testing

// A device's key packages (one-time join keys), kept apart from any room: the core's KeyPackages
// behind one lock that every method holds for its whole run (see ObjectLock). It touches neither
// network nor store; the host saves its state after every change.
class ChatKeyPackages {
 public:
  explicit ChatKeyPackages(room::KeyPackages packages) : packages_(std::move(packages)) {}

  // An empty store.
  static CoreResult<std::shared_ptr<ChatKeyPackages>> create();
  // The store that save() wrote; fails with the store's own texts ("saved state", "key packages").
  static CoreResult<std::shared_ptr<ChatKeyPackages>> load(crypto::ByteView state);

  [[nodiscard]] crypto::SecretBytes save() const;
  // A new key package (an MLSMessage) for the device and suite, to upload; its private keys stay
  // here. Its lifetime starts from the system clock, since the host gives no time. "a device seed
  // is 32 bytes" for another seed length, with nothing generated.
  CoreResult<crypto::Bytes> generate(const ffi_types::DeviceKeys& device, ffi_types::RoomSuite suite);
  // The same at `now_seconds` (Unix seconds) instead of the system clock.
  CoreResult<crypto::Bytes> generate_at(const ffi_types::DeviceKeys& device, ffi_types::RoomSuite suite,
                                        std::uint64_t now_seconds);

 private:
  friend class ChatRoom;  // join_welcome takes this lock first, then the room's
  friend class testing::LockFault;

  mutable ObjectLock lock_{"ChatKeyPackages"};
  room::KeyPackages packages_;
};

}  // namespace corvane::session
