// The Account's stored keys, its account proof, recovery key texts, the organisation recovery
// grant and the link pins key.
#include "account/account.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "account/account_texts.h"
#include "account/memory_store.h"
#include "account/requests.h"
#include "account/tests/account_fixture.h"
#include "crypto/hash.h"
#include "crypto/hkdf.h"
#include "keys/base64.h"
#include "keys/frame.h"
#include "keys/membership_key.h"
#include "keys/org_recovery_grant.h"
#include "keys/personal_key.h"
#include "keys/recovery_key.h"
#include "keys/signing.h"

namespace corvane::account {
namespace {

// Runs an Account over a fake transport and a store whose writes can be made to fail, and checks
// what it stores, reads back, signs and derives. Some tests use the Account's own setters; others
// put bytes straight under its store keys, so that damaged, misnamed or foreign records reach its
// readers. The grant tests seal a recovery key to a membership and let the Account open it with a
// stored key or the caller's fallback. For the proof and the pins key, the expected result is
// worked out separately from the lower-level key and crypto functions.
keys::MembershipSecret membership_of(std::uint64_t version) {
  auto key = keys::new_membership_key(version, false);
  // An ASSERT returns without a value, so it can't be used in a function that returns a key;
  // EXPECT records the failure instead.
  EXPECT_TRUE(key.has_value());
  return std::move(*key);
}

// Bypasses the Account's encoding, so a test can store bytes no setter would write. The ASSERT
// leaves only this helper; the calling test carries on.
void store_raw(Store& store, const std::string& key, crypto::ByteView value) {
  ASSERT_TRUE(store.put(key, crypto::SecretBytes(value)).has_value());
}

class AccountKeys : public ::testing::Test, protected testing::AccountFixture {};

TEST_F(AccountKeys, AnEmptyStoreHoldsNoKeysAndNoPins) {
  // Absence is a successful result holding no key, not an error.
  EXPECT_EQ(account.personal().value(), std::nullopt);
  EXPECT_EQ(account.membership().value(), std::nullopt);
  EXPECT_TRUE(account.memberships().value().empty());
  EXPECT_TRUE(account.pins().empty());
  // Looking for keys and pins must not create records as a side effect.
  EXPECT_EQ(store->writes(), 0U);
}

TEST_F(AccountKeys, PersonalKeyRoundTripsUnderItsStoreKey) {
  auto key = keys::new_personal_key(4, false);
  ASSERT_TRUE(key.has_value());
  ASSERT_TRUE(account.set_personal(*key).has_value());
  const auto stored = store->get("account:personal");
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(*stored, keys::encode_personal_key(*key));
  EXPECT_EQ(account.personal().value(), std::optional<keys::PersonalKey>(key->clone()));
}

TEST_F(AccountKeys, UndecodableStoredKeysAreKeysErrors) {
  store_raw(*store, "account:personal", crypto::as_bytes("junk"));
  const auto personal = account.personal();
  ASSERT_FALSE(personal.has_value());
  EXPECT_EQ(personal.error().kind(), AccountError::Kind::Keys);
  EXPECT_EQ(personal.error().message(), "malformed personal key");

  ASSERT_TRUE(account.keep_membership(membership_of(1)).has_value());
  const crypto::SecretBytes whole = keys::encode_membership(membership_of(2));
  // One byte is cut from the end of version 2 while version 1 stays whole. Both readers still
  // fail: a damaged record is reported, not skipped in favour of an older key.
  store_raw(*store, "account:membership:org-1:2", whole.view().first(whole.size() - 1));
  for (const AccountError& error : {account.memberships().error(), account.membership().error()}) {
    EXPECT_EQ(error.kind(), AccountError::Kind::Keys);
    EXPECT_EQ(error.message(), "malformed membership key");
  }
}

TEST_F(AccountKeys, MembershipsComeBackByTheirOwnVersionAscending) {
  // Kept out of order, so the ascending result can't come from the order of the calls.
  for (const std::uint64_t version : {1U, 3U, 2U})
    ASSERT_TRUE(account.keep_membership(membership_of(version)).has_value());
  EXPECT_EQ(store->list("account:membership:org-1:"),
            (std::vector<std::string>{"account:membership:org-1:1", "account:membership:org-1:2",
                                      "account:membership:org-1:3"}));
  // The version inside the value counts, not the one in the store key; another org's are not ours.
  store_raw(*store, "account:membership:org-1:9", keys::encode_membership(membership_of(7)).view());
  // Version 8 would beat 7 as the newest if this record were counted, so the last check below also
  // proves it is left out.
  store_raw(*store, "account:membership:org-2:8", keys::encode_membership(membership_of(8)).view());

  const auto all = account.memberships();
  ASSERT_TRUE(all.has_value()) << all.error();
  std::vector<std::uint64_t> versions;
  for (const auto& [version, key] : *all) {
    EXPECT_EQ(key.version, version);
    versions.push_back(version);
  }
  EXPECT_EQ(versions, (std::vector<std::uint64_t>{1, 2, 3, 7}));
  // The current membership is the one with the highest version, here 7 out of 1, 2, 3 and 7,
  // although its record is named 9.
  EXPECT_EQ(account.membership().value()->version, 7U);
}

TEST_F(AccountKeys, OfTwoRecordsWithOneVersionTheLaterListedWins) {
  const keys::MembershipSecret first = membership_of(5);
  const keys::MembershipSecret second = membership_of(5);
  store_raw(*store, "account:membership:org-1:5", keys::encode_membership(first).view());
  // A name ending in 50 sorts after the one ending in 5, its own prefix, yet both values carry
  // version 5. The two therefore compete for one place, and the second key must be the one left.
  store_raw(*store, "account:membership:org-1:50", keys::encode_membership(second).view());
  EXPECT_EQ(account.membership().value(), std::optional<keys::MembershipSecret>(second.clone()));
}

// A store whose listing names a membership record that is gone by the time it is read.
class VanishingStore final : public Store {
 public:
  std::optional<crypto::SecretBytes> get(std::string_view key) override { return inner.get(key); }
  Result<void> put(std::string_view key, crypto::SecretBytes value) override {
    return inner.put(key, std::move(value));
  }
  Result<void> remove(std::string_view key) override { return inner.remove(key); }
  std::vector<std::string> list(std::string_view prefix) override {
    std::vector<std::string> names = inner.list(prefix);
    // The extra name goes in front of the real ones, so a reader that stopped at the missing
    // record would also lose those listed after it.
    names.insert(names.begin(), "account:membership:org-1:0");
    return names;
  }
  MemoryStore inner;
};

TEST(AccountMemberships, ARecordGoneBetweenListingAndReadingIsSkipped) {
  auto store = std::make_shared<VanishingStore>();
  Account account(AccountContext{"corvane", "org-1", "alice", "d1", "k",
                                 std::make_shared<testing::FakeAccountTransport>(), store, testing::device_seed()});
  // Here the listing holds nothing but the missing record, and the answer is an empty map, not an
  // error.
  EXPECT_TRUE(account.memberships().value().empty());
  ASSERT_TRUE(account.keep_membership(membership_of(4)).has_value());
  EXPECT_EQ(account.membership().value()->version, 4U);
}

TEST_F(AccountKeys, StoreWriteFailuresPassThroughUnchanged) {
  const AccountError failure = AccountError::storage("disk full");
  store->fail_writes(failure);
  auto personal = keys::new_personal_key(1, false);
  ASSERT_TRUE(personal.has_value());
  EXPECT_EQ(account.set_personal(*personal).error(), failure);
  EXPECT_EQ(account.keep_membership(membership_of(1)).error(), failure);
  // Reads still work while writes fail, and the refused key has left nothing behind.
  EXPECT_EQ(account.personal().value(), std::nullopt);
}

TEST_F(AccountKeys, ContextsCopyTheAccountsIdentity) {
  const keys::MembershipContext context = account.ctx();
  EXPECT_EQ(context.product, "corvane");
  EXPECT_EQ(context.org, "org-1");
  EXPECT_EQ(context.user, "alice");
  // Product and organisation come from the account; the recovery key version and the administrator
  // come from the caller.
  const keys::GrantContext grant = account.grant_ctx(6, "admin-1");
  EXPECT_EQ(grant.product, "corvane");
  EXPECT_EQ(grant.org, "org-1");
  EXPECT_EQ(grant.org_version, 6U);
  EXPECT_EQ(grant.admin, "admin-1");
  // These names are where the records live, so a change to either would leave records already
  // stored under the old name unfound.
  EXPECT_EQ(account.org_pin_key(), "account:org-recovery:org-1");
  EXPECT_EQ(account.pins_store_key(), "account:pins:org-1");
}

TEST_F(AccountKeys, ProofSignsTheTimeItSends) {
  // A fixed clock makes the time in the body and in the signed text known in advance.
  transport->fake().set_now_ms(1700000000123);
  const auto proof = account.proof("rotate");
  ASSERT_TRUE(proof.has_value()) << proof.error();
  // Cuts the signature out of the JSON body by position: after the fixed prefix and before the
  // last 21 characters, which are 7 for the closing quote and the "ts" label, 13 digits and a
  // brace.
  const std::string sig = [&] {
    const std::string body = post(*proof);
    const std::string prefix = R"({"device":"d1","sig":")";
    EXPECT_EQ(body.substr(0, prefix.size()), prefix);
    EXPECT_EQ(body.substr(body.size() - 21), R"(","ts":1700000000123})");
    return body.substr(prefix.size(), body.size() - prefix.size() - 21);
  }();
  const auto signature = keys::from_b64url(sig);
  ASSERT_TRUE(signature.has_value());
  // The device seed stands in as the signing seed of an otherwise empty membership secret, which
  // yields the public key matching the device's signatures.
  const auto public_key = keys::membership_signing_key({0, {}, {}, testing::device_seed()});
  ASSERT_TRUE(public_key.has_value());
  const std::string text = account_proof_bytes("corvane", "d1", "rotate", 1700000000123);
  EXPECT_TRUE(keys::verify(*public_key, crypto::as_bytes(text), *signature));
  // Device and time are the same and only the action differs, so a proof made for "rotate" must
  // not pass for "lockdown".
  EXPECT_FALSE(keys::verify(
      *public_key, crypto::as_bytes(account_proof_bytes("corvane", "d1", "lockdown", 1700000000123)), *signature));
}

