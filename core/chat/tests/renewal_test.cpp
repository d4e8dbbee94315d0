// Renewing this device's certificate.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chat/tests/chat_fixture.h"
#include "groupbase/iso_time.h"

namespace corvane::chat {
namespace {

using testing::ChatFixture;
using testing::HttpAnswer;
using testing::RecordedRequest;

// Thirty days in the unit of the test clock, which is set in milliseconds.
constexpr std::int64_t kThirtyDays = 30 * testing::kDay;
const std::string kExpiry = "2026-12-01T00:00:00Z";
const std::string kRenewRoute = "POST /devices/dev-1/renew";

// Each test starts from an opened client whose certificate is not yet due, and with a good renewal
// answer waiting. A test then moves the clock, or swaps the certificate or the answer, and calls
// renew_if_due.
class Renewal : public ChatFixture, public ::testing::Test {
 protected:
  // The device is stored before the client is opened, and the renewal route is set after. The new
  // certificate keeps the device id, the user and the key and changes the expiry, which is what
  // makes it acceptable as a replacement.
  void SetUp() override {
    store_device("dev-1", kExpiry);
    client = opened();
    ASSERT_TRUE(client);
    renewed =
        service.authority.certify("dev-1", "alice", testing::public_key_text(device_seed), "2027-06-01T00:00:00Z");
    answer_with(renewed);
  }

  // The extra key in the answer must be skipped by the reader. The body is copied into the handler
  // because the handler runs after this function has returned.
  void answer_with(const groupbase::SignedCertificate& certificate) {
    const std::string body = R"({"certificate":)" + json::to_json(certificate) + R"(,"extra":1})";
    service.routes[kRenewRoute] = [body](const RecordedRequest&) { return HttpAnswer{200, body}; };
  }

  // Counts the renewal requests since the fixture was opened, so a renewal made during opening
  // would show here too.
  std::size_t renewals() {
    const auto all = paths();
    return static_cast<std::size_t>(std::count(all.begin(), all.end(), kRenewRoute));
  }

  void set_now(std::int64_t now) { fake().set_now_ms(now); }

