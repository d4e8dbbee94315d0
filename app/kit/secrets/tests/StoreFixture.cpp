/*
 * Gives a device-store test its own temporary folder and settings, and deletes the whole tree when
 * the fixture ends.
 */
#include "app/kit/secrets/tests/StoreFixture.h"

#include <cstdlib>
#include <string>

namespace corvane::app::kit::testing {

StoreFixture::StoreFixture() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kit-store-XXXXXX").string();
  root = ::mkdtemp(pattern.data());
  std::filesystem::create_directories(root / "settings");
  defaults = std::make_shared<UserDefaults>(root / "settings");
}

StoreFixture::~StoreFixture() {
  // Taking an error code keeps a failed deletion from throwing, since an exception leaving this
  // destructor would terminate the test program.
  std::error_code ignored;
  std::filesystem::remove_all(root, ignored);
}

DeviceStoreSettings StoreFixture::settings(std::optional<std::string> appVersion) const {
  return DeviceStoreSettings{keychain, root / "data", defaults, clock, std::move(appVersion), busyWait};
}

}  // namespace corvane::app::kit::testing
