// Percent-encoding of the ids put into query strings.
#include "account/query.h"

#include <string>

#include <gtest/gtest.h>

namespace corvane::account {
namespace {

TEST(Query, KeepsLettersDigitsAndNineMarksAndEncodesEveryOtherByte) {
  const struct {
    std::string value;
    std::string encoded;
  } cases[] = {
      {"a b&c=d/\xC3\xA9~", "a%20b%26c%3Dd%2F%C3%A9~"},
      {"AZaz09!'()*-._~", "AZaz09!'()*-._~"},
      {"+", "%2B"},
      {"", ""},
      {"%", "%25"},
      {"?#[]@$,;:\"<>\\^`{|}", "%3F%23%5B%5D%40%24%2C%3B%3A%22%3C%3E%5C%5E%60%7B%7C%7D"},
      {std::string("\x00\x1f\x7f\x80\xff", 5), "%00%1F%7F%80%FF"},  // upper-case hexadecimal digits
      {"\xF0\x9F\x94\x91", "%F0%9F%94%91"},                         // each byte of a four-byte character
      {"user-1.device_2", "user-1.device_2"},
  };
  for (const auto& c : cases) EXPECT_EQ(transport::query(c.value), c.encoded) << c.encoded;
}

}  // namespace
}  // namespace corvane::account
