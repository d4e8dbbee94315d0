// The device API: the organisation, registration and certificates, the device record, key-package
// uploads under the service check, and renewal by proof.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "devservice/logic/chat_service.h"
#include "devservice/logic/utc_text.h"
#include "devservice/logic/wire.h"
#include "devservice/testing/test_service.h"
#include "groupbase/certificate.h"
#include "groupbase/iso_time.h"
#include "json/read.h"
#include "keys/base64.h"
#include "room/key_packages.h"
#include "service_helpers.h"

namespace corvane::devservice::testing {
namespace {

// Passes requests straight to the service's handler and checks the status and body of the answers
// as well as what the service holds afterwards. Registered devices bring the token, id and key
// from which the fixture's helpers make bearer headers, key packages and signed renewal proofs.
// Time is read from the test clock, which a test advances to age a certificate or to set a
// device's registration apart from the next. The fixture owns the service and its clock, so a test
// sees no devices or settings left by another.
constexpr std::int64_t kDay = 86'400'000;

class DevicesTest : public ::testing::Test {
 protected:
  ChatService& service() { return test_.service(); }
  std::int64_t now() { return test_.clock().now_ms(); }

  HttpResponse get(const ClientDevice& caller, const std::string& path) {
    return service().handle("GET", path, bearer(caller.token), std::nullopt);
  }
  HttpResponse post(const ClientDevice& caller, const std::string& path, const std::string& body) {
    return service().handle("POST", path, bearer(caller.token), body);
  }
  // Key packages made as the client makes them, for `maker` (its seed and certificate).
  std::vector<std::string> key_packages(const ClientDevice& maker, groupbase::Suite suite, int count) {
    // The store lives only for this call, so what it keeps for the packages is gone on return.
    // That is enough here, because the tests upload and compare the packages and never open
    // anything with them.
    room::KeyPackages store = room::KeyPackages::create();
    std::vector<std::string> made;
    for (int i = 0; i < count; ++i) {
      // The clock counts milliseconds and is divided down to whole seconds for generate, so 1,500
      // would be passed as 1.
      made.push_back(keys::to_b64url(
          store.generate(maker.core_device(), suite, static_cast<std::uint64_t>(now() / 1000)).value()));
    }
    return made;
  }
  static std::string upload_body(const std::vector<std::string>& packages) {
    return json::to_json(wire::Upload{packages});
  }
  // Asks with the device's own token, since the record is refused to other people. It reads the
  // count through the API, so it also checks that the record's answer follows the stock.
  std::uint64_t available(const ClientDevice& device) {
    const HttpResponse answer = get(device, "/devices/" + device.id);
    EXPECT_EQ(answer.status, 200) << answer.body;
    return json::read<wire::DeviceRecord>(answer.body).value().available_key_packages;
  }
  // The same time goes into the body and under the signature. Tests that need the two to differ
  // build the Renew themselves.
  std::string renew_body(const ClientDevice& device, std::int64_t time) {
    return json::to_json(wire::Renew{time, device.sign(renew_proof(service().options().product, device.id, time))});
  }

