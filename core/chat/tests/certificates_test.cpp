// What the client checks of other devices and people: certificates and their cache, member lists,
// member keys and the room hooks over them.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chat/hooks.h"
#include "keys/membership_key.h"
#include "keys/signing.h"
#include "chat/tests/chat_fixture.h"

namespace corvane::chat {
namespace {

using testing::ChatFixture;
using testing::HttpAnswer;
using testing::OtherDevice;
using testing::RecordedRequest;

class Certificates : public ChatFixture, public ::testing::Test {
 protected:
  void SetUp() override {
    // The device has to be in the store before the client is opened, because open() hands the
    // client that same store.
    store_device();
    client = opened();
    // opened() returns null on failure; a fatal failure in SetUp keeps the test body from running,
    // so the tests use the client without checking it again.
    ASSERT_TRUE(client);
  }

  // Sets or replaces one route. The service looks at these routes before its built-in answers, and
  // the handler copies status and body because it runs long after this call has returned.
  void answer(const std::string& route, int status, std::string body) {
    service.routes[route] = [status, body](const RecordedRequest&) {
      return HttpAnswer{static_cast<std::uint16_t>(status), body};
    };
  }

  std::optional<std::pair<crypto::Bytes, std::string>> fetch(const std::string& device) {
    return run(client->peers().fetch_certificate(device));
  }

