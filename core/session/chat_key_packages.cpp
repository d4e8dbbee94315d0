/*
 * Creates, restores, saves and extends a device's key package store, translating records and
 * errors between the exported types and room::KeyPackages. The instance methods reach the packages
 * only under the object lock, which generate leaves to generate_at. The two factories need no
 * lock, as no other caller can see the new object yet.
 */
#include "session/chat_key_packages.h"

#include <utility>

#include "groupbase/proposal_rules.h"
#include "session/system_clock.h"

namespace corvane::session {

CoreResult<std::shared_ptr<ChatKeyPackages>> ChatKeyPackages::create() {
  return std::make_shared<ChatKeyPackages>(room::KeyPackages::create());
}

CoreResult<std::shared_ptr<ChatKeyPackages>> ChatKeyPackages::load(crypto::ByteView state) {
  auto packages = room::KeyPackages::load(state);
  if (!packages) return std::unexpected(core_error(packages.error()));
  return std::make_shared<ChatKeyPackages>(std::move(*packages));
}

crypto::SecretBytes ChatKeyPackages::save() const {
  // Saving changes nothing but still locks, so it can't read the packages while generate_at is
  // adding one; lock_ is mutable for this.
  const auto held = lock_.hold();
  return packages_.save();
}

CoreResult<crypto::Bytes> ChatKeyPackages::generate(const ffi_types::DeviceKeys& device, ffi_types::RoomSuite suite) {
  return generate_at(device, suite, groupbase::unix_seconds(system_unix_millis()));
}

CoreResult<crypto::Bytes> ChatKeyPackages::generate_at(const ffi_types::DeviceKeys& device, ffi_types::RoomSuite suite,
                                                       std::uint64_t now_seconds) {
  const auto held = lock_.hold();
  auto core_device = to_core(device);
  if (!core_device) return std::unexpected(core_device.error());
  return core_result(packages_.generate(*core_device, to_core(suite), now_seconds));
}

}  // namespace corvane::session