  TestService test_;
};

TEST_F(DevicesTest, OrgNamesTheAuthorityAndTheSenderKey) {
  const ClientDevice alice = register_device(service(), "alice");
  const HttpResponse answer = get(alice, "/org");
  ASSERT_EQ(answer.status, 200);
  const auto org = json::read<wire::Org>(answer.body).value();
  EXPECT_EQ(org.org_id, "org-1");
  EXPECT_EQ(keys::from_b64url(org.cert_public_key), service().authority().cert_public_key);
  EXPECT_EQ(keys::from_b64url(org.sender_public_key), service().sender_public_key());
  EXPECT_EQ(service().sender_public_key().size(), 32U);
  // If the two keys were equal, the checks above could not show that the answer put each one in
  // its proper member.
  EXPECT_NE(service().sender_public_key(), service().authority().cert_public_key);
}

TEST_F(DevicesTest, RegistrationCertifiesTheCallersKeyUnderTheAuthority) {
  const ClientDevice alice = register_device(service(), "alice");
  const groupbase::DeviceCertificate& cert = alice.certificate.cert;
  EXPECT_EQ(cert.device, alice.id);
  EXPECT_EQ(cert.user, "alice");
  EXPECT_EQ(cert.org, "org-1");
  EXPECT_EQ(cert.product, "corvane");
  EXPECT_EQ(cert.kind, "user");
  EXPECT_EQ(keys::from_b64url(cert.signature_key), alice.public_key());
  // Exact equality holds because the clock has not been moved since the registration.
  EXPECT_EQ(groupbase::iso_millis(cert.issued_at), now());
  EXPECT_EQ(groupbase::iso_millis(cert.expires_at), now() + service().options().certificate_lifetime_ms);

  const auto validated =
      service().authority().validate(groupbase::encode_credential_identity(alice.certificate), alice.public_key());
  // On success validate gives the certificate back, not just a yes, so the next line can compare
  // all of it with the one that was issued.
  ASSERT_TRUE(validated);
  EXPECT_EQ(*validated, cert);
  // Not under another key.
  const groupbase::CertificateAuthority other{"corvane", "org-1",
                                              crypto::ed25519_public_key(crypto::Bytes(32, 7)).value()};
  // This authority has the same product and organisation as the service's and differs in its key
  // alone, so the refusal must come from the signature.
  EXPECT_FALSE(other.validate(groupbase::encode_credential_identity(alice.certificate), alice.public_key()));

  // A second registration by the same user adds a device and does not replace the first; the list
  // keeps the order of registration.
  const ClientDevice second = register_device(service(), "alice");
  EXPECT_NE(second.id, alice.id);
  EXPECT_EQ(service().devices_of("alice"), (std::vector<std::string>{alice.id, second.id}));
}

TEST_F(DevicesTest, CertificateExpiryIsSettable) {
  service().set_certificate_lifetime(31 * kDay);
  const ClientDevice short_lived = register_device(service(), "alice");
  EXPECT_EQ(groupbase::iso_millis(short_lived.certificate.cert.expires_at), now() + 31 * kDay);

  service().set_certificate_expiry("2024-01-01T00:00:00Z");
  const ClientDevice fixed = register_device(service(), "alice");
  EXPECT_EQ(fixed.certificate.cert.expires_at, "2024-01-01T00:00:00Z");
  EXPECT_TRUE(
      service().authority().validate(groupbase::encode_credential_identity(fixed.certificate), fixed.public_key()));

  // While a fixed expiry is set it wins over the lifetime. Clearing it brings back the 31 days set
  // at the top of the test, which stayed in place meanwhile.
  service().set_certificate_expiry(std::nullopt);
  EXPECT_EQ(groupbase::iso_millis(register_device(service(), "alice").certificate.cert.expires_at), now() + 31 * kDay);
}

TEST_F(DevicesTest, RegistrationRefusesABadKeyAndRegistersNothing) {
  const std::string token = service().sign_in("alice").value();
  // From top to bottom: no JSON, no key, a key that does not decode, and keys of 31 and 33 bytes,
  // one to each side of the 32 that are accepted.
  const std::string bodies[] = {
      "",
      "{}",
      R"({"signatureKey":"not base64url!"})",
      R"({"signatureKey":")" + keys::to_b64url(crypto::Bytes(31, 1)) + "\"}",
      R"({"signatureKey":")" + keys::to_b64url(crypto::Bytes(33, 1)) + "\"}",
  };
  for (const std::string& body : bodies) {
    EXPECT_EQ(service().handle("POST", "/devices", bearer(token), body).status, 400) << body;
  }
  EXPECT_TRUE(service().devices_of("alice").empty());
}

