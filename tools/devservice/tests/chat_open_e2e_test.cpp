// The chat client against the service: opening and registration, the key-package stock and
// certificate renewal.
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "devservice/tests/chat_e2e_fixture.h"
#include "groupbase/iso_time.h"
#include "keys/base64.h"

namespace corvane::devservice::testing {
namespace {

// Opens chat clients against a test service and compares three views of the result: what the
// client holds, what its store holds and what the service recorded. Tests first arm the service
// with a failure or an edited certificate, then run the client call. The renewal tests start from
// an open client and place the clock relative to its certificate's expiry, so the clock has to be
// set before the call that decides on renewal. A refused top-up or renewal still returns success,
// so those tests judge by stock, request counts and stored state.
class ChatOpenE2e : public ChatOnService, public ::testing::Test {};

TEST_F(ChatOpenE2e, RegistersADeviceTheServiceCertifiedAndStocksItsKeyPackages) {
  auto client = opened();
  ASSERT_TRUE(client);
  const auto device = service().device(client->device_id());
  ASSERT_TRUE(device.has_value());
  EXPECT_EQ(device->user, "alice");
  EXPECT_EQ(client->user_id(), "alice");
  EXPECT_EQ(client->org_id(), "org-1");
  EXPECT_EQ(stored_device()->certificate, device->certificate);
  EXPECT_EQ(device->key_packages, 20u);
  EXPECT_EQ(service().key_packages(client->device_id()).size(), 20u);

  // Opening again loads the stored device: no second registration and, with 20 in stock, no upload.
  auto again = opened();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->device_id(), client->device_id());
  EXPECT_EQ(service().count("POST", "/devices"), 1u);
  EXPECT_EQ(service().key_packages(client->device_id()).size(), 20u);
}

TEST_F(ChatOpenE2e, FailsOnTheServicesFailures) {
  // The body is "{}" in every row, so the 200 row is an answer that is fine by status but carries
  // no registration. It fails with the same text as the 500, each with its own status.
  const struct {
    std::string path;
    std::uint16_t status;
    std::string failure;
  } cases[] = {
      {"/org", 503, "chat unavailable (503)"},
      {"/devices", 200, "device registration failed (200)"},
      {"/devices", 500, "device registration failed (500)"},
  };
  for (const auto& c : cases) {
    // A service and store of its own for each row, so that neither a device nor an armed failure
    // from an earlier row can decide this one.
    ChatOnService fresh;
    fresh.service().fail_next(c.path, c.status, "{}");
    const auto client = fresh.open();
    ASSERT_FALSE(client.has_value()) << c.failure;
    EXPECT_EQ(client.error().message(), c.failure);
    // Nothing may stay behind after a failure: a stored device would be loaded by the next opening
    // instead of being registered.
    EXPECT_FALSE(fresh.store->get("device").has_value());
  }
}

// The first three rows each change one field that ties the certificate to this device, its key or
// its organisation. The last leaves those alone and changes only the expiry, so there the
// signature has to give the edit away.
TEST_F(ChatOpenE2e, RefusesARegistrationCertificateThatIsNotThisDevicesAndStoresNothing) {
  const struct {
    const char* what;
    std::function<void(groupbase::SignedCertificate&)> edit;
  } cases[] = {
      {"another device", [](groupbase::SignedCertificate& c) { c.cert.device = "someone-else"; }},
      {"another key",
       [](groupbase::SignedCertificate& c) { c.cert.signature_key = keys::to_b64url(crypto::Bytes(32, 7)); }},
      {"another organisation", [](groupbase::SignedCertificate& c) { c.cert.org = "org-2"; }},
      {"a bad signature", [](groupbase::SignedCertificate& c) { c.cert.expires_at = "2099-01-01T00:00:00Z"; }},
  };
  for (const auto& c : cases) {
    ChatOnService fresh;
    fresh.service().edit_next_certificate(c.edit);
    const auto client = fresh.open();
    ASSERT_FALSE(client.has_value()) << c.what;
    // Only the prefix is compared, so the wording that follows it can differ from check to check.
    EXPECT_TRUE(client.error().message().starts_with("unexpected answer: ")) << c.what << ": " << client.error();
    EXPECT_FALSE(fresh.store->get("device").has_value()) << c.what;
  }
}

TEST_F(ChatOpenE2e, TopsUpWhenTheServiceHoldsFourOrFewer) {
  auto client = opened();
  ASSERT_TRUE(client);
  const std::string path = "/devices/" + client->device_id();
  // The client decides by the number in this answer, not by the real stock, which is 20 throughout
  // this step. At 5 nothing is uploaded.
  service().fail_next(path, 200, R"({"availableKeyPackages":5})");
  ASSERT_TRUE(run(client->top_up_key_packages()).has_value());
  EXPECT_EQ(service().key_packages(client->device_id()).size(), 20u);

  // 4 is the highest number that triggers an upload. A full batch of 20 goes up rather than the 16
  // missing, so the real stock becomes 40.
  service().fail_next(path, 200, R"({"availableKeyPackages":4})");
  ASSERT_TRUE(run(client->top_up_key_packages()).has_value());
  EXPECT_EQ(service().key_packages(client->device_id()).size(), 40u);

  // When the status request fails the stock is unknown and counts as low: another 20 go up, 40 +
  // 20 = 60.
  service().fail_next(path, 500);
  ASSERT_TRUE(run(client->top_up_key_packages()).has_value());
  EXPECT_EQ(service().key_packages(client->device_id()).size(), 60u);

  // A refused upload still counts as done; the next top-up tries again.
  service().fail_next(path, 200, R"({"availableKeyPackages":0})");
  // Two failures are armed for one top-up: the status answer that makes it upload, then the upload
  // itself.
  service().fail_next(path + "/key-packages", 503);
  ASSERT_TRUE(run(client->top_up_key_packages()).has_value());
  EXPECT_EQ(service().key_packages(client->device_id()).size(), 60u);
}

TEST_F(ChatOpenE2e, AServiceThatRefusesTheStockDoesNotGrowTheStoredKeyPackagesWithoutBound) {
  auto client = opened();
  ASSERT_TRUE(client);
  // This counts the key packages in the client's own store, not the service's stock that the other
  // tests read.
  ASSERT_EQ(client->key_packages().value().count(), 20u);
  // Every top-up finds the stock low and its upload refused: ten top-ups' worth are kept, no more.
  while (service().take_key_package(client->device_id())) {
  }
  service().set_refuse_stocking(503);
  // Thirty more batches of 20 on top of the first would make 620, but the count stops at 200. Each
  // call still has to succeed although its upload is refused.
  for (int i = 0; i < 30; ++i) ASSERT_TRUE(run(client->top_up_key_packages()).has_value());
  EXPECT_EQ(client->key_packages().value().count(), 200u);
  // Once their lifetime (84 days) is over they go, and new ones are made in their place.
  test.clock().advance_clock(85 * kDay);
  ASSERT_TRUE(run(client->top_up_key_packages()).has_value());
  // 85 days is one day past the lifetime, so all 200 old ones are gone and a single batch of 20 is
  // left.
  EXPECT_EQ(client->key_packages().value().count(), 20u);
}

// Starts each test with an open client whose certificate is fresh. Times in the tests are offsets
// from that first certificate's expiry.
class ChatRenewalE2e : public ChatOnService, public ::testing::Test {
 protected:
  void SetUp() override {
    client = opened();
    ASSERT_TRUE(client);
    expires_at = *groupbase::iso_millis(client->this_device().me().certificate.cert.expires_at);
  }

