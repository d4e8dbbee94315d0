// The key set-up against a scripted service, and the publishing steps it is made of.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "account/account.h"
#include "account/account_texts.h"
#include "account/tests/account_fixture.h"
#include "account/tests/fake_key_service.h"
#include "async/testing/fake_transport.h"
#include "async/testing/test_loop.h"
#include "json/write.h"
#include "keys/base64.h"
#include "keys/key_pair.h"
#include "keys/membership_lock.h"
#include "keys/recovery_lock.h"
#include "keys/signing.h"

namespace corvane::account {
namespace {

using async::testing::HttpAnswer;
using async::testing::HttpFailure;
using async::testing::RecordedRequest;
using testing::FakeKeyService;

// These names have the form that requests() builds, method, space, path, and are compared whole.
// The query is part of the path, so the device id d1 must be that of the fixture's account.
const std::string kStatus = "GET /account?device=d1";
const std::string kPutPersonal = "PUT /account/personal";
const std::string kPutMembership = "PUT /account/membership";
const std::string kPostLink = "POST /devices/d1/links";
const std::string kPutOrgRecovery = "PUT /org/recovery-key";
const std::string kMemberships = "GET /account/memberships";
const std::string kRelock = "POST /account/membership/relock";

// Locking and opening a membership both take this context, so it has to name the same three values
// as the fixture's account or nothing the account locked would open here.
const keys::MembershipContext kContext{"corvane", "org-1", "alice"};

std::string b64(crypto::ByteView bytes) { return keys::to_b64url(bytes); }
// For text that has to decode: value() offers no fallback for anything that is not base64url.
crypto::Bytes unb64(const std::string& text) { return keys::from_b64url(text).value(); }

// Several tests compare this result with a signature the account sent, which works because the
// same seed and text give the same signature.
std::string sign_text(const keys::MembershipSecret& by, const std::string& text) {
  return b64(keys::sign(by.sign_seed.view(), crypto::as_bytes(text)).value());
}
std::string signing_key_of(const keys::MembershipSecret& membership) {
  return b64(keys::membership_signing_key(membership).value());
}
// The signed text covers the public key, the signing key and the version, but neither the locked
// copies nor the personal key version. That is why a membership can be locked anew and published
// again under its old signature.
std::string membership_text(const keys::MembershipSecret& membership) {
  return membership_key_bytes("corvane", "org-1", "alice", b64(membership.public_key), signing_key_of(membership),
                              membership.version);
}
// Takes the signing key and signature in the base64url form in which they are published, while the
// text is checked as raw bytes.
bool verifies(const std::string& signing_key, const std::string& text, const std::string& sig) {
  return keys::verify(unb64(signing_key), crypto::as_bytes(text), unb64(sig));
}

// A device of alice's account with the scripted service behind its transport. Every request is
// answered by the service as soon as it is made (in the order made), so a run goes to its end.
struct Rig : testing::AccountFixture {
  // The first idle run lets the operation reach its first request. Each answer may lead to another
  // request, so the loop is run again after each one, until nothing waits. Results of earlier
  // answers are thus in the service before the next request is handled.
  void serve() {
    loop.run_until_idle();
    while (transport->fake().waiting_requests() > 0) {
      // Read anew in each pass, because the last answer may have added requests.
      const std::vector<RecordedRequest> all = transport->fake().requests();
      // A fatal assertion returns from the current function, which is why serve() is void; run()
      // then reports the unfinished task. It also keeps the index below within the list.
      ASSERT_LT(answered, all.size());
      // The request is picked by position and the answer goes to the next waiting one, so the two
      // agree only while every request of a rig is answered through here.
      transport->fake().answer_next(service.handle(all[answered++]));
      loop.run_until_idle();
    }
  }
  template <class T>
  Result<T> run(async::Task<Result<T>> operation) {
    auto future = loop.spawn(std::move(operation));
    // Takes the place of a plain idle run: without it the task would stop at its first request.
    serve();
    EXPECT_TRUE(future.ready());
    auto outcome = future.take();
    // The outcome is empty when the task is still pending, for example after serve() gave up
    // early.
    if (!outcome) return std::unexpected(AccountError::state("the operation did not finish"));
    return std::move(*outcome);
  }
  Result<AccountStatus> sync() { return run(account.sync_keys()); }

  // "METHOD path" of every request from `from` on.
  [[nodiscard]] std::vector<std::string> requests(std::size_t from = 0) const {
    // To look at one run alone, a test takes sent() before it and passes that number as the start.
    std::vector<std::string> out;
    const std::vector<RecordedRequest> all = transport->fake().requests();
    for (std::size_t i = from; i < all.size(); ++i) out.push_back(all[i].method + " " + all[i].path);
    return out;
  }
  [[nodiscard]] std::size_t sent() const { return transport->fake().requests().size(); }
  // The body of the last request named `name`.
  [[nodiscard]] const json::Value& last_body(const std::string& name) const {
    // Bodies are looked up by the index of the request, so this relies on the service recording
    // one for each request it handles, in the same order.
    const std::vector<std::string> all = requests();
    // The test comes before the decrement, so with three requests the indexes are 2, 1 and 0, and
    // the unsigned counter ends the loop without wrapping into another pass.
    for (std::size_t i = all.size(); i-- > 0;) {
      if (all[i] == name) return service.bodies.at(i);
    }
    // ADD_FAILURE marks the test as failed but goes on, and a reference still has to be returned.
    ADD_FAILURE() << "no request " << name;
    return service.bodies.at(0);
  }

