// The preferences feature over the session parts alone, without a model: the change shown at once
// and saved as the whole document, one save at a time; what a failed save puts back; and the
// failure that keeps its kind for the screen that asked.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/model/features/Preferences.h"
#include "app/model/tests/FeatureStand.h"
#include "app/model/tests/StandAloneService.h"

namespace corvane::app::model::testing {
namespace {

// Drives Preferences over a scripted HTTP service and reads back three things: the account's
// document, the answer of the started task, and the bodies sent to PUT /me/prefs. A case that
// needs a save in flight sets `held`, starts the change, looks at the state before the answer,
// then calls releaseAll and drains the main executor so that the answer lands. The route gives the
// outcome, 200 unless a case replaces it. This sentence is the common head of the failure
// messages, to which a refused status adds its own tail.
const std::string kNotSaved = "Your settings could not be saved.";

struct PreferencesBench : FeatureStand {
  PreferencesBench() {
    // The answer for a case that scripts none of its own; insert_or_assign lets a case replace it
    // later, where a plain insert would keep the first one.
    service.http->routes.insert_or_assign("PUT /me/prefs", ScriptedHttp::answer(200));
  }

  std::vector<std::string> saves() const {
    std::vector<std::string> bodies;
    // Requests and bodies are parallel lists: the body at an index belongs to the request at that
    // index.
    for (std::size_t i = 0; i < service.http->requests.size(); ++i) {
      if (service.http->requests[i] == "PUT /me/prefs") bodies.push_back(service.http->bodies[i]);
    }
    return bodies;
  }

