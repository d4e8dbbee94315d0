/*
 * Gathers what the client announces about itself: build macros, where defined, fill a Bundle, and
 * current() joins it with the platform word and the kernel release that uname reports. The two
 * header texts are plain joins of the stored fields. A value that can't be had falls back to a
 * fixed word or number instead of failing.
 */
#include "app/kit/http/ClientIdentity.h"

#include <sys/utsname.h>

#include <charconv>
#include <cstdint>

namespace corvane::app::kit {

namespace {

std::string kernelRelease() {
  utsname names{};
  // The empty text is turned into "0.0.0" by osVersionFromRelease.
  if (uname(&names) != 0) return {};
  return names.release;
}

}  // namespace

ClientIdentity::Bundle ClientIdentity::Bundle::application() {
  Bundle bundle;
#ifdef CORVANE_APP_ID
  bundle.identifier = CORVANE_APP_ID;
#endif
#ifdef CORVANE_APP_VERSION
  bundle.shortVersion = CORVANE_APP_VERSION;
#endif
#ifdef CORVANE_APP_BUILD
  bundle.version = CORVANE_APP_BUILD;
#endif
  return bundle;
}

std::string ClientIdentity::osVersionFromRelease(std::string_view release) {
  std::string version;
  const char* at = release.data();
  const char* const end = release.data() + release.size();
  bool reading = true;  // parts after the first unreadable one are missing
  for (int part = 0; part < 3; ++part) {
    std::uint64_t number = 0;
    if (reading) {
      // from_chars stops at the first character that is no digit, so "6.1-rc2" gives 6, then 1,
      // and the "-" ends the reading: "6.1.0". A number too large for 64 bits counts as
      // unreadable.
      const auto [next, error] = std::from_chars(at, end, number);
      if (error != std::errc()) {
        number = 0;
        reading = false;
      } else {
        at = next;
        if (at != end && *at == '.') {
          ++at;
        } else {
          reading = false;
        }
      }
    }
    if (part > 0) version.push_back('.');
    version += std::to_string(number);
  }
  return version;
}

ClientIdentity ClientIdentity::current(const Bundle& bundle) {
  return ClientIdentity{bundle.identifier.value_or("unknown"), bundle.shortVersion.value_or("0"),
                        bundle.version.value_or("0"), std::string(defaultPlatform),
                        osVersionFromRelease(kernelRelease())};
}

std::string ClientIdentity::userAgent() const {
  return bundleId + "/" + appVersion + " (" + build + "; " + platform + " " + osVersion + ") CorvaneKit/" +
         std::string(CorvaneKitInfo::version);
}

std::string ClientIdentity::appVersionHeader() const { return platform + "/" + appVersion + " (" + build + ")"; }

}  // namespace corvane::app::kit