  // Counts requests, not successes: a renewal the service refuses, or one whose answer the client
  // rejects, is included.
  std::size_t renewals() { return service().count("POST", "/devices/" + client->device_id() + "/renew"); }

  std::shared_ptr<chat::ChatClient> client;
  std::int64_t expires_at = 0;
};

TEST_F(ChatRenewalE2e, RenewsFromThirtyDaysBeforeExpiryWhenTheSocketQueryIsMade) {
  // One millisecond before the 30-day mark the certificate isn't due yet; the mark itself, set
  // below, already counts as due.
  test.clock().set_now_ms(expires_at - 30 * kDay - 1);
  (void)run(client->connect_query());
  EXPECT_EQ(renewals(), 0u);

  // Copied before the renewal, so that the stored entry can be compared member by member
  // afterwards: the certificate is replaced while id, user and seed stay.
  const chat::StoredDevice before = *stored_device();
  test.clock().set_now_ms(expires_at - 30 * kDay);
  const std::string query = run(client->connect_query());
  EXPECT_EQ(renewals(), 1u);
  const auto device = service().device(client->device_id());
  EXPECT_EQ(client->this_device().me().certificate, device->certificate);
  const chat::StoredDevice after = *stored_device();
  EXPECT_EQ(after.certificate, device->certificate);
  EXPECT_NE(after.certificate, before.certificate);
  EXPECT_EQ(after.id, before.id);
  EXPECT_EQ(after.user, before.user);
  EXPECT_EQ(after.seed, before.seed);
  // The renewal proof and the query are both taken by the service.
  ChatLink link(test.shared(), client);
  EXPECT_TRUE(link.connect(query).has_value());
}

TEST_F(ChatRenewalE2e, ARefusedOrForeignRenewalChangesNothing) {
  const chat::StoredDevice before = *stored_device();
  // Past expiry, each call asks the service again without the hour's wait that otherwise follows a
  // renewal, so three calls in a row make three requests.
  test.clock().set_now_ms(expires_at + 1);
  const std::string renew = "/devices/" + client->device_id() + "/renew";
  service().fail_next(renew, 404);
  ASSERT_TRUE(run(client->renew_if_due()).has_value());
  // This answer and the next arrive as renewals but name another device or another user. The
  // client must drop them, and the call still reports success.
  service().edit_next_certificate([](groupbase::SignedCertificate& c) { c.cert.device = "other"; });
  ASSERT_TRUE(run(client->renew_if_due()).has_value());
  service().edit_next_certificate([](groupbase::SignedCertificate& c) { c.cert.user = "mallory"; });
  ASSERT_TRUE(run(client->renew_if_due()).has_value());
  EXPECT_EQ(renewals(), 3u);
  EXPECT_EQ(*stored_device(), before);
  EXPECT_EQ(client->this_device().me().certificate, before.certificate);
}

TEST_F(ChatRenewalE2e, OpeningRenewsACertificateThatIsDue) {
  ChatOnService fresh;
  // Must be set before opening. A certificate good for 20 days is already inside the 30-day window
  // when it is issued, so the opening itself renews it. The renewed one is just as short, yet only
  // one request is made.
  fresh.service().set_certificate_lifetime(20 * kDay);
  auto due = fresh.opened();
  ASSERT_TRUE(due);
  EXPECT_EQ(fresh.service().count("POST", "/devices/" + due->device_id() + "/renew"), 1u);
  EXPECT_EQ(fresh.stored_device()->certificate, fresh.service().device(due->device_id())->certificate);
  // The renewal tops the stock up again: a fresh certificate, fresh key packages.
  EXPECT_EQ(fresh.service().key_packages(due->device_id()).size(), 20u);
}

TEST_F(ChatRenewalE2e, ARenewedCertificateStillDueIsRenewedAgainOnlyAfterAnHourOrOnceExpired) {
  // Every certificate the service issues now expires within the 30 days that make one due.
  service().set_certificate_lifetime(10 * kDay);
  test.clock().set_now_ms(expires_at - 30 * kDay);
  (void)run(client->connect_query());
  ASSERT_EQ(renewals(), 1u);
  // The clock stands still here, so the certificate is still due and only the time since the last
  // renewal holds the client back.
  for (int i = 0; i < 3; ++i) (void)run(client->connect_query());
  EXPECT_EQ(renewals(), 1u) << "still due, but renewed a moment ago";

  // One millisecond more than an hour since the last renewal.
  test.clock().advance_clock(3'600'001);
  (void)run(client->connect_query());
  EXPECT_EQ(renewals(), 2u);

  // An expired certificate is renewed at once.
  service().set_certificate_lifetime(1'000);
  // The hour has passed again, so this query renews a third time and receives a certificate that
  // lives for one second.
  test.clock().advance_clock(3'600'001);
  (void)run(client->connect_query());
  ASSERT_EQ(renewals(), 3u);
  // 1,001 ms later that certificate has expired. Far less than an hour has gone by, so only the
  // expiry can explain the fourth renewal.
  test.clock().advance_clock(1'001);
  (void)run(client->connect_query());
  EXPECT_EQ(renewals(), 4u);
}

}  // namespace
}  // namespace corvane::devservice::testing
