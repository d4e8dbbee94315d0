// Reading the texts of a JSON array that may be absent or of another type.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chat/json_arrays.h"
#include "json/read.h"

namespace corvane::chat {
namespace {

// Parses small JSON documents, hands each to json_array_strings and compares the result: a value
// that isn't an array, or a null pointer, gives nullopt, while an array holding no texts gives an
// empty vector.
TEST(JsonArrayStrings, KeepsTheTextsInOrderAndTellsNoArrayFromAnEmptyOne) {
  using Texts = std::optional<std::vector<std::string>>;
  struct Row {
    const char* json;
    Texts expected;
  };
  // Other element types are skipped and nesting isn't entered: the second row gives "a" and "c",
  // not the "b" of the inner array.
  const std::vector<Row> rows = {
      {R"(["a","b","c"])", Texts({"a", "b", "c"})},
      {R"([1,"a",null,{"x":"y"},["b"],"c",true])", Texts({"a", "c"})},
      {R"([])", Texts(std::vector<std::string>{})},
      {R"([7])", Texts(std::vector<std::string>{})},
      {R"("a")", std::nullopt},
      {R"({"0":"a"})", std::nullopt},
      {R"(null)", std::nullopt},
  };
  for (const Row& row : rows) {
    const auto value = json::parse_json_value(std::string_view(row.json));
    ASSERT_TRUE(value.has_value()) << row.json;
    EXPECT_EQ(json_array_strings(&*value), row.expected) << row.json;
  }
  EXPECT_EQ(json_array_strings(nullptr), std::nullopt);
}

}  // namespace
}  // namespace corvane::chat
