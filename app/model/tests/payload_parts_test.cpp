// Room icons, GIF references and AI usage: reading and writing their JSON forms.
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/model/values/MessageExtras.h"
#include "app/model/values/RoomIcon.h"

namespace corvane::app::model {
namespace {

// Decodes room icons, GIF references and AI usage from JSON text and compares them with expected
// values, then checks how they are written. Each table pairs a text with the value wanted, or with
// nothing where decoding must fail. Together the tables fix where a reader is lenient, as with an
// icon's style or an unknown icon kind, and where a wrong type or a missing key fails the record.
TEST(RoomIconJson, ReadTable) {
  struct Case {
    std::string json;
    std::optional<RoomIcon> want;
    // An empty string skips the check of the writer, not a demand for empty output.
    std::string writtenBack;  // "" when not checked
  };
  const RoomIcon letters{RoomIcon::Letters{}};
  // A style other than "color", even a number, reads as uncolored and is left out when written. An
  // unknown kind such as "sparkle" falls back to letters, needs no value, and is written as
  // letters, so the unknown name is lost. A kind that is missing, null or a number fails, as does
  // a known kind without the data it needs.
  const Case cases[] = {
      {R"({"kind":"symbol","value":"rocket","style":"color"})", RoomIcon{RoomIcon::Symbol{"rocket", true}},
       R"({"kind":"symbol","value":"rocket","style":"color"})"},
      {R"({"kind":"symbol","value":"rocket","style":3})", RoomIcon{RoomIcon::Symbol{"rocket", false}},
       R"({"kind":"symbol","value":"rocket"})"},
      {R"({"kind":"symbol","value":"rocket","style":"plain"})", RoomIcon{RoomIcon::Symbol{"rocket", false}}, ""},
      {R"({"kind":"symbol","value":"rocket","style":null})", RoomIcon{RoomIcon::Symbol{"rocket", false}}, ""},
      {R"({"kind":"symbol"})", std::nullopt, ""},
      {R"({"kind":"symbol","value":7})", std::nullopt, ""},
      {R"({"kind":"emoji","value":"🦊"})", RoomIcon{RoomIcon::Emoji{"🦊"}}, R"({"kind":"emoji","value":"🦊"})"},
      {R"({"kind":"emoji"})", std::nullopt, ""},
      {R"({"kind":"image","file":{"fileId":"f","key":"k","sha256":"h","name":"n","size":1,"type":"t"}})",
       RoomIcon{RoomIcon::Image{{"f", "k", "h", "n", 1, "t"}}},
       R"({"kind":"image","file":{"fileId":"f","key":"k","sha256":"h","name":"n","size":1,"type":"t"}})"},
      {R"({"kind":"image"})", std::nullopt, ""},
      {R"({"kind":"image","file":{"fileId":"f"}})", std::nullopt, ""},
      {R"({"kind":"sparkle","value":"x"})", letters, R"({"kind":"letters"})"},
      {R"({"kind":"balloon"})", letters, ""},
      {R"({"kind":"letters","value":"AB"})", letters, R"({"kind":"letters"})"},
      {R"({"value":"x"})", std::nullopt, ""},
      {R"({"kind":null})", std::nullopt, ""},
      {R"({"kind":5})", std::nullopt, ""},
      {R"("letters")", std::nullopt, ""},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto icon = decodeRoomIcon(cases[i].json);
    // Failure cases end here, since there is no icon to compare or write.
    if (!cases[i].want) {
      EXPECT_FALSE(icon.has_value()) << "case " << i << ": " << cases[i].json;
      continue;
    }
    ASSERT_TRUE(icon.has_value()) << "case " << i << ": " << icon.error().message;
    EXPECT_EQ(*icon, *cases[i].want) << "case " << i;
    if (!cases[i].writtenBack.empty()) {
      EXPECT_EQ(icon->json(), cases[i].writtenBack) << "case " << i;
    }
  }
}

TEST(GifRefJson, TitleIsOptionalAndTheRestRequired) {
  const auto noTitle = decodeGifRef(R"({"id":"g","url":"https://m/g.gif","width":200,"height":100})");
  const auto nullTitle = decodeGifRef(R"({"id":"g","url":"https://m/g.gif","width":200,"height":100,"title":null})");
  ASSERT_TRUE(noTitle.has_value());
  ASSERT_TRUE(nullTitle.has_value());
  EXPECT_EQ(noTitle->title, std::nullopt);
  // A null title and a missing one give equal values.
  EXPECT_EQ(*noTitle, *nullTitle);
  // The exact string is compared, so the order of the keys counts here as well, and an absent
  // title must not be written as null.
  EXPECT_EQ(noTitle->json(), R"({"id":"g","url":"https://m/g.gif","width":200,"height":100})");

  // In turn: no id, no url, a fractional width, a height given as text, and a title that is
  // present but not a string.
  const char* failures[] = {
      R"({"url":"u","width":1,"height":1})",
      R"({"id":"g","width":1,"height":1})",
      R"({"id":"g","url":"u","width":1.5,"height":1})",
      R"({"id":"g","url":"u","width":1,"height":"1"})",
      R"({"id":"g","url":"u","width":1,"height":1,"title":3})",
  };
  for (const char* json : failures) EXPECT_FALSE(decodeGifRef(json).has_value()) << json;
}

TEST(AiUsageJson, CostIsAnyFiniteNumber) {
  struct Case {
    std::string json;
    std::optional<AiUsage> want;
  };
  // 1e400 is beyond what a double holds, so it fails the record where a null cost would only be
  // absent. Token counts must be written as integers: 1e3 equals 1000 but reads as a floating
  // number and fails. Negative counts pass, because no range is checked.
  const Case cases[] = {
      {R"({"model":"m","inputTokens":1,"outputTokens":2})", AiUsage{"m", 1, 2, std::nullopt}},
      {R"({"model":"m","inputTokens":1,"outputTokens":2,"costUsd":null})", AiUsage{"m", 1, 2, std::nullopt}},
      {R"({"model":"m","inputTokens":1,"outputTokens":2,"costUsd":3})", AiUsage{"m", 1, 2, 3.0}},
      {R"({"model":"m","inputTokens":1,"outputTokens":2,"costUsd":0.0125})", AiUsage{"m", 1, 2, 0.0125}},
      {R"({"model":"m","inputTokens":1,"outputTokens":2,"costUsd":1e400})", std::nullopt},
      {R"({"model":"m","inputTokens":1})", std::nullopt},
      {R"({"model":"m","inputTokens":1e3,"outputTokens":2})", std::nullopt},
      {R"({"model":"m","inputTokens":-1,"outputTokens":2})", AiUsage{"m", -1, 2, std::nullopt}},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto usage = decodeAiUsage(cases[i].json);
    if (!cases[i].want) {
      EXPECT_FALSE(usage.has_value()) << "case " << i;
      continue;
    }
    ASSERT_TRUE(usage.has_value()) << "case " << i << ": " << usage.error().message;
    EXPECT_EQ(*usage, *cases[i].want) << "case " << i;
    // Writing and reading again must lose nothing, including the difference between no cost and a
    // cost of 3.0.
    EXPECT_EQ(decodeAiUsage(usage->json()), *usage) << "case " << i;
  }
}

}  // namespace
}  // namespace corvane::app::model
