#include "crypto/secret_bytes.h"

#include <sstream>

#include <gtest/gtest.h>

namespace corvane::crypto {
namespace {

TEST(SecretBytes, ClearZeroesSpareCapacityToo) {
  SecretBytes secret(ByteView(Bytes(48, 0x5a)));
  secret.resize(16);  // the tail now sits in spare capacity
  const uint8_t* buffer = secret.data();
  secret.clear();
  // The buffer is still owned by the (empty) vector, so reading it is defined.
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

TEST(ConstantTimeEqual, HandlesLengthsAndEmptyInputs) {
  EXPECT_TRUE(constant_time_equal({}, {}));
  EXPECT_FALSE(constant_time_equal(Bytes{1}, {}));
  EXPECT_TRUE(constant_time_equal(Bytes{9, 9}, Bytes{9, 9}));
  EXPECT_FALSE(constant_time_equal(Bytes{9, 9}, Bytes{9, 8}));
}

}  // namespace
}  // namespace corvane::crypto
