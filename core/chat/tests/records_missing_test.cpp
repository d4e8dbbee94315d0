// A member lacking room keys: its own "generations" plus a published key in the same object.
#include "chat/records_missing.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "json/read.h"

namespace corvane::chat {
namespace {

// The published key is not nested: its keys stand beside generations in the same object. The rows
// put generations first, in the middle and last, so the result must not depend on key order. An
// unknown key is skipped even when it holds an object or is repeated, as the two "other" keys
// show, and a null sig reads as absent.
TEST(MissingJson, ReadsGenerationsAndThePublishedKeyInAnyKeyOrder) {
  const struct {
    std::string text;
    Missing expected;
  } cases[] = {
      {R"({"generations":[],"user":"u","version":1,"publicKey":"pk"})", {{}, {"u", 1, "pk", {}, {}, {}}}},
      {R"({"user":"u","version":1,"unknown":{"a":[1]},"publicKey":"pk","generations":[3,4]})",
       {{3, 4}, {"u", 1, "pk", {}, {}, {}}}},
      {R"({"sig":"s","signedBy":"b","signingKey":"sk","publicKey":"pk","version":1,"user":"u","generations":[0]})",
       {{0}, {"u", 1, "pk", "sk", "b", "s"}}},
      {R"({"generations":[1],"user":"u","version":1,"publicKey":"pk","sig":null,"other":1,"other":2})",
       {{1}, {"u", 1, "pk", {}, {}, {}}}},
  };
  for (const auto& c : cases) {
    const auto missing = json::read<Missing>(c.text);
    ASSERT_TRUE(missing.has_value()) << c.text << ": " << missing.error().message();
    EXPECT_EQ(*missing, c.expected) << c.text;
  }
}

// Columns count from 1 and show when each refusal is made. A repeated generations is refused at
// once, at column 32 where the second key ends. A repeated user ends at column 35 but is reported
// at column 69, the closing brace.
TEST(MissingJson, RefusesWithoutGenerationsARepeatedKeyOrTheArrayForm) {
  const struct {
    std::string text;
    const char* message;
  } cases[] = {
      {R"({"user":"u","version":1,"publicKey":"pk"})", "missing field `generations` at line 1 column 41"},
      {R"({"generations":null,"user":"u","version":1,"publicKey":"pk"})",
       "invalid type: null, expected a sequence at line 1 column 19"},
      {R"({"generations":[1],"generations":[2]})", "duplicate field `generations` at line 1 column 32"},
      // The published key is read when the object ends, so its refusals stand there.
      {R"({"user":"u","generations":[],"user":"v","version":1,"publicKey":"pk"})",
       "duplicate field `user` at line 1 column 69"},
      {R"({"generations":[],"user":"u","version":1})", "missing field `publicKey` at line 1 column 41"},
      {R"({"generations":[],"user":"u","version":-1,"publicKey":"pk"})",
       "invalid value: integer `-1`, expected u64 at line 1 column 59"},
      {R"([[],"u",1,"pk",null,null,null])", "invalid type: sequence, expected struct Missing at line 1 column 1"},
      {R"("u")", "invalid type: string, expected struct Missing at line 1 column 3"},
  };
  for (const auto& c : cases) {
    // The array form is refused at its opening bracket, column 1, while the plain string is
    // refused after it has been read, column 3.
    const auto missing = json::read<Missing>(c.text);
    ASSERT_FALSE(missing.has_value()) << c.text;
    EXPECT_EQ(missing.error().message(), c.message) << c.text;
  }
}

// Two equal members are both kept, giving a size of 2, so the list reader does not merge
// duplicates. One bad member after a good one gives an error and not a shortened list.
TEST(MissingJson, OneRefusedMemberRefusesTheWholeList) {
  const std::string good = R"({"generations":[1],"user":"u","version":1,"publicKey":"pk"})";
  EXPECT_EQ(json::read<std::vector<Missing>>("[" + good + "," + good + "]").value().size(), 2u);
  EXPECT_FALSE(json::read<std::vector<Missing>>("[" + good + R"(,{"user":"u"}])").has_value());
}

}  // namespace
}  // namespace corvane::chat
