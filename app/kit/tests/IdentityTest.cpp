/*
 * Pins the exact header texts built from a client identity, the values used when bundle settings
 * are absent, the reduction of kernel release strings to three numbers, and equality of identities
 * and transport errors.
 */
#include <gtest/gtest.h>

#include <regex>

#include "app/kit/ClientIdentity.h"
#include "app/kit/TransportError.h"

namespace corvane::app::kit {
namespace {

TEST(ClientIdentity, HeadersOfAKnownIdentity) {
  const ClientIdentity identity{"com.corvane.chat", "2.1", "310", "linux", "6.1.0"};
  EXPECT_EQ(identity.appVersionHeader(), "linux/2.1 (310)");
  EXPECT_EQ(identity.userAgent(), "com.corvane.chat/2.1 (310; linux 6.1.0) CorvaneKit/0.1.10");
}

TEST(ClientIdentity, MissingBundleSettingsGiveTheirStandIns) {
  const auto identity = ClientIdentity::current(ClientIdentity::Bundle{});
  EXPECT_EQ(identity.bundleId, "unknown");
  EXPECT_EQ(identity.appVersion, "0");
  EXPECT_EQ(identity.build, "0");
  EXPECT_EQ(identity.platform, "linux");
  // The version comes from the machine running the test, so only its three-number shape can be
  // checked.
  EXPECT_TRUE(std::regex_match(identity.osVersion, std::regex(R"(\d+\.\d+\.\d+)"))) << identity.osVersion;

  const auto application = ClientIdentity::current();
  EXPECT_EQ(application.bundleId, "com.corvane.chat");
  EXPECT_EQ(application.osVersion, identity.osVersion);
}

TEST(ClientIdentity, OsVersionFromKernelReleaseTable) {
  // Missing parts become 0 and a fourth number is dropped. Reading ends at the first part that is
  // no number: "6.x.3" gives "6.0.0", without the 3. A leading number too large for an integer
  // gives "0.0.0", losing the ".1" after it as well.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"6.1.0-18-amd64", "6.1.0"}, {"6.1.0", "6.1.0"},       {"5.15", "5.15.0"},
      {"6", "6.0.0"},              {"6.10.14-arch1", "6.10.14"}, {"4.19.0.1", "4.19.0"},
      {"", "0.0.0"},               {"garbage", "0.0.0"},     {"6.x.3", "6.0.0"},
      {"99999999999999999999999.1", "0.0.0"},
  };
  for (const auto& [release, version] : cases) {
    EXPECT_EQ(ClientIdentity::osVersionFromRelease(release), version) << release;
  }
}

TEST(ClientIdentity, EqualityComparesEveryField) {
  const ClientIdentity a{"id", "1", "2", "linux", "6.1.0"};
  // The extra parentheses keep the macro from taking the commas inside the braces as argument
  // separators.
  EXPECT_EQ(a, (ClientIdentity{"id", "1", "2", "linux", "6.1.0"}));
  EXPECT_NE(a, (ClientIdentity{"id", "1", "2", "linux", "6.1.1"}));
  EXPECT_NE(a, (ClientIdentity{"id", "1", "3", "linux", "6.1.0"}));
  EXPECT_EQ(TransportError(true, "x"), TransportError(true, "x"));
  EXPECT_NE(TransportError(true, "x"), TransportError(false, "x"));
  EXPECT_NE(TransportError(true, "x"), TransportError(true, "y"));
}

}  // namespace
}  // namespace corvane::app::kit
