// Linking a person's new device and getting back into the account: the account client runs the
// whole link protocol against the service, and the recovery paths keep what the person published.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "account/account.h"
#include "account/link_records.h"
#include "account/memory_store.h"
#include "account/records_account.h"
#include "account_fixture.h"
#include "async/testing/test_loop.h"
#include "devservice/logic/chat_service.h"
#include "devservice/testing/test_service.h"
#include "json/read.h"
#include "json/record.h"
#include "keys/base64.h"
#include "keys/recovery_key.h"
#include "keys/recovery_lock.h"
#include "service_helpers.h"

namespace corvane::devservice::testing {
namespace {

// Runs the account client of a person's existing device and of a new one against the service, and
// falls back to raw requests for steps that are out of order or come from the wrong device.
// `account_of` gives the client of a device and `run` brings its asynchronous calls to a result. A
// link goes through start, challenge, reveal, approval and result, in that order, and a session
// that was decided or cancelled takes no more steps. Many tests end on the person's security
// events, to show which steps were recorded.
class LinkingTest : public AccountOnServiceTest {
 protected:
  // A started link of `device`, by way of its account client; the session id.
  std::string start_link(account::Account& account) {
    auto started = run(account.start_link());
    // A fatal assertion cannot be used in a function that returns a value, so a failed start is
    // reported here and gives an empty session id.
    EXPECT_TRUE(started) << (started ? "" : started.error().message());
    return started ? started->session : std::string();
  }

  // The codes of the caller's own security events after its devices' registrations, in order.
  std::vector<std::string> account_events(const ClientDevice& caller) {
    std::vector<std::string> codes;
    const json::Value answer = parsed(call(caller, "GET", "/security/events?scope=me").body);
    for (const json::Value& event : array_at(answer, "events")) {
      const std::string code = text_at(event, "type");
      // The fixture registers two devices for alice, and their events would otherwise be part of
      // every expected list.
      if (code != "device.registered") codes.push_back(code);
    }
    return codes;
  }