TEST(AccountProof, ASeedThatCannotSignIsAnErrorNotACrash) {
  auto transport = std::make_shared<testing::FakeAccountTransport>();
  // The seed is one byte short of the 32 that device_seed gives. The Account can still be built;
  // the error appears when it has to sign.
  Account account(AccountContext{"corvane", "org-1", "alice", "d1", "k", transport,
                                 std::make_shared<testing::FaultyStore>(), crypto::SecretBytes(31)});
  const auto proof = account.proof("lockdown");
  ASSERT_FALSE(proof.has_value());
  EXPECT_EQ(proof.error().kind(), AccountError::Kind::Keys);
}

TEST(AccountRecoveryKey, EachCallGivesANewValidText) {
  // A set drops duplicates, so a size of 8 after eight calls means that no text came twice.
  std::set<std::string> seen;
  for (int i = 0; i < 8; ++i) {
    const keys::SecretText text = Account::new_recovery_key();
    EXPECT_TRUE(keys::parse_recovery_key(text).has_value()) << "not a recovery key";
    seen.emplace(text.begin(), text.end());
  }
  EXPECT_EQ(seen.size(), 8U);
}

// A status whose organisation recovery key (version 5) is granted to alice's membership `to`.
class OrgRecoveryPrivate : public AccountKeys {
 protected:
  // The version named in the grant is passed apart from the key it is sealed to, so a test can
  // make the two disagree. The administrator goes only into the sealing context; the default,
  // "alice", is the account's own user, and the grant opens only under that name.
  AccountStatus granted_to(const keys::MembershipSecret& to, std::uint64_t membership_version,
                           const std::string& admin = "alice") {
    const keys::GrantContext context{"corvane", "org-1", 5, admin};
    auto sealed = keys::grant_org_recovery(to.public_key, context, org_private.view());
    EXPECT_TRUE(sealed.has_value());
    AccountStatus status;
    status.org_recovery = OrgRecoveryStatus{
        5, "pub", "admin-1", "sig", Grant{membership_version, keys::to_b64url(*sealed)}, {}, 0, false};
    return status;
  }