  // Can take the stand's parts in its initializer because a base is built before the members of
  // the derived struct and destroyed after them.
  Preferences preferences{parts.access(), account, directory, main};
};

void pin(UserPrefs::Room& room) { room.pin(true); }

TEST(Preferences, AChangeShowsAtOnceAndTheWholeDocumentIsSaved) {
  PreferencesBench bench;
  // Set before the change starts, or the save could be answered during the start and the state in
  // between would never be seen.
  bench.service.http->held = true;
  const auto answer = started(bench.main, bench.preferences.updateRoom("r1", pin));
  // Shown before the service answered.
  EXPECT_EQ(bench.account.prefs.get().rooms.at("r1").pinned, true);
  EXPECT_FALSE(answer->has_value());
  bench.service.http->releaseAll();
  bench.main.drain();
  ASSERT_TRUE(answer->has_value());
  EXPECT_TRUE(answer->value());
  // One body, equal to the JSON of the document now in the account: the save carries everything,
  // not just the change to r1.
  EXPECT_EQ(bench.saves(), std::vector<std::string>{bench.account.prefs.get().json()});
}

TEST(Preferences, AFailedSaveKeepsItsKindPutsThePreviousDocumentBackAndLeavesTheBannerToTheCaller) {
  struct Case {
    const char* what;
    bool transport;
    int status;
    Failure::Kind kind;
    std::string sentence;
  };
  for (const Case& item : {Case{"refused", true, 500, Failure::Kind::refused, kNotSaved + " That didn't work (500)."},
                           Case{"no session open", false, 0, Failure::Kind::notOpen, kNotSaved}}) {
    SCOPED_TRACE(item.what);
    PreferencesBench bench;
    // With no transport nothing reaches the scripted route, so its status 0 decides nothing and
    // the sentence has no status tail.
    if (!item.transport) bench.parts.transport.reset();
    bench.service.http->routes.insert_or_assign("PUT /me/prefs", ScriptedHttp::answer(item.status));
    const auto answer = started(bench.main, bench.preferences.setNotify("mentions", false));
    ASSERT_TRUE(answer->has_value());
    ASSERT_FALSE(answer->value());
    EXPECT_EQ(answer->value().error().kind, item.kind);
    EXPECT_EQ(answer->value().error().message, item.sentence);
    EXPECT_EQ(bench.account.prefs.get(), UserPrefs{});
    // The caller already holds this failure; a banner as well would tell it twice.
    EXPECT_FALSE(bench.parts.banner());
  }
}

TEST(Preferences, ChangesDuringASaveGoOutTogetherInOneMoreSaveWhoseFailureGoesToTheBanner) {
  PreferencesBench bench;
  bench.service.http->held = true;
  const auto first = started(bench.main, bench.preferences.updateRoom("r1", pin));
  const auto second = started(bench.main, bench.preferences.updateRoom("r2", pin));
  const auto third = started(bench.main, bench.preferences.setNotify("none", std::nullopt));
  // The changes that ride on the next save answer at once; only one save is in flight.
  ASSERT_TRUE(second->has_value() && third->has_value());
  EXPECT_TRUE(second->value() && third->value());
  EXPECT_EQ(bench.saves().size(), 1u);

  // The first save lands; the waiting changes go out in one save, which fails.
  bench.service.http->releaseAll();
  // `held` is still set, so the second save starts during this drain and stops at the service: its
  // body is recorded, its answer still open.
  bench.main.drain();
  ASSERT_TRUE(first->has_value());
  EXPECT_TRUE(first->value());
  ASSERT_EQ(bench.saves().size(), 2u);
  const UserPrefs carried = bench.account.prefs.get();
  EXPECT_EQ(bench.saves().back(), carried.json());
  EXPECT_TRUE(carried.rooms.contains("r2"));
  EXPECT_EQ(carried.notify.level, "none");

  // A held request gets the answer its route has at release, so replacing it here makes the save
  // already under way fail.
  bench.service.http->routes.insert_or_assign("PUT /me/prefs", ScriptedHttp::answer(503));
  bench.service.http->releaseAll();
  bench.main.drain();
  // The second and third callers were told of success long ago, so the banner is the place left to
  // say that their changes were lost.
  EXPECT_EQ(bench.parts.banner(), kNotSaved + " That didn't work (503).");
  // Back to what the first save carried.
  EXPECT_TRUE(bench.account.prefs.get().rooms.contains("r1"));
  EXPECT_FALSE(bench.account.prefs.get().rooms.contains("r2"));
  EXPECT_EQ(bench.saves().size(), 2u);
}

TEST(Preferences, ASaveThatAnswersAfterTheSessionEndedIsACancellationAndPutsNothingBack) {
  PreferencesBench bench;
  bench.service.http->held = true;
  bench.service.http->routes.insert_or_assign("PUT /me/prefs", ScriptedHttp::answer(500));
  const auto answer = started(bench.main, bench.preferences.updateRoom("r1", pin));
  // Begins another scope while the save is out, so its 500 comes back to a session that is over.
  bench.parts.begin();
  bench.service.http->releaseAll();
  bench.main.drain();
  ASSERT_TRUE(answer->has_value());
  ASSERT_FALSE(answer->value());
  EXPECT_EQ(answer->value().error().kind, Failure::Kind::cancelled);
  // The change stays although the save failed: putting the old document back would write into
  // state that now belongs to the next session.
  EXPECT_EQ(bench.account.prefs.get().rooms.at("r1").pinned, true);
  EXPECT_FALSE(bench.parts.banner());
}

TEST(Preferences, HidingARoomKeepsTheLastMessageTheDirectoryListsWhenTheTaskRuns) {
  PreferencesBench bench;
  RoomSummary room;
  room.roomId = "r1";
  room.lastSeq = 41;
  bench.directory.rooms.set({room});
  auto hiding = bench.preferences.hideRoom("r1");
  // The row moves from 41 to 42 between making the task and starting it; a hidden mark of 41 would
  // mean the list was read when hideRoom was called.
  room.lastSeq = 42;
  bench.directory.rooms.set({room});
  const auto answer = started(bench.main, std::move(hiding));
  ASSERT_TRUE(answer->has_value() && answer->value());
  EXPECT_EQ(bench.account.prefs.get().rooms.at("r1").hidden, std::optional<std::uint64_t>(42));
}

TEST(Preferences, AFolderNameOfOnlyWhiteSpaceMakesNothingAndSendsNothing) {
  PreferencesBench bench;
  const auto created = started(bench.main, bench.preferences.createFolder(" \n\t "));
  ASSERT_TRUE(created->has_value());
  ASSERT_FALSE(created->value());
  // createFolder owes its caller an id and has none to give, so it answers a cancellation; the
  // blank rename owes nothing and answers success.
  EXPECT_EQ(created->value().error().kind, Failure::Kind::cancelled);
  const auto renamed = started(bench.main, bench.preferences.renameFolder("f1", "  "));
  ASSERT_TRUE(renamed->has_value());
  EXPECT_TRUE(renamed->value());
  EXPECT_TRUE(bench.service.http->requests.empty());

  const auto made = started(bench.main, bench.preferences.createFolder("  Work  "));
  ASSERT_TRUE(made->has_value() && made->value());
  ASSERT_EQ(bench.account.prefs.get().folders.size(), 1u);
  // The id answered is the one stored, so the caller can address the new folder at once.
  EXPECT_EQ(bench.account.prefs.get().folders.front().id, made->value().value());
  EXPECT_EQ(bench.account.prefs.get().folders.front().name, "Work");
}

}  // namespace
}  // namespace corvane::app::model::testing
