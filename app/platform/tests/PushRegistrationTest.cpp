/*
 * Pins down how a push registration is built, written as JSON and read back. Records come from the
 * desktop's own builder or from the shared make(), which differ in the platform they put down.
 * Both are given the same sample identity, changed where a test needs it. No service is involved,
 * so expected values are written out in full.
 */
#include "app/platform/PushRegistration.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "app/platform/DesktopNotifications.h"

namespace corvane::app::platform {
namespace {

// The record draws on the first four values: the first becomes bundleId, and the next three
// combine into "linux/1.4.0 (212)". The last appears nowhere in it.
kit::ClientIdentity registrationIdentity() { return kit::ClientIdentity{"com.corvane.chat", "1.4.0", "212", "linux", "6.1.0"}; }

TEST(PushRegistration, TheDesktopRecordAndItsJSON) {
  const std::vector<std::uint8_t> token{0x0A, 0xFF};
  const PushRegistration record = DesktopNotifications::registration(token, registrationIdentity());
  EXPECT_EQ(record, (PushRegistration{"linux", "0aff", "production", "linux/1.4.0 (212)", "com.corvane.chat"}));
  // Compares the text itself, so renaming or reordering a member fails here even if decode() could
  // still read it.
  EXPECT_EQ(record.json(),
            R"j({"platform":"linux","token":"0aff","environment":"production","appVersion":"linux/1.4.0 (212)",)j"
            R"j("bundleId":"com.corvane.chat"})j");
  EXPECT_EQ(PushRegistration::decode(record.json()), record);
  EXPECT_EQ(std::string(DesktopNotifications::environment), "production");
  DesktopNotifications::stop();  // nothing registered, nothing to undo
}

TEST(PushRegistration, TheSharedInitialiserKeepsItsOwnPlatform) {
  kit::ClientIdentity identity = registrationIdentity();
  // Tells the two uses of a platform apart: the identity's reaches the appVersion prefix, while
  // the record's own platform stays "ios".
  identity.platform = "macos";
  // Small bytes show that the zeros are kept: four bytes must give eight digits, with 0x00 as "00"
  // and 0x01 as "01".
  const std::vector<std::uint8_t> token{0x00, 0x01, 0xAB, 0x10};
  const PushRegistration record = PushRegistration::make(token, "sandbox", identity);
  EXPECT_EQ(record.platform, "ios");
  EXPECT_EQ(record.token, "0001ab10");
  EXPECT_EQ(record.environment, "sandbox");
  EXPECT_EQ(record.appVersion, "macos/1.4.0 (212)");
  // An empty token gives an empty text and is not refused at this point.
  EXPECT_EQ(PushRegistration::make({}, "production", identity).token, "");
}

TEST(PushRegistration, ReadingNeedsAllFiveMembersAsStrings) {
  struct Case {
    const char* json;
    bool reads;
  };
  // Member order and an unknown extra member do not matter, but a missing member, a number or a
  // null does. An array, cut-off JSON and the empty text must give no record instead of throwing.
  const Case cases[] = {
      {R"({"platform":"linux","token":"0aff","environment":"production","appVersion":"v","bundleId":"b"})", true},
      {R"({"bundleId":"b","appVersion":"v","environment":"production","token":"0aff","platform":"linux","x":[1]})",
       true},
      {R"({"platform":"linux","token":"0aff","environment":"production","appVersion":"v"})", false},
      {R"({"platform":"linux","token":255,"environment":"production","appVersion":"v","bundleId":"b"})", false},
      {R"({"platform":null,"token":"0aff","environment":"production","appVersion":"v","bundleId":"b"})", false},
      {R"(["linux","0aff","production","v","b"])", false},
      {R"({"platform":"linux")", false},
      {"", false},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(PushRegistration::decode(cases[i].json).has_value(), cases[i].reads) << "case " << i;
  }
  // Case 1 is the reordered one: having read at all is not enough, the values must also land in
  // the right members.
  const auto reordered = PushRegistration::decode(cases[1].json);
  ASSERT_TRUE(reordered);
  EXPECT_EQ(*reordered, (PushRegistration{"linux", "0aff", "production", "v", "b"}));
}

}  // namespace
}  // namespace corvane::app::platform