  ClientDevice alice = register_device(service(), "alice");
  // A second device of the same person, which plays the new one to be linked.
  ClientDevice alice_new = register_device(service(), "alice");
  ClientDevice bob = register_device(service(), "bob");
};

TEST_F(LinkingTest, ANewDeviceLinksByTheSixDigits) {
  auto existing = account_of(alice);
  // Gives the existing device its personal key, which the link later hands over and the end of the
  // test compares.
  ASSERT_TRUE(run(existing->sync_keys()).has_value());
  auto fresh = account_of(alice_new);
  const std::string session = start_link(*fresh);

  // The person's devices find the request when they list them; other people do not.
  const std::string listing = call(alice, "GET", "/link-sessions").body;
  EXPECT_NE(listing.find(R"({"session":")" + session + R"(","type":"link-request"})"), std::string::npos) << listing;
  EXPECT_EQ(call(bob, "GET", "/link-sessions").body, R"({"requests":[]})");
  // Knowing the session id does not help another person: the answer is 404, as it is for an
  // unknown session.
  EXPECT_EQ(call(bob, "GET", "/link-sessions/" + session).status, 404);

  // The first call only claims the request. The new device has not revealed anything yet, so there
  // is no code to compare.
  auto claimed = run(existing->link_request(session));
  ASSERT_TRUE(claimed) << claimed.error().message();
  EXPECT_FALSE(claimed->code.has_value());
  // This check has to come between the two calls of the existing device. Here the new device sees
  // the claim, reveals its part and can show its digits, while the link itself stays waiting.
  ASSERT_EQ(run(fresh->check_link()), account::LinkState::Waiting);
  ASSERT_TRUE(fresh->link_digits().has_value());

  auto revealed = run(existing->link_request(session));
  ASSERT_TRUE(revealed) << revealed.error().message();
  // Both devices arrive at the same digits. The new one's were checked to be present, so this
  // cannot pass by comparing two empty values.
  EXPECT_EQ(revealed->code, fresh->link_digits());
  ASSERT_TRUE(run(existing->approve_link(*revealed, "approval")).has_value());

  auto linked = run(fresh->check_link());
  ASSERT_TRUE(linked) << linked.error().message();
  EXPECT_EQ(*linked, account::LinkState::Linked);
  // The link is complete when the new device holds the same personal key as the existing one.
  EXPECT_EQ(fresh->personal().value(), existing->personal().value());
  // Once decided, the session is no longer listed and cannot be decided again.
  EXPECT_EQ(call(alice, "GET", "/link-sessions").body, R"({"requests":[]})");
  EXPECT_EQ(call(alice, "POST", "/link-sessions/" + session + "/deny", "{}").status, 409);
  EXPECT_EQ(account_events(alice).back(), "device.linked");
}

TEST_F(LinkingTest, ADeniedLinkStaysDenied) {
  // The existing device needs no keys for this test, as denying hands nothing over.
  auto fresh = account_of(alice_new);
  const std::string session = start_link(*fresh);
  // bob's attempt is answered as if the session did not exist and changes nothing, since alice can
  // still deny it next.
  EXPECT_EQ(call(bob, "POST", "/link-sessions/" + session + "/deny", "{}").status, 404);
  EXPECT_EQ(call(alice, "POST", "/link-sessions/" + session + "/deny", "{}"), (HttpResponse{200, "{}"}));
  EXPECT_EQ(run(fresh->check_link()), account::LinkState::Denied);
  EXPECT_EQ(call(alice, "POST", "/link-sessions/" + session + "/deny", "{}").status, 409);
  EXPECT_EQ(account_events(alice), std::vector<std::string>{"device.link-denied"}) << "once, for the answer that counted";
  // A late challenge gets an ordinary answer that says it was not taken, where a late denial gets
  // 409.
  EXPECT_EQ(call(alice, "POST", "/link-sessions/" + session + "/challenge", R"({"challenge":"AA"})").body,
            R"({"accepted":false})");
}

// A device's request ends when nothing can complete it any more: the device started another one,
// or it was linked another way (its recovery key). Nobody is asked to approve it then.
TEST_F(LinkingTest, ARequestEndsWhenItsDeviceStartsAgainOrIsLinkedAnotherWay) {
  auto existing = account_of(alice);
  ASSERT_TRUE(run(existing->sync_keys()).has_value());
  auto fresh = account_of(alice_new);
  const std::string first = start_link(*fresh);
  const std::string second = start_link(*fresh);
  // Asks for the session by its id, because a request that has ended is gone from the list.
  const auto status_of = [this](const std::string& session) {
    return text_at(parsed(call(alice, "GET", "/link-sessions/" + session).body), "status");
  };
  // Starting the second request cancelled the first, so the device has one open request at a time.
  EXPECT_EQ(status_of(first), "cancelled");
  EXPECT_EQ(status_of(second), "pending");
  EXPECT_EQ(call(alice, "GET", "/link-sessions").body, R"({"requests":[{"session":")" + second + R"(","type":"link-request"}]})");

  // The recovery key's way: the device holds the personal key and posts its link.
  ASSERT_TRUE(fresh->set_personal(existing->personal().value().value()).has_value());
  ASSERT_TRUE(run(fresh->sync_keys()).has_value());
  EXPECT_EQ(status_of(second), "cancelled");
  EXPECT_EQ(call(alice, "GET", "/link-sessions").body, R"({"requests":[]})");
  EXPECT_EQ(call(alice, "POST", "/link-sessions/" + second + "/challenge", R"({"challenge":"AA"})").body,
            R"({"accepted":false})");
  EXPECT_TRUE(account_events(alice).empty()) << "neither linked nor denied through the request";
}

TEST_F(LinkingTest, StartingAndAnsweringTakeOnlyWhatFits) {
  // Starts with the quote that closes the device id, so an id in front of it gives
  // `{"device":"<id>","commitment":"AA"}`.
  const std::string commitment = R"(","commitment":"AA"})";
  // A request can be started only for a device of the caller's own.
  EXPECT_EQ(call(alice, "POST", "/link-sessions", R"({"device":")" + bob.id + commitment).status, 403);
  // The commitment is missing, so the body is refused.
  EXPECT_EQ(call(alice, "POST", "/link-sessions", R"({"device":")" + alice_new.id + "\"}").status, 400);
  const HttpResponse started = call(alice_new, "POST", "/link-sessions", R"({"device":")" + alice_new.id + commitment);
  ASSERT_EQ(started.status, 200) << started.body;
  const auto answer = json::read<account::StartedSession>(started.body);
  ASSERT_TRUE(answer) << started.body;
  const std::string session = answer->session;
  const std::string base = "/link-sessions/" + session;
  // Nothing is revealed before a claim, nothing approved before a reveal.
  EXPECT_EQ(call(alice_new, "POST", base + "/reveal", R"({"publicKey":"AA","nonce":"AA"})").status, 409);
  EXPECT_EQ(call(alice, "POST", base + "/challenge", R"({"challenge":"Cg"})").body, R"({"accepted":true})");
  // The first challenge claims the session and later ones are turned away. The result further down
  // still shows `Cg`, not `Cw`.
  EXPECT_EQ(call(alice, "POST", base + "/challenge", R"({"challenge":"Cw"})").body, R"({"accepted":false})");
  const std::string approval = R"({"sealed":"AA","personalVersion":1,"method":"qr"})";
  // The session is claimed but not revealed, so this approval is too early. The very same text is
  // accepted after the reveal.
  EXPECT_EQ(call(alice, "POST", base + "/approve", approval).status, 409);
  EXPECT_EQ(call(alice_new, "POST", base + "/reveal", R"({"publicKey":"AA","nonce":"AA"})").status, 200);
  // The order is right by now, so only the missing version and method are at fault. The refusal
  // leaves the session open for the full approval that follows.
  EXPECT_EQ(call(alice, "POST", base + "/approve", R"({"sealed":"AA"})").status, 400);
  EXPECT_EQ(call(alice, "POST", base + "/approve", approval).status, 200);
  // The approval had no pins, and the result says so with a null instead of leaving the key out.
  EXPECT_EQ(call(alice_new, "GET", base + "/result").body,
            R"({"status":"approved","sealed":"AA","pins":null,"challenge":"Cg","revealed":true})");
  EXPECT_EQ(call(alice, "POST", base + "/unknown", "{}").status, 404);
  EXPECT_EQ(call(alice, "GET", "/link-sessions/nobody-knows-this").status, 404);
}

