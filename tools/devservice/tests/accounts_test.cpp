// The account API as the account client uses it: the key set-up publishes a person's keys and
// their device's link, and another person's device then finds that link trustworthy.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "account/account.h"
#include "account/memory_store.h"
#include "account/records_status.h"
#include "account_fixture.h"
#include "async/testing/test_loop.h"
#include "devservice/logic/chat_service.h"
#include "devservice/testing/test_service.h"
#include "json/read.h"
#include "json/write.h"
#include "keys/base64.h"
#include "service_helpers.h"

namespace corvane::devservice::testing {
namespace {

// Two registered devices, alice's and bob's, work against one in-process service, partly through
// the account client and partly through raw requests whose status and body are checked. In the
// tests that read a link or a key, sync_keys() has to come first, because the service has nothing
// to show until it has published them. run() drives a client's task on the fixture's loop to its
// result, while handle() answers directly. MemberKeys is the typed form of the room key list, read
// from the JSON answer.
struct MemberKeys {
  std::vector<account::PublishedKey> keys;
  static constexpr auto json_record() { return json::record("Keys", json::field("keys", &MemberKeys::keys)); }
};

class AccountsTest : public AccountOnServiceTest {
 protected:
  // Both devices are registered by member initialisers, which run after the base fixture is built,
  // so service() is ready here. gtest builds a new fixture object for each test, so no link or key
  // carries over.
  ClientDevice alice = register_device(service(), "alice");
  ClientDevice bob = register_device(service(), "bob");
};

TEST_F(AccountsTest, KeySetUpPublishesKeysAndTheDevicesLink) {
  auto alice_account = account_of(alice);
  auto synced = run(alice_account->sync_keys());
  ASSERT_TRUE(synced) << synced.error().message();
  EXPECT_TRUE(synced->personal.has_value());
  ASSERT_TRUE(synced->membership.has_value());
  EXPECT_TRUE(synced->linked);
  // A second run finds everything in place and publishes nothing.
  const std::size_t requests = service().requests().size();
  ASSERT_TRUE(run(alice_account->sync_keys()).has_value());
  // The second run may cost one request, the one that looks at what is there; publishing a key or
  // the link again would push the count higher.
  EXPECT_EQ(service().requests().size(), requests + 1);

  const HttpResponse link = service().handle("GET", "/devices/" + alice.id + "/link", bearer(bob.token), std::nullopt);
  EXPECT_EQ(link.status, 200) << link.body;
  // Bob's device is registered, but sync_keys() has not run for it, so it has no link to give.
  EXPECT_EQ(service().handle("GET", "/devices/" + bob.id + "/link", bearer(bob.token), std::nullopt).status, 404);
  EXPECT_EQ(service().handle("POST", "/devices/" + alice.id + "/links", bearer(bob.token), "{}").status, 403);
  const HttpResponse memberships = service().handle("GET", "/account/memberships", bearer(alice.token), std::nullopt);
  EXPECT_EQ(memberships.status, 200);
  // Two runs have passed and the version is still 1. The opening quote in the pattern keeps it
  // from matching a longer key such as personalVersion.
  EXPECT_NE(memberships.body.find(R"("version":1)"), std::string::npos) << memberships.body;
}

TEST_F(AccountsTest, AnotherPersonsDeviceTrustsThePublishedLink) {
  auto alice_account = account_of(alice);
  ASSERT_TRUE(run(alice_account->sync_keys()).has_value());
  // Bob's client has a store of its own and has synced nothing, so its verdict rests on what the
  // service publishes about alice.
  auto bob_account = account_of(bob);
  const std::string alice_key = keys::to_b64url(alice.public_key());

  auto linked = run(bob_account->device_linked(alice.id, "alice", alice_key));
  ASSERT_TRUE(linked) << linked.error().message();
  EXPECT_TRUE(*linked);
  // The link names Alice: it is no link of Bob's, nor of another key.
  EXPECT_FALSE(run(bob_account->device_linked(alice.id, "bob", alice_key)).value());
  EXPECT_FALSE(run(bob_account->device_linked(alice.id, "alice", keys::to_b64url(bob.public_key()))).value());
  // A device without a link is not linked.
  EXPECT_FALSE(run(bob_account->device_linked(bob.id, "bob", keys::to_b64url(bob.public_key()))).value());

  const HttpResponse key =
      service().handle("GET", "/account/member-key?user=alice&version=1", bearer(bob.token), std::nullopt);
  ASSERT_EQ(key.status, 200);
  // A well-formed version that was not published is 404, while one that is no number is 400.
  // Leaving the version out gives the same body as version 1, the one alice has.
  EXPECT_EQ(service().handle("GET", "/account/member-key?user=alice&version=2", bearer(bob.token), std::nullopt).status,
            404);
  EXPECT_EQ(service().handle("GET", "/account/member-key?user=alice&version=x", bearer(bob.token), std::nullopt).status,
            400);
  EXPECT_EQ(service().handle("GET", "/account/member-key?user=alice", bearer(bob.token), std::nullopt).body, key.body);
}

// A removed device can do nothing more, but what it signed while it was one is still checked by
// others: its certificate and its link stay readable, to anyone, and nothing else of it answers.
TEST_F(AccountsTest, ARemovedDevicesCertificateAndLinkStayReadable) {
  auto alice_account = account_of(alice);
  ASSERT_TRUE(run(alice_account->sync_keys()).has_value());
  const std::string path = "/devices/" + alice.id;
  const HttpResponse certificate = service().handle("GET", path + "/certificate", bearer(bob.token), std::nullopt);
  const HttpResponse link = service().handle("GET", path + "/link", bearer(bob.token), std::nullopt);
  ASSERT_EQ(certificate.status, 200);
  ASSERT_EQ(link.status, 200);

  // Both answers were taken before this point, so the comparisons below show that removal changes
  // neither of them.
  ASSERT_EQ(service().handle("DELETE", path, bearer(alice.token), std::nullopt).status, 204);
  EXPECT_EQ(service().handle("GET", path + "/certificate", bearer(bob.token), std::nullopt), certificate);
  EXPECT_EQ(service().handle("GET", path + "/link", bearer(bob.token), std::nullopt), link);
  auto bob_account = account_of(bob);
  EXPECT_TRUE(run(bob_account->device_linked(alice.id, "alice", keys::to_b64url(alice.public_key()))).value());

  // The caller has to be another device of alice's: her first token belongs to the removed device,
  // and a stranger's 403 would hide the 404 looked for here.
  const ClientDevice second = register_device(service(), "alice");
  struct Case {
    const char* method;
    std::string path;
    std::uint16_t status;
  };
  // The last case differs because the certificate path still answers GET, so a POST to it is a
  // wrong method, 405, and not a missing device.
  const std::vector<Case> cases = {
      {"GET", path, 404},
      {"DELETE", path, 404},
      {"POST", path + "/renew", 404},
      {"POST", path + "/key-packages", 404},
      {"PUT", path + "/push", 404},
      {"POST", path + "/links", 404},
      {"POST", path + "/certificate", 405},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(service().handle(c.method, c.path, bearer(second.token), "{}").status, c.status) << c.method << " " << c.path;
  }
  EXPECT_EQ(array_at(parsed(service().handle("GET", "/devices", bearer(second.token), std::nullopt).body), "devices").size(), 1U);
}

TEST_F(AccountsTest, RoomMemberKeysListTheMembersWhoPublishedOne) {
  // Carol is a member but publishes no key, so three members give a list of two.
  ASSERT_TRUE(service().add_room({"r1", {"alice", "bob", "carol"}}));
  ASSERT_TRUE(run(account_of(alice)->sync_keys()).has_value());
  ASSERT_TRUE(run(account_of(bob)->sync_keys()).has_value());
  const HttpResponse answer = service().handle("GET", "/rooms/r1/member-keys", bearer(bob.token), std::nullopt);
  ASSERT_EQ(answer.status, 200);
  const auto keys = json::read<MemberKeys>(answer.body);
  ASSERT_TRUE(keys) << answer.body;
  ASSERT_EQ(keys->keys.size(), 2u);
  EXPECT_EQ(keys->keys[0].user, "alice");
  EXPECT_EQ(keys->keys[1].user, "bob");
}

TEST_F(AccountsTest, PublishingAnotherPersonsMembershipIsRefused) {
  const std::string body =
      R"({"org":"org-1","user":"bob","version":1,"publicKey":"AA","signingKey":"AA","signedBy":"bob","sig":"AA",)"
      R"("lockedToPersonal":"AA","personalVersion":1})";
  EXPECT_EQ(service().handle("PUT", "/account/membership", bearer(alice.token), body).status, 403);
  EXPECT_EQ(service().handle("PUT", "/account/membership", bearer(alice.token), "[]").status, 400);
  // Bob has published nothing himself, so 404 shows that the refused body left no key behind under
  // his name.
  EXPECT_EQ(service().handle("GET", "/account/member-key?user=bob", bearer(alice.token), std::nullopt).status, 404);
}

}  // namespace
}  // namespace corvane::devservice::testing
