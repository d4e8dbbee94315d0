// The order of keys found through their leading bytes is the texts' own order, with equal keys in
// their places: the change notes and the logs of a start rely on it.
#include "app/model/KeyOrder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

namespace corvane::app::model {
namespace {

TEST(KeyOrder, OrdersKeysAsTheirTextsAndTiesByPlace) {
  using namespace std::string_literals;
  struct Case {
    const char* name;
    std::vector<std::string> keys;
  };
  const std::vector<Case> cases = {
      {"none", {}},
      {"numbered rooms", {"room-2", "room-10", "room-1", "room-100", "room-1000", "room-0"}},
      {"same first eight bytes", {"abcdefgh-2", "abcdefgh", "abcdefgh-10", "abcdefgh-1", "abcdefg"}},
      {"a key that ends against a zero byte", {"a\0"s, "a", "a\0b"s, ""}},
      {"bytes above 127 after ASCII", {"r\xc3\xa9", "rz", "r", "\xff", "~"}},
      {"equal keys keep their places", {"b", "a", "b", "a", "b"}},
  };
  for (const Case& each : cases) {
    const std::vector<std::size_t> order =
        keyOrder(each.keys.size(), [&each](std::size_t at) -> const std::string& { return each.keys[at]; });
    std::vector<std::size_t> expected(each.keys.size());
    for (std::size_t at = 0; at < expected.size(); ++at) expected[at] = at;
    std::stable_sort(expected.begin(), expected.end(),
                     [&each](std::size_t a, std::size_t b) { return each.keys[a] < each.keys[b]; });
    EXPECT_EQ(order, expected) << each.name;
  }
}

}  // namespace
}  // namespace corvane::app::model
