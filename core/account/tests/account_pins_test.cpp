// Trusting published member keys: first-use pinning, a newer version vouched for by the pinned
// one, and everything that is not trusted.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "account/account.h"
#include "account/tests/account_fixture.h"
#include "keys/base64.h"

namespace corvane::account {
namespace {

using testing::MemberKey;

// Runs verified_member against a real pin record in a fake store. Its answer has three outcomes:
// true for a trusted key, false for one that isn't, and an error when the pin can't be written.
// published() gives a self-signed key, and published(&signer) one signed by another key. The
// leading :: is needed because plain testing names the account's own namespace here.
class VerifiedMember : public ::testing::Test, protected testing::AccountFixture {
 protected:
  // Reads the record as raw text, past the account's own parser, so that tests can check the exact
  // stored form. A missing record gives an empty string.
  [[nodiscard]] std::string stored_pins() const {
    const auto stored = store->get("account:pins:org-1");
    return stored ? std::string(json::as_text(stored->view())) : std::string();
  }
  // An error is recorded as a test failure and then counts as false, so a test that expects false
  // can't pass because of a storage error.
  [[nodiscard]] bool trusted(const PublishedKey& key) {
    const auto answer = account.verified_member(key);
    EXPECT_TRUE(answer.has_value()) << answer.error();
    return answer.value_or(false);
  }

  // Two versions of one user, each with its own keys. Every test gets a new fixture, so pins don't
  // carry over between tests.
  MemberKey bob1 = MemberKey::make("bob", 1);
  MemberKey bob2 = MemberKey::make("bob", 2);
};

TEST_F(VerifiedMember, AFirstSelfSignedKeyIsPinnedAndThenTrustedWithoutACheck) {
  const PublishedKey key = bob1.published();
  EXPECT_TRUE(trusted(key));
  // Fixes the stored text to the letter, including the field order version, signingKey, publicKey.
  EXPECT_EQ(stored_pins(), R"({"bob":{"version":1,"signingKey":")" + bob1.signing_key() + R"(","publicKey":")" +
                               bob1.public_key() + R"("}})");
  EXPECT_EQ(account.pins().at("bob"), (Pin{1, bob1.signing_key(), bob1.public_key()}));

  // Same version and public key: trusted as pinned, even with the signature gone; nothing written.
  const std::size_t writes = store->writes();
  PublishedKey unsigned_again = key;
  // Without a signature and signing key the key couldn't pass a check, so a true answer can only
  // come from comparing it with the pin.
  unsigned_again.sig.reset();
  unsigned_again.signing_key.reset();
  EXPECT_TRUE(trusted(unsigned_again));
  EXPECT_EQ(store->writes(), writes);
}

TEST_F(VerifiedMember, KeysThatCannotBeCheckedAreNotTrustedAndNotPinned) {
  const MemberKey mallory = MemberKey::make("mallory", 1);
  struct Case {
    const char* name;
    PublishedKey key;
  };
  std::vector<Case> cases;
  // Each case starts from a valid key and changes one thing, so a refusal can only be due to that
  // change.
  auto with = [&](const char* name, auto change) {
    PublishedKey key = bob1.published();
    change(key);
    cases.push_back({name, std::move(key)});
  };
  with("no signing key", [](PublishedKey& k) { k.signing_key.reset(); });
  with("no signature", [](PublishedKey& k) { k.sig.reset(); });
  with("no signer named", [](PublishedKey& k) { k.signed_by.reset(); });
  with("signer is another user", [](PublishedKey& k) { k.signed_by = "carol"; });
  with("signer differs only in case", [](PublishedKey& k) { k.signed_by = "Bob"; });
  with("signature not base64url", [](PublishedKey& k) { k.sig = "!!"; });
  with("signing key not base64url", [](PublishedKey& k) { k.signing_key = "a+b/"; });
  // Takes only the signature from the key signed by mallory; the signing key stays Bob's, so the
  // two don't belong together.
  with("signature by someone else", [&](PublishedKey& k) { k.sig = bob1.published(&mallory).sig; });
  with("public key swapped after signing", [&](PublishedKey& k) { k.public_key = bob2.public_key(); });
  with("version changed after signing", [](PublishedKey& k) { k.version = 3; });
  // Drops the last character of the encoded text, not a whole byte of the signature.
  with("signature cut short", [](PublishedKey& k) { k.sig->pop_back(); });
  // A valid signature by another member's key that names that member.
  cases.push_back({"signed by another member", [&] {
                     PublishedKey key = mallory.published();
                     // Only the user is changed, so signed_by still names mallory. Trusting it
                     // would let any member publish a key in Bob's name.
                     key.user = "bob";
                     return key;
                   }()});

  for (const Case& c : cases) {
    EXPECT_FALSE(trusted(c.key)) << c.name;
  }
  // No write at all over the whole loop, which also means that no case ran with a pin left by an
  // earlier one.
  EXPECT_EQ(store->writes(), 0U);
  EXPECT_TRUE(account.pins().empty());
}

TEST_F(VerifiedMember, TheSignerMustBeTheKeysOwnUserEvenWithAValidSignature) {
  PublishedKey key = bob1.published();
  key.signed_by = "alice";
  EXPECT_FALSE(trusted(key));
  EXPECT_TRUE(account.pins().empty());
}

