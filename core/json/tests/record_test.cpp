// The record rules, on small records made for the test.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "json/read.h"
#include "json/record.h"
#include "json/write.h"

namespace corvane::json {
namespace {

// Serves as the record nested in Sample and as the element type of the lists and maps below. Its
// optional field may be left out of a text: `{"name":"i"}` reads as count nullopt.
struct Inner {
  std::string name;
  std::optional<std::uint64_t> count;

  static constexpr auto json_record() {
    // The order of these fields gives the positions of the array form, so `["b",2]` reads as name
    // "b" and count 2, and it is also the order in which the keys are written.
    return record("Inner", field("name", &Inner::name), field("count", &Inner::count));
  }
  friend bool operator==(const Inner&, const Inner&) = default;
};

// One field of every form and presence.
struct Sample {
  std::string text;
  std::uint64_t number = 0;
  std::optional<std::string> note;
  // A missing key leaves this list empty because of its kEmptyWhenMissing rule, but the rule does
  // not cover null: `"list":null` is refused as a mistyped value.
  std::vector<std::uint64_t> list;
  std::optional<Inner> inner;
  bool flag = false;
  // Narrower than 64 bits, so that a number such as 256 can be a valid integer and still be out of
  // range for the field.
  std::uint8_t small = 0;

  static constexpr auto json_record() {
    // Expected results below rest on this order: the positions of the array form, the order of
    // written keys, and which of several missing fields is named. Moving a field changes those
    // texts and messages.
    return record("Sample", field("text", &Sample::text), field("number", &Sample::number),
                  field("note", &Sample::note), field("list", &Sample::list, kEmptyWhenMissing),
                  field("inner", &Sample::inner), field("flag", &Sample::flag), field("small", &Sample::small));
  }
  friend bool operator==(const Sample&, const Sample&) = default;
};

// Sets the four fields that a text must supply and leaves note, list and inner empty. Texts that
// omit those three, or give null for the two optional ones, therefore compare equal to it.
Sample sample() {
  Sample s;
  s.text = "t";
  s.number = 1;
  s.flag = true;
  s.small = 2;
  return s;
}

// Pairs a text with its outcome. When `expected` is set, `message` is not looked at, so accepted
// cases leave it empty.
struct ReadCase {
  const char* name;
  std::string text;
  std::optional<Sample> expected;  // nullopt: refused with `message`
  std::string message;
};

// A failed ASSERT returns from this function alone, so the loop in the calling test still goes on
// to its remaining cases; `name` tells them apart in the output.
void check(const ReadCase& c) {
  const auto read_back = read<Sample>(c.text);
  if (c.expected) {
    // This has to be an ASSERT because the next line dereferences the result. The streamed error()
    // is evaluated only when the assertion fails, which is when an error exists.
    ASSERT_TRUE(read_back.has_value()) << c.name << ": " << read_back.error().message();
    EXPECT_EQ(*read_back, *c.expected) << c.name;
  } else {
    ASSERT_FALSE(read_back.has_value()) << c.name;
    // Compares the whole message, so the line and column are part of what is tested, not just the
    // reason.
    EXPECT_EQ(read_back.error().message(), c.message) << c.name;
  }
}

// Lets a case state only how it differs from sample(). `change` must take its Sample by reference;
// edits to a copy would be lost.
Sample with(auto change) {
  Sample s = sample();
  change(s);
  return s;
}

TEST(RecordReading, ObjectFormMatchesKeysInAnyOrderAndSkipsUnknownOnes) {
  // Repeats are refused for declared keys only: the unknown key `x` comes twice here and both
  // values are skipped. `Text` differs from `text` in case, so it counts as unknown and its value
  // does not reach the field.
  const ReadCase cases[] = {
      {"required keys only", R"({"text":"t","number":1,"flag":true,"small":2})", sample(), ""},
      {"any order", R"({"small":2,"flag":true,"number":1,"text":"t"})", sample(), ""},
      {"every key",
       R"({"text":"t","number":1,"note":"n","list":[3,4],"inner":{"name":"i","count":5},"flag":true,"small":2})",
       with([](Sample& s) {
         s.note = "n";
         s.list = {3, 4};
         s.inner = Inner{"i", 5};
       }),
       ""},
      {"unknown keys of every form",
       R"({"x":{"y":[1,{"z":null}]},"text":"t","number":1,"flag":true,"small":2,"x":"again","w":-1.5})", sample(), ""},
      {"optional null is absent", R"({"text":"t","number":1,"note":null,"inner":null,"flag":true,"small":2})", sample(),
       ""},
      {"keys matched exactly", R"({"Text":"x","text":"t","number":1,"flag":true,"small":2})", sample(), ""},
      {"empty list", R"({"text":"t","number":1,"list":[],"flag":true,"small":2})", sample(), ""},
  };
  for (const auto& c : cases) check(c);
}

TEST(RecordReading, RefusesRepeatedMissingAndMistypedFields) {
  // Columns count from 1 and point at the last character read when the text is refused. For the
  // repeated `text` key that is its closing quote, column 29; for a missing field it is the
  // closing brace, since only then is the absence known. That is also why a short text such as
  // `{"note":null,"note":"n"}` reports the repeat and not its missing fields. The repeat is found
  // although the first value was null, so an empty optional does not mean that its key is unseen.
  const ReadCase cases[] = {
      {"known key twice", R"({"text":"t","number":1,"text":"u","flag":true,"small":2})", std::nullopt,
       "duplicate field `text` at line 1 column 29"},
      {"optional key twice, first null", R"({"note":null,"note":"n"})", std::nullopt,
       "duplicate field `note` at line 1 column 19"},
      {"missing required", R"({"text":"t","flag":true,"small":2})", std::nullopt,
       "missing field `number` at line 1 column 34"},
      {"first missing in declared order", "{\n}", std::nullopt, "missing field `text` at line 2 column 1"},
      {"required null", R"({"text":null,"number":1,"flag":true,"small":2})", std::nullopt,
       "invalid type: null, expected a string at line 1 column 12"},
      {"empty-when-missing list given null", R"({"text":"t","number":1,"list":null,"flag":true,"small":2})",
       std::nullopt, "invalid type: null, expected a sequence at line 1 column 34"},
      {"list of the wrong form", R"({"list":[1,"2"]})", std::nullopt,
       "invalid type: string, expected u64 at line 1 column 14"},
      {"unknown value malformed", R"({"x":[1,],"text":"t"})", std::nullopt,
       "syntax error while parsing value - unexpected ']'; expected '[', '{', or a literal at line 1 column 9"},
      {"nested record refused", R"({"inner":{"count":1}})", std::nullopt, "missing field `name` at line 1 column 20"},
      {"nested record of the wrong form", R"({"inner":"i"})", std::nullopt,
       "invalid type: string, expected struct Inner at line 1 column 12"},
      {"not an object", R"("text")", std::nullopt, "invalid type: string, expected struct Sample at line 1 column 6"},
      {"boolean given 1", R"({"flag":1})", std::nullopt,
       "invalid type: integer `1`, expected a boolean at line 1 column 9"},
      {"text given an object", R"({"text":{}})", std::nullopt,
       "invalid type: map, expected a string at line 1 column 9"},
  };
  for (const auto& c : cases) check(c);
}

TEST(RecordReading, UnsignedFieldsTakeOnlyIntegersInRange) {
  const ReadCase cases[] = {
      {"u64 max", R"({"text":"t","number":18446744073709551615,"flag":true,"small":2})",
       with([](Sample& s) { s.number = UINT64_MAX; }), ""},
      {"u64 zero", R"({"text":"t","number":0,"flag":true,"small":2})", with([](Sample& s) { s.number = 0; }), ""},
      {"u64 negative", R"({"number":-1})", std::nullopt,
       "invalid value: integer `-1`, expected u64 at line 1 column 12"},
      {"u64 fraction", R"({"number":1.0})", std::nullopt,
       "invalid type: floating point `1.0`, expected u64 at line 1 column 13"},
      {"u64 exponent", R"({"number":1e0})", std::nullopt,
       "invalid type: floating point `1e0`, expected u64 at line 1 column 13"},
      {"u64 beyond range", R"({"number":18446744073709551616})", std::nullopt,
       "invalid type: floating point `18446744073709551616`, expected u64 at line 1 column 30"},
      {"u64 as text", R"({"number":"1"})", std::nullopt, "invalid type: string, expected u64 at line 1 column 13"},
      {"u8 255", R"({"text":"t","number":1,"flag":true,"small":255})", with([](Sample& s) { s.small = 255; }), ""},
      {"u8 0", R"({"text":"t","number":1,"flag":true,"small":0})", with([](Sample& s) { s.small = 0; }), ""},
      {"u8 256", R"({"small":256})", std::nullopt, "invalid value: integer `256`, expected u8 at line 1 column 12"},
      {"u8 negative", R"({"small":-1})", std::nullopt, "invalid value: integer `-1`, expected u8 at line 1 column 11"},
      {"u8 fraction", R"({"small":1.0})", std::nullopt,
       "invalid type: floating point `1.0`, expected u8 at line 1 column 12"},
      {"number then line feed", "{\"number\":-1\n}", std::nullopt,
       "invalid value: integer `-1`, expected u64 at line 1 column 12"},
  };
  for (const auto& c : cases) check(c);
}

TEST(RecordReading, ArrayFormHoldsTheValuesInDeclaredOrder) {
  // Positions stand in for keys, so an absent optional needs a null to hold its place and a list
  // needs at least `[]`. A wrong length is reported at the closing bracket, after surplus elements
  // have been read and counted: the eighth element here is an object, and the error is at column
  // 36, behind it.
  const ReadCase cases[] = {
      {"all seven", R"(["t",1,null,[],null,true,2])", sample(), ""},
      {"with values", R"(["t",1,"n",[3],{"name":"i"},true,2])", with([](Sample& s) {
         s.note = "n";
         s.list = {3};
         s.inner = Inner{"i", std::nullopt};
       }),
       ""},
      {"nested record as array", R"(["t",1,null,[],["i",5],true,2])", with([](Sample& s) {
         // The array form works at any level: `["i",5]` inside the outer array fills name and
         // count by position.
         s.inner = Inner{"i", 5};
       }),
       ""},
      {"too short", R"(["t",1,null,[],null,true])", std::nullopt,
       "invalid length 6, expected struct Sample with 7 elements at line 1 column 25"},
      {"empty", "[]", std::nullopt, "invalid length 0, expected struct Sample with 7 elements at line 1 column 2"},
      {"too long", R"(["t",1,null,[],null,true,2,{"x":[]}])", std::nullopt,
       "invalid length 8, expected struct Sample with 7 elements at line 1 column 36"},
      {"a list needs its element even when empty-when-missing", R"(["t",1,null,null,null,true,2])", std::nullopt,
       "invalid type: null, expected a sequence at line 1 column 16"},
      {"wrong form at a position", R"([1,"t",null,[],null,true,2])", std::nullopt,
       "invalid type: integer `1`, expected a string at line 1 column 2"},
  };
  for (const auto& c : cases) check(c);
}

TEST(RecordReading, ListOfRecordsIsReadWholeOrRefusedWhole) {
  const auto both = read<std::vector<Inner>>(R"([{"name":"a"},["b",2]])");
  ASSERT_TRUE(both.has_value()) << both.error().message();
  // The extra parentheses keep the commas inside the braces from being taken as separators between
  // macro arguments.
  EXPECT_EQ(*both, (std::vector<Inner>{{"a", std::nullopt}, {"b", 2}}));

  // The first element is good and the second lacks its name, yet the caller gets an error and no
  // partial list. Column 25 is the brace that closes the second element.
  const auto one_bad = read<std::vector<Inner>>(R"([{"name":"a"},{"count":2}])");
  ASSERT_FALSE(one_bad.has_value());
  EXPECT_EQ(one_bad.error().message(), "missing field `name` at line 1 column 25");

  EXPECT_TRUE(read<std::vector<Inner>>("[]").value().empty());
  EXPECT_EQ(read<std::vector<Inner>>("{}").error().description, "invalid type: map, expected a sequence");
}

TEST(RecordReading, DepthLimitHoldsInsideSkippedValues) {
  // `skip` is not a field of Inner, so its value is passed over without being stored; the nesting
  // must be counted all the same.
  std::string text = R"({"name":"a","skip":)";
  // The enclosing object adds one level to the kMaxDepth arrays, which puts the innermost array
  // just one level past the limit.
  text += std::string(kMaxDepth, '[') + std::string(kMaxDepth, ']') + "}";
  const auto refused = read<Inner>(text);
  ASSERT_FALSE(refused.has_value());
  // `description` is the reason without the position that message() adds.
  EXPECT_EQ(refused.error().description, "JSON nested deeper than 128 levels");
}

TEST(MapReading, ReadsAnObjectByKeyAndWritesItInKeyOrder) {
  using Pins = std::map<std::string, Inner>;
  // The keys arrive as b, a. The map sorts them, so the text written below starts with a, and the
  // count that b left out comes back as null.
  const auto pins = read<Pins>(R"({"b":{"name":"x"},"a":{"name":"y","count":1}})");
  ASSERT_TRUE(pins.has_value()) << pins.error().message();
  EXPECT_EQ(pins->size(), 2u);
  EXPECT_EQ(to_json(*pins), R"({"a":{"name":"y","count":1},"b":{"name":"x","count":null}})");
  EXPECT_EQ(read<Pins>(R"({"a":{}})").error().description, "missing field `name`");
  EXPECT_EQ(read<Pins>("[]").error().description, "invalid type: sequence, expected a map");
}

// Has no operator==, so the test compares the bytes of the seed instead.
struct Keyed {
  crypto::SecretBytes seed;