  std::shared_ptr<ChatClient> client;
  groupbase::SignedCertificate renewed;
  // Set when the test object is built, before SetUp runs. The result is dereferenced unchecked, so
  // kExpiry must stay a time that iso_millis can read.
  const std::int64_t expires_at = *groupbase::iso_millis(kExpiry);
};

// The limit is inclusive. With an expiry of 2026-12-01T00:00:00Z the certificate is due from
// 2026-11-01T00:00:00Z on, and one millisecond earlier no request is sent and the call still
// succeeds.
TEST_F(Renewal, IsDueFromThirtyDaysBeforeExpiry) {
  set_now(expires_at - kThirtyDays - 1);
  ASSERT_TRUE(run(client->renew_if_due()).has_value());
  EXPECT_EQ(renewals(), 0u);

  set_now(expires_at - kThirtyDays);
  ASSERT_TRUE(run(client->renew_if_due()).has_value());
  EXPECT_EQ(renewals(), 1u);
  EXPECT_EQ(client->this_device().me().certificate, renewed);
}

// The clock stands 5 ms past the expiry, so an expired certificate can still be renewed. The same
// time goes into the body as ts and into the signed text; if the two differed, the signature could
// not be checked against the body.
TEST_F(Renewal, SignsTheRequestWithThisDevice) {
  set_now(expires_at + 5);
  ASSERT_TRUE(run(client->renew_if_due()).has_value());
  // Kept in a local because the iterator found below points into it.
  const auto requests = fake().requests();
  const auto request = std::find_if(requests.begin(), requests.end(),
                                    [](const RecordedRequest& r) { return r.path == "/devices/dev-1/renew"; });
  ASSERT_NE(request, requests.end());
  const auto body = json::parse_json_value(*request->body);
  ASSERT_TRUE(body.has_value());
  EXPECT_EQ(*body->find("ts"), json::Value(expires_at + 5));
  const auto sig = keys::from_b64url(*body->find("sig")->as_text());
  ASSERT_TRUE(sig.has_value());
  // The signed text is four lines joined by newlines, with none after the last. The signature
  // covers these exact bytes, so renew_proof_bytes is compared with text spelled out here before
  // the signature is checked with the key derived from the device seed.
  const std::string text = "corvane-chat renew v1\ncorvane\ndev-1\n" + std::to_string(expires_at + 5);
  EXPECT_EQ(renew_proof_bytes("corvane", "dev-1", expires_at + 5), text);
  EXPECT_TRUE(crypto::ed25519_verify(*crypto::ed25519_public_key(device_seed.view()), crypto::as_bytes(text), *sig));
}

// The clock is not moved, and at this time the original expiry asked for no renewal. The one
// request therefore comes from the unreadable expiry alone.
TEST_F(Renewal, AnExpiryThatDoesNotReadCountsAsExpired) {
  Identity me = client->this_device().me();
  me.certificate.cert.expires_at = "tomorrow";
  client->this_device().replace_certificate(me.certificate);
  ASSERT_TRUE(run(client->renew_if_due()).has_value());
  EXPECT_EQ(renewals(), 1u);
}

// The room is loaded first so that there is something to drop. The handle taken here outlives the
// drop, and its retired flag is set so that a holder can see that the room is no longer the
// client's current one.
TEST_F(Renewal, ReplacesOnlyTheCertificateAndDropsTheLoadedRooms) {
  const auto loaded = run(client->room("r1"));
  ASSERT_TRUE(loaded.has_value());
  const StoredDevice before = *stored_device();
  set_now(expires_at);
  ASSERT_TRUE(run(client->renew_if_due()).has_value());
  const StoredDevice after = *stored_device();
  EXPECT_EQ(after.id, before.id);
  EXPECT_EQ(after.user, before.user);
  EXPECT_EQ(after.seed, before.seed);
  EXPECT_EQ(after.certificate, renewed);
  EXPECT_TRUE(client->engines().loaded_count() == 0);
  EXPECT_TRUE((*loaded)->retired.load());
  // The new key packages are made after the renewal.
  EXPECT_EQ(paths().back(), "GET /devices/dev-1");
}

// The answer is checked for device, key, organisation and signature before it is used. A mismatch
// or a 404 is not an error: the call succeeds, and the stored device, the identity and the loaded
// room stay as they were.
TEST_F(Renewal, ARefusalOrACertificateThatIsNotThisDevicesChangesNothing) {
  testing::Authority stranger;
  stranger.seed = testing::seed_of(0xB2);
  testing::Authority other_org;
  other_org.org = "org-2";
  const std::string key = testing::public_key_text(device_seed);
  const std::string later = "2027-06-01T00:00:00Z";
  const struct {
    const char* what;
    std::optional<groupbase::SignedCertificate> certificate;  // none: a 404
  } cases[] = {
      {"a 404", std::nullopt},
      {"another device", service.authority.certify("dev-2", "alice", key, later)},
      {"another key",
       service.authority.certify("dev-1", "alice", testing::public_key_text(testing::seed_of(7)), later)},
      {"another organisation", other_org.certify("dev-1", "alice", key, later)},
      {"a bad signature", stranger.certify("dev-1", "alice", key, later)},
  };
  const auto loaded = run(client->room("r1"));
  ASSERT_TRUE(loaded.has_value());
  const StoredDevice before = *stored_device();
  const Identity me = client->this_device().me();
  // The clock can stay here for the whole loop. No case changes the certificate, so the renewal is
  // due again each time.
  set_now(expires_at);
  for (const auto& c : cases) {
    if (c.certificate) {
      answer_with(*c.certificate);
    } else {
      service.routes[kRenewRoute] = [](const RecordedRequest&) { return HttpAnswer{404, "{}"}; };
    }
    const auto result = run(client->renew_if_due());
    EXPECT_TRUE(result.has_value()) << c.what << ": " << result.error();
    EXPECT_EQ(*stored_device(), before) << c.what;
    EXPECT_EQ(client->this_device().me().certificate, me.certificate) << c.what;
    EXPECT_EQ(client->engines().loaded_count(), 1u) << c.what;
  }
}

// Unlike a 404, a 200 whose body can't be read is a failure, and so is a request that gets no
// answer at all.
TEST_F(Renewal, AnUnreadableAnswerOrATransportFailureFails) {
  set_now(expires_at);
  service.routes[kRenewRoute] = [](const RecordedRequest&) { return HttpAnswer{200, R"({"cert":{}})"}; };
  auto result = run(client->renew_if_due());
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().message().starts_with("unexpected answer: missing field `certificate`")) << result.error();

