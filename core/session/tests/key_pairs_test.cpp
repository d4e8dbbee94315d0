// The key functions that belong together in pairs give back what went in, and the membership
// secret's signing seed is checked before anything else runs.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "crypto/ed25519.h"
#include "session/key_functions.h"

namespace corvane::session {
namespace {

using crypto::Bytes;

Bytes key_bytes_of(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The reason a call failed, or a marker when it succeeded.
template <class T>
std::string failure(const CoreResult<T>& result) {
  // The marker equals none of the expected reasons, so a call that succeeds by mistake fails the
  // comparison instead of reading an error that isn't there.
  return result.has_value() ? std::string("(succeeded)") : result.error().reason;
}

// The two secret fields are copied through their own clone(). Tests change the copy and keep the
// fixture's membership intact for comparison.
ffi_types::MembershipSecret clone(const ffi_types::MembershipSecret& m) {
  return {m.version, m.public_key, m.private_key.clone(), m.sign_seed.clone()};
}

class KeyPairs : public ::testing::Test {
 protected:
  // The versions 3 and 5 differ from each other and from the organisation key's 2, so a version
  // taken from the wrong key shows up in the tests.
  void SetUp() override {
    auto personal = new_personal_key(3);
    ASSERT_TRUE(personal.has_value()) << personal.error().reason;
    person = std::move(*personal);
    auto made = new_membership_key(5);
    ASSERT_TRUE(made.has_value()) << made.error().reason;
    membership = std::move(*made);
  }

  ffi_types::PersonalKey person;
  ffi_types::MembershipSecret membership;
  const ffi_types::MembershipContext context{"corvane", "org-1", "alice"};
  const ffi_types::GrantContext grant_context{"corvane", "org-1", 2, "alice"};
};

TEST_F(KeyPairs, NewKeysAreXWingOfTheVersionAsked) {
  EXPECT_EQ(person.version, 3u);
  // An X-Wing public key is an ML-KEM-768 key of 1184 bytes followed by an X25519 key of 32, which
  // makes 1216. The private key is kept as a seed of 32 bytes.
  EXPECT_EQ(person.public_key.size(), 1216u);
  EXPECT_EQ(person.private_key.size(), 32u);
  EXPECT_EQ(membership.version, 5u);
  EXPECT_EQ(membership.public_key.size(), 1216u);
  EXPECT_EQ(membership.sign_seed.size(), 32u);
  EXPECT_EQ(new_key_pair()->public_key.size(), 1216u);
  // The signing key isn't stored in the secret but derived from its seed, so the two can't drift
  // apart.
  EXPECT_EQ(*membership_signing_key(membership), *crypto::ed25519_public_key(membership.sign_seed.view()));
}

TEST_F(KeyPairs, StoredFormsDecodeToTheSameKeys) {
  EXPECT_EQ(*decode_personal_key(encode_personal_key(person).view()), person);
  // Unlike encoding a personal key, encoding a membership can fail, because it checks the length
  // of the signing seed first.
  EXPECT_EQ(*decode_membership(encode_membership(membership)->view()), membership);
  EXPECT_EQ(decode_personal_key(key_bytes_of("junk")).error().reason, "malformed personal key");
  EXPECT_EQ(decode_membership(key_bytes_of("junk")).error().reason, "malformed membership key");
}

TEST_F(KeyPairs, PersonalKeysTravelThroughTheRecoveryKeyAndTheLinkKey) {
  const ffi_types::NewRecoveryKey recovery = new_recovery_key();
  EXPECT_EQ(recovery.bytes.size(), 16u);
  // The code is the recovery key in written form, and parsing it has to give back the same 16
  // bytes.
  EXPECT_EQ(*parse_recovery_key(std::string(recovery.code.begin(), recovery.code.end())), recovery.bytes);

  const auto locked = lock_with_recovery(recovery.bytes.view(), "alice", person);
  ASSERT_TRUE(locked.has_value()) << locked.error().reason;
  EXPECT_EQ(*open_with_recovery(recovery.bytes.view(), "alice", 3, *locked), person);
  // User and version are bound into the locked form. The recovery key is right in both calls, and
  // still another user or version 4 instead of 3 can't open it.
  EXPECT_FALSE(open_with_recovery(recovery.bytes.view(), "bob", 3, *locked).has_value());
  EXPECT_FALSE(open_with_recovery(recovery.bytes.view(), "alice", 4, *locked).has_value());
  EXPECT_EQ(lock_with_recovery(Bytes(15, 1), "alice", person).error().reason, "a recovery key is 16 bytes");

  const auto link = new_key_pair();
  const auto sealed = seal_for_link(link->public_key, "session-0001", person);
  ASSERT_TRUE(sealed.has_value()) << sealed.error().reason;
  EXPECT_EQ(*open_link(link->private_key.view(), link->public_key, "session-0001", *sealed), person);
  // The key pair is the right one, so only the session id differs: a sealed key can't be carried
  // over to another link session.
  EXPECT_FALSE(open_link(link->private_key.view(), link->public_key, "session-0002", *sealed).has_value());

  const std::string qr = link_qr("session-0001", link->public_key);
  // The QR text gives back the 32-byte hash of the public key, not the key with its 1216 bytes.
  // Whoever scans it must get the key itself another way.
  EXPECT_EQ(parse_link_qr(qr), (ffi_types::LinkQr{"session-0001", link_key_hash(link->public_key)}));
  EXPECT_EQ(link_key_hash(link->public_key).size(), 32u);
}

TEST_F(KeyPairs, MembershipKeysTravelThroughThePersonalKeyAndTheOrganisationKey) {
  // Locking needs just the public key of the person, opening needs the whole personal key. The
  // context and the version have to be the same both times.
  const auto locked = lock_membership(person.public_key, context, membership);
  ASSERT_TRUE(locked.has_value()) << locked.error().reason;
  EXPECT_EQ(*open_membership(person, context, 5, *locked), membership);
  EXPECT_FALSE(open_membership(person, {"corvane", "org-1", "bob"}, 5, *locked).has_value());
  EXPECT_FALSE(open_membership(person, context, 6, *locked).has_value());

  const auto org = new_key_pair();
  // The 2 is the version of the organisation key and the 5 below is that of the membership.
  // Opening with 1 instead of 2 fails although the key pair is the right one.
  const auto to_org = lock_membership_to_org(org->public_key, 2, context, membership);
  ASSERT_TRUE(to_org.has_value()) << to_org.error().reason;
  EXPECT_EQ(*open_membership_with_org(org->private_key.view(), org->public_key, 2, context, 5, *to_org), membership);
  EXPECT_FALSE(open_membership_with_org(org->private_key.view(), org->public_key, 1, context, 5, *to_org).has_value());

  // This goes the other way: the organisation's private key is sealed to the membership key, so a
  // member who can open the membership can get at the organisation key too.
  const auto grant = grant_org_recovery(membership.public_key, grant_context, org->private_key.view());
  ASSERT_TRUE(grant.has_value()) << grant.error().reason;
  EXPECT_EQ(*open_org_recovery_grant(membership, grant_context, *grant), org->private_key);
  EXPECT_FALSE(open_org_recovery_grant(membership, {"corvane", "org-1", 3, "alice"}, *grant).has_value());
}

// Every function that takes a membership secret refuses a signing seed of another length than 32
// bytes before it does anything else, whatever else is wrong.
TEST_F(KeyPairs, ASigningSeedOfAnotherLengthFailsFirst) {
  const auto org = new_key_pair();
  // Made while the seed is still good, so the grant itself is valid and the seed is the only thing
  // wrong when it is opened below.
  const Bytes grant = *grant_org_recovery(membership.public_key, grant_context, org->private_key.view());
  using Call = std::function<std::string(const ffi_types::MembershipSecret&)>;
  const std::vector<std::pair<const char*, Call>> calls = {
      {"encode_membership", [](const auto& m) { return failure(encode_membership(m)); }},
      {"membership_signing_key", [](const auto& m) { return failure(membership_signing_key(m)); }},
      {"lock_membership", [&](const auto& m) { return failure(lock_membership(person.public_key, context, m)); }},
      // An organisation key of a bad length would fail too, but the seed is looked at first.
      {"lock_membership_to_org",
       [&](const auto& m) { return failure(lock_membership_to_org(Bytes(3, 0), 2, context, m)); }},
      {"open_org_recovery_grant",
       [&](const auto& m) { return failure(open_org_recovery_grant(m, grant_context, grant)); }},
  };
  // An empty seed and both neighbours of 32, so a check for a minimum or a maximum alone wouldn't
  // pass.
  for (const size_t seed_size : {0u, 31u, 33u}) {
    ffi_types::MembershipSecret bad = clone(membership);
    bad.sign_seed = crypto::SecretBytes(Bytes(seed_size, 1));
    for (const auto& [name, call] : calls) {
      EXPECT_EQ(call(bad), "a membership signing seed is 32 bytes") << name << " with " << seed_size << " bytes";
    }
  }
}

// Only the signing seed is checked on the way in; the key pair's lengths are the key functions'
// concern, where they use the keys.
TEST_F(KeyPairs, TheKeyPairIsTakenOverUnchecked) {
  ffi_types::MembershipSecret odd = clone(membership);
  // 5 and 7 bytes instead of 1216 and 32. Encoding and decoding give these back as they are, so a
  // successful decode says nothing about whether the key pair can be used.
  odd.public_key = Bytes(5, 2);
  odd.private_key = crypto::SecretBytes(Bytes(7, 3));
  const auto encoded = encode_membership(odd);
  ASSERT_TRUE(encoded.has_value()) << encoded.error().reason;
  EXPECT_EQ(*decode_membership(encoded->view()), odd);
  // The signing key depends on the seed alone, so the odd key pair makes no difference to it.
  EXPECT_EQ(*membership_signing_key(odd), *membership_signing_key(membership));

  // The recipient's key is 5 bytes long here and can't be locked to. The seed is good, so the
  // reason must be another one than the seed's.
  const auto refused = lock_membership(Bytes(5, 2), context, odd);
  ASSERT_FALSE(refused.has_value());
  EXPECT_NE(refused.error().reason, "a membership signing seed is 32 bytes");
}

}  // namespace
}  // namespace corvane::session
