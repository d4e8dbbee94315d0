// The whole-text rule, the generic value and the place where reading stopped.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "json/read.h"
#include "json/write.h"

namespace corvane::json {
namespace {

struct AcceptCase {
  std::string text;
  std::string written;  // the value written back compactly
};

// Checks reading and writing together. The expected texts show what does not survive the trip:
// whitespace, key order (written sorted by byte), earlier duplicates, and number spelling. An
// integer beyond 64 bits becomes a double, so `-9223372036854775809` comes back rounded to
// `-9223372036854775808.0`.
TEST(ParseJsonValue, ReadsOneValueAndWritesItBackCompactly) {
  const AcceptCase cases[] = {
      {" {\"b\":1, \"a\":[true,false,null]}\n\t\r ", R"({"a":[true,false,null],"b":1})"},
      {R"({"b":1,"a":2,"c":3})", R"({"a":2,"b":1,"c":3})"},
      {R"({"b":1,"B":2,"a":3})", R"({"B":2,"a":3,"b":1})"},  // upper case first
      {R"({"a":1,"a":2})", R"({"a":2})"},                    // a generic object keeps the later value
      {R"({"a":{"x":1},"a":[]})", R"({"a":[]})"},
      {"18446744073709551615", "18446744073709551615"},
      {"18446744073709551616", "18446744073709551616.0"},  // beyond 64 bits: a double
      {"-9223372036854775808", "-9223372036854775808"},
      {"-9223372036854775809", "-9223372036854775808.0"},
      {"1e21", "1e+21"},
      {"-1", "-1"},
      {"-0", "0"},
      {"1.0", "1.0"},
      {"1e2", "100.0"},
      {"0.1", "0.1"},
      {"-2.5E-3", "-0.0025"},
      {R"("a\"b\\c\/d\u00e9\ud83d\ude00\t")", "\"a\\\"b\\\\c/d\xC3\xA9\xF0\x9F\x98\x80\\t\""},
      {R"("\u0000")", R"("\u0000")"},
      {"[]", "[]"},
      {"{}", "{}"},
      {"\"\"", "\"\""},
  };
  for (const auto& c : cases) {
    const auto value = parse_json_value(c.text);
    // The streamed message is evaluated only when the assertion fails, so error() is not called on
    // a successful result.
    ASSERT_TRUE(value.has_value()) << c.text << ": " << value.error().message();
    EXPECT_EQ(json_text(*value), c.written) << c.text;
  }
}

// The spelling decides the kind, not the numeric value: `7` is Unsigned, while `7.0` and `7e0` are
// Float although they equal it. A minus sign gives Signed, and an integer one past the unsigned
// 64-bit maximum gives Float.
TEST(ParseJsonValue, KeepsTheKindOfEachNumber) {
  EXPECT_EQ(parse_json_value("7")->kind(), Value::Kind::Unsigned);
  EXPECT_EQ(parse_json_value("-7")->kind(), Value::Kind::Signed);
  EXPECT_EQ(parse_json_value("7.0")->kind(), Value::Kind::Float);
  EXPECT_EQ(parse_json_value("7e0")->kind(), Value::Kind::Float);
  EXPECT_EQ(parse_json_value("18446744073709551616")->kind(), Value::Kind::Float);
}

struct RefuseCase {
  std::string text;
  std::string message;  // the refusal with its place
};

TEST(ParseJsonValue, RefusesAnythingButOneWellFormedValue) {
  const RefuseCase cases[] = {
      {"",
       "syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal at line 1 "
       "column 0"},
      {"   ",
       "syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal at line 1 "
       "column 3"},
      {"{}x", "trailing characters at line 1 column 3"},
      {"{} {}", "trailing characters at line 1 column 4"},
      {"1 2", "trailing characters at line 1 column 3"},
      {"{}\n\n  x", "trailing characters at line 3 column 3"},
      {"\f{}", "syntax error while parsing value - invalid literal at line 1 column 1"},  // not JSON whitespace
      {"{}\v", "trailing characters at line 1 column 3"},
      {"\xEF\xBB\xBF{}", "unexpected byte order mark at line 1 column 1"},
      {"[1,]", "syntax error while parsing value - unexpected ']'; expected '[', '{', or a literal at line 1 column 4"},
      {"{\"a\" 1}",
       "syntax error while parsing object separator - unexpected number literal; expected ':' at line 1 "
       "column 6"},
      {"{'a':1}",
       "syntax error while parsing object key - invalid literal; expected string literal at line 1 "
       "column 2"},
      {"/**/{}", "syntax error while parsing value - invalid literal at line 1 column 1"},
      {"NaN", "syntax error while parsing value - invalid literal at line 1 column 1"},
      {"01", "trailing characters at line 1 column 2"},
      {"1e400", "number overflow parsing '1e400' at line 1 column 5"},
      {"\"\xFF\"", "syntax error while parsing value - invalid string: ill-formed UTF-8 byte at line 1 column 2"},
      {R"("\ud800")",
       "syntax error while parsing value - invalid string: surrogate U+D800..U+DBFF must be followed "
       "by U+DC00..U+DFFF at line 1 column 8"},
      {"\"a\nb\"",
       "syntax error while parsing value - invalid string: control character U+000A (LF) must be "
       "escaped to \\u000A or \\n at line 2 column 0"},
      // nlohmann takes a NUL byte for the end of the text; it is refused wherever it stands.
      {std::string("[\0]", 3), "unexpected NUL byte at line 1 column 2"},
      {std::string("{}\0", 3), "unexpected NUL byte at line 1 column 3"},
      {std::string("{}\n\0{", 5), "unexpected NUL byte at line 2 column 1"},
  };
  for (const auto& c : cases) {
    const auto value = parse_json_value(c.text);
    ASSERT_FALSE(value.has_value()) << c.text;
    EXPECT_EQ(value.error().message(), c.message) << c.text;
  }
}

TEST(ParseJsonValue, RefusalNeverRepeatsTheTextItStoppedIn) {
  // An unterminated string could be a secret; nlohmann's "last read" excerpt is dropped.
  const auto value = parse_json_value(R"({"seed":"c2VjcmV0)");
  ASSERT_FALSE(value.has_value());
  // Searches the whole message and not just the description, and leaves the wording itself open.
  EXPECT_EQ(value.error().message().find("c2VjcmV0"), std::string::npos) << value.error().message();
}

// Balanced and otherwise empty: a depth of 2 gives `[[]]`.
std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// The limit itself is accepted and one more is refused. With one bracket per level, column 129 is
// exactly the bracket that goes past 128, so the refusal comes on opening and not at the end of
// the text.
TEST(ParseJsonValue, RefusesNestingDeeperThanTheLimit) {
  EXPECT_TRUE(parse_json_value(nested_arrays(kMaxDepth)).has_value());

  const auto too_deep = parse_json_value(nested_arrays(kMaxDepth + 1));
  ASSERT_FALSE(too_deep.has_value());
  EXPECT_EQ(too_deep.error().message(), "JSON nested deeper than 128 levels at line 1 column 129");

  std::string objects;
  // The `<=` opens one object more than the limit. None is closed, so the depth refusal has to
  // come before the end of the text is noticed.
  for (std::size_t i = 0; i <= kMaxDepth; ++i) objects += "{\"a\":";
  EXPECT_EQ(parse_json_value(objects).error().description, "JSON nested deeper than 128 levels");

  // A hostile answer a million levels deep is refused at the limit, without exhausting the stack.
  EXPECT_EQ(parse_json_value(std::string(1'000'000, '[')).error().description, "JSON nested deeper than 128 levels");
}

// The text in pieces of `size` bytes (the first of at least three), counting the pieces asked for.
class Pieces final : public TextSource {
 public:
  // Keeps only a view, so the text must outlive this object.
  Pieces(std::string_view text, std::size_t size) : text_(text), size_(size) {}
  // Returns an empty piece once the text is used up, and goes on doing so if asked again.
  std::string_view next() override {
    ++asked;
    // The counter is already raised, so 1 means the first call. With size 1, `[1,x` comes as `[1,`
    // and then `x`. The larger first piece holds a three-byte byte order mark whole.
    const std::size_t take = std::min(text_.size(), asked == 1 ? std::max<std::size_t>(size_, 3) : size_);
    const std::string_view piece = text_.substr(0, take);
    // Shrinks only the view; the piece taken above still points into the caller's text.
    text_.remove_prefix(take);
    return piece;
  }
  std::size_t asked = 0;

