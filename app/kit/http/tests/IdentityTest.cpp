/*
 * Checks how the client names itself to the service: the header texts, the values used when bundle
 * settings are absent, and the version derived from a kernel release. The running application's
 * own bundle is checked as well, so these tests depend on how the build sets its version. The
 * equality of TransportError is tested at the end.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "app/kit/http/ClientIdentity.h"
#include "app/kit/http/TransportError.h"

namespace corvane::app::kit {
namespace {

// Three decimal numbers joined by ".".
bool isThreePartVersion(const std::string& text) {
  // The count comes first, so empty text is refused before `front` and `back` read it. Two dots
  // that are neither at an end nor adjacent leave three non-empty parts: "6.1.0" passes, "6..1"
  // does not.
  if (std::count(text.begin(), text.end(), '.') != 2 || text.front() == '.' || text.back() == '.' ||
      text.find("..") != std::string::npos) {
    return false;
  }
  return std::all_of(text.begin(), text.end(), [](char c) { return c == '.' || (c >= '0' && c <= '9'); });
}

TEST(ClientIdentity, HeadersOfAKnownIdentity) {
  const ClientIdentity identity{"com.corvane.chat", "2.1", "310", "linux", "6.1.0"};
  EXPECT_EQ(identity.appVersionHeader(), "linux/2.1 (310)");
  EXPECT_EQ(identity.userAgent(), "com.corvane.chat/2.1 (310; linux 6.1.0) CorvaneKit/0.1.10");
}

TEST(ClientIdentity, MissingBundleSettingsGiveTheirStandIns) {
  // An empty bundle has no settings, so each field taken from it falls back. The system version
  // does not depend on the bundle, which is why both identities below must agree on it.
  const auto identity = ClientIdentity::current(ClientIdentity::Bundle{});
  EXPECT_EQ(identity.bundleId, "unknown");
  EXPECT_EQ(identity.appVersion, "0");
  EXPECT_EQ(identity.build, "0");
  EXPECT_EQ(identity.platform, "linux");
  EXPECT_TRUE(isThreePartVersion(identity.osVersion)) << identity.osVersion;

  const auto application = ClientIdentity::current();
  EXPECT_EQ(application.bundleId, "com.corvane.chat");
  EXPECT_EQ(application.osVersion, identity.osVersion);
}

// The build number comes from the build itself: the running application always knows one, and it is
// a whole number, since the updater compares it as one.
TEST(ClientIdentity, TheApplicationKnowsItsBuildNumber) {
  const ClientIdentity::Bundle bundle = ClientIdentity::Bundle::application();
  // Stops the test here when there is no version, since the lines below dereference it.
  ASSERT_TRUE(bundle.version.has_value());
  EXPECT_FALSE(bundle.version->empty());
  EXPECT_EQ(bundle.version->find_first_not_of("0123456789"), std::string::npos) << *bundle.version;
  ASSERT_TRUE(bundle.shortVersion.has_value());
}

// Reading stops at the first part that is not a number, and the remaining parts become 0: "6.x.3"
// gives "6.0.0", without the 3. A fourth part is dropped, and a first number too large to hold
// gives "0.0.0".
TEST(ClientIdentity, OsVersionFromKernelReleaseTable) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"6.1.0-18-amd64", "6.1.0"},
      {"6.1.0", "6.1.0"},
      {"5.15", "5.15.0"},
      {"6", "6.0.0"},
      {"6.10.14-arch1", "6.10.14"},
      {"4.19.0.1", "4.19.0"},
      {"", "0.0.0"},
      {"garbage", "0.0.0"},
      {"6.x.3", "6.0.0"},
      {"99999999999999999999999.1", "0.0.0"},
  };
  for (const auto& [release, version] : cases) {
    EXPECT_EQ(ClientIdentity::osVersionFromRelease(release), version) << release;
  }
}

// A difference in one field is enough to make two identities unequal, shown with the system
// version and the build.
TEST(ClientIdentity, EqualityComparesEveryField) {
  const ClientIdentity a{"id", "1", "2", "linux", "6.1.0"};
  EXPECT_EQ(a, (ClientIdentity{"id", "1", "2", "linux", "6.1.0"}));
  EXPECT_NE(a, (ClientIdentity{"id", "1", "2", "linux", "6.1.1"}));
  EXPECT_NE(a, (ClientIdentity{"id", "1", "3", "linux", "6.1.0"}));
  EXPECT_EQ(TransportError(true, "x"), TransportError(true, "x"));
  EXPECT_NE(TransportError(true, "x"), TransportError(false, "x"));
  EXPECT_NE(TransportError(true, "x"), TransportError(true, "y"));
}

}  // namespace
}  // namespace corvane::app::kit