TEST_F(DevicesTest, EveryRequestNeedsAKnownToken) {
  // The body is well formed and its key has the right length, so the 401s below can only be due to
  // the token.
  const std::string body = R"({"signatureKey":")" + keys::to_b64url(crypto::Bytes(32, 1)) + "\"}";
  EXPECT_EQ(service().handle("POST", "/devices", {}, body).status, 401);
  EXPECT_EQ(service().handle("POST", "/devices", bearer("made-up"), body).status, 401);
  EXPECT_EQ(service().handle("GET", "/org", {{"authorization", "Basic x"}}, std::nullopt).status, 401);
  // A request without a known token must not leave a device behind under an empty user name.
  EXPECT_TRUE(service().devices_of("").empty());
  // The header name is not case-sensitive.
  const std::string token = service().sign_in("alice").value();
  EXPECT_EQ(service().handle("GET", "/org", {{"AUTHORIZATION", "Bearer " + token}}, std::nullopt).status, 200);
  // A user name that is empty or has a slash in it gets no token at all.
  EXPECT_FALSE(service().sign_in("a/b"));
  EXPECT_FALSE(service().sign_in(""));
}

TEST_F(DevicesTest, DeviceRecordIsTheOwnersAndCertificatesAreEveryones) {
  const ClientDevice alice = register_device(service(), "alice");
  const ClientDevice bob = register_device(service(), "bob");

  const auto record = json::read<wire::DeviceRecord>(get(alice, "/devices/" + alice.id).body);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->device, alice.id);
  EXPECT_EQ(record->available_key_packages, 0U);
  // Bob's token is good, so he gets 403 rather than 401: he is known but is not the owner.
  EXPECT_EQ(get(bob, "/devices/" + alice.id).status, 403);

  const HttpResponse certificate = get(bob, "/devices/" + alice.id + "/certificate");
  ASSERT_EQ(certificate.status, 200);
  EXPECT_EQ(json::read<groupbase::SignedCertificate>(certificate.body), alice.certificate);

  struct Case {
    const char* method;
    std::string path;
    std::uint16_t status;
  };
  // A path that names nothing is 404, while a path that exists but is asked with the wrong method
  // is 405. The ".." is not resolved: were it, "/devices/../org" would reach "/org" and answer
  // 200.
  const Case cases[] = {
      {"GET", "/devices/device-99", 404},
      {"GET", "/devices/device-99/certificate", 404},
      {"GET", "/devices/../org", 404},
      {"GET", "/devices/" + alice.id + "/certificate/x", 404},
      {"GET", "/devices/" + alice.id + "/other", 404},
      {"GET", "/nowhere", 404},
      {"POST", "/org", 405},
      {"PUT", "/devices", 405},
      {"POST", "/devices/" + alice.id, 405},
      {"GET", "/devices/" + alice.id + "/renew", 405},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const HttpResponse answer = service().handle(cases[i].method, cases[i].path, bearer(alice.token), "{}");
    EXPECT_EQ(answer.status, cases[i].status) << "case " << i << ": " << answer.body;
    // Refusals from the router have a readable failure body too, so a client can parse every one
    // of these answers alike.
    EXPECT_TRUE(json::read<wire::Failure>(answer.body)) << "case " << i;
  }
}