  // What another device of alice's published: personal key v`personal_version` and membership v1
  // locked to it, self-signed. This device holds the personal key when `held` says so.
  struct Published {
    keys::PersonalKey personal;
    keys::MembershipSecret membership;
  };
  Published publish_elsewhere(std::uint64_t personal_version, bool post_quantum, bool held) {
    Published keys_out{keys::new_personal_key(personal_version, post_quantum).value(),
                       keys::new_membership_key(1, post_quantum).value()};
    // The service gets the public half alone, with no recovery copy.
    service.personal = PersonalStatus{personal_version, b64(keys_out.personal.public_key), false, {}};
    service.membership = membership_status(keys_out.membership, keys_out.personal);
    // The member key repeats the keys and signature of the membership just built, so a check of
    // alice's signatures meets the same key that the status shows.
    service.member_keys["alice"] = PublishedKey{
        "alice", 1, service.membership->public_key, service.membership->signing_key, "alice", service.membership->sig};
    // Only the personal key is stored here. The account has to get the membership by opening the
    // service's copy.
    if (held) {
      EXPECT_TRUE(account.set_personal(keys_out.personal).has_value());
    }
    return keys_out;
  }
  static MembershipStatus membership_status(const keys::MembershipSecret& membership, const keys::PersonalKey& to) {
    // Sealed to the public half of the given key, whose version is recorded beside it. A test gets
    // a record this device cannot open by passing another key, with a higher version or with the
    // same one.
    const std::string locked = b64(keys::lock_membership(to.public_key, kContext, membership).value());
    return MembershipStatus{membership.version,
                            b64(membership.public_key),
                            signing_key_of(membership),
                            "alice",
                            sign_text(membership, membership_text(membership)),
                            locked,
                            to.version,
                            std::nullopt};
  }
  // An organisation recovery key of `version` signed by alice's membership.
  OrgRecoveryStatus org_key(std::uint64_t version, crypto::ByteView public_key, const keys::MembershipSecret& signer) {
    // The record names alice as signer whoever really signed. A test makes an untrusted key by
    // passing a stranger's membership, whose signature does not match alice's member key. There is
    // no grant, and replacement is not asked for.
    const std::string text = b64(public_key);
    return OrgRecoveryStatus{
        version,      text, "alice", sign_text(signer, org_recovery_key_bytes("corvane", "org-1", text, version)),
        std::nullopt, {},   0,       false};
  }

