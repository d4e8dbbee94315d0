// The command line and the app version comparison.
#include <gtest/gtest.h>

#include "devservice/server/server_options.h"

namespace corvane::devservice::server {
namespace {

// Turns a braced list into the vector parse_arguments reads, so a test can write a command line as
// literals. The list begins with the first option; no program name comes before it.
std::expected<ServerOptions, std::string> parse(std::vector<std::string_view> arguments) {
  return parse_arguments(arguments);
}

TEST(ServerOptionsTest, ReadsTheCommandLine) {
  // Port 0 is a valid value: it asks the system for any free port. The next test has the values
  // just outside the range, -1 and 65536.
  const auto options = parse({"--port", "0", "--data", "/tmp/x", "--min-app-version", "2.1", "--test-controls",
                              "--redirect-uri", "http://127.0.0.1:9/cb", "--refuse-sockets", "2"});
  ASSERT_TRUE(options) << options.error();
  EXPECT_EQ(options->port, 0);
  EXPECT_EQ(options->data, "/tmp/x");
  EXPECT_EQ(options->min_app_version, "2.1");
  EXPECT_TRUE(options->test_controls);
  EXPECT_EQ(options->redirect_uris, std::vector<std::string>{"http://127.0.0.1:9/cb"});
  EXPECT_EQ(options->refuse_sockets, 2u);
  // The default redirect address stands only when none is given. Above, the one given took its
  // place and was not added to it.
  EXPECT_EQ(parse({"--data", "d"})->redirect_uris, std::vector<std::string>{"com.corvane.chat:/auth/callback"});
  EXPECT_TRUE(parse({"--data", "d"})->trellan_projects.empty());
  // A comma parts the projects and "=" parts slug from name, so names may hold spaces and "&". The
  // pairs keep the order of the command line.
  const auto projects = parse({"--data", "d", "--trellan-projects", "web=Web & API,app=Phone app"});
  ASSERT_TRUE(projects) << projects.error();
  EXPECT_EQ(projects->trellan_projects,
            (std::vector<std::pair<std::string, std::string>>{{"web", "Web & API"}, {"app", "Phone app"}}));
}

TEST(ServerOptionsTest, RefusesWhatItCannotUse) {
  // Only the first row lacks --data. The others give it, so their refusal must come from what
  // follows, such as an empty name in "web=" or the slug web used twice.
  for (const auto& arguments :
       std::vector<std::vector<std::string_view>>{{"--port", "0"},
                                                  {"--data", "d", "--port", "65536"},
                                                  {"--data", "d", "--port", "-1"},
                                                  {"--data", "d", "--port"},
                                                  {"--data", "d", "--min-app-version", "new"},
                                                  {"--data", "d", "--access-token-lifetime", "0"},
                                                  {"--data", "d", "--redirect-uri", "nowhere"},
                                                  {"--data", "d", "--admin", "a/b"},
                                                  {"--data", "d", "--admin", ""},
                                                  {"--data", "d", "--trellan-projects", "web"},
                                                  {"--data", "d", "--trellan-projects", "web=,app=App"},
                                                  {"--data", "d", "--trellan-projects", "a/b=Web"},
                                                  {"--data", "d", "--trellan-projects", "web=A,web=B"},
                                                  {"--data", "d", "--frobnicate", "1"}}) {
    const auto options = parse(arguments);
    EXPECT_FALSE(options) << arguments.back();
    // EXPECT_FALSE lets the test go on after a failure, and reading error() of a result that holds
    // a value is undefined, hence this second check.
    if (!options) {
      EXPECT_FALSE(options.error().empty());
    }
  }
}

TEST(ServerOptionsTest, AdminsAreRepeatableAndNoneMeansEveryone) {
  EXPECT_TRUE(parse({"--data", "d"})->admins.empty());
  // Each --admin adds one name, in order. A colon is allowed in a name, while the slash in "a/b"
  // is refused above.
  EXPECT_EQ(parse({"--data", "d", "--admin", "alice", "--admin", "user:7"})->admins,
            (std::vector<std::string>{"alice", "user:7"}));
}

TEST(ServerOptionsTest, TakesTheDemoSeedAndNamesAnUnknownOne) {
  EXPECT_FALSE(parse({"--data", "d"})->seed);
  const auto demo = parse({"--data", "d", "--seed", "demo"});
  ASSERT_TRUE(demo) << demo.error();
  EXPECT_EQ(demo->seed, "demo");
  // The name must match exactly, capitals included. An empty name counts as a given but unknown
  // seed, which is a different error from the missing value checked below.
  for (const std::string_view name : {"Demo", "", "demo2", "../demo"}) {
    const auto refused = parse({"--data", "d", "--seed", name});
    ASSERT_FALSE(refused) << name;
    EXPECT_EQ(refused.error(), "unknown seed \"" + std::string(name) + "\" (the only seed is demo)");
  }
  EXPECT_EQ(parse({"--data", "d", "--seed"}).error(), "missing value after --seed");
}

TEST(ServerOptionsTest, ComparesAppVersions) {
  struct Case {
    const char* header;
    const char* minimum;
    bool older;
  };
  // Parts compare as numbers: 10.0 is not older than 9.9, though it would be as text. A header
  // without a readable version, such as "linux/beta (1)" or an empty one, does not count as older.
  // The platform before the slash may be missing.
  for (const Case& c :
       {Case{"linux/2.0 (1)", "2.1", true}, Case{"linux/2.1 (1)", "2.1", false}, Case{"linux/2.1.1 (1)", "2.1", false},
        Case{"linux/2 (1)", "2.0.1", true}, Case{"linux/10.0 (1)", "9.9", false}, Case{"2.0", "2.1", true},
        Case{"linux/beta (1)", "2.1", false}, Case{"", "2.1", false}, Case{"linux/2.x (1)", "2.1", false},
        Case{"linux/99999999999.0 (1)", "2.1", false}}) {
    EXPECT_EQ(older_than(c.header, c.minimum), c.older) << c.header << " vs " << c.minimum;
  }
}

}  // namespace
}  // namespace corvane::devservice::server