TEST_F(LinkingTest, TheRecoveryCopyIsThePersonalKeyAsLastPublished) {
  const std::string copy_path = "/account/recovery-copy?device=" + alice_new.id;
  // Nothing has been published yet, so there is no copy to fetch.
  EXPECT_EQ(call(alice_new, "GET", copy_path).status, 404);
  auto existing = account_of(alice);
  ASSERT_TRUE(run(existing->sync_keys()).has_value());
  const keys::PersonalKey personal = existing->personal().value().value();
  const keys::NewRecoveryKey recovery = keys::new_recovery_key();
  // Clones are handed over because both keys are needed again below: the recovery bytes to open
  // the copy, the personal key to compare with it.
  ASSERT_TRUE(run(existing->put_personal(personal.clone(), recovery.bytes.clone(), std::nullopt)).has_value());

  const HttpResponse copy = call(alice_new, "GET", copy_path);
  ASSERT_EQ(copy.status, 200) << copy.body;
  const auto value = json::read<account::RecoveryCopy>(copy.body);
  ASSERT_TRUE(value) << copy.body;
  EXPECT_EQ(value->person, "alice");
  EXPECT_EQ(value->version, personal.version);
  const auto locked = keys::from_b64url(value->locked);
  ASSERT_TRUE(locked);
  // Opening takes the person and the key version besides the recovery bytes, so all three are
  // given as they were when the copy was made.
  auto opened = keys::open_with_recovery(recovery.bytes.view(), "alice", personal.version, *locked);
  ASSERT_TRUE(opened) << opened.error().message();
  EXPECT_EQ(*opened, personal);

  // The device has to be one of the caller's own, and it has to be named.
  EXPECT_EQ(call(bob, "GET", "/account/recovery-copy?device=" + alice_new.id).status, 403);
  EXPECT_EQ(call(alice_new, "GET", "/account/recovery-copy").status, 400);
  // Retiring another version keeps the copy; retiring its own drops it and the status says so.
  const std::string version = std::to_string(personal.version);
  // Names a version one above the current one, for example 2 when the key is at 1. The answer is
  // still 200, though the copy stays.
  EXPECT_EQ(
      call(alice, "POST", "/account/retire-recovery", R"({"version":)" + std::to_string(personal.version + 1) + "}")
          .status,
      200);
  EXPECT_EQ(call(alice_new, "GET", copy_path).status, 200);
  EXPECT_EQ(call(alice, "POST", "/account/retire-recovery", R"({"version":)" + version + "}").status, 200);
  EXPECT_EQ(call(alice_new, "GET", copy_path).status, 404);
  // The account client sees the same: the personal key is still published, but without a recovery
  // copy.
  auto status = run(existing->fetch_status());
  ASSERT_TRUE(status);
  EXPECT_FALSE(status->personal->has_recovery_copy);
  // Saved once, used by each of the two fetches that found it, retired by the retirement of its own version.
  const std::vector<std::string> events = account_events(alice);
  EXPECT_EQ(std::count(events.begin(), events.end(), "recovery-key.set"), 1);
  // The fetches that were refused or found nothing add no event here, so six tries give two.
  EXPECT_EQ(std::count(events.begin(), events.end(), "recovery-key.used"), 2);
  EXPECT_EQ(std::count(events.begin(), events.end(), "recovery-key.retired"), 1);
  EXPECT_EQ(events.back(), "recovery-key.retired");
}

