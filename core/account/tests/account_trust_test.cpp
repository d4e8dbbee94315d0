// The trust checks on a member key: device links and the organisation recovery key.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "account/account.h"
#include "account/account_texts.h"
#include "account/store_json.h"
#include "account/tests/account_fixture.h"
#include "async/testing/fake_transport.h"
#include "async/testing/test_loop.h"
#include "json/write.h"
#include "keys/base64.h"
#include "keys/signing.h"

namespace corvane::account {
namespace {

using async::testing::HttpAnswer;
using async::testing::HttpFailure;
using async::testing::RecordedRequest;
using testing::MemberKey;

// Checks when the account accepts a device link or an organisation recovery key, and what it
// fetches and pins on the way. A test signs the real text with a member key, scripts the server's
// answers in the order they'll be asked for, and runs the operation on a test loop until it is
// idle. It then looks at the result, the requested paths and the pins. Three outcomes are kept
// apart: true, false for something that isn't trusted, and an error when the check couldn't be
// made.
std::string sign_text(const MemberKey& by, const std::string& text) {
  const auto sig = keys::sign(by.secret.sign_seed.view(), crypto::as_bytes(text));
  EXPECT_TRUE(sig.has_value());
  return keys::to_b64url(*sig);
}

class TrustChecks : public ::testing::Test, protected testing::AccountFixture {
 protected:
  // Answers must be scripted before this call. A request without one stays waiting, so the future
  // isn't ready once the loop is idle and the test fails; this is how an unexpected extra fetch
  // shows up. The outer layer of the outcome says whether the operation finished, the inner one is
  // its own result.
  Result<bool> run(async::Task<Result<bool>> operation) {
    auto future = loop.spawn(std::move(operation));
    loop.run_until_idle();
    EXPECT_TRUE(future.ready());
    auto outcome = future.take();
    if (!outcome) return std::unexpected(AccountError::state("the operation did not finish"));
    return std::move(*outcome);
  }
  // Hands the key straight to the account, so the pin is set without a request and doesn't appear
  // in paths().
  void pin(const MemberKey& key) { ASSERT_TRUE(account.verified_member(key.published()).value()); }
  [[nodiscard]] std::vector<std::string> paths() const {
    std::vector<std::string> out;
    for (const RecordedRequest& request : transport->fake().requests()) out.push_back(request.path);
    return out;
  }

