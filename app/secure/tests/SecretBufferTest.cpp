#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string_view>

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
  buffer.truncate(10);
  EXPECT_EQ(buffer.size(), 6u);
}

}  // namespace
}  // namespace corvane::app::secure