  // This call is driven by hand. The first run of the loop stops with the request still waiting,
  // answer_next then fails it, and the second run lets the task finish with that failure.
  auto future = loop.spawn(client->renew_if_due());
  loop.run_until_idle();
  ASSERT_TRUE(fake().answer_next(std::unexpected(async::testing::HttpFailure{"offline"})));
  loop.run_until_idle();
  ASSERT_TRUE(future.ready());
  result = std::move(future.take().value());
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), Error(account::AccountError::state("offline")));
}

// Shows the order of the steps: the identity takes the new certificate, then the device is
// written, then the rooms are dropped. When the write fails the error is returned between the last
// two, so the store keeps the old certificate and the room stays loaded.
TEST_F(Renewal, AFailedWriteFailsWithTheNewCertificateAlreadyInUse) {
  const auto loaded = run(client->room("r1"));
  ASSERT_TRUE(loaded.has_value());
  const StoredDevice before = *stored_device();
  store->fail_writes(account::AccountError::storage("full"));
  set_now(expires_at);
  const auto result = run(client->renew_if_due());
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), Error(account::AccountError::storage("full")));
  EXPECT_EQ(client->this_device().me().certificate, renewed);
  EXPECT_EQ(*stored_device(), before);
  EXPECT_EQ(client->engines().loaded_count(), 1u);
}

// The renewal updates a stored device but does not create one. With the entry gone there is
// nothing to write, the call succeeds and the store stays without a device.
TEST_F(Renewal, WithoutAStoredDeviceOnlyTheIdentityChanges) {
  ASSERT_TRUE(store->remove("device").has_value());
  set_now(expires_at);
  ASSERT_TRUE(run(client->renew_if_due()).has_value());
  EXPECT_EQ(client->this_device().me().certificate, renewed);
  EXPECT_FALSE(store->get("device").has_value());
}

// The request for the device comes after the new certificate has been stored. Its unreadable
// answer can't undo that, and it does not turn the renewal into a failure.
TEST_F(Renewal, AFailedTopUpAfterwardsIsIgnored) {
  service.routes["GET /devices/dev-1"] = [](const RecordedRequest&) { return HttpAnswer{200, "not json"}; };
  set_now(expires_at);
  ASSERT_TRUE(run(client->renew_if_due()).has_value());
  EXPECT_EQ(stored_device()->certificate, renewed);
}

// Uses a fixture of its own because SetUp has already opened the other one. The route has to be
// set before opened() is called, since the renewal happens inside it. The renewal is the second
// request, index 1.
TEST_F(Renewal, OpeningRenewsADueCertificateFirst) {
  ChatFixture fixture;
  fixture.store_device("dev-1", "2026-01-15T00:00:00Z");
  const auto certificate = fixture.service.authority.certify(
      "dev-1", "alice", testing::public_key_text(fixture.device_seed), "2027-01-01T00:00:00Z");
  const std::string body = R"({"certificate":)" + json::to_json(certificate) + "}";
  fixture.service.routes[kRenewRoute] = [body](const RecordedRequest&) { return HttpAnswer{200, body}; };
  auto opened = fixture.opened();
  ASSERT_TRUE(opened);
  EXPECT_EQ(fixture.paths()[1], kRenewRoute);
  EXPECT_EQ(opened->this_device().me().certificate, certificate);
}

}  // namespace
}  // namespace corvane::chat
