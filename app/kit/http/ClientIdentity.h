#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvane::app::kit {

struct CorvaneKitInfo {
  static constexpr std::string_view version = "0.1.10";
};

// What the running application is and where it runs, as every request of the application
// announces it in "User-Agent" and "X-App-Version".
struct ClientIdentity {
  // The application's settings from its build; each may be missing.
  struct Bundle {
    std::optional<std::string> identifier;
    std::optional<std::string> shortVersion;
    std::optional<std::string> version;
    // This build's identifier, version and build number.
    static Bundle application();
  };

  static constexpr std::string_view defaultPlatform = "linux";

  // `bundle`'s values ("unknown", "0" and "0" for missing ones), the platform word and the
  // running kernel's version.
  static ClientIdentity current(const Bundle& bundle = Bundle::application());

  // "major.minor.patch" from the leading numbers of a kernel release such as "6.1.0-18-amd64"; a
  // missing or unreadable part is 0.
  static std::string osVersionFromRelease(std::string_view release);

  // bundleId/appVersion (build; platform osVersion) CorvaneKit/<kit version>
  std::string userAgent() const;
  // platform/appVersion (build)
  std::string appVersionHeader() const;

  bool operator==(const ClientIdentity&) const = default;

  std::string bundleId;
  std::string appVersion;
  std::string build;
  std::string platform;
  std::string osVersion;
};

}  // namespace corvane::app::kit
