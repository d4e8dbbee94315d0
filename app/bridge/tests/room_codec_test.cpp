// The application's encodings of the room and key-package objects' records and of CoreError.
#include <gtest/gtest.h>

#include <string>

#include "app/bridge/BoundaryError.h"
#include "app/bridge/CoreError.h"
#include "app/bridge/RecordCodec.h"
#include "app/bridge/RoomRecordCodec.h"
#include "testing/hex.h"
#include "testing/spaced_hex.h"

namespace corvane::app::bridge {
namespace {

using corvane::testing::from_spaced_hex;

// Picks the write overload by the type of the value, so one helper serves every record in these
// tests.
template <class T>
Bytes encoded(const T& value) {
  ValueWriter writer;
  write(writer, value);
  return writer.take();
}

// Integers go big-endian at their full width, and text, bytes and lists start with a four-byte
// count. Member "u", 7, AA thus becomes 00000001 75, then eight bytes ending in 07, then 00000001
// AA.
TEST(RoomRecordCodec, FieldsCrossInTheirOrderAndForms) {
  EXPECT_EQ(encoded(Member{"u", 7, {0xAA}}), from_spaced_hex("00000001 75 0000000000000007 00000001 AA"));
  EXPECT_EQ(encoded(DeviceChange{"d", "u", true, false}), from_spaced_hex("00000001 64 00000001 75 01 00"));
  // The leaf's number takes four bytes, unlike the eight of a member's version, and the empty key
  // still writes its count of zero.
  EXPECT_EQ(encoded(Leaf{3, "d", "u", "bot", {}}),
            from_spaced_hex("00000003 00000001 64 00000001 75 00000003 626F74 00000000"));
  // The time is signed: -1 crosses as eight FF bytes. The list 2, 5 is its count, 2, followed by
  // four bytes for each number.
  CommitRequest request{{{0x01}}, {2, 5}, true, -1, {"d"}};
  EXPECT_EQ(encoded(request), from_spaced_hex("00000001 00000001 01  00000002 00000002 00000005  01  FFFFFFFFFFFFFFFF"
                                              "  00000001 00000001 64"));
  // The missing welcome is the single byte 00 with nothing after it, while an empty list takes
  // four bytes of zero count.
  CommitOutput output{{0xC0}, {0x61}, std::nullopt, {}, {Envelope{"u", 1, 2, {0x5E}}}, {}};
  EXPECT_EQ(encoded(output),
            from_spaced_hex("00000001 C0 00000001 61 00 00000000"
                            " 00000001 00000001 75 0000000000000001 0000000000000002 00000001 5E 00000000"));
}

TEST(RoomRecordCodec, EveryRecordReadsBackWhatWasWritten) {
  // Checks that a record reads back equal and that its reader uses up exactly its bytes. Member
  // "u", 1, 06 is 5 + 8 + 5 = 18 bytes, so 17 and 19 must both be refused.
  const auto roundTrip = [](const auto& value, auto read) {
    const Bytes bytes = encoded(value);
    EXPECT_EQ(liftValue(bytes, read), value);
    // One byte short is an overflow, one more is left over.
    const Bytes shorter(bytes.begin(), bytes.end() - 1);
    EXPECT_THROW((void)liftValue(shorter, read), BoundaryError);
    Bytes longer = bytes;
    longer.push_back(0);
    EXPECT_THROW((void)liftValue(longer, read), BoundaryError);
  };
  roundTrip(Authority{"corvane", "org", {1, 2}}, readAuthority);
  roundTrip(DeviceKeys{"u", "d", Bytes(32, 9), {3}}, readDeviceKeys);
  roundTrip(Candidate{"d", "u", "user", {4}}, readCandidate);
  // The time is larger than 32 bits can hold, so a reader that took only half of it would fail
  // here.
  roundTrip(CommitRequest{{{1}, {2, 3}}, {0}, false, 1'750'000'000'000, {}}, readCommitRequest);
  // The welcome is present here, which covers the other form of the optional field than the
  // byte-for-byte test above.
  roundTrip(CommitOutput{{1}, {2}, Bytes{3}, {{4}}, {Envelope{"u", 1, 0, {5}}}, {DeviceChange{"d", "u", false, false}}},
            readCommitOutput);
  roundTrip(Committer{{1}, "d", {2}}, readCommitter);
  roundTrip(Encrypted{11, {1, 2}}, readEncrypted);
  roundTrip(Envelope{"u", 2, 3, {4}}, readEnvelope);
  roundTrip(Leaf{1, "d", "u", "user", {5}}, readLeaf);
  roundTrip(Member{"u", 1, {6}}, readMember);
  roundTrip(MembershipPair{1, Bytes(32, 7), {8}}, readMembershipPair);
  roundTrip(NumberedKey{4, Bytes(32, 9)}, readNumberedKey);
}

TEST(RoomRecordCodec, CoreErrorIsItsReasonAndOnlyCaseOne) {
  // liftCoreError returns the error as an exception_ptr, which is rethrown so that its type can be
  // told apart. The call stands inside the try, so a BoundaryError that it throws itself is caught
  // in the same place.
  const auto thrown = [](const Bytes& bytes) -> std::string {
    try {
      std::rethrow_exception(liftCoreError(bytes));
    } catch (const CoreError& error) {
      EXPECT_EQ(error.reason(), error.what());
      return "CoreError " + error.reason();
    } catch (const BoundaryError& error) {
      return error.kind() == BoundaryError::Kind::unexpectedEnumCase ? "unexpectedEnumCase" : error.description();
    }
    return "nothing";
  };
  // The first four bytes are the case number and the rest is the reason as counted text: case 1,
  // length 1, "x".
  EXPECT_EQ(thrown(from_spaced_hex("00000001 00000001 78")), "CoreError x");
  EXPECT_EQ(thrown(from_spaced_hex("00000002 00000001 78")), "unexpectedEnumCase");
  // The count promises two bytes of text but only one follows, so lifting throws and returns no
  // error object.
  EXPECT_THROW((void)liftCoreError(from_spaced_hex("00000001 00000002 78")), BoundaryError);
  // Two errors are equal when their reasons are, even though they are separate objects.
  EXPECT_EQ(CoreError::failed("a"), CoreError::failed("a"));
  EXPECT_NE(CoreError::failed("a"), CoreError::failed("b"));
}

}  // namespace
}  // namespace corvane::app::bridge