  async::testing::TestLoop loop;
  FakeKeyService service;
  // Index of the next recorded request to answer. It is not reset between runs, so a second run
  // goes on where the first stopped.
  std::size_t answered = 0;
};

// Each test starts with a fresh rig as its base. Tests with a table of cases build a separate Rig
// for each row, so that keys, pins and recorded requests of one row do not reach the next.
class KeySetup : public ::testing::Test, protected Rig {};

TEST_F(KeySetup, ANewAccountPublishesPersonalKeyMembershipAndLink) {
  const auto result = sync();
  ASSERT_TRUE(result.has_value()) << result.error();
  // The status is read again after each publication, so each step is decided from what the service
  // holds by then. The link comes last because it is signed with the membership's signing key.
  EXPECT_EQ(requests(),
            (std::vector<std::string>{kStatus, kPutPersonal, kStatus, kPutMembership, kStatus, kPostLink, kStatus}));
  // The result is the status fetched last, not the one the run started from.
  EXPECT_EQ(*result, service.status("d1"));
  EXPECT_TRUE(result->linked);

  // Both keys are post-quantum, kept here and published as kept.
  const keys::PersonalKey personal = account.personal().value().value();
  const keys::MembershipSecret membership = account.membership().value().value();
  EXPECT_EQ(personal.version, 1U);
  EXPECT_EQ(membership.version, 1U);
  EXPECT_EQ(personal.public_key.size(), keys::kPostQuantumPublicKeySize);
  EXPECT_EQ(membership.public_key.size(), keys::kPostQuantumPublicKeySize);
  // Compared as whole text, so an extra field such as a recovery copy would show.
  EXPECT_EQ(json::to_json(last_body(kPutPersonal)),
            R"({"publicKey":")" + b64(personal.public_key) + R"(","version":1})");

  // The membership opens with the personal key and is signed by itself, with no proof and no org lock.
  const json::Value& put = last_body(kPutMembership);
  EXPECT_EQ(put.find("proof"), nullptr);
  EXPECT_EQ(put.find("lockedToOrg"), nullptr);
  EXPECT_EQ(FakeKeyService::text(put, "user"), "alice");
  EXPECT_EQ(FakeKeyService::text(put, "org"), "org-1");
  EXPECT_EQ(FakeKeyService::number(put, "personalVersion"), 1U);
  // Opening the published copy must give back the stored secret, which shows that the membership
  // kept here and the one at the service are the same.
  const auto opened = keys::open_membership(personal, kContext, 1, unb64(service.membership->locked_to_personal));
  ASSERT_TRUE(opened.has_value());
  EXPECT_EQ(*opened, membership);
  EXPECT_TRUE(account.verified_member(service.member_keys.at("alice")).value());

  // The link names membership version 1 and is signed with its signing key.
  const std::string sig = sign_text(membership, device_link_bytes("corvane", "org-1", "alice", "d1", "sigkey"));
  EXPECT_EQ(json::to_json(last_body(kPostLink)),
            R"({"device":"d1","links":[{"org":"org-1","sig":")" + sig + R"(","version":1}]})");
}

TEST_F(KeySetup, ANewAdminAlsoMakesTheOrgRecoveryKeyAndLocksTheMembershipToItNextRun) {
  service.is_admin = true;
  ASSERT_TRUE(sync().has_value());
  // For an admin the recovery key follows the link directly, and one status read at the end covers
  // both.
  EXPECT_EQ(requests(), (std::vector<std::string>{kStatus, kPutPersonal, kStatus, kPutMembership, kStatus, kPostLink,
                                                  kPutOrgRecovery, kStatus}));
  const keys::MembershipSecret membership = account.membership().value().value();
  ASSERT_TRUE(service.org_recovery.has_value());
  // A copy from the first run, used below to check what the second run locks to it.
  const OrgRecoveryStatus org = *service.org_recovery;
  EXPECT_EQ(org.version, 1U);
  EXPECT_EQ(org.signed_by, "alice");
  EXPECT_EQ(unb64(org.public_key).size(), keys::kPostQuantumPublicKeySize);
  EXPECT_TRUE(
      verifies(signing_key_of(membership), org_recovery_key_bytes("corvane", "org-1", org.public_key, 1), org.sig));
  ASSERT_TRUE(org.grant.has_value());
  // The grant is tied to the membership version whose secret opens it.
  EXPECT_EQ(org.grant->membership_version, 1U);
  EXPECT_EQ(FakeKeyService::text(*last_body(kPutOrgRecovery).find("grant"), "user"), "alice");

  // The grant holds the private half of the published key.
  const auto org_private = account.org_recovery_private(service.status("d1"), membership).value();
  ASSERT_TRUE(org_private.has_value());

  // The next run trusts the key (alice's own member key is fetched and pinned on first use) and
  // re-publishes the membership locked to it, keeping the published signature.
  const std::size_t before = sent();
  // Copied before the run, because publishing the membership replaces the service's record.
  const std::string published_sig = service.membership->sig;
  ASSERT_TRUE(sync().has_value());
  EXPECT_EQ(requests(before),
            (std::vector<std::string>{kStatus, "GET /account/member-key?user=alice", kPutMembership, kStatus}));
  const json::Value& put = last_body(kPutMembership);
  EXPECT_EQ(FakeKeyService::number(put, "orgRecoveryVersion"), 1U);
  EXPECT_EQ(FakeKeyService::text(put, "sig"), published_sig);
  EXPECT_EQ(put.find("proof"), nullptr);
  // The first 1 is the version of the organisation key and the second that of the membership. Both
  // have to match what was locked.
  const auto via_org = keys::open_membership_with_org(org_private->view(), unb64(org.public_key), 1, kContext, 1,
                                                      unb64(FakeKeyService::text(put, "lockedToOrg")));
  ASSERT_TRUE(via_org.has_value());
  EXPECT_EQ(*via_org, membership);
  EXPECT_EQ(account.pins().at("alice").version, 1U);

  // In step with the service: a run only asks.
  const std::size_t settled = sent();
  ASSERT_TRUE(sync().has_value());
  EXPECT_EQ(requests(settled), std::vector<std::string>{kStatus});
}

TEST_F(KeySetup, AnUnlinkedSecondDeviceSendsNothingAfterTheStatus) {
  // The service has both keys, but this device holds neither of them.
  publish_elsewhere(1, true, false);
  // Being an admin makes no difference here: without a membership there is nothing to sign an
  // organisation recovery key with.
  service.is_admin = true;
  const auto result = sync();
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(requests(), std::vector<std::string>{kStatus});
  EXPECT_EQ(*result, service.status("d1"));
  // Nothing was stored either. A new personal key made here would compete with the one already
  // published.
  EXPECT_EQ(store->writes(), 0U);
}

TEST_F(KeySetup, AHeldPersonalKeyOpensTheServicesMembershipAndPublishesNothing) {
  // The personal key is stored here and the membership is not, so the status answer alone has to
  // supply it.
  const Published other = publish_elsewhere(1, true, true);
  // Already linked, which leaves the run no link to post.
  service.linked_devices.insert("d1");
  const auto result = sync();
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(requests(), std::vector<std::string>{kStatus});
  // Opening the copy in the status also keeps the secret in the store.
  EXPECT_EQ(account.membership().value(), other.membership);
}

TEST_F(KeySetup, AMembershipLockedToAnOlderPersonalKeyIsRepublishedWithItsPublishedSignature) {
  // The personal key moved to version 2; the service still keeps membership 1 locked to version 1,
  // signed by an older key of alice's.
  const Published old = publish_elsewhere(1, true, false);
  // A signer other than the membership itself. If the run signed afresh, the signature would
  // differ from the published one, so the comparison below can tell reuse from a new signature.
  const keys::MembershipSecret older = keys::new_membership_key(0, true).value();
  service.membership->sig = sign_text(older, membership_text(old.membership));
  const keys::PersonalKey personal = keys::new_personal_key(2, true).value();
  // Only the personal record moves on; the membership record still says it is locked to version 1.
  service.personal = PersonalStatus{2, b64(personal.public_key), false, {}};
  service.linked_devices.insert("d1");
  ASSERT_TRUE(account.set_personal(personal).has_value());

  // Without the membership this device cannot open it: the run ends after the status.
  ASSERT_TRUE(sync().has_value());
  EXPECT_EQ(requests(), std::vector<std::string>{kStatus});
  EXPECT_FALSE(account.membership().value().has_value());

  // With the secret at hand the device need not open the old lock: it can seal the membership to
  // personal key 2 itself.
  ASSERT_TRUE(account.keep_membership(old.membership).has_value());
  const std::size_t before = sent();
  const std::string published_sig = service.membership->sig;
  ASSERT_TRUE(sync().has_value());
  EXPECT_EQ(requests(before), (std::vector<std::string>{kStatus, kPutMembership, kStatus}));
  const json::Value& put = last_body(kPutMembership);
  EXPECT_EQ(FakeKeyService::number(put, "personalVersion"), 2U);
  EXPECT_EQ(FakeKeyService::text(put, "sig"), published_sig);
  EXPECT_EQ(FakeKeyService::text(put, "signedBy"), "alice");
  // The version and keys of the membership are unchanged, so it goes out with no proof.
  EXPECT_EQ(put.find("proof"), nullptr);
  const auto opened =
      keys::open_membership(personal, kContext, 1, unb64(FakeKeyService::text(put, "lockedToPersonal")));
  ASSERT_TRUE(opened.has_value());
  EXPECT_EQ(*opened, old.membership);
}

TEST_F(KeySetup, TheOrgRecoveryLockIsAddedOnlyWhenATrustedKeyIsNewer) {
  struct Case {
    const char* name;
    std::uint64_t org_version;
    std::optional<std::uint64_t> membership_lock;  // the membership's "orgRecoveryVersion"
    bool signed_by_alice;                          // else signed by a stranger's key: not trusted
    bool republished;
  };
  // With the organisation key at version 3, a missing lock and a lock at 2 are both behind and get
  // renewed, while a lock at 3 is current. In the last row the lock is missing too, but the key is
  // not trusted, so nothing is locked to it.
  const std::vector<Case> cases = {
      {"no lock yet", 3, std::nullopt, true, true},
      {"older lock", 3, 2, true, true},
      {"current lock", 3, 3, true, false},
      {"untrusted key", 3, std::nullopt, false, false},
  };
  for (const Case& c : cases) {
    Rig rig;
    const Published other = rig.publish_elsewhere(1, true, true);
    rig.service.linked_devices.insert("d1");
    // Set after the membership was signed, which is harmless because the signed text does not
    // include the lock version.
    rig.service.membership->org_recovery_version = c.membership_lock;
    const crypto::HpkeKeyPair org_pair = keys::new_key_pair(true).value();
    const keys::MembershipSecret stranger = keys::new_membership_key(1, true).value();
    // Both signers are recorded as "alice"; only the key behind the signature differs.
    rig.service.org_recovery =
        rig.org_key(c.org_version, org_pair.public_key, c.signed_by_alice ? other.membership : stranger);
    const auto result = rig.sync();
    // An untrusted organisation key is passed over and does not fail the run.
    ASSERT_TRUE(result.has_value()) << c.name << ": " << result.error();
    const std::vector<std::string> sent_requests = rig.requests();
    const bool put = std::find(sent_requests.begin(), sent_requests.end(), kPutMembership) != sent_requests.end();
    EXPECT_EQ(put, c.republished) << c.name;
    // Without a publication there is no body to inspect, and last_body() would add a failure of
    // its own.
    if (!put) continue;
    const json::Value& body = rig.last_body(kPutMembership);
    EXPECT_EQ(FakeKeyService::number(body, "orgRecoveryVersion"), c.org_version) << c.name;
    const auto via_org = keys::open_membership_with_org(org_pair.private_key.view(), org_pair.public_key, c.org_version,
                                                        kContext, 1, unb64(FakeKeyService::text(body, "lockedToOrg")));
    EXPECT_TRUE(via_org.has_value()) << c.name;
    // The closing status already shows the lock that this run added.
    EXPECT_EQ(result->membership->org_recovery_version, c.org_version) << c.name;
  }
}

TEST_F(KeySetup, AnAdminReplacesAClassicOrRequestedOrgRecoveryKey) {
  struct Case {
    const char* name;
    bool classic_org_key;
    bool replace;
    bool classic_membership;
    bool published;
  };
  // Two things lead to a new key: the service asks for it, or the key is classic while the
  // membership is post-quantum. With a classic membership a classic key is left as it is.
  const std::vector<Case> cases = {
      {"classic key, post-quantum membership", true, false, false, true},
      {"classic key, classic membership", true, false, true, false},
      {"post-quantum key asked to be replaced", false, true, false, true},
      {"post-quantum key left alone", false, false, false, false},
  };
  for (const Case& c : cases) {
    Rig rig;
    // The argument says post-quantum, so the flag of the case is inverted; the organisation key
    // pair below does the same.
    const Published other = rig.publish_elsewhere(1, !c.classic_membership, true);
    rig.service.linked_devices.insert("d1");
    rig.service.is_admin = true;
    const crypto::HpkeKeyPair org_pair = keys::new_key_pair(!c.classic_org_key).value();
    rig.service.org_recovery = rig.org_key(4, org_pair.public_key, other.membership);
    rig.service.org_recovery->replace = c.replace;
    // The lock already matches version 4, so the run has no reason to publish the membership
    // again.
    rig.service.membership->org_recovery_version = 4;
    const auto result = rig.sync();
    ASSERT_TRUE(result.has_value()) << c.name << ": " << result.error();
    const std::vector<std::string> sent_requests = rig.requests();
    const bool put = std::find(sent_requests.begin(), sent_requests.end(), kPutOrgRecovery) != sent_requests.end();
    EXPECT_EQ(put, c.published) << c.name;
    if (!put) continue;
    // The status is read once more after the key is published, which is why the result can show
    // the new version.
    EXPECT_EQ(sent_requests.back(), kStatus) << c.name;
    // The successor takes the next version: 4 becomes 5.
    EXPECT_EQ(FakeKeyService::number(rig.last_body(kPutOrgRecovery), "version"), 5U) << c.name;
    EXPECT_EQ(result->org_recovery->version, 5U) << c.name;
    // The replacement is post-quantum whether the key before it was classic or not.
    EXPECT_EQ(unb64(result->org_recovery->public_key).size(), keys::kPostQuantumPublicKeySize) << c.name;
  }
}

TEST_F(KeySetup, TwoRunsStartedTogetherFollowEachOther) {
  auto first = loop.spawn(account.sync_keys());
  auto second = loop.spawn(account.sync_keys());
  // Only the loop runs here, not serve(), so the first run is held at its unanswered status
  // request.
  loop.run_until_idle();
  // The first run holds the lock across its request; the second waits for the lock.
  EXPECT_EQ(transport->fake().waiting_requests(), 1U);
  EXPECT_EQ(account.key_setup_lock().waiting(), 1U);
  serve();
  ASSERT_TRUE(first.ready());
  ASSERT_TRUE(second.ready());
  const auto first_result = first.take().value();
  const auto second_result = second.take().value();
  ASSERT_TRUE(first_result.has_value()) << first_result.error();
  ASSERT_TRUE(second_result.has_value()) << second_result.error();
  // The second run sees the first one's keys: it only asks.
  EXPECT_EQ(requests(), (std::vector<std::string>{kStatus, kPutPersonal, kStatus, kPutMembership, kStatus, kPostLink,
                                                  kStatus, kStatus}));
  EXPECT_EQ(*second_result, *first_result);
  EXPECT_FALSE(account.key_setup_lock().locked());
}

TEST_F(KeySetup, AFailedStepEndsTheRunKeepsWhatWasDoneAndReleasesTheLock) {
  service.failures[kPutMembership] = HttpAnswer{500, R"({"message":"try later"})"};
  EXPECT_EQ(sync().error(), AccountError::http(500, "try later"));
  // The run stops at the refused request: no status is read after it and no link is posted.
  EXPECT_EQ(requests(), (std::vector<std::string>{kStatus, kPutPersonal, kStatus, kPutMembership}));
  EXPECT_FALSE(account.key_setup_lock().locked());
  // The personal key is published and kept; the membership is kept but not published.
  const keys::PersonalKey personal = account.personal().value().value();
  EXPECT_EQ(service.personal->public_key, b64(personal.public_key));
  const keys::MembershipSecret unpublished = account.membership().value().value();
  EXPECT_FALSE(service.membership.has_value());

  // The next run makes a new version 1 that replaces the kept one, and finishes.
  service.failures.clear();
  const auto result = sync();
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_TRUE(result->linked);
  const keys::MembershipSecret membership = account.membership().value().value();
  EXPECT_EQ(membership.version, 1U);
  // An unpublished membership is not sent again but made anew under the same version number. The
  // personal key, checked below, is treated the other way and stays the same.
  EXPECT_NE(membership.public_key, unpublished.public_key);
  EXPECT_EQ(service.membership->public_key, b64(membership.public_key));
  EXPECT_EQ(account.personal().value().value(), personal);
}

// A personal key is kept before it is published, and a kept key that the service lacks is
// published as it is: whatever becomes of the publication, the service never holds a personal key
// that this device does not.
TEST_F(KeySetup, ThePersonalKeyIsKeptBeforeItIsPublishedAndAKeptKeyIsPublishedNextRun) {
  // The requests of a set-up from nothing. The next run repeats them when the service still has no
  // personal key, whether or not this device kept one.
  const std::vector<std::string> whole_run = {kStatus, kPutPersonal, kStatus, kPutMembership,
                                              kStatus, kPostLink,    kStatus};
  struct Case {
    const char* name;
    // A plain function pointer, so the lambdas capture nothing and each arranges only the rig it
    // is given.
    void (*arrange)(Rig&);
    AccountError error;
    std::vector<std::string> failed_run;
    bool kept;       // this device holds a personal key after the failed run
    bool published;  // the service holds one after the failed run
    std::vector<std::string> next_run;
  };
  // In the first row the key is on both sides, so the next run skips its publication. In the
  // second it is held only here and is sent again. In the third the store refuses it before
  // anything is sent, so the failed run ends at the status and the next one starts afresh.
  const std::vector<Case> cases = {
      {"answer lost after the service took the key",
       [](Rig& rig) { rig.service.lost.insert(kPutPersonal); },
       AccountError::state("the answer was lost"),
       {kStatus, kPutPersonal},
       true,
       true,
       {kStatus, kPutMembership, kStatus, kPostLink, kStatus}},
      {"publication refused",
       [](Rig& rig) {
         rig.service.failures[kPutPersonal] = HttpAnswer{503, R"({"message":"busy"})"};
       },
       AccountError::http(503, "busy"),
       {kStatus, kPutPersonal},
       true,
       false,
       whole_run},
      {"store write fails",
       [](Rig& rig) { rig.store->fail_writes(AccountError::storage("full")); },
       AccountError::storage("full"),
       {kStatus},
       false,
       false,
       whole_run},
  };
  for (const Case& c : cases) {
    // Adds the name of the case to every failure reported until the end of this pass.
    SCOPED_TRACE(c.name);
    Rig rig;
    c.arrange(rig);
    const auto failed = rig.sync();
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), c.error) << failed.error();
    EXPECT_EQ(rig.requests(), c.failed_run);
    // Read between the two runs, so that the key found after the second can be compared with it.
    const std::optional<keys::PersonalKey> kept = rig.account.personal().value();
    EXPECT_EQ(kept.has_value(), c.kept);
    EXPECT_EQ(rig.service.personal.has_value(), c.published);
    // Both sides hold a key only when the answer was lost, and then it must be the same key.
    if (kept && rig.service.personal) {
      EXPECT_EQ(rig.service.personal->public_key, b64(kept->public_key));
    }

