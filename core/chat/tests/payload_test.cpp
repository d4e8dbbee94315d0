// The payload check: what each kind accepts, what it copies, and what refuses the payload whole.
#include "chat/payload.h"
#include "chat/tests/text_samples.h"

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "json/read.h"
#include "json/write.h"

namespace corvane::chat {
namespace {

using testing::kAstral;
using testing::repeat;

constexpr std::string_view kAccent = "\xC3\xA9";  // U+00E9, two bytes but one code unit

// One case: a payload's JSON text and the checked payload's text, or nothing when it is refused.
struct PayloadCase {
  std::string name;
  std::string input;
  std::optional<std::string> expected;
};

// The text is spliced in without escaping, so a caller must pass something that is already the
// inside of a JSON string. A quote or a raw control character would break the input, while an
// escape written out as backslash and t passes through and is decoded by the JSON reader.
std::string json_string(std::string_view text) { return "\"" + std::string(text) + "\""; }

// A JSON array of `count` copies of `element` (a JSON text).
std::string array_of(std::string_view element, std::size_t count) {
  // The comma goes in front of each element but the first, so a count of 1 gives `[x]` with no
  // trailing comma and a count of 0 gives `[]`.
  std::string out = "[";
  for (std::size_t i = 0; i < count; ++i) out += (i == 0 ? "" : ",") + std::string(element);
  return out + "]";
}

// Takes a case through the whole round: JSON text to value, value to checked payload, payload back
// to text. Broken JSON and a refused payload both come back as nothing, so the expectation on the
// parsed value is what keeps a typo in a refusal case from passing as a refusal. It is an EXPECT
// because gtest's ASSERT macros return without a value and do not compile in a function that
// returns one.
std::optional<std::string> checked(const std::string& input) {
  const auto value = json::parse_json_value(input);
  EXPECT_TRUE(value.has_value()) << "the case's input is not JSON: " << input.substr(0, 200);
  if (!value) return std::nullopt;
  const auto payload = payload::parse(*value);
  if (!payload) return std::nullopt;
  return json::json_text(*payload);
}

// Compares texts, not values, so a case's expected text must match the writer's output exactly:
// members in byte order, no spaces, whole numbers without a fraction. An accepted output is fed
// through the check again and must come back identical.
void run(const std::vector<PayloadCase>& cases) {
  for (const PayloadCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<std::string> got = checked(c.input);
    if (c.expected) {
      // Has to be an ASSERT because the next line dereferences the result. It returns from `run`,
      // so an accepted case that is refused also ends the cases after it, whereas a mismatch or a
      // wrongly accepted payload lets the loop go on.
      ASSERT_TRUE(got.has_value()) << "refused";
      EXPECT_EQ(*got, *c.expected);
      // What the sender encrypts passes the receiver's check unchanged.
      EXPECT_EQ(checked(*got), got);
    } else {
      // The streamed message is evaluated only when the expectation fails, that is when `got`
      // holds a value, so the dereference never meets an empty optional.
      EXPECT_FALSE(got.has_value()) << "accepted as " << got->substr(0, 200);
    }
  }
}

// A message with `members` (a JSON text of members, leading comma included) added to a short text.
std::string message_with(std::string_view members) {
  return R"({"kind":"message","text":"hi")" + std::string(members) + "}";
}

// `kind` sorts before `text`, so an accepted message built here is already in output order and the
// same call can serve as both input and expected text.
std::string message_text(std::string_view text) { return R"({"kind":"message","text":)" + json_string(text) + "}"; }

// Members in byte order, so that the checked copy reads the same.
const std::string kFile = R"({"fileId":"f1","key":"k","name":"a.png","sha256":"s","size":12,"type":"image/png"})";

// The array and the missing-kind cases hold an otherwise valid ack, so the outer shape or the
// absent `kind` is the sole ground for refusal. The kind must be a string that matches a known
// name in the exact case.
TEST(PayloadParse, RefusesWhatIsNotAPayloadOfAKnownKind) {
  run({
      {"array", R"([{"kind":"ack","target":"m"}])", std::nullopt},
      {"string", R"("message")", std::nullopt},
      {"null", "null", std::nullopt},
      {"no kind", R"({"target":"m"})", std::nullopt},
      {"numeric kind", R"({"kind":3,"target":"m"})", std::nullopt},
      {"null kind", R"({"kind":null,"target":"m"})", std::nullopt},
      {"kind that is not one", R"({"kind":"text","text":"hi"})", std::nullopt},
      {"kind in another case", R"({"kind":"Message","text":"hi"})", std::nullopt},
  });
}

// A member that belongs to another kind is dropped just like an unknown one: a delete loses its
// `text`, an edit its `on`. Dropping applies to unnamed members only. A named member that is
// missing though required, or present with a bad value, refuses the whole payload, as the system
// message with device `d 1` shows. Empty strings pass for a message's text, a poll option and a
// room's topic, and a room-state needs nothing beyond its kind.
TEST(PayloadParse, EachKindKeepsOnlyTheMembersItNames) {
  run({
      {"message with empty text", R"({"kind":"message","text":""})", R"({"kind":"message","text":""})"},
      {"message without text", R"({"kind":"message","senderName":"a"})", std::nullopt},
      {"delete drops a text", R"({"text":"x","target":"m.1","kind":"delete","extra":{"deep":[1]}})",
       R"({"kind":"delete","target":"m.1"})"},
      {"delete without target", R"({"kind":"delete"})", std::nullopt},
      {"edit", R"({"kind":"edit","target":"m","text":"new","on":true})",
       R"({"kind":"edit","target":"m","text":"new"})"},
      {"edit without text", R"({"kind":"edit","target":"m"})", std::nullopt},
      {"reaction", R"({"kind":"reaction","target":"m","emoji":"+1","on":false})",
       R"({"emoji":"+1","kind":"reaction","on":false,"target":"m"})"},
      {"reaction without on", R"({"kind":"reaction","target":"m","emoji":"+1"})", std::nullopt},
      {"reaction with on as a number", R"({"kind":"reaction","target":"m","emoji":"+1","on":1})", std::nullopt},
      {"poll", R"({"kind":"poll","question":"?","options":["a",""]})",
       R"({"kind":"poll","options":["a",""],"question":"?"})"},
      {"vote", R"({"kind":"vote","target":"p","option":2.0})", R"({"kind":"vote","option":2,"target":"p"})"},
      {"system with device", R"({"kind":"system","text":"joined","device":"d-1","target":"x"})",
       R"({"device":"d-1","kind":"system","text":"joined"})"},
      {"system with a bad device", R"({"kind":"system","text":"joined","device":"d 1"})", std::nullopt},
      {"empty room-state", R"({"kind":"room-state","text":"x"})", R"({"kind":"room-state"})"},
      {"room-state", R"({"kind":"room-state","name":"Ops","topic":"","color":"sky","historyMode":"from-join"})",
       R"({"color":"sky","historyMode":"from-join","kind":"room-state","name":"Ops","topic":""})"},
      {"ack", R"({"kind":"ack","target":"m","text":"x"})", R"({"kind":"ack","target":"m"})"},
      {"ack without target", R"({"kind":"ack"})", std::nullopt},
  });
}

// Input and expected text are built from the same pieces and differ only in the final `unknown`
// member. The nested gif and ai objects are in byte order too, since the comparison covers them as
// well.
TEST(PayloadParse, AMessageKeepsEveryMemberItNamesInByteOrder) {
  const std::string gif = R"({"height":2,"id":"g","title":"t","url":"https://g.example/a.gif","width":3})";
  const std::string ai = R"({"costUsd":0.0125,"inputTokens":10,"model":"m","outputTokens":20})";
  const std::string input = R"({"ai":)" + ai + R"(,"bot":true,"files":[)" + kFile + R"(],"gif":)" + gif +
                            R"(,"kind":"message","mentions":["u1","u2"],"priority":"urgent","replyTo":"r",)"
                            R"("senderName":"Bot","text":"hi","threadRoot":"t","unknown":1})";
  const std::string expected = R"({"ai":)" + ai + R"(,"bot":true,"files":[)" + kFile + R"(],"gif":)" + gif +
                               R"(,"kind":"message","mentions":["u1","u2"],"priority":"urgent","replyTo":"r",)"
                               R"("senderName":"Bot","text":"hi","threadRoot":"t"})";
  run({{"full message", input, expected}});
}

// An optional member may be left out, but a null is treated as a value of the wrong type and not
// as absence. This holds at the top level and inside nested objects such as the gif's title and
// the ai cost.
TEST(PayloadParse, NullCountsAsPresentAndRefusesAnOptionalMember) {
  run({
      {"replyTo absent", message_with(""), R"({"kind":"message","text":"hi"})"},
      {"replyTo null", message_with(R"(,"replyTo":null)"), std::nullopt},
      {"gif null", message_with(R"(,"gif":null)"), std::nullopt},
      {"device null", R"({"kind":"system","text":"x","device":null})", std::nullopt},
      {"title null", message_with(R"(,"gif":{"id":"g","url":"a:b","width":1,"height":1,"title":null})"), std::nullopt},
      {"costUsd null", message_with(R"(,"ai":{"model":"m","inputTokens":0,"outputTokens":0,"costUsd":null})"),
       std::nullopt},
  });
}

// The cases tell code units apart from bytes and from characters. An astral character takes two
// units, so 10,000 of them reach the limit of 20,000 exactly, and 19,999 letters plus one astral
// make 20,001 and are refused. 20,000 two-byte letters are 40,000 bytes yet pass. A reaction's
// emoji follows the same count: 16 astral characters are 32 units and pass, 17 are 34 and do not.
TEST(PayloadParse, TextLimitsCountUtf16CodeUnits) {
  run({
      {"20000 ASCII", message_text(repeat("a", 20'000)), message_text(repeat("a", 20'000))},
      {"20001 ASCII", message_text(repeat("a", 20'001)), std::nullopt},
      {"10000 astral", message_text(repeat(kAstral, 10'000)), message_text(repeat(kAstral, 10'000))},
      {"10001 astral", message_text(repeat(kAstral, 10'001)), std::nullopt},
      {"19999 ASCII and one astral", message_text(repeat("a", 19'999) + std::string(kAstral)), std::nullopt},
      {"20000 two-byte letters", message_text(repeat(kAccent, 20'000)), message_text(repeat(kAccent, 20'000))},
      {"emoji of 16 astral",
       R"({"kind":"reaction","target":"m","on":true,"emoji":)" + json_string(repeat(kAstral, 16)) + "}",
       R"({"emoji":)" + json_string(repeat(kAstral, 16)) + R"(,"kind":"reaction","on":true,"target":"m"})"},
      {"emoji of 17 astral",
       R"({"kind":"reaction","target":"m","on":true,"emoji":)" + json_string(repeat(kAstral, 17)) + "}", std::nullopt},
      {"senderName 201", message_with(R"(,"senderName":)" + json_string(repeat("n", 201))), std::nullopt},
      {"text as a number", R"({"kind":"message","text":5})", std::nullopt},
  });
}

TEST(PayloadParse, IdsAreOneTo128BytesOfTheAllowedSet) {
  // Builds a delete payload, whose one member besides the kind is the target, so the id alone
  // decides the outcome. The members are in byte order, so an accepted input is also its own
  // expected text.
  const auto edit = [](std::string_view target) { return R"({"kind":"delete","target":)" + json_string(target) + "}"; };
  // The longest id that passes; the bound is inclusive, and one more byte is refused.
  const std::string longest = repeat("a", 128);
  run({
      {"128 bytes", edit(longest), edit(longest)},
      {"129 bytes", edit(repeat("a", 129)), std::nullopt},
      {"empty", edit(""), std::nullopt},
      {"every allowed byte", edit("_:.-09azAZ"), edit("_:.-09azAZ")},
      {"space", edit("a b"), std::nullopt},
      {"slash", edit("a/b"), std::nullopt},
      {"non-ASCII letter", edit(kAccent), std::nullopt},
      {"a number", R"({"kind":"delete","target":7})", std::nullopt},
  });
  // The id check is also called directly, because the payload cases reach it only through JSON
  // text.
  EXPECT_TRUE(payload::valid_id(longest));
  EXPECT_FALSE(payload::valid_id(longest + "a"));
  // The explicit length of 3 is needed: built from the literal alone, the view would stop at the
  // NUL and hold just `a`, a valid id.
  EXPECT_FALSE(payload::valid_id(std::string_view("a\0b", 3)));
}

// The value counts, not its spelling: `20e-1` is 2 and comes back as `2`, and `-0.0` comes back as
// `0`. The accepted range runs from 0 to 2^53 - 1, the largest integer up to which a double holds
// each whole number exactly. 2^53 is refused whether written as an integer or as a float, and so
// is a number too large for 64 bits.
TEST(PayloadParse, WholeNumbersAcceptAnyFormOfAWholeValueAndComeBackAsIntegers) {
  // Members in byte order, so that an accepted vote reads as its own checked copy.
  const auto vote = [](std::string_view option) {
    // The option is inserted as raw JSON, so a case can pass a quoted string as easily as a
    // number.
    return R"({"kind":"vote","option":)" + std::string(option) + R"(,"target":"p"})";
  };
  const std::string two = vote("2");
  run({
      {"2", vote("2"), two},
      {"2.0", vote("2.0"), two},
      {"2e0", vote("2e0"), two},
      {"20e-1", vote("20e-1"), two},
      {"negative zero", vote("-0.0"), vote("0")},
      {"2^53 - 1", vote("9007199254740991"), vote("9007199254740991")},
      {"2^53", vote("9007199254740992"), std::nullopt},
      {"2^53 as a float", vote("9007199254740992.0"), std::nullopt},
      {"beyond 64 bits", vote("18446744073709551616"), std::nullopt},
      {"2.5", vote("2.5"), std::nullopt},
      {"-1", vote("-1"), std::nullopt},
      {"-1.0", vote("-1.0"), std::nullopt},
      {"text", vote(R"("2")"), std::nullopt},
      {"missing", R"({"kind":"vote","target":"p"})", std::nullopt},
  });
}

// Both ends of each range are tried where there are two: a poll takes 2 to 10 options, while
// mentions and files may be empty and stop at 100 and 10. An empty list is kept in the output as
// `[]` and not treated as absent. One bad element refuses the whole payload; the list is never
// trimmed to its good elements.
TEST(PayloadParse, ListsAreBoundedAndEveryElementIsChecked) {
  const auto poll = [](std::string_view options) {
    return R"({"kind":"poll","question":"q","options":)" + std::string(options) + "}";
  };
  // 198 letters plus an astral character of two units make exactly 200 units, the longest option
  // that passes. The refused option further down has 199 letters and so comes to 201.
  const std::string option200 = json_string(repeat("o", 198) + std::string(kAstral));
  run({
      {"100 mentions", message_with(R"(,"mentions":)" + array_of(R"("u")", 100)),
       R"({"kind":"message","mentions":)" + array_of(R"("u")", 100) + R"(,"text":"hi"})"},
      {"101 mentions", message_with(R"(,"mentions":)" + array_of(R"("u")", 101)), std::nullopt},
      {"empty mentions", message_with(R"(,"mentions":[])"), R"({"kind":"message","mentions":[],"text":"hi"})"},
      {"mention with a space", message_with(R"(,"mentions":["u","u 2"])"), std::nullopt},
      {"mentions as a text", message_with(R"(,"mentions":"u")"), std::nullopt},
      {"1 option", poll(R"(["a"])"), std::nullopt},
      {"2 options", poll(R"(["a","b"])"), R"({"kind":"poll","options":["a","b"],"question":"q"})"},
      {"10 options of 200 units", poll(array_of(option200, 10)),
       R"({"kind":"poll","options":)" + array_of(option200, 10) + R"(,"question":"q"})"},
      {"11 options", poll(array_of(R"("a")", 11)), std::nullopt},
      {"an option of 201 units", poll("[\"a\"," + json_string(repeat("o", 199) + std::string(kAstral)) + "]"),
       std::nullopt},
      {"a numeric option", poll(R"(["a",1])"), std::nullopt},
      {"10 files", message_with(R"(,"files":)" + array_of(kFile, 10)),
       R"({"files":)" + array_of(kFile, 10) + R"(,"kind":"message","text":"hi"})"},
      {"11 files", message_with(R"(,"files":)" + array_of(kFile, 11)), std::nullopt},
      {"empty files", message_with(R"(,"files":[])"), R"({"files":[],"kind":"message","text":"hi"})"},
      {"files as a text", message_with(R"(,"files":"f")"), std::nullopt},
  });
}

// Each file is an object that must hold all six members. A size follows the whole-number rule, so
// `1.0` is written back as `1` and `1.5` refuses the message. The string members have limits of
// their own: a name of 255 units passes, while a fileId of 65 is refused.
TEST(PayloadParse, FileReferencesNeedAllSixMembersAndKeepNoOther) {
  // Wraps one file in a list of one, so a refusal of the message comes from that file.
  const auto with_file = [](std::string_view file) { return message_with(R"(,"files":[)" + std::string(file) + "]"); };
  run({
      {"extra member dropped, size 1.0 written whole",
       with_file(R"({"fileId":"f","key":"k","sha256":"s","name":"n","size":1.0,"type":"t","url":"x"})"),
       R"({"files":[{"fileId":"f","key":"k","name":"n","sha256":"s","size":1,"type":"t"}],"kind":"message","text":"hi"})"},
      {"without type", with_file(R"({"fileId":"f","key":"k","sha256":"s","name":"n","size":1})"), std::nullopt},
      {"size 1.5", with_file(R"({"fileId":"f","key":"k","sha256":"s","name":"n","size":1.5,"type":"t"})"),
       std::nullopt},
      {"fileId of 65",
       with_file(R"({"fileId":)" + json_string(repeat("f", 65)) +
                 R"(,"key":"k","sha256":"s","name":"n","size":1,"type":"t"})"),
       std::nullopt},
      {"name of 255",
       with_file(R"({"fileId":"f","key":"k","sha256":"s","name":)" + json_string(repeat("n", 255)) +
                 R"(,"size":1,"type":"t"})"),
       R"({"files":[{"fileId":"f","key":"k","name":)" + json_string(repeat("n", 255)) +
           R"(,"sha256":"s","size":1,"type":"t"}],"kind":"message","text":"hi"})"},
      {"a file that is an array", with_file(R"(["f"])"), std::nullopt},
  });
}

TEST(PayloadParse, GifsNeedAUrlAndASizeWithinBounds) {
  // The `kind` member is planted in each gif so that the accepted cases also prove it is dropped.
  // The width is raw JSON, and the height stays at 1 so that it never causes a refusal.
  const auto with_gif = [](std::string_view url, std::string_view width) {
    return message_with(R"(,"gif":{"kind":"x","id":"g","url":)" + json_string(url) + R"(,"width":)" +
                        std::string(width) + R"(,"height":1})");
  };
  // The expected text for an accepted gif, with its members and the message's own in byte order
  // and without the planted `kind`.
  const auto kept = [](std::string_view url, std::string_view width) {
    return R"({"gif":{"height":1,"id":"g","url":)" + json_string(url) + R"(,"width":)" + std::string(width) +
           R"(},"kind":"message","text":"hi"})";
  };
  run({
      {"plain URL, no kind kept", with_gif("https://media.example/a.gif", "1"),
       kept("https://media.example/a.gif", "1")},
      {"scheme of every allowed byte", with_gif("a1+-.:x", "4000"), kept("a1+-.:x", "4000")},
      {"URL of 500 units", with_gif("a:" + repeat("b", 498), "2"), kept("a:" + repeat("b", 498), "2")},
      {"URL of 501 units", with_gif("a:" + repeat("b", 497) + std::string(kAstral), "2"), std::nullopt},
      {"ends at its colon", with_gif("https:", "2"), std::nullopt},
      {"scheme starts with a digit", with_gif("1https://x", "2"), std::nullopt},
      {"starts with a colon", with_gif("://x", "2"), std::nullopt},
      {"space in the scheme", with_gif("ht tps://x", "2"), std::nullopt},
      {"underscore in the scheme", with_gif("ht_tps://x", "2"), std::nullopt},
      {"no colon", with_gif("media.example/a.gif", "2"), std::nullopt},
      {"trailing space", with_gif("https://x ", "2"), std::nullopt},
      {"tab in the path", with_gif("https://x\\t/a", "2"), std::nullopt},
      {"no-break space in the path", with_gif("https://x\xC2\xA0/a", "2"), std::nullopt},
      {"ideographic space in the path", with_gif("https://x\xE3\x80\x80/a", "2"), std::nullopt},
      {"width 0", with_gif("a:b", "0"), std::nullopt},
      {"width 4001", with_gif("a:b", "4001"), std::nullopt},
      {"gif as an array", message_with(R"(,"gif":["a:b"])"), std::nullopt},
      {"gif without url", message_with(R"(,"gif":{"id":"g","width":1,"height":1})"), std::nullopt},
  });
}

// Unlike the token counts, the cost may have a fraction, and a whole cost comes back without one.
// It may be absent, but when present it must be a number that is not negative; a numeric string is
// not converted.
TEST(PayloadParse, AiUsageKeepsAFractionalCostAndRefusesANegativeOne) {
  const auto with_ai = [](std::string_view ai) { return message_with(R"(,"ai":)" + std::string(ai)); };
  const auto kept = [](std::string_view ai) {
    return R"({"ai":)" + std::string(ai) + R"(,"kind":"message","text":"hi"})";
  };
  run({
      {"fractional cost", with_ai(R"({"model":"m","inputTokens":1,"outputTokens":2,"costUsd":0.0125,"kind":"k"})"),
       kept(R"({"costUsd":0.0125,"inputTokens":1,"model":"m","outputTokens":2})")},
      {"whole cost", with_ai(R"({"model":"m","inputTokens":1,"outputTokens":2,"costUsd":3})"),
       kept(R"({"costUsd":3,"inputTokens":1,"model":"m","outputTokens":2})")},
      {"no cost", with_ai(R"({"model":"m","inputTokens":1.0,"outputTokens":2})"),
       kept(R"({"inputTokens":1,"model":"m","outputTokens":2})")},
      {"negative cost", with_ai(R"({"model":"m","inputTokens":1,"outputTokens":2,"costUsd":-0.5})"), std::nullopt},
      {"negative whole cost", with_ai(R"({"model":"m","inputTokens":1,"outputTokens":2,"costUsd":-1})"), std::nullopt},
      {"cost as a text", with_ai(R"({"model":"m","inputTokens":1,"outputTokens":2,"costUsd":"1"})"), std::nullopt},
      {"without model", with_ai(R"({"inputTokens":1,"outputTokens":2})"), std::nullopt},
      {"without outputTokens", with_ai(R"({"model":"m","inputTokens":1})"), std::nullopt},
  });
}

// The icon's own `kind` decides which other members it needs and keeps, apart from the outer kind
// of the payload. The same `value` member must be one of a fixed set of names for a symbol, must
// be a short non-empty text for an emoji, and is dropped for letters. The emoji limit is tighter
// than a reaction's: 17 units are refused here, while a reaction takes 32. An image's file keeps
// the same six members as a message attachment.
TEST(PayloadParse, RoomIconsAreCheckedByTheirOwnKind) {
  const auto with_icon = [](std::string_view icon) {
    return R"({"kind":"room-state","icon":)" + std::string(icon) + "}";
  };
  const auto kept = [](std::string_view icon) {
    return R"({"icon":)" + std::string(icon) + R"(,"kind":"room-state"})";
  };
  run({
      {"symbol", with_icon(R"({"kind":"symbol","value":"rocket","style":"color"})"),
       kept(R"({"kind":"symbol","style":"color","value":"rocket"})")},
      {"symbol outside the names", with_icon(R"({"kind":"symbol","value":"dragon"})"), std::nullopt},
      {"symbol in another case", with_icon(R"({"kind":"symbol","value":"Rocket"})"), std::nullopt},
      {"symbol with another style", with_icon(R"({"kind":"symbol","value":"zap","style":"bold"})"), std::nullopt},
      {"symbol without value", with_icon(R"({"kind":"symbol"})"), std::nullopt},
      {"emoji", with_icon(R"({"kind":"emoji","value":")" + std::string(kAstral) + R"("})"),
       kept(R"({"kind":"emoji","value":")" + std::string(kAstral) + R"("})")},
      {"empty emoji", with_icon(R"({"kind":"emoji","value":""})"), std::nullopt},
      {"emoji of 17 units", with_icon(R"({"kind":"emoji","value":)" + json_string(repeat("e", 17)) + "}"),
       std::nullopt},
      {"image", with_icon(R"({"kind":"image","file":)" + kFile + "}"),
       kept(R"({"file":)" + kFile + R"(,"kind":"image"})")},
      {"image without file", with_icon(R"({"kind":"image"})"), std::nullopt},
      {"letters drops a value", with_icon(R"({"kind":"letters","value":"AB"})"), kept(R"({"kind":"letters"})")},
      {"icon without kind", with_icon(R"({"value":"rocket"})"), std::nullopt},
      {"icon of another kind", with_icon(R"({"kind":"photo"})"), std::nullopt},
      {"icon as a text", with_icon(R"("rocket")"), std::nullopt},
  });
}

// A choice is matched byte for byte and never folded to another case, so `Sage` is refused
// although `sage` passes. An unlisted value refuses the payload instead of being dropped, and a
// flag must be a JSON boolean, not the text `true`.
TEST(PayloadParse, ChoicesAreCaseSensitive) {
  run({
      {"color", R"({"kind":"room-state","color":"sage"})", R"({"color":"sage","kind":"room-state"})"},
      {"color in another case", R"({"kind":"room-state","color":"Sage"})", std::nullopt},
      {"color not listed", R"({"kind":"room-state","color":"teal"})", std::nullopt},
      {"history mode full", R"({"kind":"room-state","historyMode":"full"})",
       R"({"historyMode":"full","kind":"room-state"})"},
      {"history mode in another case", R"({"kind":"room-state","historyMode":"FULL"})", std::nullopt},
      {"priority normal", message_with(R"(,"priority":"normal")"),
       R"({"kind":"message","priority":"normal","text":"hi"})"},
      {"priority in another case", message_with(R"(,"priority":"Urgent")"), std::nullopt},
      {"bot as a text", message_with(R"(,"bot":"true")"), std::nullopt},
  });
}

TEST(PayloadParse, AValueBuiltInMemoryIsCheckedLikeOneRead) {
  // A value built in memory never passed the reader's checks: a float that is not finite has no
  // JSON form (the writer would make it null), and a text need not be well-formed UTF-8.
  json::Value::Object ai{{"model", "m"}, {"inputTokens", 1}, {"outputTokens", 2}};
  // Infinity is not negative, so a check for costs below zero alone would let it through; the
  // check has to ask whether the number is finite.
  ai.emplace("costUsd", std::numeric_limits<double>::infinity());
  const json::Value message(json::Value::Object{{"kind", "message"}, {"text", "hi"}, {"ai", json::Value(ai)}});
  EXPECT_FALSE(payload::parse(message).has_value());

  // NaN compares false with any bound, so a range test that only refuses values found too small or
  // too large would accept it.
  const json::Value vote(json::Value::Object{{"kind", "vote"}, {"target", "p"}, {"option", std::nan("")}});
  EXPECT_FALSE(payload::parse(vote).has_value());

  // The byte 0xC3 opens a two-byte UTF-8 sequence whose second byte is absent here, so the text is
  // refused even though it is far below the length limit.
  const json::Value malformed(json::Value::Object{{"kind", "message"}, {"text", std::string("\xC3")}});
  EXPECT_FALSE(payload::parse(malformed).has_value());
}

}  // namespace
}  // namespace corvane::chat