  static constexpr auto json_record() { return record("Keyed", field("seed", &Keyed::seed)); }
};

TEST(SecretText, ReadsAndWritesATextKeptAsSecretBytes) {
  const auto keyed = read<Keyed>(R"({"seed":"c2VlZA\u0041"})");
  ASSERT_TRUE(keyed.has_value()) << keyed.error().message();
  EXPECT_EQ(std::string(keyed->seed.begin(), keyed->seed.end()), "c2VlZAA");
  // The result is held as secret bytes, not as a std::string. The writer puts out the plain letter
  // A, because that character needs no escape; the original spelling is not kept.
  const crypto::SecretBytes written = to_json_secret(*keyed);
  EXPECT_EQ(std::string(written.begin(), written.end()), R"({"seed":"c2VlZAA"})");

  EXPECT_EQ(read<Keyed>(R"({"seed":null})").error().description, "invalid type: null, expected a string");
  EXPECT_EQ(read<Keyed>(R"({"seed":[1]})").error().description, "invalid type: sequence, expected a string");
}

TEST(RecordWriting, WritesDeclaredOrderAndReadsItBack) {
  Sample s = sample();
  // Empty fields are still written, null for the optionals and `[]` for the list:
  // kEmptyWhenMissing affects reading alone.
  EXPECT_EQ(to_json(s), R"({"text":"t","number":1,"note":null,"list":[],"inner":null,"flag":true,"small":2})");
  s.note = "n";
  s.list = {3, 4};
  s.inner = Inner{"i", 5};
  const std::string text = to_json(s);
  EXPECT_EQ(text,
            R"({"text":"t","number":1,"note":"n","list":[3,4],"inner":{"name":"i","count":5},"flag":true,"small":2})");
  // Every field is filled by now, so a field lost or swapped in either direction would break this
  // equality.
  EXPECT_EQ(read<Sample>(text).value(), s);
}

}  // namespace
}  // namespace corvane::json
