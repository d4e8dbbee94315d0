// Every lock of the account keys: it opens with its own open, on both key kinds; any change of its
// context fails to open; and its info, associated data and plaintext are exactly the protocol's
// bytes (checked by opening with the primitives and hand-built frames).
#include <string>

#include <gtest/gtest.h>

#include "crypto/hash.h"
#include "crypto/hkdf.h"
#include "crypto/hpke.h"
#include "keys/aead_seal.h"
#include "keys/frame.h"
#include "keys/hpke_seal.h"
#include "keys/key_pair.h"
#include "keys/link_seal.h"
#include "keys/membership_lock.h"
#include "keys/org_recovery_grant.h"
#include "keys/recovery_lock.h"
#include "testing/hex.h"

namespace corvane::keys {
namespace {

using crypto::Bytes;
using crypto::SecretBytes;
using testing::from_hex;
using testing::to_hex;

// Makes each kind of lock, opens it with its own open function, and opens it again from info and
// associated data written out by hand as hex. The second way catches a change that sealing and
// opening share, which a round trip alone would miss. The parameterised fixture makes new keys for
// each test and runs it for both key kinds. Further cases alter one input at a time, or seal a
// wrong plaintext under the right context, to fix which error comes back. The recovery lock has
// its own fixture, which derives the AES key by hand.
std::string text_hex(std::string_view text) { return to_hex(crypto::as_bytes(text)); }

// Gives the four-byte big-endian length that precedes each part of a frame, so 7 becomes
// "00000007". The shifts are spelled out so that the expected bytes don't come from the framing
// code under test.
std::string length_hex(size_t length) {
  const Bytes bytes = {static_cast<uint8_t>(length >> 24), static_cast<uint8_t>(length >> 16),
                       static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)};
  return to_hex(bytes);
}

// A frame part written out by hand, for layouts checked against the code's.
std::string part_hex(std::string_view text) { return length_hex(text.size()) + text_hex(text); }
// A number is a frame part of its own, always eight bytes long and big-endian: 6 becomes
// "00000008" followed by "0000000000000006".
std::string number_hex(uint64_t number) {
  Bytes bytes(8);
  for (size_t i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(number >> (56 - 8 * i));
  return "00000008" + to_hex(bytes);
}

// The plaintext an HPKE lock carries, opened with the primitives from a hand-built info and aad.
Bytes open_directly(bool post_quantum, const SecretBytes& private_key, const Bytes& sealed, std::string_view info,
                    const std::string& aad_hex) {
  const auto parts = unframe(sealed);
  // Both a bad frame and a failed decryption come back as empty bytes. The callers compare with an
  // encoded key, which is not empty, so either failure shows up as a mismatch.
  if (!parts || parts->size() != 2) return {};
  auto opened = crypto::hpke_open(post_quantum, private_key.view(), (*parts)[0], (*parts)[1], crypto::as_bytes(info),
                                  from_hex(aad_hex));
  return opened ? opened->expose() : Bytes{};
}

// The parameter is true for post-quantum keys and false for classic ones, and all four key pairs
// of a run are of that one kind.
class Locks : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    // The versions in play all differ: 5 for the personal key, 6 for the membership, 3 in the
    // grant and 2 for the org key in its own test. A lock that bound the wrong one would therefore
    // fail to open.
    personal_ = *new_personal_key(5, post_quantum());
    membership_ = *new_membership_key(6, post_quantum());
    org_ = *new_key_pair(post_quantum());
    link_ = *new_key_pair(post_quantum());
  }
  bool post_quantum() const { return GetParam(); }

  PersonalKey personal_;
  MembershipSecret membership_;
  crypto::HpkeKeyPair org_;
  crypto::HpkeKeyPair link_;
  const MembershipContext context_{"corvane", "org-1", "user-1"};
  const GrantContext grant_{"corvane", "org-1", 3, "admin-1"};
};

