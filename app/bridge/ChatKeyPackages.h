#pragma once

#include <memory>

#include "app/bridge/RoomRecords.h"

// The device's key packages (one-time join keys) kept by the core apart from any room, as a host
// that runs rooms itself holds them: one reference to the core object, given up once when this
// goes. Every call takes a reference of its own and hands it to the core. Failing operations throw
// CoreError; the others do not throw.
namespace corvane::app::bridge {

class ChatKeyPackages {
 public:
  // An empty store.
  ChatKeyPackages();
  // Takes over one reference to a core object.
  explicit ChatKeyPackages(void* unsafeFromRawPointer) noexcept : pointer_(unsafeFromRawPointer) {}
  ~ChatKeyPackages();
  ChatKeyPackages(const ChatKeyPackages&) = delete;
  ChatKeyPackages& operator=(const ChatKeyPackages&) = delete;

  // The store rebuilt from what save() returned.
  [[nodiscard]] static std::shared_ptr<ChatKeyPackages> load(const Bytes& state);

  // A new reference to the same core object, for one call.
  [[nodiscard]] void* cloneHandle() const;

  // A new key package (an MLSMessage) for this device and suite; its private keys stay in the store.
  [[nodiscard]] Bytes generate(const DeviceKeys& device, RoomSuite suite);
  // The store's saved state.
  [[nodiscard]] Bytes save();

 private:
  void* pointer_ = nullptr;
};

}  // namespace corvane::app::bridge
