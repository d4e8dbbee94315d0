// Faults a test asks for: statuses, unanswered and held requests, refused and held socket answers,
// tampered certificates.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "devservice/logic/chat_service.h"
#include "devservice/testing/service_connection.h"
#include "devservice/testing/test_service.h"
#include "json/read.h"
#include "service_helpers.h"

namespace corvane::devservice::testing {
namespace {

// Plants a fault on the service, sends requests that should and should not meet it, and checks
// that it is used up by the one it hits. A fault has to be set before its request. HTTP requests
// go through `handle` when the answer comes back at once, or through the fixture's `serve` when it
// may be late or never come. Socket frames go through a connection whose `take` hands over what
// has arrived. Held answers of both kinds are counted by `held` and let out one at a time by
// `release_held`.
class FaultsTest : public ::testing::Test {
 protected:
  ChatService& service() { return test_.service(); }

  // Serves a request and keeps what reached `respond`: nothing yet, or the answer.
  struct Outcome {
    // Empty while `dropped` is false means the request is still held: neither answered nor given
    // up.
    std::optional<HttpResponse> answer;
    bool dropped = false;
  };
  // The outcome is shared with the callback, so a test can keep it and see it change when a held
  // answer is released later.
  std::shared_ptr<Outcome> serve(const std::string& method, const std::string& path,
                                 std::optional<std::string> body = std::nullopt) {
    auto outcome = std::make_shared<Outcome>();
    // Tells a dropped request from a held one by lifetime. Copies of the callback share one guard,
    // and its destructor runs when the last of them goes. If no answer came by then, none can come
    // any more. The local pointer counts too, so a drop during `serve` is recorded as this method
    // returns.
    struct Guard {
      std::shared_ptr<Outcome> outcome;
      bool answered = false;
      ~Guard() {
        if (outcome && !answered) outcome->dropped = true;
      }
    };
    auto guard = std::make_shared<Guard>();
    guard->outcome = outcome;
    service().serve(HttpRequest{method, path, bearer(alice.token), std::move(body)}, [guard](HttpResponse answer) {
      guard->answered = true;
      guard->outcome->answer = std::move(answer);
    });
    return outcome;
  }
  // The key is made from the same arguments each time, so repeated registrations send the same
  // body.
  std::string register_body() {
    return R"({"signatureKey":")" + keys::to_b64url(crypto::ed25519_public_key(crypto::Bytes(32, 9)).value()) + "\"}";
  }