TEST_P(Locks, MembershipToPersonalKey) {
  // Locking takes no version argument because the 6 is read from the membership itself. The opener
  // has to supply it, since it is needed to rebuild the associated data.
  const Bytes locked = *lock_membership(personal_.public_key, context_, membership_);
  const auto opened = open_membership(personal_, context_, 6, locked);
  // The check has to stop the test here, as the next line dereferences the result.
  ASSERT_TRUE(opened.has_value()) << opened.error().message();
  EXPECT_EQ(*opened, membership_);

  // Each entry changes exactly one field, so each refusal proves that this field is bound into the
  // lock.
  const MembershipContext changes[] = {
      {"corvane2", "org-1", "user-1"}, {"corvane", "org-2", "user-1"}, {"corvane", "org-1", "user-2"}};
  for (const auto& changed : changes) {
    const auto refused = open_membership(personal_, changed, 6, locked);
    ASSERT_FALSE(refused.has_value()) << changed.product << changed.org << changed.user;
    EXPECT_EQ(refused.error().message(), "decryption failed");
  }
  // Another version is in the associated data, so it fails to open before any version check.
  EXPECT_EQ(open_membership(personal_, context_, 7, locked).error().message(), "decryption failed");

  // This comes to 42 bytes: 11 for the product, 9 for the org, 10 for the user and 12 for the
  // version. The personal key's own version, 5, is not among them.
  const std::string aad = part_hex("corvane") + part_hex("org-1") + part_hex("user-1") + number_hex(6);
  EXPECT_EQ(open_directly(post_quantum(), personal_.private_key, locked, "corvane-chat membership key v1", aad),
            encode_membership(membership_).expose());
}

TEST_P(Locks, MembershipToOrgRecoveryKey) {
  // The org key's version is a separate argument because the public key passed in carries none.
  const Bytes locked = *lock_membership_to_org(org_.public_key, 2, context_, membership_);
  const auto opened = open_membership_with_org(org_.private_key.view(), org_.public_key, 2, context_, 6, locked);
  ASSERT_TRUE(opened.has_value()) << opened.error().message();
  EXPECT_EQ(*opened, membership_);

  // The first three rows change a context field and the last two change one number each. All five
  // inputs are in the associated data, so all end in the same error.
  const struct {
    const char* name;
    MembershipContext context;
    uint64_t org_version;
    uint64_t version;
  } changes[] = {
      {"product", {"x", "org-1", "user-1"}, 2, 6},
      {"org", {"corvane", "x", "user-1"}, 2, 6},
      {"user", {"corvane", "org-1", "x"}, 2, 6},
      {"org version", context_, 3, 6},
      {"version", context_, 2, 5},
  };
  for (const auto& c : changes) {
    const auto refused =
        open_membership_with_org(org_.private_key.view(), org_.public_key, c.org_version, c.context, c.version, locked);
    ASSERT_FALSE(refused.has_value()) << c.name;
    EXPECT_EQ(refused.error().message(), "decryption failed") << c.name;
  }

  // The order counts: the membership version (6) comes before the org key version (2), and the
  // reverse would not decrypt. The info text also differs from that of the personal lock, so one
  // kind can't be opened as the other.
  const std::string aad = part_hex("corvane") + part_hex("org-1") + part_hex("user-1") + number_hex(6) + number_hex(2);
  EXPECT_EQ(open_directly(post_quantum(), org_.private_key, locked, "corvane-chat membership key org v1", aad),
            encode_membership(membership_).expose());
}