  std::shared_ptr<ChatClient> client;
  // The device seed and the membership seed differ, so a check made against the wrong one of bob's
  // two keys cannot pass by accident.
  OtherDevice bob{"dev-2", "bob", testing::seed_of(0x43), testing::seed_of(0x53)};
};

TEST_F(Certificates, AValidCertificateIsCachedWhateverItsExpiry) {
  // The fixture's clock stands at the start of 2026, so this certificate ran out six years ago and
  // is still accepted: expiry is not part of this check.
  answer("GET /devices/dev-2/certificate", 200,
         json::to_json(service.authority.certify("dev-2", "bob", bob.signature_key(), "2020-01-01T00:00:00Z")));
  const auto first = fetch("dev-2");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->first, bob.signature_key_bytes());
  EXPECT_EQ(first->second, "bob");
  EXPECT_EQ(fetch("dev-2"), first);
  EXPECT_EQ(count("GET /devices/dev-2/certificate"), 1u);
}

TEST_F(Certificates, ACertificateThatDoesNotCheckOutYieldsNothingAndIsAskedAgainAfterThirtySeconds) {
  // It carries the same organisation id as the service's authority but another seed, so only the
  // signature can tell the two apart.
  const testing::Authority other_org{"org-1", testing::seed_of(0xB2)};
  const std::string valid = json::to_json(service.authority.certify("dev-2", "bob", bob.signature_key()));
  std::string v256 = valid;
  // The five characters replaced are exactly "v":1 with its quotes. The signature stays the one
  // made for version 1.
  v256.replace(v256.find(R"("v":1)"), 5, R"("v":256)");
  const struct {
    const char* name;
    int status;
    std::string body;
  } cases[] = {
      {"another device's", 200, json::to_json(service.authority.certify("dev-3", "bob", bob.signature_key()))},
      {"v 256", 200, v256},
      {"another authority's", 200, json::to_json(other_org.certify("dev-2", "bob", bob.signature_key()))},
      {"a key that is not base64url", 200, json::to_json(service.authority.certify("dev-2", "bob", "not base64url!"))},
      {"trailing text", 200, valid + " x"},
      {"refused", 404, R"({"message":"no such device"})"},
  };
  for (const auto& row : cases) {
    answer("GET /devices/dev-2/certificate", row.status, row.body);
    // The rows share one client and one request log, so each row counts from its own starting
    // point.
    const std::size_t before = count("GET /devices/dev-2/certificate");
    EXPECT_EQ(fetch("dev-2"), std::nullopt) << row.name;
    EXPECT_EQ(fetch("dev-2"), std::nullopt) << row.name;
    // The failure is remembered: a log full of this sender's records asks once.
    EXPECT_EQ(count("GET /devices/dev-2/certificate"), before + 1) << row.name;
    // One millisecond short of thirty seconds the remembered failure still answers; the next step
    // lands on exactly 30,000 ms, where the certificate is asked for again.
    fake().set_now_ms(fake().now_ms() + 29'999);
    EXPECT_EQ(fetch("dev-2"), std::nullopt) << row.name;
    EXPECT_EQ(count("GET /devices/dev-2/certificate"), before + 1) << row.name;
    fake().set_now_ms(fake().now_ms() + 1);
    EXPECT_EQ(fetch("dev-2"), std::nullopt) << row.name;
    EXPECT_EQ(count("GET /devices/dev-2/certificate"), before + 2) << row.name;
    // The second request failed too and is remembered from that moment. Without this step the next
    // row, or the array form after the loop, would get the old failure instead of sending a
    // request.
    fake().set_now_ms(fake().now_ms() + 30'000);
  }
  // The array form reads as the object form.
  const auto signed_cert = service.authority.certify("dev-2", "bob", bob.signature_key());
  answer("GET /devices/dev-2/certificate", 200,
         "[" + json::to_json(signed_cert.cert) + ",\"" + signed_cert.sig + "\"]");
  EXPECT_TRUE(fetch("dev-2"));
}

TEST_F(Certificates, AnIdThatCannotGoIntoAPathIsNotAskedFor) {
  // Counts requests of every kind, since a bad id could end up on some other path than the
  // certificate route.
  const std::size_t before = fake().requests().size();
  for (const std::string device : {"a/b", "..", "", "dev?x=1"}) EXPECT_EQ(fetch(device), std::nullopt) << device;
  EXPECT_EQ(fake().requests().size(), before);
}

TEST_F(Certificates, MemberKeysHoldOnlyTheKeysTheAccountTrusts) {
  // Bob's served key equals the pinned text, so it is kept. Carol has no pin and her entry carries
  // no signature, so she is left out without failing the list.
  pin("bob", bob.member_seed, "AQID");
  const std::string bob_key = R"({"user":"bob","version":1,"publicKey":"AQID"})";
  const std::string carol_key = R"({"user":"carol","version":1,"publicKey":"BAUG"})";
  answer("GET /rooms/room-1/member-keys", 200, R"({"keys":[)" + bob_key + "," + carol_key + R"(],"more":1})");
  const MemberKeys keys = run(client->peers().member_keys("room-1"));
  EXPECT_EQ(keys, (MemberKeys{{"bob", MemberKey{1, {1, 2, 3}}}}));

  // A refused status with a good body, a body that is not JSON, and a good list with trailing text
  // all give an empty map; the keys read a moment ago are not handed out in their place.
  for (const auto& [status, body] : std::vector<std::pair<int, std::string>>{
           {404, R"({"keys":[)" + bob_key + "]}"}, {200, "not json"}, {200, R"({"keys":[)" + bob_key + "]} []"}}) {
    answer("GET /rooms/room-1/member-keys", status, body);
    EXPECT_TRUE(run(client->peers().member_keys("room-1")).empty()) << status << " " << body;
  }
}

// A membership key of `user` signed by itself, as a person seen for the first time publishes it.
std::string self_signed_key_for_certificates_test(const std::string& user) {
  // The version given here must agree with the 1 in the signed text and in the JSON below.
  const keys::MembershipSecret made = keys::new_membership_key(1, false).value();
  const std::string public_text = keys::to_b64url(made.public_key);
  const std::string signing_text = keys::to_b64url(keys::membership_signing_key(made).value());
  const std::string text = account::membership_key_bytes("corvane", "org-1", user, public_text, signing_text, 1);
  // Signed with the seed whose public half is sent as signingKey, so the entry proves itself
  // without an earlier pin.
  const auto sig = keys::sign(made.sign_seed.view(), crypto::as_bytes(text)).value();
  return R"({"user":")" + user + R"(","version":1,"publicKey":")" + public_text + R"(","signingKey":")" +
         signing_text + R"(","signedBy":")" + user + R"(","sig":")" + keys::to_b64url(sig) + R"("})";
}

TEST_F(Certificates, TheKeysOfManyPeopleSeenForTheFirstTimeArePinnedInOneWrite) {
  std::string list;
  for (int i = 0; i < 50; ++i) list += (i == 0 ? "" : ",") + self_signed_key_for_certificates_test("p" + std::to_string(i));
  answer("GET /rooms/room-1/member-keys", 200, R"({"keys":[)" + list + "]}");
  // Opening the client and storing the device may already have written, so only the growth from
  // here is compared.
  const std::size_t writes = store->writes();
  EXPECT_EQ(run(client->peers().member_keys("room-1")).size(), 50u);
  // Saving after each person would add 50 writes; the pins are gathered and saved together.
  EXPECT_EQ(store->writes(), writes + 1);
  EXPECT_EQ(client->account().pins().size(), 50u);
}

