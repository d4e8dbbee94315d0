/*
 * Keeps the ids of an owner's replaced devices in the settings and works them off against the
 * account's device list. `opened` records the id in use, `replacing` moves it to the replaced
 * list, and `removeOnceSetUp` lists the account's devices, has `replacedDeviceSteps` sort the ids
 * and removes them one by one. `replacing` must run before `opened` records the next device, or
 * the old id is overwritten and never removed.
 */
#include "app/model/features/ReplacedDevices.h"

#include <algorithm>
#include <cstddef>

#include "app/kit/secrets/DeviceStores.h"
#include "app/model/ModelLog.h"

namespace corvane::app::model {

ReplacedDeviceSteps replacedDeviceSteps(const std::vector<std::string>& replaced, const std::string& thisDevice,
                                        const std::vector<MyDevice>& listed) {
  ReplacedDeviceSteps steps;
  const auto isListed = [&listed](const std::string& device) {
    return std::any_of(listed.begin(), listed.end(),
                       [&device](const MyDevice& entry) { return entry.device == device; });
  };
  // A list without this device is none of the account's (the core answers a refused listing with an
  // empty one): nothing is decided on it.
  if (!isListed(thisDevice)) return steps;
  // With replaced {A, B, T}, this device T and a list of {A, T}, A goes to `remove`, while B (no
  // longer listed) and T (this device) go to `forget`.
  for (const std::string& device : replaced) {
    const bool stillListed = isListed(device);
    const bool named = std::find(steps.remove.begin(), steps.remove.end(), device) != steps.remove.end();
    if (stillListed && device != thisDevice && !named) {
      steps.remove.push_back(device);
    } else {
      steps.forget.push_back(device);
    }
  }
  return steps;
}

void ReplacedDevices::opened(const std::string& owner, const std::string& device) {
  defaults_.setDeviceOf(kit::DeviceStores::ownerId(owner), device);
}

void ReplacedDevices::replacing(const std::string& owner) {
  const std::string store = kit::DeviceStores::ownerId(owner);
  const std::optional<std::string> device = defaults_.deviceOf(store);
  if (!device) return;
  std::vector<std::string> replaced = defaults_.replacedDevices(store);
  if (std::find(replaced.begin(), replaced.end(), *device) == replaced.end()) replaced.push_back(*device);
  // New ids are added at the end, so the front holds the oldest: with 17 entries and a limit of
  // 16, just the first is erased.
  if (replaced.size() > kKept) replaced.erase(replaced.begin(), replaced.end() - static_cast<std::ptrdiff_t>(kKept));
  defaults_.setReplacedDevices(store, replaced);
  // The next opening names the device that takes its place.
  defaults_.setDeviceOf(store, std::nullopt);
}

void ReplacedDevices::forget(const std::string& store, const std::vector<std::string>& devices) {
  std::vector<std::string> replaced = defaults_.replacedDevices(store);
  std::erase_if(replaced, [&devices](const std::string& device) {
    return std::find(devices.begin(), devices.end(), device) != devices.end();
  });
  defaults_.setReplacedDevices(store, replaced);
}

async::Task<void> ReplacedDevices::removeOnceSetUp(std::string owner) {
  const std::shared_ptr<SessionScope> scope = access_.scope;
  const std::shared_ptr<bridge::ChatSessionProtocol> session = access_.session;
  if (!session || triedIn_ == scope->generation()) co_return;
  const std::string store = kit::DeviceStores::ownerId(owner);
  if (defaults_.replacedDevices(store).empty()) co_return;
  // Set before the first await, so a second call in the same session stops above. An empty list
  // returns without setting it, so a replacement noted later in the session can still be handled.
  triedIn_ = scope->generation();

  const std::string thisDevice = session->deviceId();
  const Outcome<std::vector<MyDevice>> listed = co_await devices_.list();
  if (!listed) {
    if (listed.error().shown()) {
      printChatLine("reset: the account's devices could not be listed (" + listed.error().message +
                    "); the old device is removed at the next opening");
    }
    co_return;
  }
  // The replaced ids are read again after the await, so one added while the list was loading is
  // sorted too.
  const ReplacedDeviceSteps steps = replacedDeviceSteps(defaults_.replacedDevices(store), thisDevice, *listed);
  forget(store, steps.forget);
  for (const std::string& device : steps.remove) {
    const Done removed = co_await devices_.remove(device);
    if (removed) {
      printChatLine("reset: the old device " + device + " is removed from the account");
      // Forgotten one at a time, right after its own removal: an id whose removal failed or was
      // never reached stays in the settings.
      forget(store, {device});
    } else if (removed.error().shown()) {
      printChatLine("reset: the old device " + device + " could not be removed from the account (" +
                    removed.error().message + "); trying again at the next opening");
    } else {
      // A failure that is not to be shown ends the whole loop without a line, whereas one that is
      // shown moves on to the next device.
      co_return;
    }
  }
}

}  // namespace corvane::app::model
