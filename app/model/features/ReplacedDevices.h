#pragma once
// The devices of this computer that a reset of its store replaced. Their keys went with the store,
// so they can never answer for the account again, yet rooms would keep writing to them. A reset
// keeps the id of the device the store held (in the settings, which outlive the store), and once
// the device that took its place is set up (linked by another device or the recovery key) the old
// one is removed from the account the way the devices page removes one. A removal that fails stays
// kept and is tried again at the next opening.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/async/Task.h"
#include "app/kit/secrets/UserDefaults.h"
#include "app/model/SessionAccess.h"
#include "app/model/features/Devices.h"
#include "app/model/values/AccountDevices.h"

namespace corvane::app::model {

// Of the replaced devices, once this device is set up: those to remove (the account still lists
// them and they are not this device) and those to forget (gone already, or this device itself).
// Neither when the list does not name this device.
struct ReplacedDeviceSteps {
  std::vector<std::string> remove;
  std::vector<std::string> forget;
  friend bool operator==(const ReplacedDeviceSteps&, const ReplacedDeviceSteps&) = default;
};
ReplacedDeviceSteps replacedDeviceSteps(const std::vector<std::string>& replaced, const std::string& thisDevice,
                                        const std::vector<MyDevice>& listed);

class ReplacedDevices {
 public:
  // The most replaced devices kept for one owner; the oldest goes first.
  static constexpr std::size_t kKept = 16;

  ReplacedDevices(SessionAccess access, Devices& devices, kit::UserDefaults& defaults)
      : access_(access), devices_(devices), defaults_(defaults) {}

  // The open session's device is the owner's on this computer.
  void opened(const std::string& owner, const std::string& device);
  // The owner's store is about to be erased: the device it held is to be removed once the next one
  // is set up. Nothing when no device of the owner is known.
  void replacing(const std::string& owner);
  // Once per session, with this device set up: removes the owner's replaced devices that the
  // account still lists, never this device itself; forgets those that are gone. Failures are
  // logged and kept for the next opening.
  async::Task<void> removeOnceSetUp(std::string owner);

 private:
  // Takes `devices` out of the owner's replaced ones, keeping any added meanwhile.
  void forget(const std::string& store, const std::vector<std::string>& devices);

  SessionAccess access_;
  Devices& devices_;
  kit::UserDefaults& defaults_;
  // The generation of the session that last began the removals.
  std::optional<std::uint64_t> triedIn_;
};

}  // namespace corvane::app::model