  async::testing::TestLoop loop;
  MemberKey bob1 = MemberKey::make("bob", 1);
  MemberKey bob2 = MemberKey::make("bob", 2);
};

// A device link of bob's device "dev-9" with signature key "dk", signed by `by` and naming `version`.
class DeviceLinked : public TrustChecks {
 protected:
  // The values are pasted in without JSON escaping, so they mustn't contain quotes or backslashes.
  static std::string link_json(const std::string& user, std::uint64_t version, const std::string& sig) {
    return R"({"user":")" + user + R"(","version":)" + std::to_string(version) + R"(,"sig":")" + sig + R"("})";
  }
  // The version goes into the JSON but not into the signed text, so it only selects the key to
  // check with. The user goes into both, which keeps the signature valid for whichever user the
  // link names.
  static std::string signed_link(const MemberKey& by, std::uint64_t version, const std::string& user = "bob") {
    return link_json(user, version, sign_text(by, device_link_bytes("corvane", "org-1", user, "dev-9", "dk")));
  }
  Result<bool> linked() { return run(account.device_linked("dev-9", "bob", "dk")); }
};

TEST_F(DeviceLinked, AFirstLinkFetchesAndPinsTheMemberKey) {
  // Nothing is pinned yet, so two requests follow: the link first, then the member key in the
  // version that the link names.
  transport->fake().script(HttpAnswer{200, signed_link(bob1, 1)});
  transport->fake().script(HttpAnswer{200, json::to_json(bob1.published())});
  EXPECT_TRUE(linked().value());
  EXPECT_EQ(paths(), (std::vector<std::string>{"/devices/dev-9/link", "/account/member-key?user=bob&version=1"}));
  EXPECT_EQ(account.pins().at("bob").version, 1U);
}

TEST_F(DeviceLinked, ANewerLinkIsCheckedWithTheNewerKeyVouchedForByThePin) {
  pin(bob1);
  transport->fake().script(HttpAnswer{200, signed_link(bob2, 2)});
  // Passing bob1 makes version 1 vouch for version 2. Without it the same key is refused, as the
  // "member key not trusted" case below shows.
  transport->fake().script(HttpAnswer{200, json::to_json(bob2.published(&bob1))});
  EXPECT_TRUE(linked().value());
  EXPECT_EQ(paths(), (std::vector<std::string>{"/devices/dev-9/link", "/account/member-key?user=bob&version=2"}));
  EXPECT_EQ(account.pins().at("bob").version, 2U);
}

TEST_F(DeviceLinked, AnOlderLinkIsCheckedWithThePinnedKeyWithoutAFetch) {
  pin(bob1);
  // Moves the pin from version 1 to version 2, again without a request.
  ASSERT_TRUE(account.verified_member(bob2.published(&bob1)).value());
  // Both links name version 1, but the pinned version 2 key does the checking. The signature by
  // bob1 therefore fails, and the one by bob2 passes although its link names the older version.
  transport->fake().script(HttpAnswer{200, signed_link(bob1, 1)});
  EXPECT_FALSE(linked().value());
  transport->fake().script(HttpAnswer{200, signed_link(bob2, 1)});
  EXPECT_TRUE(linked().value());
  EXPECT_EQ(paths(), (std::vector<std::string>{"/devices/dev-9/link", "/devices/dev-9/link"}));
}

TEST_F(DeviceLinked, WhatIsNotLinkedAnswersFalse) {
  pin(bob1);
  struct Case {
    const char* name;
    std::vector<HttpAnswer> answers;
  };
  // The cases share one account and one answer queue. Each must use up exactly its own answers,
  // and none may move the pin: the last two need version 2 to be newer than the pinned version 1.
  // In the first case the signature itself is good, so only the user name can cause the refusal.
  const std::vector<Case> cases = {
      {"link names another user", {{200, signed_link(bob1, 1, "carol")}}},
      {"no link", {{404, R"({"error":"none"})"}}},
      {"signature by another key", {{200, signed_link(bob2, 1)}}},
      {"signature not base64url", {{200, link_json("bob", 1, "!")}}},
      {"member key not found", {{200, signed_link(bob2, 2)}, {404, ""}}},
      {"member key not trusted", {{200, signed_link(bob2, 2)}, {200, json::to_json(bob2.published())}}},
  };
  for (const Case& c : cases) {
    for (const HttpAnswer& answer : c.answers) transport->fake().script(answer);
    const auto answer = linked();
    // A 404 or a malformed signature in a link must come back as false, not as an error.
    ASSERT_TRUE(answer.has_value()) << c.name << ": " << answer.error();
    EXPECT_FALSE(*answer) << c.name;
  }
  EXPECT_EQ(account.pins().at("bob").version, 1U);
}

TEST_F(DeviceLinked, TransportFailuresAndUnreadableAnswersAreErrors) {
  transport->fake().script(std::unexpected(HttpFailure{"offline"}));
  EXPECT_EQ(linked().error(), AccountError::state("offline"));
  transport->fake().script(HttpAnswer{200, R"({"user":"bob"})"});
  // rfind with position 0 tests for a prefix; the rest of the message is left open.
  EXPECT_EQ(linked().error().message().rfind("unexpected answer: ", 0), 0U);
  // With no pin the link leads to a member key fetch, and here that second answer is the
  // unreadable one.
  transport->fake().script(HttpAnswer{200, signed_link(bob1, 1)});
  transport->fake().script(HttpAnswer{200, "{}"});
  EXPECT_EQ(linked().error().message().rfind("unexpected answer: ", 0), 0U);
}

TEST_F(DeviceLinked, AnIdThatWouldNameAnotherPathIsRefusedBeforeAnyRequest) {
  // The id becomes a segment of "/devices/<id>/link", where a slash, a question mark, a dot
  // segment or an empty text would change which path is requested.
  for (const char* device : {"..", ".", "a/b", "x?y", ""}) {
    const auto answer = run(account.device_linked(device, "bob", "dk"));
    EXPECT_EQ(answer.error(), AccountError::state("device id isn't valid")) << device;
  }
  EXPECT_TRUE(paths().empty());
}

// An organisation recovery key signed by the administrator "ann".
class OrgRecoveryTrusted : public TrustChecks {
 protected:
  // Here the version is part of the signed text, unlike in a device link, so a signature holds for
  // one version of one key.
  AccountStatus status_of(std::uint64_t version, const std::string& public_key, const MemberKey& signer) {
    AccountStatus status;
    const std::string sig = sign_text(signer, org_recovery_key_bytes("corvane", "org-1", public_key, version));
    status.org_recovery = OrgRecoveryStatus{version, public_key, signer.user, sig, std::nullopt, {}, 0, false};
    return status;
  }
  // Reads the store directly, so tests see what was saved and not only what the call returned;
  // nullopt means no pin.
  [[nodiscard]] std::optional<OrgPin> org_pin() const { return get_json<OrgPin>(*store, "account:org-recovery:org-1"); }
  void set_org_pin(const OrgPin& value) {
    ASSERT_TRUE(put_json(*store, "account:org-recovery:org-1", value).has_value());
  }

