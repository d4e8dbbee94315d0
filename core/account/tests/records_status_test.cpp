// The account status's key records and published keys.
#include "account/records_status.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "json/read.h"

namespace corvane::account {
namespace {

// The three signing fields are optional one by one, and nullopt stands for each that is absent.
TEST(PublishedKeyJson, ReadsWithOrWithoutTheSigningFields) {
  const auto minimal = json::read<PublishedKey>(R"({"user":"u","version":2,"publicKey":"pk"})");
  ASSERT_TRUE(minimal.has_value()) << minimal.error().message();
  EXPECT_EQ(*minimal, (PublishedKey{"u", 2, "pk", std::nullopt, std::nullopt, std::nullopt}));

  // The keys come in the reverse of the record's order, so this passes only if they are matched by
  // name.
  const auto full = json::read<PublishedKey>(
      R"({"sig":"s","signedBy":"admin","signingKey":"sk","publicKey":"pk","version":2,"user":"u"})");
  ASSERT_TRUE(full.has_value()) << full.error().message();
  // The initialiser follows the order of the members: signing key, then signer, then signature.
  // All three are texts, so a swap would compile and show only here.
  EXPECT_EQ(*full, (PublishedKey{"u", 2, "pk", "sk", "admin", "s"}));
}

// An optional field may be absent, but once present it must have the right type: "sig":5 is
// refused, not read as nullopt.
TEST(PublishedKeyJson, ABadVersionOrAMissingKeyRefusesTheWholeAnswer) {
  const struct {
    std::string text;
    const char* refusal;
  } cases[] = {
      {R"({"user":"u","version":-2,"publicKey":"pk"})", "invalid value: integer `-2`, expected u64"},
      {R"({"user":"u","version":2.5,"publicKey":"pk"})", "invalid type: floating point `2.5`, expected u64"},
      {R"({"user":"u","version":2})", "missing field `publicKey`"},
      {R"({"user":"u","version":2,"publicKey":"pk","sig":5})", "invalid type: integer `5`, expected a string"},
  };
  for (const auto& c : cases) {
    const auto read_back = json::read<PublishedKey>(c.text);
    // The assertion ends the test here, because error() may be asked only of a result that holds
    // no value.
    ASSERT_FALSE(read_back.has_value()) << c.text;
    EXPECT_EQ(read_back.error().description, c.refusal) << c.text;
  }

  // A list is read whole: one element without "publicKey" refuses all of it.
  const auto list =
      json::read<std::vector<PublishedKey>>(R"([{"user":"a","version":1,"publicKey":"x"},{"user":"b","version":1}])");
  ASSERT_FALSE(list.has_value());
  EXPECT_EQ(list.error().description, "missing field `publicKey`");
}

// Absent and null differ for this list. Without "oldVersions" the record reads with an empty list,
// while an explicit null is refused because a sequence is expected.
TEST(PersonalStatusJson, OldVersionsAreEmptyWhenMissingButNeverNull) {
  const auto without = json::read<PersonalStatus>(R"({"version":3,"publicKey":"pk","hasRecoveryCopy":true})");
  ASSERT_TRUE(without.has_value()) << without.error().message();
  EXPECT_EQ(*without, (PersonalStatus{3, "pk", true, {}}));

  const auto with =
      json::read<PersonalStatus>(R"({"version":3,"publicKey":"pk","hasRecoveryCopy":false,"oldVersions":[1,2]})");
  ASSERT_TRUE(with.has_value()) << with.error().message();
  EXPECT_EQ(with->old_versions, (std::vector<std::uint64_t>{1, 2}));

  // The refusals cover the list itself, one element inside it, and the boolean, which takes no
  // text such as "yes" and has no default when its key is missing.
  const struct {
    std::string text;
    const char* refusal;
  } cases[] = {
      {R"({"version":3,"publicKey":"pk","hasRecoveryCopy":true,"oldVersions":null})",
       "invalid type: null, expected a sequence"},
      {R"({"version":3,"publicKey":"pk","hasRecoveryCopy":true,"oldVersions":[1,-2]})",
       "invalid value: integer `-2`, expected u64"},
      {R"({"version":3,"publicKey":"pk","hasRecoveryCopy":"yes"})", "invalid type: string, expected a boolean"},
      {R"({"version":3,"publicKey":"pk"})", "missing field `hasRecoveryCopy`"},
  };
  for (const auto& c : cases) {
    const auto read_back = json::read<PersonalStatus>(c.text);
    ASSERT_FALSE(read_back.has_value()) << c.text;
    EXPECT_EQ(read_back.error().description, c.refusal) << c.text;
  }
}

// The members of a complete record without the enclosing braces, so that a test can append further
// keys before closing the object. Text appended to it has to begin with a comma.
const std::string kMembership =
    R"("version":4,"publicKey":"pk","signingKey":"sk","signedBy":"me","sig":"s","lockedToPersonal":"l",)"
    R"("personalVersion":3)";

// The base text has each key but "orgRecoveryVersion", so it must read as it stands, with nullopt
// in the last place.
TEST(MembershipStatusJson, OnlyTheOrgRecoveryVersionIsOptional) {
  const auto read_back = json::read<MembershipStatus>("{" + kMembership + "}");
  ASSERT_TRUE(read_back.has_value()) << read_back.error().message();
  EXPECT_EQ(*read_back, (MembershipStatus{4, "pk", "sk", "me", "s", "l", 3, std::nullopt}));

  const auto with_version = json::read<MembershipStatus>("{" + kMembership + R"(,"orgRecoveryVersion":7})");
  ASSERT_TRUE(with_version.has_value()) << with_version.error().message();
  EXPECT_EQ(with_version->org_recovery_version, 7u);

  std::string without_lock = kMembership;
  // 23 is the length of the searched text: 18 for the quoted key, 1 for the colon, 3 for the
  // quoted value and 1 for the comma. Taking the comma along keeps the rest valid JSON, so the
  // refusal is about the missing key and not the syntax. A change to this member in kMembership
  // needs the same change here.
  without_lock.replace(without_lock.find(R"("lockedToPersonal":"l",)"), 23, "");
  EXPECT_EQ(json::read<MembershipStatus>("{" + without_lock + "}").error().description,
            "missing field `lockedToPersonal`");
}

// Leaves out "replace", which is required, so each test has to add it, and the first refusal below
// can use the text unchanged to show what its absence gives.
const std::string kOrgRecovery = R"("version":2,"publicKey":"pk","signedBy":"admin","sig":"s","held":1)";

TEST(OrgRecoveryStatusJson, GrantAndUngrantedMayBeAbsent) {
  // "grant" is null and "ungranted" is left out: the first reads as nullopt, the second as an
  // empty list.
  const auto bare = json::read<OrgRecoveryStatus>("{" + kOrgRecovery + R"(,"grant":null,"replace":false})");
  ASSERT_TRUE(bare.has_value()) << bare.error().message();
  EXPECT_EQ(*bare, (OrgRecoveryStatus{2, "pk", "admin", "s", std::nullopt, {}, 1, false}));

  const auto full = json::read<OrgRecoveryStatus>("{" + kOrgRecovery +
                                                  R"(,"replace":true,"grant":{"membershipVersion":4,"sealed":"x"},)"
                                                  R"("ungranted":[{"user":"b","version":1,"publicKey":"bk"}]})");
  ASSERT_TRUE(full.has_value()) << full.error().message();
  EXPECT_EQ(full->grant, (Grant{4, "x"}));
  // Stops the test if the list is empty, since the next line indexes its first element.
  ASSERT_EQ(full->ungranted.size(), 1u);
  EXPECT_EQ(full->ungranted[0].user, "b");
  EXPECT_TRUE(full->replace);
}

// An error inside a nested record comes up with its own text and no path: a grant without its
// version says only that `membershipVersion` is missing. A null "ungranted" is refused although an
// absent one is accepted.
TEST(OrgRecoveryStatusJson, RefusesMissingRequiredKeysAndBadNestedRecords) {
  const struct {
    std::string text;
    const char* refusal;
  } cases[] = {
      {"{" + kOrgRecovery + "}", "missing field `replace`"},
      {R"({"version":2,"publicKey":"pk","signedBy":"admin","sig":"s","replace":true})", "missing field `held`"},
      {"{" + kOrgRecovery + R"(,"replace":true,"grant":{"sealed":"x"}})", "missing field `membershipVersion`"},
      {"{" + kOrgRecovery + R"(,"replace":true,"ungranted":null})", "invalid type: null, expected a sequence"},
      {"{" + kOrgRecovery + R"(,"replace":true,"ungranted":[{"user":"b","version":1}]})", "missing field `publicKey`"},
  };
  for (const auto& c : cases) {
    const auto read_back = json::read<OrgRecoveryStatus>(c.text);
    ASSERT_FALSE(read_back.has_value()) << c.text;
    EXPECT_EQ(read_back.error().description, c.refusal) << c.text;
  }
}

}  // namespace
}  // namespace corvane::account