    // All three faults are lifted whichever one the case had set.
    rig.service.lost.clear();
    rig.service.failures.clear();
    rig.store->allow_writes();
    const std::size_t before = rig.sent();
    const auto result = rig.sync();
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(rig.requests(before), c.next_run);
    EXPECT_TRUE(result->linked);
    const keys::PersonalKey personal = rig.account.personal().value().value();
    // After a failed store write there is no earlier key to compare with; that row gets a new one.
    if (kept) {
      EXPECT_EQ(personal, *kept) << "the kept key is the one published, not a new one";
    }
    ASSERT_TRUE(rig.service.personal.has_value());
    EXPECT_EQ(rig.service.personal->public_key, b64(personal.public_key));
    ASSERT_TRUE(rig.service.membership.has_value());
    // The membership made by the next run must be sealed to the personal key that survived the
    // failure, or this device could not read its own publication.
    const auto opened = keys::open_membership(personal, kContext, 1, unb64(rig.service.membership->locked_to_personal));
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(*opened, rig.account.membership().value().value());
  }
}

// This device kept its membership version 1 but its publication failed; another device of alice's
// then published its own version 1 under the same personal key. This device takes the service's.
TEST_F(KeySetup, AKeptMembershipThatIsNotTheServicesIsReplacedByTheServicesOwn) {
  // Leaves the personal key stored and published, and membership version 1 stored but unpublished.
  service.failures[kPutMembership] = HttpAnswer{503, ""};
  ASSERT_FALSE(sync().has_value());
  const keys::PersonalKey personal = account.personal().value().value();
  const keys::MembershipSecret kept = account.membership().value().value();
  // The same version number with other keys, so comparing versions alone would not show the
  // difference.
  const keys::MembershipSecret theirs = keys::new_membership_key(1, true).value();
  ASSERT_NE(kept.public_key, theirs.public_key);
  service.failures.clear();
  // Sealed to the personal key held here, so this device is able to open it.
  service.membership = membership_status(theirs, personal);

  const std::size_t before = sent();
  const auto result = sync();
  ASSERT_TRUE(result.has_value()) << result.error();
  // The service already has a membership, so none is published; only the link is outstanding.
  EXPECT_EQ(requests(before), (std::vector<std::string>{kStatus, kPostLink, kStatus}));
  // Both have version 1, so the service's takes the place of the kept one and is not added beside
  // it.
  EXPECT_EQ(account.memberships().value().size(), 1U);
  EXPECT_EQ(account.membership().value(), theirs);
  // The device link is signed with the service's membership, so that others can check it.
  const std::string sig = sign_text(theirs, device_link_bytes("corvane", "org-1", "alice", "d1", "sigkey"));
  // The account belongs to one organisation here, so one link is expected, and its presence is
  // checked before front() is read.
  const json::Value::Array& links = *last_body(kPostLink).find("links")->as_array();
  ASSERT_EQ(links.size(), 1U);
  EXPECT_EQ(FakeKeyService::text(links.front(), "sig"), sig);
}