  crypto::SecretBytes org_private{crypto::as_bytes("0123456789abcdef0123456789abcdef")};
  // Tests put this key in the store when they need it; the fallback is never stored and reaches
  // the Account only as an argument.
  keys::MembershipSecret stored = membership_of(2);
  keys::MembershipSecret fallback = membership_of(9);
};

TEST_F(OrgRecoveryPrivate, OpensWithTheGrantsMembershipOrTheFallback) {
  ASSERT_TRUE(account.keep_membership(stored).has_value());
  // The fallback can't open this grant, so the result shows that the stored version 2 was used.
  EXPECT_EQ(account.org_recovery_private(granted_to(stored, 2), fallback).value(),
            std::optional<crypto::SecretBytes>(org_private.clone()));
  // No stored membership of version 9: the caller's fallback opens it.
  EXPECT_EQ(account.org_recovery_private(granted_to(fallback, 9), fallback).value(),
            std::optional<crypto::SecretBytes>(org_private.clone()));
}

TEST_F(OrgRecoveryPrivate, NoGrantOrOneThatDoesNotOpenIsNone) {
  ASSERT_TRUE(account.keep_membership(stored).has_value());
  AccountStatus no_org_recovery;
  EXPECT_EQ(account.org_recovery_private(no_org_recovery, fallback).value(), std::nullopt);
  AccountStatus no_grant = granted_to(stored, 2);
  no_grant.org_recovery->grant.reset();
  EXPECT_EQ(account.org_recovery_private(no_grant, fallback).value(), std::nullopt);
  // Sealed for another administrator, or to another key than the one it names.
  EXPECT_EQ(account.org_recovery_private(granted_to(stored, 2, "bob"), fallback).value(), std::nullopt);
  // The grant names version 2, which is stored, so that key is tried and fails. The fallback could
  // open it but is not used, because it serves only when the named version is not stored.
  EXPECT_EQ(account.org_recovery_private(granted_to(fallback, 2), fallback).value(), std::nullopt);
}