TEST_P(Locks, OrgRecoveryGrant) {
  // The org's private key is sealed here to the membership's public key, so whoever holds the
  // membership secret can reach the org key.
  const Bytes sealed = *grant_org_recovery(membership_.public_key, grant_, org_.private_key.view());
  const auto opened = open_org_recovery_grant(membership_, grant_, sealed);
  ASSERT_TRUE(opened.has_value()) << opened.error().message();
  EXPECT_EQ(*opened, org_.private_key);

  // One field differs in each entry, including the admin, so a grant made for one admin does not
  // open under another's name.
  const GrantContext changes[] = {{"x", "org-1", 3, "admin-1"},
                                  {"corvane", "x", 3, "admin-1"},
                                  {"corvane", "org-1", 4, "admin-1"},
                                  {"corvane", "org-1", 3, "x"}};
  for (const auto& changed : changes) {
    const auto refused = open_org_recovery_grant(membership_, changed, sealed);
    ASSERT_FALSE(refused.has_value()) << changed.product << changed.org << changed.org_version << changed.admin;
    EXPECT_EQ(refused.error().message(), "decryption failed");
  }

  // The plaintext is the private key as it is, not framed.
  const std::string aad = part_hex("corvane") + part_hex("org-1") + number_hex(3) + part_hex("admin-1");
  EXPECT_EQ(open_directly(post_quantum(), membership_.private_key, sealed, "corvane-chat org recovery grant v1", aad),
            org_.private_key.expose());
}

TEST_P(Locks, PersonalKeyForALinkingDevice) {
  // Neither sealing nor opening is told a version. The session is the only context, and the
  // version travels inside the encoded personal key.
  const Bytes sealed = *seal_for_link(link_.public_key, "session-1", personal_);
  const auto opened = open_link(link_.private_key.view(), link_.public_key, "session-1", sealed);
  ASSERT_TRUE(opened.has_value()) << opened.error().message();
  EXPECT_EQ(*opened, personal_);

  const auto other_session = open_link(link_.private_key.view(), link_.public_key, "session-2", sealed);
  ASSERT_FALSE(other_session.has_value());
  EXPECT_EQ(other_session.error().message(), "decryption failed");

  // The associated data is a frame even for a single value: 00000009, then the nine bytes of
  // "session-1".
  EXPECT_EQ(open_directly(post_quantum(), link_.private_key, sealed, "corvane-chat device link session v1",
                          part_hex("session-1")),
            encode_personal_key(personal_).expose());
}

TEST_P(Locks, OpeningsDecodeTheirPlaintextAndCheckItsVersion) {
  // Values sealed under the right info and aad whose plaintext is not what the lock promised.
  const MembershipSecret other_version = [&] {
    MembershipSecret m = membership_.clone();
    m.version = 9;
    return m;
  }();
  // The uint64_t braces make these entries eight-byte number parts, the same bytes number_hex
  // writes.
  const Bytes membership_aad = frame({"corvane", "org-1", "user-1", uint64_t{6}});
  // Decryption succeeds, because info and associated data both match version 6. Only comparing the
  // decoded version, 9, with the requested 6 can refuse this value.
  const Bytes wrong_version = *hpke_seal(personal_.public_key, "corvane-chat membership key v1", membership_aad,
                                         encode_membership(other_version).view());
  const auto mismatch = open_membership(personal_, context_, 6, wrong_version);
  ASSERT_FALSE(mismatch.has_value());
  EXPECT_EQ(mismatch.error(), Error::mismatch("membership key version mismatch"));
  EXPECT_EQ(mismatch.error().kind(), Error::Kind::Mismatch);

  // The org route makes its own version check after decrypting, so it gets its own mismatched
  // value, with the org key version 2 added at the end.
  const Bytes org_aad = frame({"corvane", "org-1", "user-1", uint64_t{6}, uint64_t{2}});
  const Bytes org_wrong_version = *hpke_seal(org_.public_key, "corvane-chat membership key org v1", org_aad,
                                             encode_membership(other_version).view());
  EXPECT_EQ(open_membership_with_org(org_.private_key.view(), org_.public_key, 2, context_, 6, org_wrong_version)
                .error()
                .message(),
            "membership key version mismatch");

  // Three bytes that decrypt correctly but don't decode. The error names the kind of value
  // expected, not a decryption failure.
  const Bytes not_a_membership =
      *hpke_seal(personal_.public_key, "corvane-chat membership key v1", membership_aad, Bytes{1, 2, 3});
  EXPECT_EQ(open_membership(personal_, context_, 6, not_a_membership).error().message(), "malformed membership key");

  const Bytes not_a_personal_key =
      *hpke_seal(link_.public_key, "corvane-chat device link session v1", frame({"s"}), Bytes{1, 2, 3});
  EXPECT_EQ(open_link(link_.private_key.view(), link_.public_key, "s", not_a_personal_key).error().message(),
            "malformed personal key");
}