// A kept membership that differs from the service's is replaced only by one that opens here.
TEST_F(KeySetup, AKeptMembershipStaysWhenTheServicesOwnCannotBeOpened) {
  struct Case {
    const char* name;
    bool locked_to_newer_personal;  // else sealed to a stranger's personal key of this version
    bool fails;
  };
  // The recorded personal key version decides. A lock to version 2 is one this device cannot try,
  // so the run ends quietly. A lock said to be for version 1 is tried, fails to open, and the
  // failure is returned.
  const std::vector<Case> cases = {
      {"locked to a personal key this device lacks", true, false},
      {"does not open with this device's personal key", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    const Published here = rig.publish_elsewhere(1, true, true);
    // Kept before the run, so there is something that could be wrongly replaced.
    ASSERT_TRUE(rig.account.keep_membership(here.membership).has_value());
    rig.service.linked_devices.insert("d1");
    const keys::PersonalKey other = keys::new_personal_key(c.locked_to_newer_personal ? 2 : 1, true).value();
    const keys::MembershipSecret theirs = keys::new_membership_key(1, true).value();
    // Only the membership record changes; the service's personal key is still the version 1 held
    // here.
    rig.service.membership = Rig::membership_status(theirs, other);
    const auto result = rig.sync();
    EXPECT_EQ(result.has_value(), !c.fails);
    if (c.fails && !result) {
      EXPECT_EQ(result.error().kind(), AccountError::Kind::Keys) << result.error();
    }
    // The kept membership is not published over the service's either, although the two differ.
    EXPECT_EQ(rig.requests(), std::vector<std::string>{kStatus});
    EXPECT_EQ(rig.account.membership().value(), here.membership);
  }
}

TEST_F(KeySetup, AnOrgRecoveryKeyAtTheLastVersionIsNotFollowedByAnotherOne) {
  const Published other = publish_elsewhere(1, true, true);
  service.linked_devices.insert("d1");
  service.is_admin = true;
  const crypto::HpkeKeyPair org_pair = keys::new_key_pair(true).value();
  // The next version is the current one plus one, and from this value the addition would wrap to
  // 0. The run has to stop before it makes a key.
  constexpr std::uint64_t kLast = std::numeric_limits<std::uint64_t>::max();
  service.org_recovery = org_key(kLast, org_pair.public_key, other.membership);
  // Asks for a replacement, since a post-quantum key would otherwise be left alone and the limit
  // not reached.
  service.org_recovery->replace = true;
  service.membership->org_recovery_version = kLast;
  const auto result = sync();
  // If the run were to succeed, the message shows which version was published.
  ASSERT_FALSE(result.has_value()) << "published version " << service.org_recovery->version;
  EXPECT_EQ(result.error(), AccountError::state("org recovery key version is out of range"));
  const std::vector<std::string> sent_requests = requests();
  EXPECT_EQ(std::find(sent_requests.begin(), sent_requests.end(), kPutOrgRecovery), sent_requests.end());
  EXPECT_EQ(service.org_recovery->version, kLast);
  // The lock is released when a run ends with an error too, so a later run is not blocked.
  EXPECT_FALSE(account.key_setup_lock().locked());
}

TEST_F(KeySetup, ErrorsOfTheServiceTransportStoreAndEncodingsEndTheRun) {
  struct Case {
    const char* name;
    void (*arrange)(Rig&);
    AccountError error;  // for a Keys error only its kind is compared
  };
  // Each row sets one fault and leaves the steps before it working, so the run gets as far as the
  // step under test. Faults in published records are set after publish_elsewhere(), which would
  // otherwise overwrite them.
  const std::vector<Case> cases = {
      {"transport failure", [](Rig& rig) { rig.service.failures[kStatus] = std::unexpected(HttpFailure{"offline"}); },
       AccountError::state("offline")},
      {"link refused",
       [](Rig& rig) {
         rig.service.failures[kPostLink] = HttpAnswer{403, R"({"error":"no"})"};
       },
       AccountError::http(403, "no")},
      {"store full", [](Rig& rig) { rig.store->fail_writes(AccountError::storage("full")); },
       AccountError::storage("full")},
      {"membership not base64url",
       [](Rig& rig) {
         rig.publish_elsewhere(1, true, true);
         // An exclamation mark is not in the base64url alphabet, so decoding fails before an
         // attempt to open anything.
         rig.service.membership->locked_to_personal = "!!";
       },
       AccountError::state("locked membership isn't base64url")},
      {"membership that does not open",
       [](Rig& rig) {
         rig.publish_elsewhere(1, true, true);
         const keys::PersonalKey stranger = keys::new_personal_key(1, true).value();
         const keys::MembershipSecret other = keys::new_membership_key(1, true).value();
         // The record still claims the personal key version held here, so the device tries to open
         // it and fails. Only the sealed bytes are swapped.
         rig.service.membership->locked_to_personal =
             b64(keys::lock_membership(stranger.public_key, kContext, other).value());
       },
       AccountError(keys::Error::malformed("does not open"))},
      {"org recovery key not base64url",
       [](Rig& rig) {
         rig.publish_elsewhere(1, true, true);
         // Link and membership are in order, so the run reaches the organisation key, and as an
         // admin it has to look at the key itself.
         rig.service.linked_devices.insert("d1");
         rig.service.is_admin = true;
         rig.service.org_recovery = OrgRecoveryStatus{1, "!", "ann", "AAAA", std::nullopt, {}, 0, false};
       },
       AccountError::state("org recovery key isn't base64url")},
  };
  for (const Case& c : cases) {
    Rig rig;
    c.arrange(rig);
    const auto result = rig.sync();
    ASSERT_FALSE(result.has_value()) << c.name;
    // The details of a key error come from the key code, so the row fixes only the kind.
    if (c.error.kind() == AccountError::Kind::Keys) {
      EXPECT_EQ(result.error().kind(), AccountError::Kind::Keys) << c.name << ": " << result.error();
    } else {
      EXPECT_EQ(result.error(), c.error) << c.name << ": " << result.error();
    }
    EXPECT_FALSE(rig.account.key_setup_lock().locked()) << c.name;
  }
}

// The building blocks, called directly as the session's rotations do.
class Publishing : public KeySetup {};

TEST_F(Publishing, PutPersonalLocksWithTheRecoveryKeyForThePersonAndCarriesTheProof) {
  const keys::PersonalKey key = keys::new_personal_key(2, true).value();
  crypto::SecretBytes recovery(keys::kRecoveryKeySize);
  recovery.span()[0] = 7;
  // The clock is fixed before the proof is made, because a proof carries the time.
  transport->fake().set_now_ms(1234);
  // Made once and then passed in, so the body can be compared with this very value.
  std::optional<json::Value> proof = account.proof("rotate").value();
  // Clones are handed over because the originals are needed afterwards to open and compare what
  // was sent.
  ASSERT_TRUE(run(account.put_personal(key.clone(), recovery.clone(), proof)).has_value());
  // With no cached status it is fetched for the person.
  EXPECT_EQ(requests(), (std::vector<std::string>{kStatus, kPutPersonal}));
  const json::Value& body = last_body(kPutPersonal);
  EXPECT_EQ(*body.find("proof"), *proof);
  // The recovery lock opens with the recovery key, the person's name from the status and the key
  // version together. This is why a status is needed before the key can be published.
  const auto opened =
      keys::open_with_recovery(recovery.view(), "Alice A", 2, unb64(FakeKeyService::text(body, "lockedByRecovery")));
  ASSERT_TRUE(opened.has_value());
  EXPECT_EQ(*opened, key);

  // The cached status serves the next one.
  ASSERT_TRUE(run(account.put_personal(key.clone(), recovery.clone(), std::nullopt)).has_value());
  EXPECT_EQ(requests(2), std::vector<std::string>{kPutPersonal});

  // One byte short: the key is refused before a request is made, so the count stays at three, two
  // from the first call and one from the second.
  crypto::SecretBytes short_key(keys::kRecoveryKeySize - 1);
  EXPECT_EQ(run(account.put_personal(key.clone(), std::move(short_key), std::nullopt)).error().kind(),
            AccountError::Kind::Keys);
  EXPECT_EQ(sent(), 3U);
}

TEST_F(Publishing, PutMembershipOfANewVersionIsSignedByTheSignerWithAProof) {
  const Published current = publish_elsewhere(1, true, true);
  const keys::MembershipSecret next = keys::new_membership_key(2, true).value();
  transport->fake().set_now_ms(5000);
  // The status is an argument of the call, taken straight from the service, so the publication is
  // the only request.
  const AccountStatus status = service.status("d1");
  ASSERT_TRUE(run(account.put_membership(next.clone(), current.personal.clone(), status, current.membership.clone()))
                  .has_value());
  EXPECT_EQ(requests(), std::vector<std::string>{kPutMembership});
  const json::Value& body = last_body(kPutMembership);
  EXPECT_EQ(FakeKeyService::number(body, "version"), 2U);
  EXPECT_EQ(FakeKeyService::text(body, "signedBy"), "alice");
  // The text describes the new membership but the signature is checked with the current one's key,
  // which makes the link from version 1 to version 2.
  EXPECT_TRUE(verifies(signing_key_of(current.membership), membership_text(next), FakeKeyService::text(body, "sig")));
  const json::Value* proof = body.find("proof");
  ASSERT_NE(proof, nullptr);
  EXPECT_EQ(FakeKeyService::text(*proof, "device"), "d1");
  // The time in the proof is the transport's clock as set above.
  EXPECT_EQ(FakeKeyService::number(*proof, "ts"), 5000U);

  // Whoever pinned version 1 trusts version 2 because version 1 signed it.
  ASSERT_TRUE(account
                  .verified_member(PublishedKey{"alice", 1, b64(current.membership.public_key),
                                                signing_key_of(current.membership), "alice",
                                                sign_text(current.membership, membership_text(current.membership))})
                  .value());
  EXPECT_TRUE(account.verified_member(service.member_keys.at("alice")).value());

  // Without a membership at the service there is nothing to prove; a new version signs itself.
  AccountStatus fresh = status;
  fresh.membership.reset();
  // With no signer given, the membership signs its own text.
  ASSERT_TRUE(run(account.put_membership(next.clone(), current.personal.clone(), fresh, std::nullopt)).has_value());
  // The second of two publications: last_body() searches from the end.
  const json::Value& first = last_body(kPutMembership);
  EXPECT_EQ(first.find("proof"), nullptr);
  EXPECT_TRUE(verifies(signing_key_of(next), membership_text(next), FakeKeyService::text(first, "sig")));
}

TEST_F(Publishing, PostDeviceLinkFailsWithTheServicesReason) {
  // Passed in directly and not stored, so neither a store read nor a status request is needed
  // before the link.
  const keys::MembershipSecret membership = keys::new_membership_key(3, true).value();
  service.failures[kPostLink] = HttpAnswer{409, R"({"message":"already linked","error":"conflict"})"};
  EXPECT_EQ(run(account.post_device_link(membership.clone())).error(), AccountError::http(409, "already linked"));
  // The link is the first request of the call, so position 0 holds it. The body is checked
  // although the service refused it.
  const RecordedRequest request = transport->fake().requests().at(0);
  const std::string sig = sign_text(membership, device_link_bytes("corvane", "org-1", "alice", "d1", "sigkey"));
  EXPECT_EQ(request.body, R"({"device":"d1","links":[{"org":"org-1","sig":")" + sig + R"(","version":3}]})");
}

class MoveOldMemberships : public KeySetup {
 protected:
  // Personal key v1 is the old one, v2 the stored one; the service keeps two memberships locked
  // to v1 (in org-1 and org-2) and one already on v2.
  void SetUp() override {
    // Only the current key is stored. The old one reaches the account as the argument of the call.
    ASSERT_TRUE(account.set_personal(current).has_value());
    // A braced list is evaluated from left to right, so secrets[i] is the secret of
    // memberships[i], which the check below depends on.
    service.memberships = {entry("org-1", 1, old), entry("org-2", 3, old), entry("org-3", 1, current)};
  }
  MembershipRecord entry(const std::string& org, std::uint64_t version, const keys::PersonalKey& to) {
    // Built from the given organisation and not taken from kContext, because each membership is
    // locked in the context of its own organisation.
    const keys::MembershipContext context{"corvane", org, "alice"};
    secrets.push_back(keys::new_membership_key(version, true).value());
    return {org, version, to.version, b64(keys::lock_membership(to.public_key, context, secrets.back()).value())};
  }
  [[nodiscard]] bool opens_with_current(std::size_t i) const {
    const MembershipRecord& record = service.memberships.at(i);
    const keys::MembershipContext context{"corvane", record.org, "alice"};
    const auto opened = keys::open_membership(current, context, record.version, unb64(record.locked_to_personal));
    // Opening alone is not enough: the secret inside must be the one that was there before the
    // move.
    return opened.has_value() && *opened == secrets.at(i);
  }

  keys::PersonalKey old = keys::new_personal_key(1, true).value();
  keys::PersonalKey current = keys::new_personal_key(2, true).value();
  std::vector<keys::MembershipSecret> secrets;
};

TEST_F(MoveOldMemberships, RelocksEveryMembershipLockedToTheOldKey) {
  // Two of the three are locked to the old key. The one in org-3 is on the current key already and
  // is neither sent nor counted.
  EXPECT_EQ(run(account.move_old_memberships(old.clone())).value(), 2U);
  EXPECT_EQ(requests(), (std::vector<std::string>{kMemberships, kRelock, kRelock}));
  EXPECT_TRUE(opens_with_current(0));
  EXPECT_TRUE(opens_with_current(1));
  EXPECT_EQ(service.memberships.at(1).personal_version, 2U);
  // Body 0 belongs to the list and body 1 to the first relock, so 2 is the one for org-2. The
  // personal key version moves from 1 to 2 while the membership keeps its version 3.
  EXPECT_EQ(json::to_json(service.bodies.at(2)), R"({"lockedToPersonal":")" +
                                                     service.memberships.at(1).locked_to_personal +
                                                     R"(","org":"org-2","personalVersion":2,"version":3})");
}

