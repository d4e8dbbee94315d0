// Cutting a preview's body and reading a number that may come as text.
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "chat/payload.h"
#include "chat/tests/text_samples.h"
#include "json/read.h"

namespace corvane::chat {
namespace {

using testing::kAstral;
using testing::repeat;

// A character that would cross the limit is left out whole. 299 letters and an astral character
// would make 301 units, so just the 299 letters remain, whereas 298 letters leave room for its two
// units and only the `b` after it is lost. Malformed UTF-8 ends the text at the bad byte, even
// when the limit is far off.
TEST(ClipText, KeepsAtMost300CodeUnitsAndNeverSplitsACharacter) {
  struct Case {
    std::string name;
    std::string text;
    std::string expected;
  };
  const std::string ascii300 = repeat("a", 300);
  const std::string astral = std::string(kAstral);
  const std::vector<Case> cases = {
      {"empty", "", ""},
      {"300 units whole", ascii300, ascii300},
      {"400 units", repeat("a", 400), ascii300},
      {"299 units and an astral character", repeat("a", 299) + astral, repeat("a", 299)},
      {"298 units and an astral character", repeat("a", 298) + astral + "b", repeat("a", 298) + astral},
      {"150 astral characters", repeat(kAstral, 151), repeat(kAstral, 150)},
      {"two-byte letters count one unit", repeat("\xC3\xA9", 301), repeat("\xC3\xA9", 300)},
      {"cut before a malformed byte", "ab\xC3", "ab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(clip_text(c.text), c.expected);
  }
}

// The text form allows one leading plus and leading zeros. Both forms reach the full unsigned
// 64-bit maximum, well beyond the 2^53 - 1 that bounds a payload's whole numbers.
TEST(NumberOrText, ReadsANonNegativeIntegerOrItsDecimalText) {
  struct Case {
    std::string json;
    std::uint64_t expected;
  };
  const std::vector<Case> cases = {
      {"7", 7},
      {R"("7")", 7},
      {R"("+7")", 7},
      {R"("007")", 7},
      {"0", 0},
      {"18446744073709551615", std::numeric_limits<std::uint64_t>::max()},
      {R"("18446744073709551615")", std::numeric_limits<std::uint64_t>::max()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    const auto value = json::parse_json_value(c.json);
    ASSERT_TRUE(value.has_value());
    const auto number = number_or_text(*value);
    ASSERT_TRUE(number.has_value()) << number.error().description;
    EXPECT_EQ(*number, c.expected);
  }
}

// The JSON type picks the error: a string that cannot be read is NotDecimal, even when it merely
// overflows, and a value that is neither a string nor an unsigned integer is WrongType. So 2^64
// gives NotDecimal in quotes and WrongType without them. A bare `7.0` is refused too, although a
// payload's whole-number members accept that form.
TEST(NumberOrText, RefusesOtherTextsAsNotDecimalAndOtherValuesAsTheWrongType) {
  using Kind = NumberOrTextError::Kind;
  struct Case {
    std::string json;
    Kind kind;
  };
  const std::vector<Case> cases = {
      {R"("")", Kind::NotDecimal},
      {R"("+")", Kind::NotDecimal},
      {R"("-")", Kind::NotDecimal},
      {R"("-7")", Kind::NotDecimal},
      {R"("++7")", Kind::NotDecimal},
      {R"("7a")", Kind::NotDecimal},
      {R"(" 7")", Kind::NotDecimal},
      {R"("7.0")", Kind::NotDecimal},
      {R"("18446744073709551616")", Kind::NotDecimal},
      {R"("99999999999999999999")", Kind::NotDecimal},
      {"7.5", Kind::WrongType},
      {"7.0", Kind::WrongType},
      {"-7", Kind::WrongType},
      {"18446744073709551616", Kind::WrongType},
      {"null", Kind::WrongType},
      {"true", Kind::WrongType},
      {"[7]", Kind::WrongType},
      {R"({"n":7})", Kind::WrongType},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    const auto value = json::parse_json_value(c.json);
    ASSERT_TRUE(value.has_value());
    const auto number = number_or_text(*value);
    // The number is streamed only on failure, when the result does hold one.
    ASSERT_FALSE(number.has_value()) << *number;
    EXPECT_EQ(number.error().kind, c.kind) << number.error().description;
  }
}

// The whole description is compared, so a change of wording breaks this test.
TEST(NumberOrText, NamesWhatItFoundButNeverATextsContent) {
  const auto fraction = number_or_text(json::Value(7.5));
  ASSERT_FALSE(fraction.has_value());
  EXPECT_EQ(fraction.error().description,
            "invalid type: floating point `7.5`, expected an unsigned integer or its decimal text");
  // The text starts with digits, which shows that a readable prefix is neither accepted nor
  // quoted: a number's value appears in the description, a text is just called a string.
  const auto secret = number_or_text(json::Value("12secret"));
  ASSERT_FALSE(secret.has_value());
  EXPECT_EQ(secret.error().description, "invalid value: string, expected an unsigned integer or its decimal text");
}

}  // namespace
}  // namespace corvane::chat
