// Opening the client: the organisation, loading or registering this device, and the account
// refresh.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chat/tests/chat_fixture.h"

namespace corvane::chat {
namespace {

using testing::ChatFixture;
using testing::HttpAnswer;
using testing::RecordedRequest;

// Opens a client against a scripted service and a store, and checks the order an opening keeps:
// the stored device is looked at first, then "GET /org" is asked, then a device is registered if
// none can be used, and the account is refreshed. Tests prepare the store or replace a route,
// open, and compare the error, the requests sent and what the store holds. Table tests build a
// ChatFixture per row, because an opening leaves a device and kept keys behind that would change
// the next one. A refused opening must leave the store as it was.
class OpenChat : public ChatFixture, public ::testing::Test {};

TEST_F(OpenChat, RegistersANewDeviceAndStoresItWithTheCertificateItWasGiven) {
  // With nothing available at the service, the opening uploads a single batch of 20 key packages,
  // checked below.
  service.available = 0;
  auto client = opened();
  ASSERT_TRUE(client);
  EXPECT_EQ(client->device_id(), "dev-1");
  EXPECT_EQ(client->user_id(), "alice");
  EXPECT_EQ(client->org_id(), "org-1");

  const auto device = stored_device();
  ASSERT_TRUE(device.has_value());
  EXPECT_EQ(device->id, "dev-1");
  EXPECT_EQ(device->user, "alice");
  // The seed is stored as base64url text, so it is decoded before its 32 bytes can be compared
  // with the certificate through the public key they give.
  const auto seed = keys::from_b64url(testing::text_of(device->seed));
  ASSERT_TRUE(seed.has_value());
  ASSERT_EQ(seed->size(), 32u);
  EXPECT_EQ(device->certificate.cert.signature_key, keys::to_b64url(*crypto::ed25519_public_key(*seed)));
  EXPECT_EQ(client->this_device().me().certificate, device->certificate);

  const auto requests = fake().requests();
  // Request 0 is "GET /org", 1 the registration and 2 the first request under the new id; the size
  // is checked first so that the indexing holds.
  ASSERT_GE(requests.size(), 4u);
  EXPECT_EQ(requests[1].path, "/devices");
  // The body is compared whole: registering sends the public key and nothing else.
  EXPECT_EQ(*requests[1].body, R"({"signatureKey":")" + device->certificate.cert.signature_key + R"("})");
  EXPECT_EQ(paths()[2], "GET /devices/dev-1");
  EXPECT_EQ(uploaded_key_packages(), std::vector<std::size_t>{20});
  EXPECT_TRUE(events->events().empty());
}

TEST_F(OpenChat, LoadsAStoredDeviceWithoutRegistering) {
  store_device("dev-7");
  auto client = opened();
  ASSERT_TRUE(client);
  EXPECT_EQ(client->device_id(), "dev-7");
  const auto core = client->core_device();
  EXPECT_EQ(core.seed, device_seed);
  // The core receives the certificate in its encoded credential form, not as the stored JSON.
  EXPECT_EQ(core.certificate, groupbase::encode_credential_identity(stored_device()->certificate));
  const auto all = paths();
  EXPECT_EQ(std::count(all.begin(), all.end(), "POST /devices"), 0);
  // Straight after "GET /org" comes a request under the stored id, in the place where a
  // registration would stand.
  EXPECT_EQ(all[1], "GET /devices/dev-7");
}

// One value is JSON without the other fields, the other is no JSON at all. Both rounds use the
// same store, so the second registers only because the first opening left nothing beside the
// "device" record; any further key would lead to the storage error tested below.
TEST_F(OpenChat, AnUnreadableStoredDeviceIsReplacedByARegistration) {
  for (const std::string& stored : {std::string("{\"id\":\"dev-9\"}"), std::string("not json")}) {
    ASSERT_TRUE(store->put("device", crypto::SecretBytes(crypto::as_bytes(stored))).has_value());
    ASSERT_TRUE(opened());
    ASSERT_TRUE(stored_device().has_value()) << stored;
    EXPECT_EQ(stored_device()->id, "dev-1");
  }
}

// A store that holds anything besides an unreadable "device" record has lost this device's
// identity: it fails with a storage error before anything is sent, and nothing is written, rather
// than registering a device that could read none of what the store holds.
TEST_F(OpenChat, AStoreHoldingMoreThanAnUnreadableDeviceFailsBeforeAnyRequest) {
  const struct {
    const char* what;
    std::optional<std::string> device;  // the stored "device" value; none: no record
    std::string other;                  // another key the store holds
  } cases[] = {
      {"no record beside a room", std::nullopt, "room:r1:core"},
      {"no record beside the account's keys", std::nullopt, "account:personal"},
      {"no record beside a queued message", std::nullopt, "outbox:0000000000000001:m1"},
      {"no record beside a draft of the application", std::nullopt, "draft:r1"},
      {"a damaged record beside the key packages", std::string("not json"), "core:key-packages"},
      {"a record of another shape beside a cache chunk", std::string(R"({"id":"dev-9"})"), "cache:r1:c:0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ChatFixture fixture;
    if (c.device) {
      ASSERT_TRUE(fixture.store->put("device", crypto::SecretBytes(crypto::as_bytes(*c.device))).has_value());
    }
    ASSERT_TRUE(fixture.store->put(c.other, crypto::SecretBytes(crypto::as_bytes("kept"))).has_value());
    // Taken after the test's own writes, so that equality below means the opening wrote nothing.
    const std::size_t writes = fixture.store->writes();
    const auto client = fixture.open();
    ASSERT_FALSE(client.has_value());
    EXPECT_EQ(client.error(),
              Error::storage("This device's chat store can't be read: its device record is missing or damaged."));
    // Not even "GET /org" is sent: the store is judged before the service is asked.
    EXPECT_TRUE(fixture.paths().empty());
    EXPECT_EQ(fixture.store->writes(), writes);
    EXPECT_EQ(fixture.store->get(c.other), crypto::SecretBytes(crypto::as_bytes("kept")));
  }
}

// Put into "/devices/../d" the id would lead out of the devices' path. The record counts as
// unusable and, as the store holds nothing else, a new device takes its place.
TEST_F(OpenChat, AStoredIdThatCouldNameAnotherPathIsNotUsed) {
  store_device("../d");
  ASSERT_TRUE(opened());
  EXPECT_EQ(stored_device()->id, "dev-1");
}

TEST_F(OpenChat, AStoreOfAnotherOrganisationFailsRightAfterTheOrganisation) {
  testing::Authority other;
  other.org = "org-2";
  // The stored certificate is issued by an authority of "org-2", while the service answers for
  // another organisation.
  store_device("dev-7", "2026-12-01T00:00:00Z", &other);
  const auto client = open();
  ASSERT_FALSE(client.has_value());
  EXPECT_EQ(client.error(), state("The device store belongs to another organization or product; use a separate store"));
  // The organisation's answer is needed for the comparison, but nothing may be asked under the
  // stored device id after it fails.
  EXPECT_EQ(paths(), std::vector<std::string>{"GET /org"});
}

TEST_F(OpenChat, RefusesToOpenWhenTheOrganisationsKeysChangedAndStoresNothing) {
  // A well-formed public key, so that the refusal comes from the comparison with the kept key and
  // not from decoding.
  const std::string other_key = testing::public_key_text(testing::seed_of(0xB7));
  struct Case {
    const char* name;
    bool stored_before_keys_were_kept;  // a device record of the older shape, without the keys
    std::string changed;                // which key "/org" names anew at the next open
  };
  const std::vector<Case> cases = {
      {"registered here, another certificate key", false, "certPublicKey"},
      {"registered here, another sender key", false, "senderPublicKey"},
      {"an older record keeps today's keys, then another certificate key", true, "certPublicKey"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChatFixture fixture;
    // store_device writes a record without the organisation's keys; the opening that follows adds
    // the ones it is given. Without this line the first opening registers a device and keeps the
    // keys at once.
    if (c.stored_before_keys_were_kept) fixture.store_device("dev-7");
    ASSERT_TRUE(fixture.opened());
    const auto kept = fixture.stored_device();
    ASSERT_TRUE(kept && kept->org_cert_key && kept->org_sender_key);
    EXPECT_EQ(*kept->org_cert_key, fixture.service.authority.public_key());
    // The same keys open again.
    ASSERT_TRUE(fixture.opened());

    std::string changed = fixture.service.authority.org_answer();
    const std::string field = "\"" + c.changed + "\":\"";
    // Points just past the opening quote of the value; the field must be present in the answer.
    // For "certPublicKey" the searched text has 17 characters, and the replacement runs up to the
    // next quote.
    const std::size_t at = changed.find(field) + field.size();
    changed.replace(at, changed.find('"', at) - at, other_key);
    fixture.service.routes["GET /org"] = [changed](const RecordedRequest&) { return HttpAnswer{200, changed}; };
    const std::size_t writes = fixture.store->writes();
    const auto refused = fixture.open();
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message(), "unexpected answer: the organisation's keys changed");
    // The kept keys stay as they were, so another try would be compared with the same ones.
    EXPECT_EQ(fixture.store->writes(), writes);
    EXPECT_EQ(fixture.stored_device(), kept);
  }
}

TEST_F(OpenChat, FailsOnTheServicesAnswers) {
  // The columns count to the closing brace, where the missing field is noticed: {"orgId":"o"} has
  // 13 characters and {"device":"d"} has 14. A registration must answer 201, so even a 200 fails,
  // and "+" is no base64url character.
  const struct {
    std::string route;
    HttpAnswer answer;
    std::string failure;
  } cases[] = {
      {"GET /org", {503, ""}, "chat unavailable (503)"},
      {"GET /org", {200, R"({"orgId":"o"})"}, "unexpected answer: missing field `certPublicKey` at line 1 column 13"},
      {"GET /org",
       {200, R"({"orgId":"o","certPublicKey":"a+b","senderPublicKey":""})"},
       "certificate key isn't base64url"},
      {"GET /org", {200, R"({"orgId":"o","certPublicKey":"","senderPublicKey":"***"})"}, "sender key isn't base64url"},
      {"POST /devices", {200, "{}"}, "device registration failed (200)"},
      {"POST /devices",
       {201, R"({"device":"d"})"},
       "unexpected answer: missing field `certificate` at line 1 column 14"},
  };
  for (const auto& c : cases) {
    ChatFixture fixture;
    const HttpAnswer answer = c.answer;
    fixture.service.routes[c.route] = [answer](const RecordedRequest&) { return answer; };
    const auto client = fixture.open();
    ASSERT_FALSE(client.has_value()) << c.failure;
    EXPECT_EQ(client.error().message(), c.failure);
    // Whichever step fails, no device may be stored, or the next opening would load one that was
    // never fully registered.
    EXPECT_FALSE(fixture.store->get("device").has_value()) << c.failure;
  }
}

// A service that answers 5xx is unwell, not refusing: the failure keeps its status, so that the
// application can try the opening again later. Other statuses stay the client's own failure.
TEST_F(OpenChat, AnUnwellServiceKeepsItsStatusWithTheSameText) {
  const struct {
    std::string route;
    std::uint16_t status;
    std::string text;
    bool keeps_status;
  } cases[] = {
      {"GET /org", 503, "chat unavailable (503)", true},
      {"GET /org", 500, "chat unavailable (500)", true},
      {"GET /org", 404, "chat unavailable (404)", false},
      {"POST /devices", 502, "device registration failed (502)", true},
      {"POST /devices", 409, "device registration failed (409)", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ChatFixture fixture;
    // The body is empty, so the text and the kind of the error can come from the status alone.
    const HttpAnswer answer{c.status, ""};
    fixture.service.routes[c.route] = [answer](const RecordedRequest&) { return answer; };
    const auto client = fixture.open();
    ASSERT_FALSE(client.has_value());
    EXPECT_EQ(client.error().message(), c.text);
    if (c.keeps_status) {
      // The status travels inside an account error, which is what makes the failure transient; the
      // text is the same as for a plain state error.
      EXPECT_EQ(client.error(), Error(account::AccountError::http(c.status, c.text)));
      EXPECT_TRUE(transient(client.error()));
    } else {
      EXPECT_EQ(client.error(), state(c.text));
    }
  }
}

// A request that fails on the way has no status to judge. Its text comes back as an account state
// error, unlike the http error of a 5xx answer.
TEST_F(OpenChat, ATransportFailureIsTheAccountError) {
  service.routes["GET /org"] = [](const RecordedRequest&) { return HttpAnswer{}; };
  fake().script(std::unexpected(async::testing::HttpFailure{"offline"}));
  const auto client = open();
  ASSERT_FALSE(client.has_value());
  EXPECT_EQ(client.error(), Error(account::AccountError::state("offline")));
}

TEST_F(OpenChat, RefusesARegistrationThatIsNotThisDevicesAndStoresNothing) {
  // Each of these two authorities differs from a default one in a single field, the seed or the
  // organisation, so its row can fail for that reason alone.
  testing::Authority stranger;
  stranger.seed = testing::seed_of(0xB2);
  testing::Authority other_org;
  other_org.org = "org-2";
  const struct {
    const char* what;
    std::string id;
    std::function<groupbase::SignedCertificate(const std::string&)> certificate;
  } cases[] = {
      {"an id holding a slash", "dev/1", nullptr},
      {"an id of two dots", "..", nullptr},
      {"another device", "dev-1",
       [this](const std::string& key) { return service.authority.certify("dev-2", "alice", key); }},
      {"another key", "dev-1",
       [this](const std::string&) {
         return service.authority.certify("dev-1", "alice", testing::public_key_text(testing::seed_of(9)));
       }},
      {"another organisation", "dev-1",
       [&other_org](const std::string& key) { return other_org.certify("dev-1", "alice", key); }},
      {"a signature of another authority", "dev-1",
       [&stranger](const std::string& key) { return stranger.certify("dev-1", "alice", key); }},
  };
  for (const auto& c : cases) {
    ChatFixture fixture;
    fixture.service.registered_id = c.id;
    auto certify = c.certificate;
    const std::string id = c.id;
    const testing::Authority& authority = fixture.service.authority;
    // A row without its own certificate gets a correct one for its id, which leaves the form of
    // the id as the sole reason to refuse. The function runs during the opening with the key the
    // client sent.
    fixture.service.registration_certificate =
        certify ? certify : [&authority, id](const std::string& key) { return authority.certify(id, "alice", key); };
    const auto client = fixture.open();
    ASSERT_FALSE(client.has_value()) << c.what;
    EXPECT_TRUE(client.error().message().starts_with("unexpected answer: ")) << c.what << ": " << client.error();
    EXPECT_FALSE(fixture.store->get("device").has_value()) << c.what;
    // Just "GET /org" and "POST /devices": the refusal comes before the id is put into a request
    // path.
    EXPECT_EQ(fixture.paths().size(), 2u) << c.what;
  }
}

// A record that reads but holds a bad seed is an error, not a reason to register anew. Here 31
// bytes decode well and fail on length; below, "+" already fails the decoding and gives another
// message.
TEST_F(OpenChat, RefusesAStoredSeedOfTheWrongLength) {
  StoredDevice device{"dev-1",
                      "alice",
                      crypto::SecretBytes(crypto::as_bytes(keys::to_b64url(testing::seed_of(1).view().first(31)))),
                      service.authority.certify("dev-1", "alice", testing::public_key_text(device_seed)),
                      std::nullopt,
                      std::nullopt};
  ASSERT_TRUE(store->put("device", json::to_json_secret(device)).has_value());
  auto client = open();
  ASSERT_FALSE(client.has_value());
  EXPECT_EQ(client.error(), state("stored seed"));

  device.seed = crypto::SecretBytes(crypto::as_bytes("not+base64"));
  ASSERT_TRUE(store->put("device", json::to_json_secret(device)).has_value());
  client = open();
  ASSERT_FALSE(client.has_value());
  EXPECT_EQ(client.error().message(), "seed isn't base64url");
}

TEST_F(OpenChat, AFailedWriteOfTheNewDeviceFailsWithTheStoresError) {
  // The service accepts the registration, but a device that could not be stored must not be used,
  // so the opening fails.
  store->fail_writes(account::AccountError::storage("full"));
  const auto client = open();
  ASSERT_FALSE(client.has_value());
  EXPECT_EQ(client.error(), Error(account::AccountError::storage("full")));
}

// The account's requests in `paths`.
std::size_t account_requests(const std::vector<std::string>& paths) {
  // Counts by prefix, so a longer path under the account is included.
  return static_cast<std::size_t>(
      std::count_if(paths.begin(), paths.end(), [](const std::string& p) { return p.starts_with("GET /account"); }));
}

TEST_F(OpenChat, RefreshesTheAccountAtOpeningAndThenByAge) {
  store_device();
  auto client = opened();
  ASSERT_TRUE(client);
  // The key set-up failed (the service answers 503) and the time was still recorded.
  EXPECT_EQ(account_requests(paths()), 1u);

  // An age of 299'999 ms is below the limit and asks nothing; one more millisecond reaches 300'000
  // exactly, which is old enough. The refresh resets the age to 0, so the repeated call is quiet.
  fake().advance_clock(299'999);
  run(client->refresh_account(300'000));
  EXPECT_EQ(account_requests(paths()), 1u);
  fake().advance_clock(1);
  run(client->refresh_account(300'000));
  EXPECT_EQ(account_requests(paths()), 2u);
  run(client->refresh_account(300'000));
  EXPECT_EQ(account_requests(paths()), 2u);
  // Without an age limit the refresh happens although no time has passed.
  run(client->refresh_account(std::nullopt));
  EXPECT_EQ(account_requests(paths()), 3u);
}

TEST_F(OpenChat, AClockBeforeTheLastRefreshDoesNotOverflow) {
  store_device();
  auto client = opened();
  ASSERT_TRUE(client);
  // Subtracting the last refresh from the smallest clock value would not fit a signed 64-bit
  // number; such a clock counts as not yet due.
  fake().set_now_ms(INT64_MIN);
  run(client->refresh_account(300'000));
  EXPECT_EQ(account_requests(paths()), 1u);
  fake().set_now_ms(INT64_MAX);
  // The last refresh lies at a positive time, so the age stays just below INT64_MAX and the limit
  // is not reached.
  run(client->refresh_account(INT64_MAX));
  EXPECT_EQ(account_requests(paths()), 1u);
}

}  // namespace
}  // namespace corvane::chat
