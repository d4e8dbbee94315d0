// Push registrations against corvane-devservice: what the client sends is what the service keeps.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/kit/service/APIClient.h"
#include "app/kit/service/tests/ServiceE2EFixture.h"
#include "app/platform/PushEndpoints.h"

namespace corvane::app::platform {
namespace {

using kit::e2e::ServiceE2E;

// Adds a way to read registrations back from the service, so the tests compare what was stored and
// not merely that a request succeeded.
class PushE2E : public ServiceE2E {
 protected:
  // The caller's registrations as the service lists them.
  std::vector<PushRegistration> listed(kit::APIClient& client) {
    const kit::JSONValue answer = run(client.sendForJSON(kit::APIRequest(
        kit::HTTPMethod::get, "/push/registrations", {}, std::nullopt, std::nullopt, {}, std::nullopt, 20,
        std::nullopt, true)));
    std::vector<PushRegistration> records;
    const auto* object = answer.objectValue();
    // Without an object the iterator is only a placeholder; the next line tests object first, so
    // it is never compared or followed.
    const auto found = object ? object->find("registrations") : kit::JSONValue::Object::const_iterator();
    const auto* list = object && found != object->end() ? found->second.arrayValue() : nullptr;
    // An ASSERT cannot be used in a function that returns a value, hence the expectation followed
    // by an early return.
    EXPECT_NE(list, nullptr) << answer.dump();
    if (list == nullptr) return records;
    for (const auto& entry : *list) {
      // Goes through the client's own decoder. An entry it rejects fails the test and is left out
      // of the result.
      const auto record = PushRegistration::decode(entry.dump());
      EXPECT_TRUE(record) << entry.dump();
      if (record) records.push_back(*record);
    }
    return records;
  }
};

TEST_F(PushE2E, RegistrationsAreKeptUntilRemovedWithTheirOwnPlatformAndAcrossARestart) {
  trustTheService();
  signIn(alice, "alice");
  kit::APIClient client(base + "/api/chat/v1", alice.access, http, identity, *qtTimers);
  const std::vector<std::uint8_t> first{0x0A, 0xFF};
  const std::vector<std::uint8_t> second{0x01, 0x02, 0x03};
  PushRegistration desktop = PushRegistration::make(first, "production", identity);
  // make() fills in "ios", so the platform has to be overwritten before registering.
  desktop.platform = "linux";
  PushRegistration other = PushRegistration::make(second, "sandbox", identity);
  other.platform = "linux";
  run(registerPush(client, desktop, "/push/registrations"));
  run(registerPush(client, other, "/push/registrations"));
  // The comparison includes the order: the later registration is expected first.
  EXPECT_EQ(listed(client), (std::vector<PushRegistration>{other, desktop}));

  // Removal names the platform: the shared default "ios" leaves a "linux" record in place.
  run(unregisterPush(client, first, "/push/registrations"));
  EXPECT_EQ(listed(client).size(), 2u);
  run(unregisterPush(client, first, "/push/registrations", "linux"));
  EXPECT_EQ(listed(client), (std::vector<PushRegistration>{other}));

  // Read before stopping, so the service comes back on the same port and the client's base address
  // still holds. The remaining record must then have survived the restart.
  const int port = service.port();
  service.stop();
  ASSERT_FALSE(service.start(port).empty());
  EXPECT_EQ(listed(client), (std::vector<PushRegistration>{other}));
}

}  // namespace
}  // namespace corvane::app::platform