 private:
  std::string_view text_;
  std::size_t size_;
};

// Reduces a read to comparable text. Two successes both become "ok", so a comparison through this
// shows that both were accepted, not that their values are equal.
std::string outcome(const ReadResult<Value>& read) { return read ? "ok" : read.error().message(); }

// Where the pieces are cut must change neither the verdict nor the reported place. At size 1 a
// number such as `123456` is spread over several pieces, and line and column have to carry on
// across each cut. The cases include faults after line feeds, NUL bytes and nesting past the
// limit.
TEST(ParseJsonValue, PiecesReadExactlyLikeTheWholeText) {
  const std::string texts[] = {
      "",
      "   ",
      R"({"a":[1,22,333],"b":{"c":null}})",
      "[123456,\n 7]",
      "{}\n\n  x",
      "[1,\n2,\n3x]",
      "12\n",
      "[1,]",
      "1e400",
      "\xEF\xBB\xBF{}",
      "\"a\nb\"",
      std::string("[\0]", 3),
      std::string("{}\n\0{", 5),
      std::string("[1,\n  2,\n  \"abc\",\n  4\0]", 23),
      std::string(200, '['),
  };
  for (const std::string& text : texts) {
    const std::string whole = outcome(parse_json_value(text));
    for (const std::size_t size : {std::size_t{1}, std::size_t{2}, std::size_t{5}}) {
      Pieces pieces(text, size);
      EXPECT_EQ(outcome(read<Value>(pieces)), whole) << text << " in pieces of " << size;
    }
  }
}

// The fault `x` arrives in the second piece, after `[1,`. The bound of 3 leaves room for one piece
// requested ahead, while reading on to the end would take more than ten thousand requests.
TEST(ParseJsonValue, NoPieceIsAskedForAfterARefusal) {
  const std::string text = "[1,x" + std::string(10'000, ' ') + "]";
  Pieces pieces(text, 1);
  const auto read = json::read<Value>(pieces);
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().message(), "syntax error while parsing value - invalid literal at line 1 column 4");
  EXPECT_LE(pieces.asked, 3u);
}

// A single number as the store keeps a cursor: the number alone, whitespace allowed around it.
TEST(ReadNumber, ReadsAStoredUnsignedIntegerOrNothing) {
  EXPECT_EQ(read<std::uint64_t>("7").value(), 7u);
  EXPECT_EQ(read<std::uint64_t>(" 42\n").value(), 42u);
  EXPECT_EQ(read<std::uint64_t>("18446744073709551615").value(), UINT64_MAX);
  // The lowest signed value has no positive counterpart in 64 bits, so it must be read with its
  // sign and not negated afterwards.
  EXPECT_EQ(read<std::int64_t>("-9223372036854775808").value(), INT64_MIN);

  // A negative integer is an invalid value because it is still an integer, whereas a fraction, an
  // exponent or a number beyond 64 bits is an invalid type. The place is the last byte of the
  // refused value: `-1` and `-1 ` both give column 2, although the second has a byte after it. An
  // array is refused at its opening bracket, before the `7` inside is looked at.
  const RefuseCase cases[] = {
      {"-1", "invalid value: integer `-1`, expected u64 at line 1 column 2"},
      {"-1 ", "invalid value: integer `-1`, expected u64 at line 1 column 2"},
      {"7.5", "invalid type: floating point `7.5`, expected u64 at line 1 column 3"},
      {"1.0", "invalid type: floating point `1.0`, expected u64 at line 1 column 3"},
      {"1e2\n", "invalid type: floating point `1e2`, expected u64 at line 1 column 3"},
      {"18446744073709551616", "invalid type: floating point `18446744073709551616`, expected u64 at line 1 column 20"},
      {"\"7\"", "invalid type: string, expected u64 at line 1 column 3"},
      {"null", "invalid type: null, expected u64 at line 1 column 4"},
      {"[7]", "invalid type: sequence, expected u64 at line 1 column 1"},
      {"7x", "trailing characters at line 1 column 2"},
  };
  for (const auto& c : cases) {
    const auto number = read<std::uint64_t>(c.text);
    ASSERT_FALSE(number.has_value()) << c.text;
    EXPECT_EQ(number.error().message(), c.message) << c.text;
  }
}

// The bytes are taken as JSON text, so the digits '1' and '2' make the number 12. The generic
// value must also equal one built directly from an int.
TEST(ReadNumber, ReadsFromBytes) {
  const std::vector<std::uint8_t> bytes = {'1', '2'};
  EXPECT_EQ(read<std::uint64_t>(std::span<const std::uint8_t>(bytes)).value(), 12u);
  EXPECT_EQ(parse_json_value(std::span<const std::uint8_t>(bytes)).value(), Value(12));
}

}  // namespace
}  // namespace corvane::json
