// Message payloads: the strict decoding rule, key by key, and the writer's shape.
#include "app/model/values/Payload.h"

#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/model/tests/SameDecoding.h"
#include "app/model/values/RecordJson.h"

namespace corvane::app::model {
namespace {

// Checks the payload reader against fixed tables and against a second reading of the same text,
// then checks what the writer puts out. readFromDocument is that second reading, and
// expectReadAsTheDocument runs both over one text, fed with random records, repeated keys and odd
// whole texts. The writer tests mostly parse the output again, so they do not depend on key order.
// This one complete file record is shared by the reading tests and is the text the last test
// decodes.
const std::string kFile = R"({"fileId":"f1","key":"k","sha256":"h","name":"a.png","size":12,"type":"image/png"})";

TEST(PayloadDecode, TableOfInputs) {
  struct Case {
    std::string json;
    std::optional<Payload> want;  // nothing: the payload fails
  };
  Payload onlyKind{.kind = MessageKind::message};
  // A null member counts as absent, so this equals the payload with a kind alone.
  Payload noText = onlyKind;
  // An empty list is present and differs from no list at all.
  Payload emptyFiles{.kind = MessageKind::message, .files = std::vector<FileRef>{}};
  Payload poll{.kind = MessageKind::poll};
  Payload oneFile{.kind = MessageKind::message,
                  .files = std::vector<FileRef>{{"f1", "k", "h", "a.png", 12, "image/png"}}};
  // Sizes are read as signed integers with no lower bound, so -5 is kept.
  Payload negativeSize = oneFile;
  (*negativeSize.files)[0].size = -5;
  Payload reaction{.kind = MessageKind::reaction, .target = "m1", .emoji = "👍", .on = true};
  // One bad member fails the whole payload, however deep it sits: a null among the mentions or a
  // file without its sha256 is enough. The size 9223372036854775808 is one more than a signed
  // 64-bit integer holds. Unknown keys are passed over whatever they contain, which is how the
  // poll's question and options drop out.
  const Case cases[] = {
      {R"({"kind":"message"})", onlyKind},
      {R"({})", std::nullopt},
      {R"({"kind":null})", std::nullopt},
      {R"({"kind":3})", std::nullopt},
      {R"({"kind":"message","text":null})", noText},
      {R"({"kind":"message","text":5})", std::nullopt},
      {R"({"kind":"reaction","target":"m1","emoji":"👍","on":true})", reaction},
      {R"({"kind":"reaction","target":"m1","emoji":"👍","on":"true"})", std::nullopt},
      {R"({"kind":"message","files":[]})", emptyFiles},
      {R"({"kind":"message","files":[)" + kFile + "]}", oneFile},
      {R"({"kind":"message","files":[{"fileId":"f1","key":"k","name":"a","size":1,"type":"t"}]})", std::nullopt},
      {R"({"kind":"message","files":[{"fileId":"f1","key":"k","sha256":"h","name":"a.png","size":1.5,"type":"t"}]})",
       std::nullopt},
      {R"({"kind":"message","files":[{"fileId":"f1","key":"k","sha256":"h","name":"a.png","size":"12","type":"t"}]})",
       std::nullopt},
      {R"({"kind":"message","files":[{"fileId":"f1","key":"k","sha256":"h","name":"a.png","size":9223372036854775808,"type":"t"}]})",
       std::nullopt},
      {R"({"kind":"message","files":[{"fileId":"f1","key":"k","sha256":"h","name":"a.png","size":-5,"type":"image/png"}]})",
       negativeSize},
      {R"({"kind":"message","files":[null]})", std::nullopt},
      {R"({"kind":"message","files":{}})", std::nullopt},
      {R"({"kind":"message","mentions":["a",null]})", std::nullopt},
      {R"({"kind":"message","mentions":"a"})", std::nullopt},
      {R"({"kind":"message","surprise":{"x":[1,2]}})", onlyKind},
      {R"({"kind":"poll","question":"lunch?","options":["a","b"],"text":null})", poll},
      {R"({"kind":"message","gif":{"id":"g","url":"u","width":1}})", std::nullopt},
      {R"({"kind":"message","ai":{"model":"m","inputTokens":1,"outputTokens":2,"costUsd":"0.1"}})", std::nullopt},
      {R"({"kind":"room-state","icon":{"value":"x"}})", std::nullopt},
      {R"({"kind":"message","bot":1})", std::nullopt},
      {R"([{"kind":"message"}])", std::nullopt},
      {R"("message")", std::nullopt},
      {R"({"kind":"message"} trailing)", std::nullopt},
      {"{\"kind\":\"\xff\"}", std::nullopt},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto decoded = decodePayload(cases[i].json);
    if (!cases[i].want) {
      EXPECT_FALSE(decoded.has_value()) << "case " << i << ": " << cases[i].json;
      // Nothing was decoded, so the comparison below has no value to use.
      continue;
    }
    ASSERT_TRUE(decoded.has_value()) << "case " << i << ": " << cases[i].json << ": " << decoded.error().message;
    EXPECT_EQ(*decoded, *cases[i].want) << "case " << i;
  }
}

TEST(PayloadDecode, FailureNamesTheKey) {
  // The file record has nothing but its fileId. The message must name both the payload's key and
  // the member missing inside the record, or a reader of the log could not tell which level
  // failed.
  const auto decoded = decodePayload(R"({"kind":"message","files":[{"fileId":"f"}]})");
  ASSERT_FALSE(decoded.has_value());
  EXPECT_NE(decoded.error().message.find("files"), std::string::npos) << decoded.error().message;
  EXPECT_NE(decoded.error().message.find("key"), std::string::npos) << decoded.error().message;
}

// The payload as read from its whole document: the strict record rule applied key by key. The
// payload reader reads from the parser's events instead, and must answer as this does.
Decoded<Payload> readFromDocument(std::string_view text) {
  // decodeText turns the text into a document and hands its root to the lambda, so broken JSON
  // fails before any key is looked at.
  return strict::decodeText<Payload>(text, [](const strict::Json& value) -> Decoded<Payload> {
    strict::ObjectReader in(value, "payload");
    Payload p;
    // Keep these reads in step with the payload reader, in their keys, their types and their
    // order. Where two members fail, the order can decide which of them the error names. A field
    // added to the payload needs a read here too, or texts that carry it will no longer compare
    // equal.
    p.kind = MessageKind::fromText(in.string("kind"));
    p.text = in.optString("text");
    p.name = in.optString("name");
    p.topic = in.optString("topic");
    p.historyMode = in.optString("historyMode");
    p.target = in.optString("target");
    p.emoji = in.optString("emoji");
    p.on = in.optBool("on");
    // The record readers are shared helpers, handed over as functions and run for the objects in
    // the list.
    p.files = in.optObjectList<FileRef>("files", records::readFileRef);
    p.replyTo = in.optString("replyTo");
    p.threadRoot = in.optString("threadRoot");
    p.mentions = in.optStringList("mentions");
    p.priority = in.optString("priority");
    p.bot = in.optBool("bot");
    p.senderName = in.optString("senderName");
    p.gif = in.optObject<GifRef>("gif", records::readGifRef);
    p.ai = in.optObject<AiUsage>("ai", records::readAiUsage);
    p.icon = in.optObject<RoomIcon>("icon", records::readRoomIcon);
    p.color = in.optString("color");
    p.device = in.optString("device");
    // The payload is given out only if none of the reads above failed.
    return in.finish(std::move(p));
  });
}

void expectReadAsTheDocument(const std::string& text) {
  // No expected value is written down here, so any text can be tried. In return, a mistake made
  // alike in both readers passes, which is why the fixed table above is still needed.
  testing::expectSameDecoding(text, decodePayload(text), readFromDocument(text));
}

// Members of every key the payload reads, well and badly typed, null, repeated, nested in unknown
// keys, named through escapes; records made of a few of them at random (repeats included, so a
// later value replaces an earlier one) read exactly as their documents do: the same payload, or
// the same first failure.
TEST(PayloadDecode, ReadsAsItsWholeDocumentWould) {
  const std::vector<std::string> members = {
      R"("kind":"message")", R"("kind":"reaction")", R"("kind":null)", R"("kind":3)", R"("kind":["message"])",
      R"("kind":{"kind":"message"})", R"("kind":true)", R"("\u006bind":"poll")", R"("kind":"")",
      R"("text":"hi")", R"("text":"")", R"("text":null)", R"("text":5)", R"("text":false)", R"("text":{"x":"y"})",
      R"("text":"caf\u00e9 \"q\" \ud83d\ude00")", R"("name":"n")", R"("topic":7)", R"("topic":[])",
      R"("historyMode":"full")", R"("target":"m1")", R"("emoji":"👍")", R"("replyTo":"m0")",
      R"("threadRoot":{})", R"("priority":"urgent")", R"("senderName":null)", R"("color":"teal")",
      R"("device":1.5)", R"("device":-2)", R"("device":18446744073709551615)",
      R"("on":true)", R"("on":"true")", R"("on":null)", R"("on":0)", R"("on":[true])", R"("bot":false)",
      R"("bot":1)", R"("files":[)" + kFile + "]", R"("files":[])", R"("files":{})", R"("files":[null])",
      R"("files":null)", R"("files":"x")", R"("files":[{"fileId":"f"}])",
      R"("files":[{"fileId":"f1","key":"k","sha256":"h","name":"a","size":1.5,"type":"t"}])",
      R"("files":[)" + kFile + "," + kFile + "]",
      R"("mentions":["a","b"])", R"("mentions":["a",null])", R"("mentions":"a")", R"("mentions":null)",
      R"("mentions":[])", R"("mentions":[["a"]])", R"("mentions":{"a":"b"})",
      R"("gif":{"id":"g","url":"u","width":1,"height":2,"title":"t"})", R"("gif":{"id":"g","url":"u","width":1})",
      R"("gif":null)", R"("gif":[])", R"("gif":"g")", R"("gif":{"id":"g","id":null,"url":"u","width":1,"height":2})",
      R"("ai":{"model":"m","inputTokens":1,"outputTokens":2,"costUsd":0.5})",
      R"("ai":{"model":"m","inputTokens":1,"outputTokens":2,"costUsd":"0.1"})", R"("ai":{"model":"m"})",
      R"("icon":{"kind":"emoji","value":"x"})", R"("icon":{"value":"x"})", R"("icon":true)",
      R"("icon":{"kind":"image","file":)" + kFile + "}",
      R"("surprise":{"x":[1,{"kind":5}],"text":[null]})", R"("question":"lunch?")", R"("options":[{"text":5}])",
      R"("":"empty")", R"("Kind":"message")", R"("texts":1)", R"("kin":"x")", R"("deep":[[[[{"on":"x"}]]]])",
  };
  std::mt19937 random(85);  // fixed: the same records every run
  // Both ends of the distribution are included, hence the - 1. The engine's numbers are fixed by
  // the standard but the distribution's are not, so another standard library may build other
  // records from the same seed.
  std::uniform_int_distribution<std::size_t> pick(0, members.size() - 1);
  // Zero members gives "{}", which fails for want of a kind.
  std::uniform_int_distribution<std::size_t> count(0, 7);
  for (int round = 0; round < 3000; ++round) {
    std::string text = "{";
    // The count is drawn once per record, in the loop's first part, and the comma goes before each
    // member but the first.
    for (std::size_t n = count(random), at = 0; at < n; ++at) text += (at == 0 ? "" : ",") + members[pick(random)];
    expectReadAsTheDocument(text + "}");
    // A fatal failure inside a helper ends just that helper, so without this check the loop would
    // go on and repeat the report for thousands of records.
    if (HasFatalFailure()) return;
  }
  // Each member after a kind, and repeated with every other member of its key in between.
  for (const std::string& member : members) {
    // When the member is itself a kind, it comes second and replaces "message": with "kind":3 the
    // payload must fail although the first kind was good.
    expectReadAsTheDocument(R"({"kind":"message",)" + member + "}");
    for (const std::string& other : members) {
      // Keys are compared as raw text up to the first colon, so the escaped spelling of "kind" is
      // paired with itself alone. A member also meets itself, and two different ones meet in both
      // orders.
      if (member.substr(0, member.find(':')) == other.substr(0, other.find(':'))) {
        // For "text":"hi" then "text":5 the later value fails the payload; the other way round it
        // reads as "hi". A reader that judged a value as soon as it saw it would get the second
        // case wrong. The kind at the end completes the record and overrides any kind before it.
        expectReadAsTheDocument("{" + member + "," + other + R"(,"kind":"ack"})");
      }
    }
  }
}

// Whole texts read as their documents do: those of the plain shape most payloads have (texts of
// printable ASCII, flags and nulls) and everything at its edges (whitespace, escapes, bytes past
// ASCII, control characters, broken words, a byte order mark, a NUL after the record); text that
// is no JSON object fails alike, with a syntax error anywhere outranking a failing member.
TEST(PayloadDecode, WholeTextsReadAsTheirDocumentsWould) {
  // Two thousand arrays, one inside the other, tried alone and as the value of an unknown key, of
  // files and of text.
  const std::string deep = std::string(2000, '[') + std::string(2000, ']');
  // In {"kind":5,"x":[} the bad kind comes first, yet the answer is the syntax error, so a reader
  // of events cannot stop at the first bad member but must go on to the end of the text. Texts
  // holding a NUL are given with their length, as a C string would stop there: 18 characters of
  // record and the NUL make 19.
  const std::string texts[] = {
      "{}", " { } ", "\t{ \"kind\" : \"message\" ,\n\"on\" :true , \"text\":null}\r\n",
      R"({"kind":"message","text":" !#$%&'()*+,-./:;<=>?@[]^_`{|}~"})", R"({"kind":"message","text":"\"q\" \\ \/"})",
      R"({"kind":"mes\u0073age"})", "{\"kind\":\"message\",\"text\":\"caf\xc3\xa9\"}",
      "{\"kind\":\"message\",\"text\":\"a\x7f\"}", "{\"kind\":\"message\",\"text\":\"tab\there\"}",
      "{\"kind\":\"message\"\f}", "{\"kind\":\"message\"\v}", R"({"kind":"message","on":truex})",
      R"({"kind":"message","on":tru})", R"({"kind":"message","on":nul})", R"({"kind":"message","on":False})",
      R"({"kind" "message"})", R"({"kind":"message" "text":"a"})", R"({"kind":"message",,"text":"a"})",
      R"({,"kind":"message"})", R"({"kind":"message")", R"({"kind":"message)", R"({"kind)",
      "\xef\xbb\xbf{\"kind\":\"message\"}", std::string("{\"kind\":\"message\"}\0", 19),
      std::string("{\"kind\":\"mess\0age\"}", 20), R"({"kind":"message","bot":true,"bot":null,"text":"a","text":"b"})",
      R"({"kind":"message","mentions":"a"})", R"({"kind":"message","files":null,"gif":true})",
      R"([{"kind":"message"}])", R"("message")", "5", "null", "true", "", " ", "{", "}",
      R"({"kind":"message"} trailing)", R"({"kind":"message"}{})", R"({"kind":5,"x":[})",
      R"({"kind":5,"files":[{"fileId":)", "{\"kind\":\"message\",\"x\":\"\xff\"}", "{\"kind\":\"\xc3\"}",
      R"({"kind":"message","n":1e400})", R"({"kind":"message","n":-})", R"({"kind":"message",})",
      R"({"kind":"message" /* note */})", R"({'kind':'message'})",
      R"({"kind":"message","u":)" + deep + "}", R"({"kind":"message","files":)" + deep + "}",
      R"({"kind":"message","text":)" + deep + "}", deep,
  };
  for (const std::string& text : texts) expectReadAsTheDocument(text);
  // Comparing two readers shows that they agree, not what they say, so the wording is fixed here.
  // "{" is broken text, while "[]" is valid JSON of the wrong shape.
  EXPECT_EQ(decodePayload("{").error().message, "not valid JSON");
  EXPECT_EQ(decodePayload("[]").error().message, "payload is not a JSON object");
}

// The keys of the written object, in any order.
nlohmann::json written(const Payload& payload) { return nlohmann::json::parse(payload.json()); }

// A record's object of a few members is scanned for each key, a larger one searched: both read
// alike, among keys of the same length and first letter, an empty key, nulls and unknown keys.
TEST(PayloadDecode, ReadsAlikeWithFewOrManyMembers) {
  std::string padding;
  // Ten numbers under "tex0" to "tex9" share their length and first three letters with "text". The
  // comma in front lets the padding follow a case's members directly, so those may not be empty.
  for (int at = 0; at < 10; ++at) padding += ",\"tex" + std::to_string(at) + "\":" + std::to_string(at);
  const struct {
    std::string members;
    // Looked at only when no failure is expected.
    std::optional<std::string> text;
    std::optional<std::string> failure;
  } cases[] = {
      {R"("kind":"message","text":"hi","topic":null,"txet":"no","t":"no","":"empty","texts":"no")", "hi", {}},
      {R"("kind":"message","tezt":"no","topic":"a")", std::nullopt, {}},
      {R"("kind":"message","text":null,"name":"n")", std::nullopt, {}},
      {R"("kind":"message","text":5)", std::nullopt, R"(payload: "text" is not a string)"},
      {R"("kinds":"message","text":"hi")", std::nullopt, R"(payload: "kind" is missing)"},
  };
  for (std::size_t at = 0; at < std::size(cases); ++at) {
    const auto& c = cases[at];
    // The same members are read twice, alone and with the padding behind them. Unknown keys must
    // not matter, so both answers have to match.
    const Decoded<Payload> few = decodePayload("{" + c.members + "}");
    const Decoded<Payload> many = decodePayload("{" + c.members + padding + "}");
    if (c.failure) {
      ASSERT_FALSE(few.has_value()) << at;
      ASSERT_FALSE(many.has_value()) << at;
      EXPECT_EQ(few.error().message, *c.failure) << at;
      // The error must not change with the size of the object: "kinds" is no "kind", and the
      // message says so either way.
      EXPECT_EQ(many.error().message, *c.failure) << at;
      continue;
    }
    ASSERT_TRUE(few.has_value()) << at << ": " << few.error().message;
    ASSERT_TRUE(many.has_value()) << at << ": " << many.error().message;
    EXPECT_EQ(few->text, c.text) << at;
    // Comparing whole payloads also covers members such as topic and name, which the table does
    // not list.
    EXPECT_EQ(*few, *many) << at;
  }
}

TEST(PayloadWrite, OnlyPresentFieldsAreWritten) {
  // The whole object is compared, so an absent field written as null would fail as well.
  EXPECT_EQ(written(Payload{.kind = MessageKind::message}), nlohmann::json({{"kind", "message"}}));

  // A composer message with no mention and no urgency.
  const Payload composed{.kind = MessageKind::message, .text = "hi", .replyTo = "m0"};
  EXPECT_EQ(written(composed), nlohmann::json({{"kind", "message"}, {"text", "hi"}, {"replyTo", "m0"}}));

  const Payload gif{
      .kind = MessageKind::message, .text = "", .gif = GifRef{"g1", "https://x/g.gif", 200, 100, std::nullopt}};
  const auto gifJson = written(gif);
  // Text that is empty but present is written. The writer asks whether a field is there, not
  // whether it has content.
  EXPECT_EQ(gifJson.at("text"), "");
  EXPECT_FALSE(gifJson.at("gif").contains("title"));

  const Payload file{
      .kind = MessageKind::message, .text = "", .files = std::vector<FileRef>{{"f", "k", "h", "n", 3, "t"}}};
  const auto fileJson = written(file);
  EXPECT_EQ(fileJson.at("text"), "");
  EXPECT_EQ(fileJson.at("files").at(0),
            nlohmann::json::parse(R"({"fileId":"f","key":"k","sha256":"h","name":"n","size":3,"type":"t"})"));
}

TEST(PayloadWrite, NonFiniteCostGivesEmptyObject) {
  for (const double cost : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity()}) {
    // JSON has no form for NaN or infinity. The whole payload gives way, not just its cost, and
    // the "{}" it leaves is refused by decodePayload for lack of a kind.
    const Payload payload{.kind = MessageKind::message, .text = "x", .ai = AiUsage{"m", 1, 2, cost}};
    EXPECT_EQ(payload.json(), "{}") << cost;
  }
}

TEST(PayloadWrite, TextThatIsNotUtf8GivesEmptyObject) {
  // In UTF-8 the byte E9 opens a sequence of three bytes, and here nothing follows it. The outer
  // parentheses keep the commas within the braces from splitting the macro's arguments.
  EXPECT_EQ((Payload{.kind = MessageKind::message, .text = "caf\xe9"}).json(), "{}");
  EXPECT_EQ((Payload{.kind = MessageKind::message, .mentions = std::vector<std::string>{"\xff"}}).json(), "{}");
}

TEST(PayloadWrite, EveryFieldReadsBackEqual) {
  // Sets each field that readFromDocument reads; a new one belongs here as well. `on` is false so
  // that a writer leaving out false flags would be caught. The second file's size is the largest
  // signed 64-bit integer, which would not survive a trip through a double, and the quotes in the
  // text need escaping.
  const Payload full{
      .kind = MessageKind::message,
      .text = "hello \"world\" / é",
      .name = "n",
      .topic = "t",
      .historyMode = "full",
      .target = "m0",
      .emoji = "🎉",
      .on = false,
      .files =
          std::vector<FileRef>{{"f1", "k1", "h1", "a", 1, "t1"}, {"f2", "k2", "h2", "b", 9223372036854775807, "t2"}},
      .replyTo = "m1",
      .threadRoot = "m2",
      .mentions = std::vector<std::string>{"u1", "u2"},
      .priority = "urgent",
      .bot = true,
      .senderName = "Bot",
      .gif = GifRef{"g", "https://g", 10, 20, "Title"},
      .ai = AiUsage{"model", 5, 6, 0.25},
      .icon = RoomIcon{RoomIcon::Image{{"f3", "k3", "h3", "i", 3, "image/png"}}},
      .color = "teal",
      .device = "d1",
  };
  const auto back = decodePayload(full.json());
  ASSERT_TRUE(back.has_value()) << back.error().message;
  EXPECT_EQ(*back, full);
}

TEST(FileRefText, DecodesTheCoreUploadAnswerAndWritesAllKeys) {
  const auto file = decodeFileRef(kFile);
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(file->size, 12);
  // Parsed before comparing, so the order of the keys may differ from the text above.
  EXPECT_EQ(nlohmann::json::parse(file->json()), nlohmann::json::parse(kFile));
  // A null sha256 fails like a missing one, unlike the payload's own optional members, where null
  // means absent.
  EXPECT_FALSE(decodeFileRef(R"({"fileId":"f1","key":"k","sha256":null,"name":"a","size":1,"type":"t"})").has_value());
}

}  // namespace
}  // namespace corvane::app::model