// 100 bytes fits neither key kind, and the answer is "bad key" although the private key and the
// sealed value are in order. In the second half the sealed value is empty, which would be
// "malformed seal" had it been looked at first, so the key is checked before it.
TEST_P(Locks, OpeningWithAPublicKeyOfNeitherLengthIsBadKey) {
  const Bytes sealed = *seal_for_link(link_.public_key, "session-1", personal_);
  EXPECT_EQ(open_link(link_.private_key.view(), Bytes(100), "session-1", sealed).error().message(), "bad key");
  PersonalKey broken = personal_.clone();
  broken.public_key.resize(100);
  EXPECT_EQ(open_membership(broken, context_, 6, Bytes{}).error().message(), "bad key");
}

TEST_P(Locks, SealedValueOfOnePartIsMalformedSeal) {
  // A well-formed frame that holds one part where two are needed. The single byte ff further down
  // is no frame at all, and both must give the same error.
  const Bytes one_part = frame({"only"});
  EXPECT_EQ(open_link(link_.private_key.view(), link_.public_key, "s", one_part).error(),
            Error::malformed("malformed seal"));
  EXPECT_EQ(open_org_recovery_grant(membership_, grant_, Bytes{0xff}).error(), Error::malformed("malformed seal"));
}

// Bool() supplies false and then true, and the lambda turns these into readable suffixes for the
// test names.
INSTANTIATE_TEST_SUITE_P(BothKinds, Locks, ::testing::Bool(),
                         [](const auto& test) { return test.param ? "PostQuantum" : "Classic"; });

// The recovery lock, which is AES-GCM under a key derived from the 16-byte recovery key.
class RecoveryLock : public ::testing::Test {
 protected:
  // The lock key derived by hand: HKDF-SHA256 with the salt SHA-256("corvane-chat recovery key v1").
  static Bytes derived_key(const Bytes& recovery, const std::string& info_hex, size_t length) {
    // The salt is the same for everyone and for both forms. What separates people and forms is the
    // info given to the expand step.
    const Bytes salt = crypto::sha256(crypto::as_bytes("corvane-chat recovery key v1"));
    const auto prk = crypto::hkdf_extract(salt, recovery);
    return crypto::hkdf_expand(prk->view(), from_hex(info_hex), length)->expose();
  }

  // Sixteen different bytes, so that a swapped or dropped byte changes the derived key.
  const Bytes recovery_ = from_hex("000102030405060708090a0b0c0d0e0f");
  const PersonalKey key_ = *new_personal_key(4, true);
};

TEST_F(RecoveryLock, CurrentFormIsAes256UnderTheV2Key) {
  const Bytes locked = *lock_with_recovery(recovery_, "person-1", key_);
  // The 28 extra bytes are the 12-byte nonce and the 16-byte tag of AES-GCM.
  EXPECT_EQ(locked.size(), encode_personal_key(key_).size() + 28);
  // The person is bound twice, here in the key derivation and below in the associated data. The
  // version, 4, is only in the associated data. Asking for 32 bytes is what makes this AES-256.
  const Bytes key = derived_key(recovery_, part_hex("personal key lock v2") + part_hex("person-1"), 32);
  const auto opened = aead_open(key, from_hex(part_hex("personal key") + part_hex("person-1") + number_hex(4)), locked);
  ASSERT_TRUE(opened.has_value()) << opened.error().message();
  EXPECT_EQ(*opened, encode_personal_key(key_));
}

