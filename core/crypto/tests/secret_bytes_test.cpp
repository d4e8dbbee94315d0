/*
 * Exercises the owning buffer for secrets: what stays in its memory when it shrinks, is cleared or
 * grows, and what it reveals when compared or printed. Most tests build a value from a temporary
 * byte view, change it, then look at it through expose, indexing or capacity. The first reads the
 * raw buffer instead, because cleared bytes lie outside the visible size. The last covers the free
 * comparison function.
 */
#include "crypto/secret_bytes.h"

#include <sstream>

#include <gtest/gtest.h>

namespace corvane::crypto {
namespace {

TEST(SecretBytes, ClearZeroesSpareCapacityToo) {
  SecretBytes secret(ByteView(Bytes(48, 0x5a)));
  // Of the 48 bytes of 0x5a, 32 now lie beyond the size, and clear has to reach them as well.
  secret.resize(16);  // the tail now sits in spare capacity
  const uint8_t* buffer = secret.data();
  secret.clear();
  // The buffer is still owned by the (empty) value, so reading it is defined.
  for (size_t i = 0; i < 48; ++i) ASSERT_EQ(buffer[i], 0) << i;
}

TEST(SecretBytes, ComparesByContentAndPrintsNothing) {
  const SecretBytes a(ByteView(Bytes{1, 2, 3}));
  const SecretBytes b = a.clone();
  const SecretBytes c(ByteView(Bytes{1, 2, 4}));
  const SecretBytes d(ByteView(Bytes{1, 2}));
  EXPECT_TRUE(a == b);
  EXPECT_FALSE(a == c);
  EXPECT_FALSE(a == d);
  std::ostringstream out;
  out << a;
  EXPECT_EQ(out.str(), "***");
}

TEST(SecretBytes, MovingLeavesTheSourceEmpty) {
  SecretBytes a(ByteView(Bytes(32, 7)));
  SecretBytes b = std::move(a);
  EXPECT_EQ(b.size(), 32u);
  EXPECT_TRUE(a.empty());  // NOLINT(bugprone-use-after-move): moved-from state is specified
}

TEST(SecretBytes, AppendGrowsGeometricallyAndKeepsEveryByte) {
  SecretBytes secret;
  size_t moves = 0;
  // Doubling from one byte passes through 18 capacities, 1 to 131,072, before 100,000 bytes fit,
  // so 20 changes leave a little room; growth by a fixed step would need far more.
  for (size_t i = 0; i < 100'000; ++i) {
    const size_t capacity = secret.capacity();
    const auto byte = static_cast<uint8_t>(i * 7);
    secret.append(ByteView(&byte, 1));
    if (secret.capacity() != capacity) ++moves;
  }
  EXPECT_LE(moves, 20u);
  ASSERT_EQ(secret.size(), 100'000u);
  for (size_t i = 0; i < secret.size(); ++i) ASSERT_EQ(secret[i], static_cast<uint8_t>(i * 7)) << i;
}

TEST(SecretBytes, AppendTakesItsOwnBytesEvenWhenItMovesThem) {
  SecretBytes secret(ByteView(Bytes{1, 2, 3, 4}));
  for (int round = 0; round < 6; ++round) {
    // The source view points into the buffer being extended, so when append moves to a new buffer
    // it must copy these bytes before the old one is wiped or freed.
    secret.append(secret.view().subspan(1, 2));  // grows past the capacity now and then
  }
  Bytes expected{1, 2, 3, 4};
  for (int round = 0; round < 6; ++round) expected.insert(expected.end(), {2, 3});
  EXPECT_EQ(secret.expose(), expected);
}

TEST(SecretBytes, GrownBytesAreZeroAndReserveKeepsTheContents) {
  SecretBytes secret(ByteView(Bytes(8, 0xee)));
  // Six bytes of 0xee drop out of the visible size here; growing again must show zeros in their
  // place.
  secret.resize(2);
  secret.resize(4096);
  EXPECT_EQ(secret.expose(), [] {
    Bytes expected(4096, 0);
    expected[0] = expected[1] = 0xee;
    return expected;
  }());
  secret.reserve(1 << 16);
  EXPECT_GE(secret.capacity(), size_t{1} << 16);
  EXPECT_EQ(secret.size(), 4096u);
  EXPECT_EQ(secret[1], 0xee);
  EXPECT_EQ(secret[2], 0);
}

TEST(ConstantTimeEqual, HandlesLengthsAndEmptyInputs) {
  EXPECT_TRUE(constant_time_equal({}, {}));
  EXPECT_FALSE(constant_time_equal(Bytes{1}, {}));
  EXPECT_TRUE(constant_time_equal(Bytes{9, 9}, Bytes{9, 9}));
  EXPECT_FALSE(constant_time_equal(Bytes{9, 9}, Bytes{9, 8}));
}

}  // namespace
}  // namespace corvane::crypto
