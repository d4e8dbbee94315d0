#pragma once

#include <filesystem>
#include <memory>

#include "app/kit/secrets/DeviceStores.h"
#include "app/kit/secrets/Keychain.h"

namespace corvane::app::kit::testing {

// A clock that stands still until moved.
class FixedClock final : public KitClock {
 public:
  explicit FixedClock(double unixSeconds) : now_(std::chrono::duration<double>(unixSeconds)) {}
  Date now() const override { return now_; }
  void advance(double seconds) { now_ += std::chrono::duration<double>(seconds); }

 private:
  Date now_;
};

// A throw-away data folder and settings, an in-memory keychain and a clock at
// 2024-01-01T00:00:00Z, for the device stores.
class StoreFixture {
 public:
  StoreFixture();
  ~StoreFixture();

  DeviceStoreSettings settings(std::optional<std::string> appVersion = "2.1") const;

  std::filesystem::path root;
  std::shared_ptr<InMemoryKeychain> keychain = std::make_shared<InMemoryKeychain>();
  std::shared_ptr<UserDefaults> defaults;
  std::shared_ptr<FixedClock> clock = std::make_shared<FixedClock>(1704067200.0);
  // How long the stores' statements wait for another connection's lock.
  std::chrono::milliseconds busyWait = storefile::kDefaultBusyWait;
};

}  // namespace corvane::app::kit::testing