TEST_F(LinkingTest, LockdownShutsOutThePersonsOtherDevices) {
  const auto proof = [](const ClientDevice& device) {
    return R"({"device":")" + device.id + R"(","sig":"AA","ts":1})";
  };
  // The proof is pasted in as JSON text, not as a string, so passing `null` gives a real null.
  const auto body = [&](const ClientDevice& keep, const std::string& proof_text) {
    return R"({"device":null,"keep":")" + keep.id + R"(","proof":)" + proof_text + "}";
  };
  // The device to keep must belong to the caller, so bob's is forbidden.
  EXPECT_EQ(call(alice, "POST", "/account/lockdown", body(bob, proof(bob))).status, 403);
  // The proof has to name the device that is kept. Another device of the same person is not
  // enough, and neither is no proof.
  EXPECT_EQ(call(alice, "POST", "/account/lockdown", body(alice, proof(alice_new))).status, 400);
  EXPECT_EQ(call(alice, "POST", "/account/lockdown", body(alice, "null")).status, 400);
  // None of the three refused tries removed a device.
  ASSERT_EQ(service().devices_of("alice").size(), 2U);

  EXPECT_EQ(call(alice, "POST", "/account/lockdown", body(alice, proof(alice))), (HttpResponse{200, "{}"}));
  // Only the kept device is left for alice, and the next check shows that bob's is untouched.
  EXPECT_EQ(service().devices_of("alice"), std::vector<std::string>{alice.id});
  EXPECT_EQ(service().devices_of("bob"), std::vector<std::string>{bob.id});
  // One event for the lockdown that took effect, and none for the refused tries.
  EXPECT_EQ(account_events(alice), std::vector<std::string>{"lockdown"});
  EXPECT_TRUE(account_events(bob).empty());
}

TEST_F(LinkingTest, OnlyAWaitingRecoveryRequestOfOnesOwnIsCancelled) {
  ASSERT_TRUE(service().add_recovery_request("alice", "recovery-1"));
  // The id becomes a segment of the request path, and `..` is not accepted as one.
  EXPECT_FALSE(service().add_recovery_request("alice", ".."));
  // Another person's request and an unknown one get the same answer.
  EXPECT_EQ(call(bob, "POST", "/recovery-requests/recovery-1/cancel", "{}").status, 404);
  EXPECT_EQ(call(alice, "POST", "/recovery-requests/unknown/cancel", "{}").status, 404);
  EXPECT_EQ(call(alice, "GET", "/recovery-requests/recovery-1/cancel").status, 405);
  // The two refused cancels and the wrong method left the request waiting.
  EXPECT_EQ(service().recovery_request_state("recovery-1"), "waiting");
  EXPECT_EQ(call(alice, "POST", "/recovery-requests/recovery-1/cancel", "{}"), (HttpResponse{200, "{}"}));
  EXPECT_EQ(service().recovery_request_state("recovery-1"), "cancelled");
  // A request can be cancelled once. This second try is a conflict and adds no event, so the list
  // below has two entries.
  EXPECT_EQ(call(alice, "POST", "/recovery-requests/recovery-1/cancel", "{}").status, 409);
  EXPECT_EQ(account_events(alice), (std::vector<std::string>{"admin-recovery.requested", "admin-recovery.cancelled"}));
}

}  // namespace
}  // namespace corvane::devservice::testing