  // Must stay ahead of `alice`: members are initialised in this order, and registering her needs
  // the service.
  TestService test_;
  ClientDevice alice = register_device(service(), "alice");
};

TEST_F(FaultsTest, AnInjectedStatusAnswersTheNextRequestOnlyAndDoesNothing) {
  service().fail_next("/devices", 503);
  const HttpResponse failed = service().handle("POST", "/devices", bearer(alice.token), register_body());
  EXPECT_EQ(failed.status, 503);
  EXPECT_EQ(json::read<wire::Failure>(failed.body)->error, ChatService::kInjectedError);
  // Only the fixture's own device is there, so the failed request was not carried out. The same
  // request then succeeds, as the fault is used up.
  EXPECT_EQ(service().devices_of("alice").size(), 1U);
  EXPECT_EQ(service().handle("POST", "/devices", bearer(alice.token), register_body()).status, 201);

  // The query string does not matter, the method neither; other paths are not touched.
  service().fail_next("/org", 200, "{} {}");
  // A request to another path passes by and leaves the planted fault waiting for `/org`.
  EXPECT_EQ(service().handle("GET", "/devices/" + alice.id, bearer(alice.token), std::nullopt).status, 200);
  // The body is given back as set, even though it is not one valid JSON document.
  EXPECT_EQ(service().handle("GET", "/org?x=1", bearer(alice.token), std::nullopt), (HttpResponse{200, "{} {}"}));
  EXPECT_EQ(service().handle("GET", "/org", bearer(alice.token), std::nullopt).status, 200);
}

TEST_F(FaultsTest, ACutRequestIsCarriedOutButNeverAnswered) {
  service().cut_next("/devices");
  const auto cut = serve("POST", "/devices", register_body());
  EXPECT_TRUE(cut->dropped);
  EXPECT_FALSE(cut->answer);
  // Unlike an injected status, a cut lets the work happen: the fixture's device plus the new one
  // make two.
  EXPECT_EQ(service().devices_of("alice").size(), 2U);
  EXPECT_EQ(serve("GET", "/org")->answer->status, 200);
}

TEST_F(FaultsTest, HeldAnswersWaitForReleaseInOrder) {
  service().hold_next("/devices");
  service().hold_next("/org");
  const auto first = serve("POST", "/devices", register_body());
  const auto second = serve("GET", "/org");
  // The hold on `/org` was taken by the request before, so this one is answered at once and
  // overtakes both held ones.
  const auto free = serve("GET", "/org");
  EXPECT_FALSE(first->answer);
  EXPECT_FALSE(second->answer);
  EXPECT_EQ(free->answer->status, 200);
  EXPECT_EQ(service().held(), 2U);
  EXPECT_EQ(service().devices_of("alice").size(), 2U);  // carried out already

  // Each release lets out one answer, the oldest first, and returns false once none is left.
  ASSERT_TRUE(service().release_held());
  EXPECT_EQ(first->answer->status, 201);
  EXPECT_FALSE(second->answer);
  ASSERT_TRUE(service().release_held());
  EXPECT_EQ(second->answer->status, 200);
  EXPECT_FALSE(service().release_held());
}

TEST_F(FaultsTest, HeldAnswersGoUnansweredWithTheService) {
  std::shared_ptr<Outcome> held;
  {
    // This service lives only in the inner block, so it is destroyed while it still holds the
    // answer. The outcome outlives it and would show a late one.
    TestService other;
    const std::string token = other.service().sign_in("alice").value();
    other.service().hold_next("/org");
    held = std::make_shared<Outcome>();
    other.service().serve(HttpRequest{"GET", "/org", bearer(token), std::nullopt},
                          [held](HttpResponse answer) { held->answer = std::move(answer); });
  }
  EXPECT_FALSE(held->answer);
}

TEST_F(FaultsTest, SocketRequestsCanBeRefusedOrHeld) {
  auto connection = ServiceConnection::open(test_.shared(), alice.connect_query(service(), test_.clock().now_ms()));
  ASSERT_TRUE(connection);
  connection->take();  // the presence list every socket starts with
  service().refuse_next_frame("hello", "stale-epoch", "try again");
  // Two refusals for the same frame type queue up: c1 gets the first, c2 the second, and c3 is
  // acknowledged. With no message given, the error has no `message` key.
  service().refuse_next_frame("hello", "internal", std::nullopt);
  connection->send(R"({"type":"typing","id":"c0","room":"r"})");  // no answer: nothing taken
  connection->send(R"({"type":"hello","id":"c1"})");
  connection->send(R"({"type":"hello","id":"c2"})");
  connection->send(R"({"type":"hello","id":"c3"})");
  EXPECT_EQ(connection->take(), (std::vector<std::string>{
                                    R"({"code":"stale-epoch","id":"c1","message":"try again","type":"error"})",
                                    R"({"code":"internal","id":"c2","type":"error"})",
                                    R"({"id":"c3","type":"ack"})",
                                }));

  service().hold_next_frame("hello");
  connection->send(R"({"type":"hello","id":"c4"})");
  // The hold covers c4 alone, so c5 is acknowledged first.
  connection->send(R"({"type":"hello","id":"c5"})");
  EXPECT_EQ(connection->take(), std::vector<std::string>{R"({"id":"c5","type":"ack"})"});
  EXPECT_EQ(service().held(), 1U);
  ASSERT_TRUE(service().release_held());
  EXPECT_EQ(connection->take(), std::vector<std::string>{R"({"id":"c4","type":"ack"})"});

  // A held answer for a connection that went away is dropped.
  service().hold_next_frame("hello");
  connection->send(R"({"type":"hello","id":"c6"})");
  service().close_connection(connection->id());
  // Still true, because a held answer was there to release, though it reaches nobody.
  EXPECT_TRUE(service().release_held());
  EXPECT_TRUE(connection->take().empty());
}

TEST_F(FaultsTest, TheNextDeviceCanBeNamed) {
  service().name_next_device("a/b");
  const ClientDevice named = register_device(service(), "bob");
  // The name is kept as given, slash included, in both the device id and the certificate.
  EXPECT_EQ(named.id, "a/b");
  EXPECT_EQ(named.certificate.cert.device, "a/b");
  EXPECT_NE(register_device(service(), "bob").id, "a/b");
}

TEST_F(FaultsTest, TheNextCertificateCanBeEdited) {
  service().edit_next_certificate([](groupbase::SignedCertificate& certificate) { certificate.cert.org = "org-2"; });
  const ClientDevice tampered = register_device(service(), "bob");
  EXPECT_EQ(tampered.certificate.cert.org, "org-2");
  // This authority has the edited org name and the service's real public key. The org therefore
  // matches, and the expected refusal shows that the edit is not covered by the signature.
  const groupbase::CertificateAuthority other_org{"corvane", "org-2", service().authority().cert_public_key};
  EXPECT_FALSE(other_org.validate(groupbase::encode_credential_identity(tampered.certificate), tampered.public_key()));
  // The service keeps the edited certificate too, so later reads agree with what the device was
  // given.
  EXPECT_EQ(service().device(tampered.id)->certificate, tampered.certificate);

  // The edit was used up by the registration before, so this certificate validates.
  const ClientDevice plain = register_device(service(), "bob");
  EXPECT_TRUE(
      service().authority().validate(groupbase::encode_credential_identity(plain.certificate), plain.public_key()));
}

}  // namespace
}  // namespace corvane::devservice::testing
