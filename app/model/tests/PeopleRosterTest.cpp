// The people roster over the session parts alone, without a model: the reload that replaces the
// directory's people, what it keeps on failure or for an ended session, and the photo versions
// read from the people.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "app/model/tests/FeatureStand.h"

namespace corvane::app::model::testing {
namespace {

// Runs the roster's reload against a scripted service and compares the directory's people before
// and after. A readable list replaces them as a whole; an answer that fails, can't be read or
// arrives for an ended session leaves them untouched and raises no banner. This list names u1
// twice, so its three entries make two people.
const char* const kListedPeople = R"({"people":[{"userId":"u1","name":"Ada","avatar":4},{"userId":"u2"},)"
                                  R"({"userId":"u1","name":"Second"}]})";

// Gives the reload a value to end with, so that a test can see from the optional that started()
// returns whether it has finished.
async::Task<bool> reloadedRoster(PeopleRoster& roster) {
  co_await roster.reload();
  co_return true;
}

TEST(PeopleRoster, TheServicesPeopleReplaceTheDirectorysAndTheFirstEntryOfAUserCounts) {
  RosterStand stand;
  // Has a photo version of 1, so the missing version for u9 further down shows that versions
  // follow the replaced people and are not remembered.
  stand.directory.people.set({{"u9", Person{"u9", "Old", 1, {}}}});
  stand.service.http->routes.insert_or_assign("GET /people", ScriptedHttp::answer(200, kListedPeople));
  started(stand.main, reloadedRoster(stand.roster));
  const std::map<std::string, Person>& people = stand.directory.people.get();
  ASSERT_EQ(people.size(), 2u) << "the people no longer listed are gone";
  EXPECT_EQ(people.at("u1").name, "Ada");
  // From the first u1 entry. The later one, "Second", has no avatar and would have taken the
  // version away.
  EXPECT_EQ(stand.roster.avatarVersion("u1"), 4);
  EXPECT_FALSE(stand.roster.avatarVersion("u2"));
  EXPECT_FALSE(stand.roster.avatarVersion("u9"));
  EXPECT_FALSE(stand.roster.avatarVersion("stranger"));
  EXPECT_EQ(stand.service.http->requests, std::vector<std::string>{"GET /people"});
}

TEST(PeopleRoster, AFailedReloadOrOneThatLandsAfterTheSessionKeepsThePeopleSilently) {
  struct Case {
    const char* what;
    int status;
    const char* body;
    bool sessionEnds;
    bool transport;
  };
  // Three ways to fail: the service refuses, the body is not the expected JSON, or the session is
  // missing or over. The last two cases carry a perfectly good list, so there the session alone
  // decides.
  for (const Case& item :
       {Case{"refused", 500, "", false, true}, Case{"unreadable", 200, "{", false, true},
        Case{"a wrong shape", 200, R"({"people":[{"name":"no id"}]})", false, true},
        Case{"no list", 200, R"({"people":"x"})", false, true},
        Case{"no session", 200, kListedPeople, false, false},
        Case{"after the session", 200, kListedPeople, true, true}}) {
    SCOPED_TRACE(item.what);
    RosterStand stand;
    const std::map<std::string, Person> before{{"u9", Person{"u9", "Old", 1, {}}}};
    stand.directory.people.set(before);
    if (!item.transport) stand.parts.transport.reset();
    // A held answer keeps the reload suspended until releaseAll(), which leaves room to change the
    // session under it.
    stand.service.http->held = item.sessionEnds;
    stand.service.http->routes.insert_or_assign("GET /people", ScriptedHttp::answer(item.status, item.body));
    const auto ended = started(stand.main, reloadedRoster(stand.roster));
    if (item.sessionEnds) {
      EXPECT_FALSE(ended->has_value());
      // Begins another session while the answer is still out. The order is the point: released
      // before this, the list would belong to the current session and replace the people.
      stand.parts.begin();
      stand.service.http->releaseAll();
      stand.main.drain();
    }
    // The reload ends in each case, also when its result is dropped; a caller awaiting it is not
    // left hanging.
    EXPECT_TRUE(ended->has_value());
    EXPECT_EQ(stand.directory.people.get(), before);
    EXPECT_EQ(stand.roster.avatarVersion("u9"), 1);
    EXPECT_FALSE(stand.parts.banner());
  }
}

}  // namespace
}  // namespace corvane::app::model::testing