TEST_F(RecoveryLock, OlderFormIsAes128UnderTheV1Key) {
  const Bytes locked = *lock_with_recovery_v1_for_testing(recovery_, "person-1", key_);
  // The older form differs in the label, which lacks " v2", and in the 16-byte key length. Its
  // associated data is the same as in the current form.
  const Bytes key = derived_key(recovery_, part_hex("personal key lock") + part_hex("person-1"), 16);
  const auto opened = aead_open(key, from_hex(part_hex("personal key") + part_hex("person-1") + number_hex(4)), locked);
  ASSERT_TRUE(opened.has_value()) << opened.error().message();
  EXPECT_EQ(*opened, encode_personal_key(key_));
}

// Nothing in the bytes marks the form: both are the encoded key plus 28 bytes, and both open as
// nonce, ciphertext and tag. Opening can tell them apart only by which derived key decrypts.
TEST_F(RecoveryLock, BothFormsOpen) {
  for (const auto& locked : {*lock_with_recovery(recovery_, "person-1", key_),
                             *lock_with_recovery_v1_for_testing(recovery_, "person-1", key_)}) {
    const auto opened = open_with_recovery(recovery_, "person-1", 4, locked);
    ASSERT_TRUE(opened.has_value()) << opened.error().message();
    EXPECT_EQ(*opened, key_);
  }
}

TEST_F(RecoveryLock, Refusals) {
  const Bytes locked = *lock_with_recovery(recovery_, "person-1", key_);
  const Bytes locked_v1 = *lock_with_recovery_v1_for_testing(recovery_, "person-1", key_);
  Bytes other_recovery = recovery_;
  // Flipping the lowest bit of the last byte (0f to 0e) gives the smallest possible change to the
  // recovery key.
  other_recovery[15] ^= 1;
  // A v2-locked plaintext of version 5 under the aad of version 4.
  const Bytes v2_key = derived_key(recovery_, part_hex("personal key lock v2") + part_hex("person-1"), 32);
  PersonalKey version_5 = key_.clone();
  version_5.version = 5;
  // Sealed with the right key and the associated data of version 4, this passes decryption, so
  // only the check on the decoded version can refuse it.
  const Bytes wrong_version =
      *aead_seal(v2_key, from_hex(part_hex("personal key") + part_hex("person-1") + number_hex(4)),
                 encode_personal_key(version_5).view());
  // 27 bytes is one short of a nonce and a tag, so it is refused as too short without decrypting.
  // A wrong recovery key gives the same message for both forms, so the error doesn't reveal which
  // one it was. The last row has a good lock but a recovery key one byte short.
  const struct {
    const char* name;
    Bytes recovery;
    const char* person;
    uint64_t version;
    Bytes locked;
    const char* message;
  } cases[] = {
      {"27 bytes", recovery_, "person-1", 4, Bytes(27), "ciphertext too short"},
      {"wrong recovery key", other_recovery, "person-1", 4, locked, "decryption failed"},
      {"wrong recovery key, v1", other_recovery, "person-1", 4, locked_v1, "decryption failed"},
      {"other person", recovery_, "person-2", 4, locked, "decryption failed"},
      {"other version", recovery_, "person-1", 5, locked, "decryption failed"},
      {"plaintext of another version", recovery_, "person-1", 4, wrong_version, "personal key version mismatch"},
      {"15-byte recovery key", Bytes(15), "person-1", 4, locked, "a recovery key is 16 bytes"},
  };
  for (const auto& c : cases) {
    const auto opened = open_with_recovery(c.recovery, c.person, c.version, c.locked);
    ASSERT_FALSE(opened.has_value()) << c.name;
    EXPECT_EQ(opened.error().message(), c.message) << c.name;
  }
}

TEST_F(RecoveryLock, LockingNeedsA16ByteRecoveryKey) {
  // 15 and 17 lie on either side of the one accepted length, so neither padding nor truncating a
  // key would pass.
  for (const size_t size : {0u, 15u, 17u}) {
    const auto locked = lock_with_recovery(Bytes(size), "person-1", key_);
    ASSERT_FALSE(locked.has_value()) << size;
    EXPECT_EQ(locked.error(), Error::malformed("a recovery key is 16 bytes")) << size;
  }
}

}  // namespace
}  // namespace corvane::keys
