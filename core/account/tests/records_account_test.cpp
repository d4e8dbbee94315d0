// The recovery delay, the membership list and the plain lists they share.
#include "account/records_account.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "json/read.h"

namespace corvane::account {
namespace {

// Absent and null both read as nullopt for the two pending fields. In the last case "pendingHours"
// alone does not stand in for "hours".
TEST(RecoveryDelayJson, OnlyHoursIsRequired) {
  const RecoveryDelay plain{72, std::nullopt, std::nullopt};
  EXPECT_EQ(json::read<RecoveryDelay>(R"({"hours":72})").value(), plain);
  EXPECT_EQ(json::read<RecoveryDelay>(R"({"hours":72,"pendingHours":null,"pendingAt":null})").value(), plain);
  EXPECT_EQ(json::read<RecoveryDelay>(R"({"hours":72,"pendingHours":24,"pendingAt":"2024-05-01T00:00:00Z"})").value(),
            (RecoveryDelay{72, 24, "2024-05-01T00:00:00Z"}));
  EXPECT_EQ(json::read<RecoveryDelay>(R"({"pendingHours":24})").error().description, "missing field `hours`");
}

// The second element uses the array form, where values go by position: org, version,
// personalVersion, lockedToPersonal.
TEST(MembershipRecordJson, AllFourKeysAreRequiredAndTheListIsReadWhole) {
  const auto list = json::read<std::vector<MembershipRecord>>(
      R"([{"org":"o","version":1,"personalVersion":2,"lockedToPersonal":"l"},["o2",3,4,"l2"]])");
  ASSERT_TRUE(list.has_value()) << list.error().message();
  EXPECT_EQ(*list, (std::vector<MembershipRecord>{{"o", 1, 2, "l"}, {"o2", 3, 4, "l2"}}));

  EXPECT_TRUE(json::read<std::vector<MembershipRecord>>("[]").value().empty());

  // The first element is good and the second lacks one key, so the error shows that no partial
  // list comes back.
  const auto one_bad = json::read<std::vector<MembershipRecord>>(
      R"([{"org":"o","version":1,"personalVersion":2,"lockedToPersonal":"l"},)"
      R"({"org":"o","version":1,"personalVersion":2}])");
  ASSERT_FALSE(one_bad.has_value());
  EXPECT_EQ(one_bad.error().description, "missing field `lockedToPersonal`");

  // In the array form nothing names the absent value, so the refusal gives the length: 3 values
  // where 4 are needed.
  EXPECT_EQ(json::read<MembershipRecord>(R"(["o",1,2])").error().description,
            "invalid length 3, expected struct M with 4 elements");
}

TEST(UnsignedListJson, ANegativeNumberRefusesTheWholeList) {
  // 18446744073709551615 is 2^64 - 1, the largest u64. A reader that went through a signed integer
  // or a double would lose it.
  EXPECT_EQ(json::read<std::vector<std::uint64_t>>("[0,18446744073709551615]").value(),
            (std::vector<std::uint64_t>{0, UINT64_MAX}));
  EXPECT_EQ(json::read<std::vector<std::uint64_t>>("[1,-1,2]").error().description,
            "invalid value: integer `-1`, expected u64");
  // 2.0 is whole in value, but it is written as a floating point number, and that alone refuses
  // it.
  EXPECT_EQ(json::read<std::vector<std::uint64_t>>("[1,2.0]").error().description,
            "invalid type: floating point `2.0`, expected u64");
}

}  // namespace
}  // namespace corvane::account
