/*
 * Pins the byte layout of the records that the key functions exchange with the core. The output of
 * encode is compared as hex with fixed strings, and liftValue with the matching reader must then
 * give back equal records and refuse a buffer of the wrong length.
 */
#include <gtest/gtest.h>

#include "app/bridge/CoreFunctionCodec.h"
#include "app/bridge/RecordCodec.h"
#include "testing/hex.h"

// The key functions' records in their encodings: fields in declaration order, so a swapped field
// shows even where a round trip through the core would not.
namespace corvane::app::bridge {
namespace {

TEST(FunctionRecordCodec, FieldsCrossInDeclarationOrder) {
  // Strings and byte fields start with a four-byte big-endian length, integers take eight bytes,
  // and an absent optional is a single 00. For example, 258 becomes 0000000000000102.
  const struct {
    const char* name;
    Bytes encoded;
    const char* expected;
  } cases[] = {
      {"MembershipContext", encode(MembershipContext{"p", "o", "u"}),
       "00000001"
       "70"
       "00000001"
       "6f"
       "00000001"
       "75"},
      {"GrantContext", encode(GrantContext{"p", "o", 258, "a"}),
       "00000001"
       "70"
       "00000001"
       "6f"
       "0000000000000102"
       "00000001"
       "61"},
      {"PersonalKey", encode(PersonalKey{7, {0xAA}, {0xBB, 0xCC}}),
       "0000000000000007"
       "00000001"
       "aa"
       "00000002"
       "bbcc"},
      {"MembershipSecret", encode(MembershipSecret{1, {0x01}, {0x02}, {0x03}}),
       "0000000000000001"
       "00000001"
       "01"
       "00000001"
       "02"
       "00000001"
       "03"},
      {"KeyMaterial", encode(KeyMaterial{"epoch", 2, 3, std::nullopt}),
       "00000005"
       "65706f6368"
       "0000000000000002"
       "0000000000000003"
       "00"},
      {"LinkQr", encode(LinkQr{"s", {0x09}}),
       "00000001"
       "73"
       "00000001"
       "09"},
  };
  for (const auto& c : cases) EXPECT_EQ(corvane::testing::to_hex(c.encoded), c.expected) << c.name;
}

TEST(FunctionRecordCodec, ReadsWhatItWritesAndRefusesWhatIsShort) {
  // Fields of 2, 1 and 32 bytes, so a reader that put one in another's place would not return m.
  const MembershipSecret m{9, {1, 2}, {3}, Bytes(32, 4)};
  EXPECT_EQ(liftValue(encode(m), readMembershipSecret), m);
  // Covers the optional field when present; the table above covers it when absent.
  const KeyMaterial material{"archive", 1, 2, std::string("dev-a")};
  EXPECT_EQ(liftValue(encode(material), readKeyMaterial), material);
  const NewRecoveryKey recovery{Bytes(16, 5), "ABCD-EFGH"};
  EXPECT_EQ(liftValue(encode(recovery), readNewRecoveryKey), recovery);

  // The last field still announces 32 bytes while 31 remain, so the reader runs out of input.
  Bytes shortened = encode(m);
  shortened.pop_back();
  EXPECT_THROW((void)liftValue(shortened, readMembershipSecret), BoundaryError);
  // The record itself is complete here; the one byte left over after the last field must be
  // refused too.
  Bytes longer = encode(recovery);
  longer.push_back(0);
  EXPECT_THROW((void)liftValue(longer, readNewRecoveryKey), BoundaryError);
}

}  // namespace
}  // namespace corvane::app::bridge