// Self-signing is enough only while nothing is pinned. After that, a higher version has to be
// signed by the pinned signing key.
TEST_F(VerifiedMember, ANewVersionMustBeVouchedForByThePinnedOne) {
  ASSERT_TRUE(trusted(bob1.published()));
  // Self-signed version 2 is refused once version 1 is pinned.
  EXPECT_FALSE(trusted(bob2.published()));
  // The refused key must leave the pin untouched, or the signature by version 1 below would have
  // nothing to be checked against.
  EXPECT_EQ(account.pins().at("bob").version, 1U);
  // Signed by version 1's key it is trusted, and its pin replaces version 1's.
  EXPECT_TRUE(trusted(bob2.published(&bob1)));
  EXPECT_EQ(account.pins().at("bob"), (Pin{2, bob2.signing_key(), bob2.public_key()}));
}

TEST_F(VerifiedMember, ThePinnedVersionWithAnotherKeyOrAnOlderVersionIsRefused) {
  // The first key seen is pinned at whatever version it has, here 2, with no need for version 1
  // before it.
  ASSERT_TRUE(trusted(bob2.published()));
  // Version 2 again, with another public key, validly self-signed.
  MemberKey other2 = MemberKey::make("bob", 2);
  EXPECT_FALSE(trusted(other2.published()));
  // Even a signature by the pinned key doesn't help: it can vouch for a higher version, but not
  // for a second key under the same one.
  EXPECT_FALSE(trusted(other2.published(&bob2)));
  // An older version, however signed.
  EXPECT_FALSE(trusted(bob1.published()));
  EXPECT_FALSE(trusted(bob1.published(&bob2)));
  EXPECT_EQ(account.pins().at("bob"), (Pin{2, bob2.signing_key(), bob2.public_key()}));
}

TEST_F(VerifiedMember, PinsOfSeveralUsersAreKeptInByteOrder) {
  const MemberKey carol = MemberKey::make("carol", 4);
  const MemberKey adam = MemberKey::make("Adam", 1);
  // Pinned in the order carol, bob, Adam, so the stored order below can't be the order of
  // insertion.
  for (const MemberKey* key : std::vector<const MemberKey*>{&carol, &bob1, &adam})
    ASSERT_TRUE(trusted(key->published()));
  const std::string pins = stored_pins();
  // Searching with the quotes keeps a name from matching inside a key's base64 text, which has no
  // quotes.
  EXPECT_LT(pins.find("\"Adam\""), pins.find("\"bob\""));
  EXPECT_LT(pins.find("\"bob\""), pins.find("\"carol\""));
  EXPECT_EQ(account.pins().size(), 3U);
}

TEST_F(VerifiedMember, UnreadablePinsCountAsNoneAndAreReplacedByTheNextPin) {
  const std::string pin = R"({"version":1,"signingKey":"s","publicKey":"p"})";
  struct Case {
    const char* name;
    std::string stored;
  };
  // All of these are refused as a whole record. The cases with Carol's pin are close to valid,
  // each with a single fault.
  const std::vector<Case> cases = {
      {"not JSON", "pins"},
      {"trailing text", R"({"carol":)" + pin + "}x"},
      {"not an object", "[]"},
      {"a field missing", R"({"carol":{"version":1,"publicKey":"p"}})"},
      {"a field twice", R"({"carol":{"version":1,"version":2,"signingKey":"s","publicKey":"p"}})"},
  };
  for (const Case& c : cases) {
    // Put straight into the store, past the account's own writer, which wouldn't produce such
    // text.
    ASSERT_TRUE(store->put("account:pins:org-1", crypto::SecretBytes(crypto::as_bytes(c.stored))).has_value());
    EXPECT_TRUE(account.pins().empty()) << c.name;
    EXPECT_EQ(stored_pins(), c.stored) << c.name << ": reading must leave the record as it was";
  }
  // The last unreadable record is still stored here. Pinning Bob starts from an empty set and
  // overwrites it, so Carol's entry is gone and one pin is left.
  ASSERT_TRUE(trusted(bob1.published()));
  EXPECT_EQ(account.pins().size(), 1U);
  EXPECT_EQ(account.pins().count("bob"), 1U);
}

TEST_F(VerifiedMember, PinsAreReadInEitherFormWithSurroundingWhitespace) {
  // Bob's pin is an array of version, signing key and public key. Carol's is an object with its
  // fields in another order and an unknown one, which is ignored.
  const std::string stored = " \t\r\n{\"bob\":[1,\"" + bob1.signing_key() + "\",\"" + bob1.public_key() +
                             "\"],\"carol\":{\"extra\":true,\"publicKey\":\"p\",\"signingKey\":\"s\",\"version\":7}}\n";
  ASSERT_TRUE(store->put("account:pins:org-1", crypto::SecretBytes(crypto::as_bytes(stored))).has_value());
  EXPECT_EQ(account.pins(),
            (Pins{{"bob", Pin{1, bob1.signing_key(), bob1.public_key()}}, {"carol", Pin{7, "s", "p"}}}));
  // The array-form pin vouches for version 2.
  EXPECT_TRUE(trusted(bob2.published(&bob1)));
}

// The key itself would be trusted, but a pin that can't be kept gives the storage error instead of
// true. The pin isn't held in memory either, so pins() stays empty.
TEST_F(VerifiedMember, AFailedPinWriteIsTheAnswer) {
  const AccountError failure = AccountError::storage("disk full");
  store->fail_writes(failure);
  const auto answer = account.verified_member(bob1.published());
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(), failure);
  EXPECT_TRUE(account.pins().empty());
}

}  // namespace
}  // namespace corvane::account
