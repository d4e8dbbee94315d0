#include <gtest/gtest.h>

#include "app/kit/http/JSONValue.h"
#include "app/offline/QueueText.h"

namespace corvane::app::offline {
namespace {

using kit::URLQueryItem;

TEST(QueueTextTest, NameListsJoinAndSplit) {
  EXPECT_EQ(joinNames({}), "");
  EXPECT_EQ(joinNames({"y", "x"}), "y,x");
  EXPECT_EQ(splitNames(std::nullopt), std::vector<std::string>{});
  EXPECT_EQ(splitNames(std::string(",a,, b ,")), (std::vector<std::string>{"a", " b "}));
}

TEST(QueueTextTest, StoredPathsComeBackThroughSplitPath) {
  struct Case {
    std::string path;
    std::vector<URLQueryItem> query;
    std::string stored;
  };
  const std::vector<Case> cases{
      {"/me/prefs", {}, "/me/prefs"},
      {"/rooms", {{"tag", "a b"}, {"x", std::nullopt}}, "/rooms?tag=a%20b&x"},
      {"/q", {{"a&b", "c=d"}, {"e", ""}}, "/q?a%26b=c%3Dd&e="},
      {"/q", {{"ü", "%"}}, "/q?%C3%BC=%25"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(storedPath(cases[i].path, cases[i].query), cases[i].stored) << "case " << i;
    const auto [path, query] = splitPath(cases[i].stored);
    EXPECT_EQ(path, cases[i].path) << "case " << i;
    EXPECT_EQ(query, cases[i].query) << "case " << i;
  }
  // Only the first "=" splits; a broken escape stays as it is; nothing after "?" is no query.
  EXPECT_EQ(splitPath("/p?a=b=c&%zz").second, (std::vector<URLQueryItem>{{"a", "b=c"}, {"%zz", std::nullopt}}));
  EXPECT_EQ(splitPath("/p?").second, std::vector<URLQueryItem>{});
  EXPECT_EQ(splitPath("/p?").first, "/p");
}

TEST(QueueTextTest, PlaceholdersAreFilledSafelyInJSON) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> refs{
      {"doc", "uploads/1"}, {"odd", R"(a"b\c)"}, {"none", std::nullopt}};
  struct Case {
    std::string body;
    bool json;
    std::string filled;
  };
  const std::vector<Case> cases{
      {R"({"f":"{{corvane:ref:doc}}"})", true, R"({"f":"uploads/1"})"},
      {R"({"f":"{{corvane:ref:odd}}"})", true, R"({"f":"a\"b\\c"})"},
      {"{{corvane:ref:odd}}", false, R"(a"b\c)"},
      {"[{{corvane:ref:none}}]", true, "[]"},
      {"{{corvane:ref:other}} {{corvane:ref:doc}}{{corvane:ref:doc}}", false, "{{corvane:ref:other}} uploads/1uploads/1"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(fillPlaceholders(cases[i].body, refs, cases[i].json), cases[i].filled) << "case " << i;
  }
  EXPECT_EQ(fillPlaceholders("\"{{corvane:ref:c}}\"", {{"c", std::string("\n\x01")}}, true), R"("\n\u0001")");
}

TEST(QueueTextTest, JSONContentTypes) {
  for (const auto& [type, json] : std::vector<std::pair<std::optional<std::string>, bool>>{
           {std::nullopt, true},
           {"application/json", true},
           {"Application/JSON; charset=utf-8", true},
           {"application/merge-patch+json", true},
           {"text/plain", false},
           {"application/jsonx", false},
           {"+json", false}}) {
    EXPECT_EQ(isJSONContentType(type), json) << type.value_or("(none)");
  }
}

TEST(QueueTextTest, HeadersAndFieldsRoundTripAndRefuseBadText) {
  const std::map<std::string, std::string> headers{{"X-A", "1"}, {"X-B", "\"q\""}};
  EXPECT_EQ(decodeHeaders(encodeHeaders(headers)), headers);
  EXPECT_THROW(encodeHeaders({{"X-A", "\xFF"}}), kit::JSONError);
  EXPECT_EQ(decodeHeaders(std::string(R"({"a":1})")), (std::map<std::string, std::string>{}));
  EXPECT_EQ(decodeHeaders(std::string("[")), (std::map<std::string, std::string>{}));
  const kit::JSONValue::Object fields{{"size", 3}, {"tags", kit::JSONValue::Array{"a"}}};
  EXPECT_EQ(decodeFields(encodeFields(fields)), fields);
}

TEST(QueueTextTest, FileNames) {
  for (const std::string& bad : std::vector<std::string>{"", ".", "..", "../x", "a/b", std::string("a\0b", 3)}) {
    EXPECT_FALSE(isPlainFileName(bad)) << bad;
  }
  for (const std::string good : {"scan.pdf", "...", "..a", "a b"}) EXPECT_TRUE(isPlainFileName(good)) << good;
  EXPECT_EQ(queuedFileName("k1", "scan.pdf"), "k1-scan.pdf");
  EXPECT_EQ(announcedFileName("k1-scan.pdf", "k1"), "scan.pdf");
  EXPECT_EQ(announcedFileName("other.pdf", "k1"), "other.pdf");
}

}  // namespace
}  // namespace corvane::app::offline
