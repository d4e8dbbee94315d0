// The compact writer: escapes, numbers, generic values.
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "json/read.h"
#include "json/write.h"

namespace corvane::json {
namespace {

// The cases sit on both sides of the limits: 0x1f is escaped while the space, 0x20, is copied, and
// so are 0x7f and the bytes of a UTF-8 sequence.
TEST(WriteText, EscapesOnlyQuoteBackslashAndControlBytes) {
  const struct {
    // A std::string with an explicit length can hold the zero byte that opens the control byte
    // case; a plain C string would end there.
    std::string text;
    std::string written;
  } cases[] = {
      {"\"", R"("\"")"},
      {"\\", R"("\\")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string("\x00\x01\x0b\x1f", 4), R"("\u0000\u0001\u000b\u001f")"},
      {"/", R"("/")"},
      {"\xC3\xA9", "\"\xC3\xA9\""},  // UTF-8 unchanged
      {"\x7f", "\"\x7f\""},
      {" ~", R"(" ~")"},
      {"", R"("")"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_json(c.text), c.written) << c.written;
}

TEST(WriteNumber, WritesIntegersInPlainDecimal) {
  EXPECT_EQ(to_json(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615");
  EXPECT_EQ(to_json(std::uint64_t{0}), "0");
  EXPECT_EQ(to_json(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
  EXPECT_EQ(to_json(std::int64_t{-5}), "-5");
  // An 8-bit integer is a character type in C++; write() widens it to 64 bits first, so the digits
  // 255 come out and not one byte.
  EXPECT_EQ(to_json(std::uint8_t{255}), "255");
}

TEST(WriteNumber, WritesTheShortestDoubleThatReadsBackAsADouble) {
  // 1.0 needs its `.0` to read back as a double, while 1e+300 already has an exponent and gets
  // nothing added. NaN and infinity have no JSON form and become null.
  const struct {
    double value;
    const char* written;
  } cases[] = {
      {1.0, "1.0"},
      {0.1, "0.1"},
      {-0.0, "-0.0"},
      {1e300, "1e+300"},
      {1.5e-7, "1.5e-07"},
      {123.25, "123.25"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_json(c.value), c.written) << c.written;
}

TEST(WriteNumber, EveryFiniteDoubleReadsBackBitForBit) {
  // The fixed seed makes each run test the same doubles, so a failure can be repeated.
  std::mt19937_64 random(20240613);
  for (int i = 0; i < 20000; ++i) {
    // Taking random bits as a double reaches the whole range of exponents, tiny and huge values
    // included.
    const double value = std::bit_cast<double>(random());
    // NaN and infinity are written as null, which would read back as another kind.
    if (!std::isfinite(value)) continue;
    const std::string text = to_json(value);
    const auto read_back = parse_json_value(text);
    ASSERT_TRUE(read_back.has_value()) << text;
    ASSERT_EQ(*read_back, Value(value)) << text;  // a double of equal value
    ASSERT_EQ(to_json(*read_back), text);         // and the same sign of zero
  }
}

TEST(WriteValue, WritesEveryKindCompactlyWithSortedKeys) {
  // Keys are added out of order in both objects, so the sorted result comes from the map and not
  // from insertion.
  Value::Object inner;
  inner.emplace("z", Value());
  inner.emplace("a", Value::Array{1, -2, 2.5, true, "x", Value::Array{}, Value::Object{}});
  Value::Object outer;
  outer.emplace("b", inner);
  outer.emplace("B", false);
  outer.emplace("\xC3\xA9", "e");
  EXPECT_EQ(json_text(outer), "{\"B\":false,\"b\":{\"a\":[1,-2,2.5,true,\"x\",[],{}],\"z\":null},\"\xC3\xA9\":\"e\"}");
}

TEST(WriteValue, ReadingTheWrittenTextGivesTheSameValue) {
  // The written text may differ from these, with keys sorted and exponents respelled (`e-9`
  // becomes `e-09`), so the test compares values and not texts.
  const char* texts[] = {
      R"({"c":[1,2,{"d":-3.25e-9}],"a":"\u0001é","b":{"x":null,"y":[true,false]}})",
      R"([18446744073709551615,-9223372036854775808,1e308,0.0,""])",
  };
  for (const char* text : texts) {
    const auto value = parse_json_value(text);
    ASSERT_TRUE(value.has_value()) << text;
    const std::string written = json_text(*value);
    EXPECT_EQ(parse_json_value(written).value(), *value) << written;
  }
}

// Two fields of the same type that differ only in their rule, so any difference in the output
// comes from kOmitWhenAbsent.
struct Flagged {
  std::optional<std::uint64_t> kept;
  std::optional<std::uint64_t> dropped;

  static constexpr auto json_record() {
    return record("Flagged", field("kept", &Flagged::kept), field("dropped", &Flagged::dropped, kOmitWhenAbsent));
  }
};

TEST(WriteRecord, AnAbsentOptionalIsNullUnlessItsKeyIsLeftOut) {
  EXPECT_EQ(to_json(Flagged{}), R"({"kept":null})");
  // A present zero is written: the rule asks whether the optional holds a value, not whether that
  // value is zero.
  EXPECT_EQ(to_json(Flagged{1, 0}), R"({"kept":1,"dropped":0})");
  EXPECT_EQ(to_json(Flagged{std::nullopt, 2}), R"({"kept":null,"dropped":2})");
}

}  // namespace
}  // namespace corvane::json
