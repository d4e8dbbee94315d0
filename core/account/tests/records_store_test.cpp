// The organisation recovery key pin as the store keeps it.
#include "account/records_store.h"

#include <string>

#include <gtest/gtest.h>

#include "json/read.h"
#include "json/write.h"

namespace corvane::account {
namespace {

// The expected text has no spaces and keeps "version" before "publicKey", which sorting by key
// would turn round.
TEST(OrgPinJson, WritesVersionThenPublicKeyCompactly) {
  const std::string text = json::to_json(OrgPin{3, "ab"});
  EXPECT_EQ(text, R"({"version":3,"publicKey":"ab"})");
  // 30 bytes: 12 up to and including the 3, a comma, 12 for the second key with its colon, 4 for
  // "ab" and the closing brace.
  EXPECT_EQ(text.size(), 30u);
  EXPECT_EQ(json::read<OrgPin>(text).value(), (OrgPin{3, "ab"}));
}

// The whole text must be one value, so a single letter after a complete record refuses it.
TEST(OrgPinJson, AValueThatDoesNotReadIsRefused) {
  const struct {
    const char* text;
    const char* refusal;
  } cases[] = {
      {R"({"version":3})", "missing field `publicKey`"},
      {R"({"version":"3","publicKey":"ab"})", "invalid type: string, expected u64"},
      {R"({"version":3,"publicKey":"ab"}x)", "trailing characters"},
      {"", "syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal"},
  };
  for (const auto& c : cases) {
    const auto read_back = json::read<OrgPin>(c.text);
    ASSERT_FALSE(read_back.has_value()) << c.text;
    EXPECT_EQ(read_back.error().description, c.refusal) << c.text;
  }
}

}  // namespace
}  // namespace corvane::account
