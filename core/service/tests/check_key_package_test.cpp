// The check of a key package a device posts for itself.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "service/check_key_package.h"
#include "service/tests/service_fixture.h"

namespace corvane::service {
namespace {

using namespace testing;

// Feeds a table of posted bytes to check_key_package, each row carrying its own device id,
// registered key and rules, and compares the refusal text exactly. Rows with an empty reason must
// be accepted, one for each suite. The rest start from a valid package and spoil one thing, or
// post bytes that are no package. They are listed in the order decoding, signature and lifetime,
// suite, registered key, certificate, device id, expiry, so a new check belongs at the matching
// place in the table.
TEST(CheckKeyPackageTest, RefusalsInTheirOrder) {
  const TestDevice bob = make_device("user-b", "dev-b", 0x02);
  const TestDevice other_org = make_device("user-o", "dev-o", 0x04, {.org = "org-2"});
  // Its certificate ends at the very instant that rules() gives as now. Its seed differs from
  // bob's, so its row has to register this device's own key or the key comparison would refuse it
  // first.
  const TestDevice expired_now = make_device("user-b", "dev-b", 0x05, {.expires = std::string(kNowText)});

  mls::KeyPackage tampered = key_package(bob).key_package;
  // Flipping one bit keeps the length and the encoding intact, so the package still decodes and
  // fails only when it is verified.
  tampered.signature.back() ^= 1;
  crypto::Bytes trailing = message_bytes(key_package(bob).key_package);
  // The message before this byte is complete, so the row shows that the decoder must use up the
  // whole input.
  trailing.push_back(0);
  const crypto::Bytes other_key = public_key(crypto::Bytes(32, 0x99));

  struct Case {
    std::string name;
    crypto::Bytes posted;
    std::string device;
    crypto::Bytes registered_key;
    ServiceRules rules;
    std::string reason;  // empty: accepted
  };
  const std::vector<Case> cases = {
      {"accepted", message_bytes(key_package(bob).key_package), "dev-b", bob.signature_key(), rules(), ""},
      {"accepted post-quantum", message_bytes(key_package(bob, groupbase::Suite::PostQuantum).key_package), "dev-b",
       bob.signature_key(), rules(groupbase::Suite::PostQuantum), ""},
      {"garbage", {1, 2, 3}, "dev-b", bob.signature_key(), rules(), "not a KeyPackage"},
      {"trailing byte", trailing, "dev-b", bob.signature_key(), rules(), "not a KeyPackage"},
      {"a GroupInfo", group_info_bytes(create_group(bob), bob), "dev-b", bob.signature_key(), rules(),
       "not a KeyPackage"},
      {"bad signature", message_bytes(tampered), "dev-b", bob.signature_key(), rules(), "bad KeyPackage"},
      {"lifetime not begun", message_bytes(key_package(bob).key_package), "dev-b", bob.signature_key(),
       [] {
         // The package's lifetime is built around second 1,700,000,000. This clock stands
         // 100,000,000 seconds earlier, more than three years before it.
         ServiceRules early = rules();
         early.now = int64_t{1'600'000'000} * 1000;
         return early;
       }(),
       "bad KeyPackage"},
      {"other suite", message_bytes(key_package(bob, groupbase::Suite::PostQuantum).key_package), "dev-b",
       bob.signature_key(), rules(), "unsupported ciphersuite"},
      // The key is compared before the certificate is looked at: this one would not validate either.
      {"key not the device's", message_bytes(key_package(other_org).key_package), "dev-o", other_key, rules(),
       "key does not match the device"},
      {"certificate of another org", message_bytes(key_package(other_org).key_package), "dev-o",
       other_org.signature_key(), rules(), "credential is not a valid Corvane certificate"},
      {"another device's certificate", message_bytes(key_package(bob).key_package), "dev-c", bob.signature_key(),
       rules(), "credential is not this device's certificate"},
      {"expiry equal to now", message_bytes(key_package(expired_now).key_package), "dev-b", expired_now.signature_key(),
       rules(), "expired certificate"},
  };
  for (const Case& c : cases) {
    auto checked = check_key_package(c.posted, c.device, c.registered_key, c.rules);
    if (c.reason.empty()) {
      EXPECT_TRUE(checked) << c.name << ": " << checked.error().reason;
    } else {
      ASSERT_FALSE(checked) << c.name;
      EXPECT_EQ(checked.error().reason, c.reason) << c.name;
      // Each refusal must also leave the stale flag unset, which comparing the text alone would
      // not show.
      EXPECT_FALSE(checked.error().stale) << c.name;
    }
  }
}

}  // namespace
}  // namespace corvane::service
