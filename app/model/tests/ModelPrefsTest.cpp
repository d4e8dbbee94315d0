// The preferences' change functions, their save (one at a time, the restore guard) and folders.
#include <gtest/gtest.h>

#include <QString>
#include <regex>

#include "app/model/testing/ModelSeed.h"
#include "app/model/tests/BannerReports.h"
#include "app/model/tests/ModelFixture.h"

namespace corvane::app::model::testing {
namespace {

// The bytes are copied as they are, so a comparison with json() is exact, down to spacing and key
// order.
std::string sentText(const kit::HTTPRequest& request) { return {request.body.begin(), request.body.end()}; }

// What failed, then why: here the refusal of an answer without a message of its own.
const std::string kSettingsNotSaved = "Your settings could not be saved.";
// For 500 this gives "Your settings could not be saved. That didn't work (500).", which must match
// the banner to the last character.
std::string notSavedWith(int status) { return kSettingsNotSaved + " That didn't work (" + std::to_string(status) + ")."; }

// ---- The change functions

struct RoomChangeCase {
  const char* what;
  UserPrefs::Room before;
  // Works in place on the room it is given; the loop hands it a copy, so the row itself stays as
  // written.
  std::function<void(UserPrefs::Room&)> change;
  UserPrefs::Room after;
  // Checked twice: as the answer of hasSettings(), and as whether the entry outlives
  // dropDefaultRooms(). The two must agree, or a save would lose a setting or keep an empty entry.
  bool kept;
};

TEST(UserPrefsRoomChanges, ChangeAndKeepRules) {
  using Room = UserPrefs::Room;
  // The values of a Room stand for level, pinned, folder, order and hidden. Pinning, unpinning and
  // filing clear the order, while a new level leaves it alone. So {"mentions", true, {}, 4, {}}
  // after pin(false) loses both the pin and the 4, and is kept for its level.
  const std::vector<RoomChangeCase> cases = {
      {"unpin a pinned-only entry", Room{"default", true, {}, {}, {}}, [](Room& r) { r.pin(false); },
       Room{"default", {}, {}, {}, {}}, false},
      {"unpin leaves no false mark", Room{"mentions", true, {}, 4, {}}, [](Room& r) { r.pin(false); },
       Room{"mentions", {}, {}, {}, {}}, true},
      {"pin clears the order", Room{"default", {}, {}, 4, {}}, [](Room& r) { r.pin(true); },
       Room{"default", true, {}, {}, {}}, true},
      {"filing clears the order", Room{"default", {}, {}, 4, {}}, [](Room& r) { r.setFolder("f1"); },
       Room{"default", {}, "f1", {}, {}}, true},
      {"no folder clears the order", Room{"default", {}, "f1", 4, {}}, [](Room& r) { r.setFolder(std::nullopt); },
       Room{"default", {}, {}, {}, {}}, false},
      {"a level keeps the order", Room{"default", {}, {}, 4, {}}, [](Room& r) { r.setNotify("none"); },
       Room{"none", {}, {}, 4, {}}, true},
      {"level default alone", Room{"mentions", {}, {}, {}, {}}, [](Room& r) { r.setNotify("default"); },
       Room{"default", {}, {}, {}, {}}, false},
      {"pinned false is unset", Room{"default", false, {}, {}, {}}, [](Room&) {}, Room{"default", false, {}, {}, {}},
       false},
      {"hidden at 0 is a setting", Room{}, [](Room& r) { r.setHidden(0); }, Room{"default", {}, {}, {}, 0}, true},
  };
  for (const RoomChangeCase& item : cases) {
    SCOPED_TRACE(item.what);
    Room room = item.before;
    item.change(room);
    EXPECT_EQ(room, item.after);
    EXPECT_EQ(room.hasSettings(), item.kept);
    UserPrefs prefs;
    // The entry is put in directly, without updateRoom, so the drop below is tested on its own.
    prefs.rooms["r1"] = room;
    prefs.dropDefaultRooms();
    EXPECT_EQ(prefs.rooms.contains("r1"), item.kept);
  }
}

TEST(UserPrefsRoomChanges, PauseEndIsWrittenWithMillisecondsOrCleared) {
  UserPrefs prefs;
  // 1704067200 seconds is midnight UTC at the start of 2024; the remaining 123 milliseconds must
  // come out as ".123".
  prefs.setPausedUntil(Instant{std::chrono::milliseconds(1704067200123)});
  EXPECT_EQ(prefs.notify.pausedUntil, "2024-01-01T00:00:00.123Z");
  prefs.setPausedUntil(std::nullopt);
  EXPECT_FALSE(prefs.notify.pausedUntil);
}

// ---- The save step

class ModelPrefsTest : public ModelFixture {
 protected:
  void SetUp() override {
    openReady();
    // Cleared after opening, so that the counts of requests in the tests begin with the test's own
    // changes.
    http->sent.clear();
    http->route({{"PUT /me/prefs", GatedHttp::answer(200, "")}});
  }
  // Counts requests as they are sent, not as they are answered: a save still held at the gate is
  // already in here. The order is the order of sending, and each call gives a new copy.
  std::vector<kit::HTTPRequest> prefsPuts() const {
    std::vector<kit::HTTPRequest> puts;
    for (const kit::HTTPRequest& request : http->sent) {
      if (request.method == "PUT" && request.url.ends_with("/me/prefs")) puts.push_back(request);
    }
    return puts;
  }
  // What the newest save carried, decoded again from its body. With no save, or a body that does
  // not decode, the test is marked failed and default preferences come back, so the caller runs
  // on.
  UserPrefs lastSaved() const {
    const auto puts = prefsPuts();
    EXPECT_FALSE(puts.empty());
    if (puts.empty()) return {};
    Decoded<UserPrefs> decoded = decodeUserPrefs(sentText(puts.back()));
    EXPECT_TRUE(decoded);
    return decoded.value_or(UserPrefs{});
  }
  // Answers the oldest held request.
  void answerHeld(int status) {
    ASSERT_FALSE(http->gate.waiting.empty());
    auto done = http->gate.waiting.front();
    // Taken off before it is resolved: the answer can make the model send one more save, which
    // then waits at the front for the next call.
    http->gate.waiting.pop_front();
    done.resolve(GatedHttp::answer(status, ""));
    // The model's reaction runs here, so on return a restored document, the banner and a follow-up
    // save can be checked at once.
    main.drain();
  }
  static void pinRoom(UserPrefs::Room& room) { room.pin(true); }
};

TEST_F(ModelPrefsTest, ARoomChangeIsShownAndTheWholeNormalisedDocumentSaved) {
  ASSERT_TRUE(run(shownInBanner(*model, model->preferences().updateRoom("r1", pinRoom))));
  EXPECT_EQ(model->prefs().rooms.at("r1").pinned, true);
  ASSERT_EQ(prefsPuts().size(), 1u);
  // A copy, because the vector that prefsPuts() returns is gone at the end of this statement.
  const kit::HTTPRequest put = prefsPuts().back();
  // The request's headers are put into a response just to use its lookup by name; the status 0 has
  // no meaning here.
  EXPECT_EQ(kit::HTTPResponse(0, put.headers, {}).header("Content-Type"), "application/json");
  EXPECT_EQ(sentText(put), model->prefs().json());

  // Unpinning the only setting leaves no entry, in the model and in what is saved.
  ASSERT_TRUE(run(
      shownInBanner(*model, model->preferences().updateRoom("r1", [](UserPrefs::Room& room) { room.pin(false); }))));
  EXPECT_TRUE(model->prefs().rooms.empty());
  EXPECT_EQ(sentText(prefsPuts().back()).find("\"r1\""), std::string::npos);

  // A change that changes nothing is still saved.
  ASSERT_TRUE(run(shownInBanner(*model, model->preferences().update([](UserPrefs&) {}))));
  // The pin, the unpin and the empty change: one save each, as each had ended before the next
  // began.
  EXPECT_EQ(prefsPuts().size(), 3u);
  EXPECT_FALSE(model->error());
}

TEST_F(ModelPrefsTest, NotificationSettingsChangeOnlyTheGivenParts) {
  ASSERT_TRUE(run(shownInBanner(*model, model->preferences().setNotify("mentions", std::nullopt))));
  EXPECT_EQ(lastSaved().notify.level, "mentions");
  EXPECT_TRUE(lastSaved().notify.preview);
  // An empty optional means "leave this part as it is", so the level saved by the first call must
  // still be in this document.
  ASSERT_TRUE(run(shownInBanner(*model, model->preferences().setNotify(std::nullopt, false))));
  EXPECT_EQ(lastSaved().notify.level, "mentions");
  EXPECT_FALSE(lastSaved().notify.preview);

  const UserPrefs::Quiet quiet{"22:00", "07:00", "Europe/Berlin"};
  ASSERT_TRUE(run(shownInBanner(*model, model->preferences().setQuiet(quiet))));
  EXPECT_EQ(lastSaved().notify.quiet, quiet);
  ASSERT_TRUE(run(shownInBanner(*model, model->preferences().setQuiet(std::nullopt))));
  EXPECT_FALSE(lastSaved().notify.quiet);
  EXPECT_EQ(model->prefs(), lastSaved());
}

TEST_F(ModelPrefsTest, PausingWritesTheEndWithMillisecondsAndResumingRemovesIt) {
  // Built from a calendar day in UTC, so the expected text does not depend on the time zone of the
  // machine.
  const Instant end = std::chrono::sys_days{std::chrono::June / 5 / 2025} + std::chrono::hours(13) +
                      std::chrono::minutes(30) + std::chrono::milliseconds(250);
  ASSERT_TRUE(run(shownInBanner(*model, model->preferences().pauseNotifications(end))));
  EXPECT_EQ(lastSaved().notify.pausedUntil, "2025-06-05T13:30:00.250Z");
  EXPECT_EQ(model->prefs().notify.pausedUntil, "2025-06-05T13:30:00.250Z");
  ASSERT_TRUE(run(shownInBanner(*model, model->preferences().pauseNotifications(std::nullopt))));
  EXPECT_FALSE(lastSaved().notify.pausedUntil);
  EXPECT_EQ(model->prefs(), lastSaved());
}

TEST_F(ModelPrefsTest, HidingRecordsTheRoomsLastSequenceOrZero) {
  RoomSummary listed;
  listed.roomId = "r1";
  listed.lastSeq = 41;
  // Put straight into the model's state, without a request. "elsewhere" is left out of the list on
  // purpose, to reach the case without a known last sequence.
  seed(*model).directory().rooms.set({listed});
  ASSERT_TRUE(run(shownInBanner(*model, model->preferences().hideRoom("r1"))));
  ASSERT_TRUE(run(shownInBanner(*model, model->preferences().hideRoom("elsewhere"))));
  EXPECT_EQ(lastSaved().rooms.at("r1").hidden, 41u);
  // A hidden mark of 0 counts as a setting, so this entry is not dropped as a default one when the
  // document is saved.
  EXPECT_EQ(lastSaved().rooms.at("elsewhere").hidden, 0u);
}

TEST_F(ModelPrefsTest, AFailedSaveRestoresThePreviousDocumentAndSaysSo) {
  // With the gate closed the save stays unanswered, which lets the test look at the model between
  // the change and the failure.
  http->gate.closed = true;
  const auto ended = begin(shownInBanner(*model, model->preferences().updateRoom("r1", pinRoom)));
  EXPECT_EQ(model->prefs().rooms.at("r1").pinned, true);  // shown before the answer
  answerHeld(500);
  EXPECT_TRUE(*ended);
  EXPECT_EQ(model->prefs(), UserPrefs{});
  EXPECT_EQ(model->error(), notSavedWith(500));
}

TEST_F(ModelPrefsTest, AFailedSaveOfATransportErrorSaysSoWithItsCause) {
  http->route({});  // nothing answers: the transport's own failures come from the gate
  http->gate.closed = true;
  begin(shownInBanner(*model, model->preferences().updateRoom("r1", pinRoom)));
  ASSERT_EQ(http->gate.waiting.size(), 1u);
  http->gate.waiting.front().fail(std::make_exception_ptr(std::runtime_error("offline")));
  // Emptied before the drain, so the request that has already failed is not left at the gate as if
  // it were still held.
  http->gate.waiting.clear();
  main.drain();
  EXPECT_EQ(model->prefs(), UserPrefs{});
  EXPECT_EQ(model->error(), kSettingsNotSaved + " offline");
}

TEST_F(ModelPrefsTest, ChangesMadeDuringASaveSurviveItsFailureAndGoOutTogetherInOneMoreSave) {
  http->gate.closed = true;
  begin(shownInBanner(*model, model->preferences().updateRoom("r1", pinRoom)));
  const auto second = begin(shownInBanner(*model, model->preferences().setNotify("mentions", std::nullopt)));
  const auto third = begin(shownInBanner(
      *model, model->preferences().updateRoom("r2", [](UserPrefs::Room& room) { room.setFolder("f1"); })));
  // Both operations end while the first save is still held, so their end does not mean that their
  // changes have reached the service.
  EXPECT_TRUE(*second && *third);  // they ride on the next save
  ASSERT_EQ(prefsPuts().size(), 1u);

  answerHeld(500);
  // The later changes stay; the failure is still told.
  EXPECT_EQ(model->prefs().notify.level, "mentions");
  // The pin belongs to the save that failed, yet it stays: going back to the earlier document
  // would also wipe out the level and the folder set since. As each save carries the whole
  // document, the next one brings the pin too.
  EXPECT_EQ(model->prefs().rooms.at("r1").pinned, true);
  EXPECT_EQ(model->prefs().rooms.at("r2").folder, "f1");
  EXPECT_EQ(model->error(), notSavedWith(500));

  // One more save, with everything.
  ASSERT_EQ(prefsPuts().size(), 2u);
  EXPECT_EQ(lastSaved(), model->prefs());
  answerHeld(200);
  // The follow-up carried everything, so its success must not start a third save.
  EXPECT_EQ(prefsPuts().size(), 2u);

  // The next change saves at once again.
  begin(shownInBanner(*model, model->preferences().setNotify("all", std::nullopt)));
  EXPECT_EQ(prefsPuts().size(), 3u);
  answerHeld(200);
}

TEST_F(ModelPrefsTest, AFailedFollowUpSaveRestoresWhatWasShownBeforeTheChangesItCarried) {
  http->gate.closed = true;
  begin(shownInBanner(*model, model->preferences().updateRoom("r1", pinRoom)));
  begin(shownInBanner(*model, model->preferences().setNotify("mentions", std::nullopt)));
  begin(shownInBanner(*model, model->preferences().setNotify(std::nullopt, false)));
  // The first save, with the pin alone, succeeds; the level and the preview then go out together
  // in the second.
  answerHeld(200);
  ASSERT_EQ(prefsPuts().size(), 2u);
  answerHeld(503);
  // The second save carried the pin, "mentions" and no preview. Its failure goes back to the
  // document before those two later changes, which is the pin the service has accepted, not to
  // empty preferences.
  UserPrefs firstOnly;
  firstOnly.rooms["r1"].pin(true);
  EXPECT_EQ(model->prefs(), firstOnly);
  EXPECT_EQ(model->error(), notSavedWith(503));
}

TEST_F(ModelPrefsTest, ASaveAnsweredAfterAResetRestoresNothingAndSendsNoMore) {
  http->gate.closed = true;
  begin(shownInBanner(*model, model->preferences().updateRoom("r1", pinRoom)));
  begin(shownInBanner(*model, model->preferences().setNotify("mentions", std::nullopt)));
  model->resetSession();
  // Taken after the reset, which may itself change the preferences; what is tested is that the
  // late answer changes nothing further.
  const UserPrefs shown = model->prefs();
  answerHeld(500);
  EXPECT_EQ(model->prefs(), shown);
  EXPECT_FALSE(model->error());
  // The level was waiting for a second save, which the reset calls off.
  EXPECT_EQ(prefsPuts().size(), 1u);
}

TEST_F(ModelPrefsTest, TheSaveOfChangesMadeMeanwhileAnsweredAfterAResetRestoresAndShowsNothing) {
  http->gate.closed = true;
  const auto first = begin(shownInBanner(*model, model->preferences().updateRoom("r1", pinRoom)));
  begin(shownInBanner(*model, model->preferences().setNotify("mentions", std::nullopt)));
  answerHeld(200);
  EXPECT_TRUE(*first);
  ASSERT_EQ(prefsPuts().size(), 2u);  // the one more save, for the change made meanwhile
  model->resetSession();
  const UserPrefs shown = model->prefs();
  answerHeld(500);
  EXPECT_EQ(model->prefs(), shown);
  EXPECT_FALSE(model->error());

  // The next change in the new session saves at once.
  begin(shownInBanner(*model, model->preferences().setNotify("all", std::nullopt)));
  // Shows that the save cut off by the reset no longer counts as running; otherwise this change
  // would wait for it and the count would stay at 2.
  EXPECT_EQ(prefsPuts().size(), 3u);
}

// ---- Folders

TEST_F(ModelPrefsTest, FolderNamesAreTrimmedAndCutToSixtyUserPerceivedCharacters) {
  const auto blank = outcomeOf(inBanner(*model, model->preferences().createFolder(" \t\n  ")));
  ASSERT_TRUE(blank.value);
  // The outer value says that the operation ended normally, the inner one is the new folder's id.
  // A blank name is thus no error, just no folder and no request.
  EXPECT_FALSE(*blank.value);
  EXPECT_TRUE(http->sent.empty());

  // 59 letters, a family of four joined into one character at the cut, and ten more letters.
  const std::string family =
      "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7\xE2\x80\x8D"
      "\xF0\x9F\x91\xA6";
  // The family is 7 code points in 25 bytes but one character to a reader, the 60th here. A cut by
  // bytes or code points would split it; the right cut keeps it whole and drops every "b".
  const std::string name = std::string(59, 'a') + family + std::string(10, 'b');
  // The outer blanks must go before the count, or the two leading spaces would push the family
  // past the limit.
  const auto made = outcomeOf(inBanner(*model, model->preferences().createFolder("  " + name + "\n")));
  ASSERT_TRUE(made.value && *made.value);
  const std::string id = **made.value;
  EXPECT_TRUE(std::regex_match(id, std::regex("f[0-9a-f]{10}"))) << id;
  ASSERT_EQ(lastSaved().folders.size(), 1u);
  EXPECT_EQ(lastSaved().folders[0], (UserPrefs::Folder{id, std::string(59, 'a') + family}));

  const auto other = outcomeOf(inBanner(*model, model->preferences().createFolder("Work")));
  ASSERT_TRUE(other.value && *other.value);
  EXPECT_NE(**other.value, id);
}

TEST_F(ModelPrefsTest, RenamingChangesTheFirstFolderOfTheIdAndStillSavesForAnUnknownOne) {
  UserPrefs start;
  start.folders = {{"f1", "One"}, {"f2", "Two"}};
  // Set directly in the model, so no save is sent and the counts below are those of the renames.
  seed(*model).account().prefs.set(start);
  ASSERT_TRUE(run(shownInBanner(*model, model->preferences().renameFolder("f2", "  Second "))));
  EXPECT_EQ(lastSaved().folders[1].name, "Second");
  ASSERT_TRUE(run(shownInBanner(*model, model->preferences().renameFolder("f9", "Nine"))));
  EXPECT_EQ(prefsPuts().size(), 2u);
  EXPECT_EQ(model->prefs().folders, (std::vector<UserPrefs::Folder>{{"f1", "One"}, {"f2", "Second"}}));
  ASSERT_TRUE(run(shownInBanner(*model, model->preferences().renameFolder("f1", "   "))));
  // A name that is blank after trimming stops before the save, unlike the unknown id above, which
  // sends an unchanged list.
  EXPECT_EQ(prefsPuts().size(), 2u);
}

TEST_F(ModelPrefsTest, DeletingAFolderUnfilesItsRoomsAndDropsEntriesLeftEmpty) {
  UserPrefs start;
  start.folders = {{"f1", "One"}, {"f2", "Two"}};
  start.rooms["onlyFiled"] = UserPrefs::Room{"default", {}, "f1", {}, {}};
  start.rooms["filedAndOrdered"] = UserPrefs::Room{"default", {}, "f1", 3, {}};
  start.rooms["elsewhere"] = UserPrefs::Room{"default", {}, "f2", {}, {}};
  seed(*model).account().prefs.set(start);
  ASSERT_TRUE(run(shownInBanner(*model, model->preferences().deleteFolder("f1"))));
  const UserPrefs saved = lastSaved();
  EXPECT_EQ(saved.folders, (std::vector<UserPrefs::Folder>{{"f2", "Two"}}));
  EXPECT_FALSE(saved.rooms.contains("onlyFiled"));
  // Deleting the folder keeps the order 3, whereas setFolder(std::nullopt) on a single room would
  // clear it. That order is also why this entry stays while "onlyFiled", left with defaults, is
  // dropped.
  EXPECT_EQ(saved.rooms.at("filedAndOrdered"), (UserPrefs::Room{"default", {}, {}, 3, {}}));
  EXPECT_EQ(saved.rooms.at("elsewhere").folder, "f2");
  EXPECT_EQ(model->prefs(), saved);
}

}  // namespace
}  // namespace corvane::app::model::testing