  MemberKey ann = MemberKey::make("ann", 1);
  MemberKey eve = MemberKey::make("eve", 1);
};

TEST_F(OrgRecoveryTrusted, AgainstItsPinNothingIsFetched) {
  set_org_pin({3, "key3"});
  EXPECT_FALSE(run(account.org_recovery_trusted(AccountStatus{})).value());
  // The same version and key as the pin are enough: eve's signature doesn't matter. Another key
  // under version 3, or the older version 2, is refused even when ann signed it.
  EXPECT_TRUE(run(account.org_recovery_trusted(status_of(3, "key3", eve))).value());
  EXPECT_FALSE(run(account.org_recovery_trusted(status_of(3, "other", ann))).value());
  EXPECT_FALSE(run(account.org_recovery_trusted(status_of(2, "key2", ann))).value());
  EXPECT_TRUE(transport->fake().requests().empty());
  EXPECT_EQ(org_pin(), (OrgPin{3, "key3"}));
}

TEST_F(OrgRecoveryTrusted, ANewKeyIsTrustedThroughTheSignersMemberKeyAndPinned) {
  set_org_pin({1, "key1"});
  transport->fake().script(HttpAnswer{200, json::to_json(ann.published())});
  EXPECT_TRUE(run(account.org_recovery_trusted(status_of(2, "key2", ann))).value());
  // The signer's key is asked for without a version, since the status names only the user.
  EXPECT_EQ(paths(), (std::vector<std::string>{"/account/member-key?user=ann"}));
  EXPECT_EQ(account.pins().at("ann").version, 1U);
  EXPECT_EQ(org_pin(), (OrgPin{2, "key2"}));

  // With the signer pinned, nothing is fetched; a signature by anyone else is refused.
  const MemberKey forged = MemberKey::make("ann", 1);
  // The forged key has ann's name and version but is a different key. Its refusal must leave the
  // pin at 2, so that ann's version 3 is still new on the next line.
  EXPECT_FALSE(run(account.org_recovery_trusted(status_of(3, "key3", forged))).value());
  EXPECT_TRUE(run(account.org_recovery_trusted(status_of(3, "key3", ann))).value());
  EXPECT_EQ(transport->fake().requests().size(), 1U);
  EXPECT_EQ(org_pin(), (OrgPin{3, "key3"}));
}

TEST_F(OrgRecoveryTrusted, AnUntrustedOrMissingSignerIsFalseAndPinsNothing) {
  pin(ann);
  AccountStatus by_eve = status_of(2, "key2", eve);
  transport->fake().script(HttpAnswer{404, ""});
  EXPECT_FALSE(run(account.org_recovery_trusted(by_eve)).value());
  // eve's published key claims to be signed by someone else.
  PublishedKey eve_key = eve.published();
  eve_key.signed_by = "ann";
  transport->fake().script(HttpAnswer{200, json::to_json(eve_key)});
  EXPECT_FALSE(run(account.org_recovery_trusted(by_eve)).value());
  EXPECT_EQ(org_pin(), std::nullopt);
}

TEST_F(OrgRecoveryTrusted, BadTextsAndAnswersAreErrors) {
  AccountStatus bad_sig = status_of(2, "key2", ann);
  bad_sig.org_recovery->sig = "!";
  // Nothing is scripted and ann isn't pinned, so this error has to come before any request.
  EXPECT_EQ(run(account.org_recovery_trusted(bad_sig)).error(), AccountError::state("signature isn't base64url"));

  // Writes the member pins behind the account's back to give ann an undecodable signing key. As
  // she counts as pinned, the key is read from here and not fetched.
  ASSERT_TRUE(store
                  ->put("account:pins:org-1", crypto::SecretBytes(crypto::as_bytes(
                                                  R"({"ann":{"version":1,"signingKey":"!","publicKey":"p"}})")))
                  .has_value());
  EXPECT_EQ(run(account.org_recovery_trusted(status_of(2, "key2", ann))).error(),
            AccountError::state("key isn't base64url"));

  transport->fake().script(std::unexpected(HttpFailure{"offline"}));
  // eve has no pin, so her key must be fetched and the transport failure surfaces.
  EXPECT_EQ(run(account.org_recovery_trusted(status_of(2, "key2", eve))).error(), AccountError::state("offline"));
  EXPECT_EQ(org_pin(), std::nullopt);
}

TEST_F(OrgRecoveryTrusted, OfTwoCallersOnlyTheFirstMovesThePin) {
  const AccountStatus status = status_of(2, "key2", ann);
  auto first = loop.spawn(account.org_recovery_trusted(status));
  auto second = loop.spawn(account.org_recovery_trusted(status));
  loop.run_until_idle();
  // Both calls now wait for ann's key, each having started before any pin was saved.
  ASSERT_EQ(transport->fake().waiting_requests(), 2U);
  ASSERT_TRUE(transport->fake().answer_next(HttpAnswer{200, json::to_json(ann.published())}));
  ASSERT_TRUE(transport->fake().answer_next(HttpAnswer{200, json::to_json(ann.published())}));
  loop.run_until_idle();
  ASSERT_TRUE(first.ready() && second.ready());
  EXPECT_TRUE(first.take().value().value());
  // The first call has pinned version 2 meanwhile, so the second finds the pin changed and answers
  // false, though the key is the same. A fresh call with this status would match the pin.
  EXPECT_FALSE(second.take().value().value());
  EXPECT_EQ(org_pin(), (OrgPin{2, "key2"}));
}

TEST_F(OrgRecoveryTrusted, AFailedPinWriteIsTheError) {
  // Must come before fail_writes, because pinning a member writes to the store too. The signature
  // is good, so the error shows that a key isn't reported as trusted unless its pin was saved.
  pin(ann);
  store->fail_writes(AccountError::storage("disk full"));
  EXPECT_EQ(run(account.org_recovery_trusted(status_of(2, "key2", ann))).error(), AccountError::storage("disk full"));
}

}  // namespace
}  // namespace corvane::account