TEST_F(MoveOldMemberships, NothingIsSentWithoutANewerStoredKey) {
  // The key passed in is the stored one, so there is nothing newer to move to.
  EXPECT_EQ(run(account.move_old_memberships(current.clone())).value(), 0U);
  // This rig has no stored personal key at all.
  Rig empty;
  EXPECT_EQ(empty.run(empty.account.move_old_memberships(old.clone())).value(), 0U);
  // Zero on both sides shows that not even the list was asked for.
  EXPECT_EQ(sent() + empty.sent(), 0U);
}

TEST_F(MoveOldMemberships, TheFirstFailureEndsTheCallAndKeepsWhatMoved) {
  // The second entry is the unreadable one, so the first is already moved when the failure comes.
  service.memberships.at(1).locked_to_personal = "!!";
  EXPECT_EQ(run(account.move_old_memberships(old.clone())).error(), AccountError::state("locked isn't base64url"));
  EXPECT_EQ(requests(), (std::vector<std::string>{kMemberships, kRelock}));
  // Each relock stands by itself at the service; a later failure does not take it back.
  EXPECT_TRUE(opens_with_current(0));
}

TEST_F(MoveOldMemberships, FailedAnswersAreErrorsAndMoveNothing) {
  struct Case {
    const char* name;
    std::string request;
    HttpAnswer answer;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"list unavailable", kMemberships, {503, ""}, "request failed (503)"},
      {"list without memberships", kMemberships, {200, "{}"}, "unexpected answer: "},
      {"relock refused", kRelock, {500, R"({"message":"m"})"}, "m"},
  };
  for (const Case& c : cases) {
    Rig rig;
    ASSERT_TRUE(rig.account.set_personal(current).has_value());
    // The same records as in the fixture, sealed to the same old key, and the current key is
    // stored above, so without the scripted failure the move would succeed.
    rig.service.memberships = service.memberships;
    rig.service.failures[c.request] = c.answer;
    const auto result = rig.run(rig.account.move_old_memberships(old.clone()));
    ASSERT_FALSE(result.has_value()) << c.name;
    // Compared as a prefix, because "unexpected answer: " is followed by details of the reading.
    EXPECT_EQ(result.error().message().rfind(c.message, 0), 0U) << c.name << ": " << result.error();
    EXPECT_EQ(rig.service.memberships, service.memberships) << c.name;
  }
}

