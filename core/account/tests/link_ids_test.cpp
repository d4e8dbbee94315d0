// Which ids may go into a request path as they are.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "account/link_ids.h"

namespace corvane::account {
namespace {

// The two flags are separate because the checks accept different sets: "d1" is a path id but no
// session id.
struct IdCase {
  std::string id;
  bool session;  // a link session id
  bool path;     // an org, user or device id
};

// The long rows fix the upper limits: 80 characters for a session id, 128 for a path id. "." and
// ".." are refused because a path reads them as the current and the parent directory, while "..."
// is an ordinary name. "%2F" is refused because it decodes to a slash.
TEST(LinkIds, OnlyIdsThatNameNoOtherPathPass) {
  const std::vector<IdCase> cases = {
      {"link-session-0001", true, true},
      {"aZ09_-aZ", true, true},
      {std::string(80, 'x'), true, true},
      {std::string(81, 'x'), false, true},
      {std::string(128, 'x'), false, true},
      {std::string(129, 'x'), false, false},
      {"d1", false, true},
      {"device.1:alpha_b-2", false, true},
      {"", false, false},
      {".", false, false},
      {"..", false, false},
      {"...", false, true},
      {"abcdefgh/", false, false},
      {"../../account", false, false},
      {"abcdefgh?x=1", false, false},
      {"abcdefgh#top", false, false},
      {"abcd%2Fefgh", false, false},
      {"abcd efgh", false, false},
      {"abcd\nefgh", false, false},
      {"abcd\xc3\xa9"
       "efgh",
       false, false},
  };
  for (const IdCase& c : cases) {
    EXPECT_EQ(is_link_session_id(c.id), c.session) << '"' << c.id << '"';
    EXPECT_EQ(is_path_id(c.id), c.path) << '"' << c.id << '"';
  }
}

}  // namespace
}  // namespace corvane::account