TEST_F(DevicesTest, UploadsStockOnlyKeyPackagesThatPassTheCheck) {
  const ClientDevice alice = register_device(service(), "alice");
  const ClientDevice bob = register_device(service(), "bob");
  // Positions matter below, because a refusal names its package by its index in this list: 0 and 1
  // are good, 2 to 5 are each bad in a different way.
  std::vector<std::string> posted = key_packages(alice, groupbase::Suite::PostQuantum, 2);
  posted.push_back(key_packages(bob, groupbase::Suite::PostQuantum, 1).front());  // another device's
  posted.push_back(key_packages(alice, groupbase::Suite::Classic, 1).front());    // the wrong suite
  posted.push_back("not base64url!");
  posted.push_back(keys::to_b64url(crypto::Bytes{1, 2, 3}));

  const HttpResponse answer = post(alice, "/devices/" + alice.id + "/key-packages", upload_body(posted));
  // Bad packages do not fail the upload as a whole. The answer is still 200, with the good ones
  // stocked and the others listed.
  ASSERT_EQ(answer.status, 200) << answer.body;
  const auto outcome = json::read<wire::Uploaded>(answer.body).value();
  EXPECT_EQ(outcome.accepted, 2U);
  std::vector<std::uint64_t> refused;
  for (const auto& refusal : outcome.refused) refused.push_back(refusal.index);
  EXPECT_EQ(refused, (std::vector<std::uint64_t>{2, 3, 4, 5}));
  // The refusals leave out the accepted packages, so refused[1] stands for posted[3], the one with
  // the wrong suite.
  EXPECT_EQ(outcome.refused[1].reason, "unsupported ciphersuite");

  EXPECT_EQ(available(alice), 2U);
  const auto stocked = service().key_packages(alice.id);
  ASSERT_EQ(stocked.size(), 2U);
  EXPECT_EQ(keys::to_b64url(stocked[0]), posted[0]);
  EXPECT_EQ(keys::to_b64url(stocked[1]), posted[1]);

  // Taken oldest first; the count follows.
  EXPECT_EQ(service().take_key_package(alice.id), stocked[0]);
  EXPECT_EQ(available(alice), 1U);
  EXPECT_EQ(service().take_key_package(alice.id), stocked[1]);
  // A device whose stock has run out and a device that does not exist both give nothing, without
  // an error.
  EXPECT_FALSE(service().take_key_package(alice.id));
  EXPECT_FALSE(service().take_key_package("device-99"));
}

TEST_F(DevicesTest, RequestsFromManyThreadsEachGetTheirOwnDevice) {
  constexpr int kThreads = 4;
  constexpr int kEach = 8;
  // Given its full size before the threads start, so the outer vector never moves. Each thread
  // appends only to its own inner vector, which is why the test needs no lock.
  std::vector<std::vector<std::string>> made(kThreads);
  {
    // The threads are joined when this vector goes out of scope at the end of the block, so the
    // lists are complete before they are read.
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([this, &made, t] {
        for (int i = 0; i < kEach; ++i) made[static_cast<size_t>(t)].push_back(register_device(service(), "alice").id);
      });
    }
  }
  std::set<std::string> ids;
  for (const auto& list : made) ids.insert(list.begin(), list.end());
  // The set drops duplicates, so a size of 4 * 8 = 32 means that no id was given out twice.
  EXPECT_EQ(ids.size(), static_cast<size_t>(kThreads * kEach));
  EXPECT_EQ(service().devices_of("alice").size(), ids.size());
}

TEST_F(DevicesTest, UploadsAreTheOwnersAndMustRead) {
  const ClientDevice alice = register_device(service(), "alice");
  const ClientDevice bob = register_device(service(), "bob");
  const std::string packages = upload_body(key_packages(alice, groupbase::Suite::PostQuantum, 1));
  // The packages themselves are good ones for Alice's device; it is Bob as the caller who is
  // refused.
  EXPECT_EQ(post(bob, "/devices/" + alice.id + "/key-packages", packages).status, 403);
  EXPECT_EQ(post(alice, "/devices/" + alice.id + "/key-packages", R"({"keyPackages":"x"})").status, 400);
  EXPECT_EQ(available(alice), 0U);
}

TEST_F(DevicesTest, KeyPackagesOfAnExpiredCertificateAreRefused) {
  service().set_certificate_lifetime(kDay);
  const ClientDevice alice = register_device(service(), "alice");
  const std::string packages = upload_body(key_packages(alice, groupbase::Suite::PostQuantum, 1));
  // The packages were made while the certificate was still valid. Moving on by exactly its
  // lifetime puts the clock on the expiry time itself, which already counts as expired.
  test_.clock().advance_clock(kDay);
  const auto outcome =
      json::read<wire::Uploaded>(post(alice, "/devices/" + alice.id + "/key-packages", packages).body).value();
  EXPECT_EQ(outcome.accepted, 0U);
  ASSERT_EQ(outcome.refused.size(), 1U);
  EXPECT_EQ(outcome.refused[0].reason, "expired certificate");
}

