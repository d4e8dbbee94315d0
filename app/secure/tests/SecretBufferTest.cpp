/*
 * Checks shortening, takeover and printing of secrets; equality compares contents, so the takeover
 * test compares data() pointers to tell a move from a copy.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <sstream>
#include <string_view>
#include <vector>

#include "app/secure/SecretBuffer.h"

namespace corvane::app::secure {
namespace {

SecretBuffer secretOf(std::string_view text) {
  return SecretBuffer(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

TEST(SecretBuffer, TruncateKeepsThePrefix) {
  SecretBuffer buffer = secretOf("secret!");
  buffer.truncate(6);
  EXPECT_EQ(buffer, secretOf("secret"));
  // Ten exceeds the 6 bytes left, so truncate returns early: it never grows the buffer.
  buffer.truncate(10);
  EXPECT_EQ(buffer.size(), 6u);
}

// A vector read off the wire for a secret is taken over, so no unwiped copy of it remains.
TEST(SecretBuffer, TakesOverAVectorsBufferInsteadOfCopyingIt) {
  std::vector<std::uint8_t> read{1, 2, 3};
  // Read before the move, after which the vector no longer holds this block.
  const std::uint8_t* buffer = read.data();
  const SecretBuffer secret = std::move(read);
  EXPECT_EQ(secret.data(), buffer);
  // The outer parentheses keep the macro from splitting the braces at their commas.
  EXPECT_EQ(secret, (SecretBuffer{1, 2, 3}));
  const std::span<const std::uint8_t> view = secret;
  EXPECT_EQ(view.data(), buffer) << "a view reads the secret where it is";
}

TEST(SecretBuffer, PrintsAsStarsNeverItsBytes) {
  std::ostringstream printed;
  printed << secretOf("hunter2");
  EXPECT_EQ(printed.str(), "***");
}

}  // namespace
}  // namespace corvane::app::secure