// A newly linked device keeps the person's earlier memberships of its organisation that the
// service holds locked to the stored personal key; others stay with the service.
class KeepOldMemberships : public KeySetup {
 protected:
  void SetUp() override { ASSERT_TRUE(account.set_personal(current).has_value()); }
  MembershipRecord entry(const std::string& org, std::uint64_t version, const keys::PersonalKey& to) {
    const keys::MembershipContext context{"corvane", org, "alice"};
    // Kept in the order of creation, so made[i] is the secret of the i-th entry a test lists.
    made.push_back(keys::new_membership_key(version, true).value());
    return {org, version, to.version, b64(keys::lock_membership(to.public_key, context, made.back()).value())};
  }
  std::vector<std::uint64_t> held() {
    std::vector<std::uint64_t> versions;
    // Held in a variable so that the map outlives the loop; iterating over the value of a
    // temporary would leave the loop with a destroyed container.
    const auto kept = account.memberships();
    for (const auto& [version, key] : kept.value()) versions.push_back(version);
    return versions;
  }

  keys::PersonalKey old = keys::new_personal_key(1, true).value();
  keys::PersonalKey current = keys::new_personal_key(2, true).value();
  std::vector<keys::MembershipSecret> made;
};

TEST_F(KeepOldMemberships, KeepsTheVersionsLockedToTheStoredKeyThatItLacks) {
  // Of the five entries only version 1 is taken: 2 gets an unreadable lock, 3 is held already, 4
  // is in another organisation and 5 is locked to the old key.
  service.memberships = {entry("org-1", 1, current), entry("org-1", 2, current), entry("org-1", 3, current),
                         entry("org-2", 4, current), entry("org-1", 5, old)};
  ASSERT_TRUE(account.keep_membership(made.at(2)).has_value());  // version 3 is held already
  service.memberships.at(1).locked_to_personal = "!!";            // version 2 does not read

  // An entry that cannot be read is skipped here, whereas move_old_memberships() ends with an
  // error on one.
  EXPECT_EQ(run(account.keep_old_memberships()).value(), 1U);
  // Keeping is local: apart from the list, nothing is asked of the service or sent to it.
  EXPECT_EQ(requests(), (std::vector<std::string>{kMemberships}));
  EXPECT_EQ(held(), (std::vector<std::uint64_t>{1, 3}));
  EXPECT_EQ(account.memberships().value().at(1), made.at(0));
}

TEST_F(KeepOldMemberships, NothingIsSentWithoutAStoredPersonalKeyAndAFailedListIsAnError) {
  Rig empty;
  // Without a stored personal key no entry could be opened, so the call returns 0 before asking
  // for the list.
  EXPECT_EQ(empty.run(empty.account.keep_old_memberships()).value(), 0U);
  EXPECT_EQ(empty.sent(), 0U);

  service.failures[kMemberships] = HttpAnswer{503, ""};
  const auto failed = run(account.keep_old_memberships());
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), AccountError::http(503, "request failed (503)"));
  // The list failed, so the store holds no membership afterwards.
  EXPECT_TRUE(held().empty());
}

}  // namespace
}  // namespace corvane::account