TEST_F(DevicesTest, RenewalWithAProofIssuesAFreshCertificate) {
  service().set_certificate_lifetime(10 * kDay);
  const ClientDevice alice = register_device(service(), "alice");
  test_.clock().advance_clock(5 * kDay);
  service().set_certificate_lifetime(90 * kDay);

  const HttpResponse answer = post(alice, "/devices/" + alice.id + "/renew", renew_body(alice, now()));
  ASSERT_EQ(answer.status, 200) << answer.body;
  const auto renewed = json::read<wire::Renewed>(answer.body).value().certificate;
  // The new lifetime counts from the renewal, not from the old expiry: renewed on day 5 for 90
  // days, the certificate ends on day 95, not on day 100.
  EXPECT_EQ(groupbase::iso_millis(renewed.cert.expires_at), now() + 90 * kDay);
  EXPECT_EQ(renewed.cert.device, alice.id);
  EXPECT_EQ(renewed.cert.signature_key, alice.certificate.cert.signature_key);
  EXPECT_TRUE(service().authority().validate(groupbase::encode_credential_identity(renewed), alice.public_key()));
  // The renewed certificate must replace the old one in the service's own record and in what the
  // certificate path serves, not just appear in this answer.
  EXPECT_EQ(service().device(alice.id)->certificate, renewed);
  EXPECT_EQ(get(alice, "/devices/" + alice.id + "/certificate").body, json::to_json(renewed));
}

// The person's device list: their own devices in the order they were added, past ten of them too,
// each with the time it was added, which a renewal of its certificate does not move.
TEST_F(DevicesTest, TheDeviceListNamesWhenEachDeviceWasAddedInThatOrder) {
  std::vector<ClientDevice> added;
  // Eleven devices would show up a list sorted by id as text, where a number 10 comes before a 2.
  // Bob's device, registered in between, must not appear in Alice's list.
  for (int i = 0; i < 11; ++i) {
    added.push_back(register_device(service(), "alice"));
    if (i == 4) register_device(service(), "bob");
    // A day between registrations gives each device a different time, so a time listed with the
    // wrong device would be noticed.
    test_.clock().advance_clock(kDay);
  }
  const HttpResponse renewed = post(added[0], "/devices/" + added[0].id + "/renew", renew_body(added[0], now()));
  ASSERT_EQ(renewed.status, 200) << renewed.body;
  // Makes sure that the renewal did move the certificate's issue time; otherwise the comparison of
  // createdAt below would prove nothing.
  ASSERT_NE(service().device(added[0].id)->certificate.cert.issued_at, added[0].certificate.cert.issued_at);

  const json::Value listed = parsed(get(added[0], "/devices").body);
  const json::Value::Array& devices = array_at(listed, "devices");
  ASSERT_EQ(devices.size(), added.size());
  for (std::size_t i = 0; i < added.size(); ++i) {
    EXPECT_EQ(text_at(devices[i], "device"), added[i].id) << i;
    // The added list still holds the certificates from registration, so for the renewed first
    // device this is the old issue time.
    EXPECT_EQ(text_at(devices[i], "createdAt"), added[i].certificate.cert.issued_at) << i;
  }
}