TEST_F(OrgRecoveryPrivate, ABadGrantTextOrStoredMembershipIsAnError) {
  AccountStatus status = granted_to(stored, 2);
  // Text that can't be decoded is a State error, unlike a well-formed grant that merely doesn't
  // open, which gives none.
  status.org_recovery->grant->sealed = "not base64url!";
  const auto bad_text = account.org_recovery_private(status, fallback);
  ASSERT_FALSE(bad_text.has_value());
  EXPECT_EQ(bad_text.error(), AccountError::state("grant isn't base64url"));

  // The damaged record has the very version the grant names; its decoding error reaches the caller
  // and is not treated as a missing membership.
  store_raw(*store, "account:membership:org-1:2", crypto::as_bytes("cut"));
  const auto bad_store = account.org_recovery_private(granted_to(stored, 2), fallback);
  ASSERT_FALSE(bad_store.has_value());
  EXPECT_EQ(bad_store.error().message(), "malformed membership key");
}

TEST_F(AccountKeys, PinsKeyIsHkdfOverTheLabelledSaltAndFramedContext) {
  const crypto::Bytes secret(32, 0x42);
  const auto key = account.pins_key(secret, "session-1");
  ASSERT_TRUE(key.has_value()) << key.error();
  ASSERT_EQ(key->size(), 32U);

  // The salt is the SHA-256 of a fixed label, so changing the label by one character would change
  // every pins key.
  const crypto::Bytes salt = crypto::sha256(crypto::as_bytes("corvane-chat link pins v2"));
  const auto prk = crypto::hkdf_extract(salt, secret);
  ASSERT_TRUE(prk.has_value());
  // The framed context holds product, organisation and session but neither user nor device, so two
  // devices with the same secret and session arrive at the same key.
  const auto expected = crypto::hkdf_expand(prk->view(), keys::frame({"corvane", "org-1", "session-1"}), 32);
  ASSERT_TRUE(expected.has_value());
  EXPECT_EQ(*key, *expected);

  // Each input changes the key; the same inputs give the same key.
  EXPECT_EQ(account.pins_key(secret, "session-1").value(), *key);
  EXPECT_NE(account.pins_key(secret, "session-2").value(), *key);
  EXPECT_NE(account.pins_key(crypto::Bytes(32, 0x43), "session-1").value(), *key);
}

}  // namespace
}  // namespace corvane::account