TEST(MemberIds, ReadTheUserIdsInOrder) {
  // The extra "role" and "next" fields must not disturb the reading.
  const auto ids = member_ids(crypto::as_bytes(
      std::string_view(R"({"members":[{"userId":"alice"},{"userId":"bot:helper","role":"admin"}],"next":null})")));
  ASSERT_TRUE(ids);
  EXPECT_EQ(*ids, (std::vector<std::string>{"alice", "bot:helper"}));

  // One entry without a userId refuses the whole list rather than shortening it. A repeated field,
  // trailing text and an empty body are refused as well.
  for (const std::string_view body : {R"({"members":[{"userId":"alice"},{"role":"admin"}]})",
                                      R"({"members":[{"userId":"a","userId":"b"}]})", R"({"members":[]} x)", ""}) {
    const auto refused = member_ids(crypto::as_bytes(body));
    ASSERT_FALSE(refused) << body;
    EXPECT_TRUE(refused.error().message().starts_with("unexpected answer: ")) << refused.error().message();
  }
}

TEST_F(Certificates, MemberListsAreReusedForTenSeconds) {
  answer("GET /rooms/room-1/members", 200, R"({"members":[{"userId":"alice"},{"userId":"bob"}]})");
  EXPECT_EQ(run(client->peers().fetch_members("room-1")).value(), (std::vector<std::string>{"alice", "bob"}));
  fake().advance_clock(5'000);
  EXPECT_TRUE(run(client->peers().fetch_members("room-1")));
  EXPECT_EQ(count("GET /rooms/room-1/members"), 1u);
  // The clock is now 12 seconds past the first request but only 7 past the reuse, so the second
  // request shows that age counts from the fetch and that reuse does not extend it.
  fake().advance_clock(7'000);
  EXPECT_TRUE(run(client->peers().fetch_members("room-1")));
  EXPECT_EQ(count("GET /rooms/room-1/members"), 2u);

  answer("GET /rooms/room-2/members", 403, "{}");
  EXPECT_EQ(run(client->peers().fetch_members("room-2")).error(), state("members unavailable (403)"));
  // The same refusal seen through the hook becomes a kind of answer instead of an error.
  const MembersAnswer hooked = run(client->hooks()->members("room-2"));
  EXPECT_EQ(hooked.kind, MembersAnswer::Kind::Failed);
}

TEST_F(Certificates, TheLinkHookSaysNoWhenTheLinkCannotBeChecked) {
  // Sets up all that a Yes needs: the certificate, the link signed with bob's membership seed, and
  // the pin holding the matching signing key.
  serve_device(bob);
  EXPECT_EQ(run(client->hooks()->linked("dev-2", "bob", bob.signature_key())), LinkAnswer::Yes);
  // A link of another user, another key, and a failed request; assistants get no exception.
  EXPECT_EQ(run(client->hooks()->linked("dev-2", "carol", bob.signature_key())), LinkAnswer::No);
  // The link's signature covers the device's signature key, so the link served for bob's key says
  // nothing for another one.
  EXPECT_EQ(run(client->hooks()->linked("dev-2", "bob", testing::public_key_text(testing::seed_of(9)))),
            LinkAnswer::No);
  // Replaces the good link served so far; the Yes given earlier for the same arguments must not
  // outlive the failed request.
  answer("GET /devices/dev-2/link", 500, "{}");
  EXPECT_EQ(run(client->hooks()->linked("dev-2", "bob", bob.signature_key())), LinkAnswer::No);
  EXPECT_EQ(run(client->hooks()->linked("dev-2", "bot:helper", bob.signature_key())), LinkAnswer::No);
}

TEST_F(Certificates, TheSignerHookGivesTheCertifiedKey) {
  serve_device(bob);
  EXPECT_EQ(run(client->hooks()->signer_for("dev-2")), bob.signature_key_bytes());
  // No certificate route exists for dev-9, so the scripted service falls back to its general
  // /devices/ answer: status 200 with a key package count. A successful status alone therefore
  // yields no signer.
  EXPECT_EQ(run(client->hooks()->signer_for("dev-9")), std::nullopt);
}

TEST(VerifyWithOptionalKey, NeedsAKeyAndAGoodSignature) {
  const crypto::SecretBytes seed = testing::seed_of(3);
  const crypto::Bytes key = *crypto::ed25519_public_key(seed.view());
  const crypto::Bytes message = {1, 2, 3};
  const crypto::Bytes signature = *crypto::ed25519_sign(seed.view(), message);
  EXPECT_TRUE(verify_with_optional_key(key, message, signature));
  // A missing key counts as a failed check, so a caller can pass on a signer lookup that found
  // nothing.
  EXPECT_FALSE(verify_with_optional_key(std::nullopt, message, signature));
  EXPECT_FALSE(verify_with_optional_key(key, crypto::Bytes{1, 2}, signature));
}

}  // namespace
}  // namespace corvane::chat
