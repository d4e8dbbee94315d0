#include "json/value.h"

#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

namespace corvane::json {
namespace {

TEST(Value, IntegersKeepTheKindTheReaderWouldGiveThem) {
  // A value built in code must equal the same value read from text.
  EXPECT_EQ(Value(5).kind(), Value::Kind::Unsigned);
  EXPECT_EQ(Value(std::int64_t{0}).kind(), Value::Kind::Unsigned);
  EXPECT_EQ(Value(-1).kind(), Value::Kind::Signed);
  EXPECT_EQ(Value(std::numeric_limits<std::uint64_t>::max()).kind(), Value::Kind::Unsigned);
  EXPECT_EQ(Value(1.0).kind(), Value::Kind::Float);
  EXPECT_EQ(Value(5), Value(std::uint64_t{5}));
  EXPECT_NE(Value(5), Value(5.0));
  EXPECT_EQ(Value(true).kind(), Value::Kind::Bool);
  EXPECT_EQ(Value("x").kind(), Value::Kind::Text);
  EXPECT_TRUE(Value().is_null());
}

TEST(Value, ObjectKeepsKeysInByteOrderAndFindsMembers) {
  Value::Object object;
  object.emplace("b", 1);
  object.emplace("\xC3\xA9", 2);  // non-ASCII bytes sort after ASCII
  object.emplace("a", 3);
  object.emplace("B", 4);  // upper case sorts before lower case
  std::string order;
  for (const auto& [key, value] : object) order += key + " ";
  EXPECT_EQ(order, "B a b \xC3\xA9 ");

  const Value value(object);
  ASSERT_NE(value.find("a"), nullptr);
  EXPECT_EQ(*value.find("a"), Value(3));
  EXPECT_EQ(value.find("c"), nullptr);
  EXPECT_EQ(Value(Value::Array{}).find("a"), nullptr);
}

}  // namespace
}  // namespace corvane::json