TEST_F(DevicesTest, RenewalWithoutAGoodProofChangesNothing) {
  const ClientDevice alice = register_device(service(), "alice");
  ClientDevice impostor = register_device(service(), "alice");
  impostor.id = alice.id;  // signs with its own key in alice's device's name
  const std::string path = "/devices/" + alice.id + "/renew";
  const std::string product = service().options().product;
  const std::int64_t window = service().options().proof_window_ms;

  struct Case {
    std::string body;
    std::uint16_t status;
  };
  // In turn: another device's key, a proof made for connecting, a signed time 1 ms off the one
  // sent, another product, and times 1 ms beyond either edge of the window. INT64_MIN is correctly
  // signed, but its distance from the present does not fit in 64 bits, so a plain subtraction
  // would overflow. A signature that does not decode is a failed proof, 401, while a body that
  // cannot be read is 400.
  const Case cases[] = {
      {renew_body(impostor, now()), 401},
      {json::to_json(wire::Renew{now(), alice.sign(connect_proof(product, alice.id, now()))}), 401},
      {json::to_json(wire::Renew{now(), alice.sign(renew_proof(product, alice.id, now() - 1))}), 401},
      {json::to_json(wire::Renew{now(), alice.sign(renew_proof("other", alice.id, now()))}), 401},
      {renew_body(alice, now() - window - 1), 401},
      {renew_body(alice, now() + window + 1), 401},
      {renew_body(alice, INT64_MIN), 401},
      {json::to_json(wire::Renew{now(), "not base64url!"}), 401},
      {R"({"ts":1.5,"sig":""})", 400},
      {"", 400},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const HttpResponse answer = post(alice, path, cases[i].body);
    EXPECT_EQ(answer.status, cases[i].status) << "case " << i << ": " << answer.body;
  }
  EXPECT_EQ(service().device(alice.id)->certificate, alice.certificate);

  // Only the owner renews, and the edges of the window still pass.
  const ClientDevice bob = register_device(service(), "bob");
  // The proof is a good one, signed by Alice's device, and is still refused because the token is
  // Bob's.
  EXPECT_EQ(post(bob, path, renew_body(alice, now())).status, 403);
  // The window includes both its ends: a proof exactly proof_window_ms old or ahead passes, and
  // one a millisecond further was refused above.
  EXPECT_EQ(post(alice, path, renew_body(alice, now() - window)).status, 200);
  EXPECT_EQ(post(alice, path, renew_body(alice, now() + window)).status, 200);
}

TEST_F(DevicesTest, PushRegistrationIsKeptForTheOwnersDeviceOnly) {
  const ClientDevice alice = register_device(service(), "alice");
  const ClientDevice bob = register_device(service(), "bob");
  const std::string path = "/devices/" + alice.id + "/push";
  const std::string registration = R"({"platform":"linux","token":"ab01"})";
  // The fixture's get and post fix the method, and these calls also need PUT, and DELETE without a
  // body.
  const auto call = [this](const ClientDevice& caller, const char* method, const std::string& where,
                           std::optional<std::string> body) {
    return service().handle(method, where, bearer(caller.token), body);
  };

  EXPECT_EQ(call(alice, "PUT", path, registration), (HttpResponse{204, ""}));
  // The registration is kept as the very text that was sent, so it can be compared as a string.
  EXPECT_EQ(service().device(alice.id)->push, registration);

  // Another person's device, a device that does not exist, a body that is not JSON, another method.
  EXPECT_EQ(call(bob, "PUT", path, R"({"token":"b"})").status, 404);
  // To Bob, Alice's device looks the same here as one that does not exist: both are 404, whereas
  // the device record answers him with 403.
  EXPECT_EQ(call(bob, "DELETE", path, std::nullopt).status, 404);
  EXPECT_EQ(call(alice, "PUT", "/devices/device-99/push", registration).status, 404);
  EXPECT_EQ(call(alice, "PUT", path, "not json").status, 400);
  EXPECT_EQ(call(alice, "GET", path, std::nullopt).status, 405);
  // The refused calls, Bob's DELETE among them, left the first registration as it was.
  EXPECT_EQ(service().device(alice.id)->push, registration);

  EXPECT_EQ(call(alice, "DELETE", path, std::nullopt), (HttpResponse{204, ""}));
  EXPECT_FALSE(service().device(alice.id)->push);
  EXPECT_EQ(call(alice, "DELETE", path, std::nullopt).status, 204) << "forgetting twice is no error";
}

}  // namespace
}  // namespace corvane::devservice::testing
