// The hook list as the service gives it: names cut to the bound the service sets on new ones.
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/model/values/Hook.h"

namespace corvane::app::model {
namespace {

// Builds the JSON of a list with one hook, decodes it through decodeHookList and compares the name
// that comes back with the expected cut. The bound is kMaxHookNameCharacters, so the inputs grow
// and shrink with it. The id is compared too, since cutting the name must leave the rest of the
// hook as it was.
std::string repeated(std::string_view unit, std::size_t count) {
  std::string text;
  text.reserve(unit.size() * count);
  for (std::size_t i = 0; i < count; ++i) text += unit;
  return text;
}

std::string listOf(const std::string& name) {
  return nlohmann::json{{"hooks", {{{"id", "h1"}, {"name", name}, {"botUser", "hook:h1"}}}}}.dump();
}

TEST(HookList, NamesAreCutToTheBoundOnACodePointBoundary) {
  const std::size_t bound = kMaxHookNameCharacters;
  const std::string emoji = "\xF0\x9F\x98\x80";  // four bytes, a surrogate pair in UTF-16
  struct Case {
    const char* what;
    std::string listed;
    std::string shown;
  };
  // The bound counts code points, not bytes: 262144 emoji come back as `bound` emoji of four bytes
  // each. After bound - 1 letters the first emoji still fits whole and the second is dropped.
  const Case cases[] = {
      {"a name of one MiB", std::string(std::size_t{1} << 20, 'n'), std::string(bound, 'n')},
      {"one MiB of emoji", repeated(emoji, (std::size_t{1} << 20) / 4), repeated(emoji, bound)},
      {"letters, then an emoji across the bound", std::string(bound - 1, 'a') + emoji + emoji,
       std::string(bound - 1, 'a') + emoji},
      {"a name at the bound", repeated("\xC3\xA9", bound), repeated("\xC3\xA9", bound)},
      {"a short name", "CI", "CI"},
      {"an empty name", "", ""},
  };
  for (const Case& c : cases) {
    const auto hooks = decodeHookList(listOf(c.listed));
    ASSERT_TRUE(hooks.has_value()) << c.what;
    ASSERT_EQ(hooks->size(), 1u) << c.what;
    EXPECT_EQ(hooks->front().name, c.shown) << c.what;
    EXPECT_EQ(hooks->front().id, "h1") << c.what;
  }
}

}  // namespace
}  // namespace corvane::app::model
