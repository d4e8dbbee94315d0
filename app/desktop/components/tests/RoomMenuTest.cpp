/*
 * Checks the room menu on two levels. The first tests compute the item list from a room, the
 * preferences and the flags, and compare it as short texts without any widget. The later ones
 * build a real menu from the same kind of data, trigger actions by label and look at what the fake
 * target recorded or changed. The harness builds a new menu for each choice, so the effect of one
 * choice shows in the labels of the next.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QActionGroup>
#include <QMenu>

#include <map>
#include <string>
#include <vector>

#include "app/desktop/components/RoomMenu.h"
#include "app/desktop/components/RoomMenuSpecs.h"
#include "app/desktop/components/tests/FakeRoomMenuTarget.h"
#include "app/desktop/testing/OffscreenWidgets.h"

namespace corvane::app::desktop {
namespace {

using testing::FakeRoomMenuTarget;

// The id r1 is the one that the tests' preferences and flags refer to. Left as it is, the room
// does not count as unread, so its menu has no "Mark as read".
model::RoomSummary menuRoom(std::string type = "group") {
  model::RoomSummary room;
  room.roomId = "r1";
  room.type = model::RoomType::fromText(type);
  room.state = "active";
  return room;
}

// "label|symbol" of each item, "-" for a divider, "label*" for the chosen level.
std::vector<std::string> itemTexts(const std::vector<RoomMenuItem>& items) {
  std::vector<std::string> out;
  for (const RoomMenuItem& item : items) {
    switch (item.kind) {
      case RoomMenuItem::Kind::divider: out.push_back("-"); break;
      case RoomMenuItem::Kind::choice: out.push_back(item.label + (item.checked ? "*" : "")); break;
      // Submenus fall in here too: only their own label and symbol are listed, and their children
      // need a call of their own.
      default: out.push_back(item.label + "|" + item.symbol); break;
    }
  }
  return out;
}

// The result refers into `items`, so the list must outlive it. A missing submenu is reported as a
// failure and gives an empty item, which lets the caller read its children without a crash.
const RoomMenuItem& submenuNamed(const std::vector<RoomMenuItem>& items, const std::string& label) {
  for (const RoomMenuItem& item : items) {
    if (item.kind == RoomMenuItem::Kind::submenu && item.label == label) return item;
  }
  ADD_FAILURE() << "no submenu " << label;
  // Static, because a reference to it is returned.
  static const RoomMenuItem none;
  return none;
}

using Texts = std::vector<std::string>;

TEST(RoomMenuSpecs, ARoomWithoutAnEntry) {
  const auto items = roomMenuItems(menuRoom(), {}, {});
  EXPECT_EQ(itemTexts(items), (Texts{"Pin|pin", "Flag for follow-up|flag", "Notifications|bell",
                                     "Move to folder|folder", "Customize|paintpalette", "-",
                                     "Hide until something new|eye.slash"}));
  // With no entry in the preferences the room is on the default level and in no folder, so these
  // two rows carry the marks.
  EXPECT_EQ(itemTexts(submenuNamed(items, "Notifications").children),
            (Texts{"Default*", "Every message", "Mentions only", "Nothing"}));
  EXPECT_EQ(itemTexts(submenuNamed(items, "Move to folder").children),
            (Texts{"No folder|checkmark", "-", "New folder\u2026|folder.badge.plus"}));
}

TEST(RoomMenuSpecs, PinnedFlaggedUnreadMutedAndFiled) {
  model::RoomSummary room = menuRoom("dm");
  room.lastSeq = 4;
  model::UserPrefs prefs;
  prefs.folders = {{"F", "Work"}, {"G", "Home"}};
  // In order: the level "off", pinned, filed in folder G, and an order of 3.
  prefs.rooms["r1"] = {"off", true, std::string("G"), 3, std::nullopt};
  const std::vector<model::FollowUpFlag> flags{{"r1", std::string("m7"), "t"}};  // a message's flag only
  const auto items = roomMenuItems(room, prefs, flags);
  // Each state turns its item round: the pin and the flag offer their opposite, and the level
  // "off" strikes out the bell. "Mark as read" appears because lastSeq is 4 with no read position.
  EXPECT_EQ(itemTexts(items), (Texts{"Unpin|pin.slash", "Clear follow-up flag|flag.slash",
                                     "Mark as read|envelope.open", "Notifications|bell.slash",
                                     "Move to folder|folder", "Customize|paintpalette", "-",
                                     "Hide until something new|eye.slash"}));
  EXPECT_EQ(items[0].action, (RoomMenuAction{RoomMenuAction::Kind::setPinned, false, false, std::nullopt}));
  // The first boolean is the new state, off. The second widens the clearing to the flags on
  // messages, needed here because the only flag lies on m7 and not on the room itself.
  EXPECT_EQ(items[1].action, (RoomMenuAction{RoomMenuAction::Kind::setFlag, false, true, std::nullopt}));
  EXPECT_EQ(itemTexts(submenuNamed(items, "Notifications").children),
            (Texts{"Default", "Every message", "Mentions only", "Nothing*"}));
  const auto& folders = submenuNamed(items, "Move to folder").children;
  // The folder in use shows the checkmark in place of its folder symbol, and "No folder" goes back
  // to the tray.
  EXPECT_EQ(itemTexts(folders),
            (Texts{"No folder|tray", "Work|folder", "Home|checkmark", "-", "New folder\u2026|folder.badge.plus"}));
  // The action carries the folder's id, not the label "Work".
  EXPECT_EQ(folders[1].action.value, "F");
}

TEST(RoomMenuSpecs, WhichItemsShow) {
  struct Case {
    const char* what;
    const char* type;
    std::optional<std::uint64_t> readSeq;
    std::optional<std::uint64_t> lastRecordSeq;
    std::uint64_t lastSeq;
    bool markRead;
    bool customize;
  };
  // Where a record seq is present, it decides: read up to 5 of 5 is read although lastSeq is 9,
  // and 5 of 6 is unread. With neither a record seq nor a read position, a lastSeq of 1 is unread
  // and 0 is not.
  const Case cases[] = {
      {"read up to the record seq", "group", 5, 5, 9, false, true},
      {"unread", "channel", 5, 6, 6, true, true},
      {"linked: no Customize", "linked", std::nullopt, std::nullopt, 0, false, false},
      {"dm", "dm", std::nullopt, std::nullopt, 1, true, true},
  };
  for (const Case& c : cases) {
    model::RoomSummary room = menuRoom(c.type);
    room.readSeq = c.readSeq;
    room.lastRecordSeq = c.lastRecordSeq;
    room.lastSeq = c.lastSeq;
    const Texts texts = itemTexts(roomMenuItems(room, {}, {}));
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Mark as read|envelope.open"), c.markRead ? 1 : 0) << c.what;
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Customize|paintpalette"), c.customize ? 1 : 0) << c.what;
  }
}

TEST(RoomMenuSpecs, ADeletedFolderShowsTrayAndNoCheckmark) {
  model::UserPrefs prefs;
  prefs.folders = {{"F", "Work"}};
  // The entry still names a folder, so the room does not count as unfiled, but no row matches that
  // id. The checkmark therefore appears nowhere.
  prefs.rooms["r1"].folder = "gone";
  const auto items = roomMenuItems(menuRoom(), prefs, {});
  EXPECT_EQ(itemTexts(submenuNamed(items, "Move to folder").children),
            (Texts{"No folder|tray", "Work|folder", "-", "New folder\u2026|folder.badge.plus"}));
}

// The model's operations on preferences and flags of its own, noting every call.
// The menu's action of a label, searched through the submenus.
QAction* menuAction(QMenu& menu, const QString& label) {
  // An action's own text is compared before its submenu is searched, and the first match in menu
  // order wins. A label used twice would reach only the earlier action.
  for (QAction* action : menu.actions()) {
    if (action->text() == label) return action;
    if (action->menu()) {
      if (QAction* found = menuAction(*action->menu(), label)) return found;
    }
  }
  return nullptr;
}

// The target keeps its state from one choice to the next, while each menu lives for a single
// `choose`. The counters record the two callbacks that do not go through the target.
struct RoomMenuHarness {
  const look::CurrentAppearance appearance;
  FakeRoomMenuTarget target;
  int customized = 0;
  int newFolders = 0;

  // Builds the menu as the model stands and chooses `label`.
  void choose(const model::RoomSummary& room, const QString& label) {
    RoomMenu menu(
        appearance, room, target.prefs, target.flags, target, [this] { ++customized; }, [this] { ++newFolders; });
    QAction* action = menuAction(menu, label);
    // A failed ASSERT leaves this function but not the test that called it, which goes on with its
    // next choice.
    ASSERT_NE(action, nullptr) << label.toStdString();
    action->trigger();
  }
};

TEST(RoomMenuWidget, PinUnpinClearsOrderAndPinningAgainLeavesItAbsent) {
  RoomMenuHarness harness;
  harness.target.prefs.rooms["r1"] = {"default", true, std::nullopt, 2, std::nullopt};
  harness.choose(menuRoom(), QStringLiteral("Unpin"));
  // Unpinning removes the value instead of storing false, and takes the order of 2 with it.
  EXPECT_EQ(harness.target.prefs.rooms["r1"].pinned, std::nullopt);
  EXPECT_EQ(harness.target.prefs.rooms["r1"].order, std::nullopt);
  harness.choose(menuRoom(), QStringLiteral("Pin"));
  EXPECT_EQ(harness.target.prefs.rooms["r1"].pinned, true);
  // The old order does not come back with the pin.
  EXPECT_EQ(harness.target.prefs.rooms["r1"].order, std::nullopt);
}

TEST(RoomMenuWidget, EveryItemCallsItsOperation) {
  RoomMenuHarness harness;
  model::RoomSummary room = menuRoom();
  // Makes the room unread, without which "Mark as read" would not be there to choose.
  room.lastSeq = 3;
  harness.target.prefs.folders = {{"F", "Work"}, {"G", "R&D <b>"}};
  harness.target.prefs.rooms["r1"].order = 7;
  // One flag on a message of r1 and one on the room r2, so that clearing r1 has something it must
  // leave alone.
  harness.target.flags = {{"r1", std::string("m1"), "t"}, {"r2", std::nullopt, "t"}};

  harness.choose(room, QStringLiteral("Clear follow-up flag"));
  EXPECT_EQ(harness.target.flags.size(), 1u);  // the message's flag went with the room's
  // This label exists only because the previous choice cleared the flag and the menu was built
  // anew.
  harness.choose(room, QStringLiteral("Flag for follow-up"));
  harness.choose(room, QStringLiteral("Mark as read"));
  harness.choose(room, QStringLiteral("Mentions only"));
  EXPECT_EQ(harness.target.prefs.rooms["r1"].notify, "mentions");
  harness.choose(room, QStringLiteral("Work"));
  EXPECT_EQ(harness.target.prefs.rooms["r1"].folder, "F");
  // Filing the room also dropped the order of 7 set above.
  EXPECT_EQ(harness.target.prefs.rooms["r1"].order, std::nullopt);
  // Qt reads a single & in an action's text as the mark of a shortcut key, so the menu doubles it
  // to show one. The angle brackets stay as they are.
  harness.choose(room, QStringLiteral("R&&D <b>"));  // shown as typed
  EXPECT_EQ(harness.target.prefs.rooms["r1"].folder, "G");
  harness.choose(room, QStringLiteral("No folder"));
  EXPECT_EQ(harness.target.prefs.rooms["r1"].folder, std::nullopt);
  harness.choose(room, QStringLiteral("Hide until something new"));
  harness.choose(room, QStringLiteral("Customize"));
  harness.choose(room, QStringLiteral("New folder\u2026"));
  // The four "prefs" calls are the level, then folder F, folder G and no folder. "Customize" and
  // "New folder" leave no entry here and are counted by their callbacks.
  EXPECT_EQ(harness.target.calls, (Texts{"flag r1 off all", "flag r1 on", "read r1", "prefs r1", "prefs r1",
                                         "prefs r1", "prefs r1", "hide r1"}));
  EXPECT_EQ(harness.customized, 1);
  EXPECT_EQ(harness.newFolders, 1);
}

TEST(RoomMenuWidget, LevelsAreOneExclusiveGroup) {
  FakeRoomMenuTarget target;
  target.prefs.rooms["r1"].notify = "all";
  const look::CurrentAppearance appearance;
  // The callbacks for "Customize" and "New folder" can be empty, as this test triggers neither
  // item.
  RoomMenu menu(appearance, menuRoom(), target.prefs, target.flags, target, {}, {});
  QAction* every = menuAction(menu, QStringLiteral("Every message"));
  QAction* nothing = menuAction(menu, QStringLiteral("Nothing"));
  ASSERT_NE(every, nullptr);
  ASSERT_NE(nothing, nullptr);
  ASSERT_NE(every->actionGroup(), nullptr);
  // Sharing one group is what unchecks the old level when another is chosen.
  EXPECT_EQ(every->actionGroup(), nothing->actionGroup());
  EXPECT_TRUE(every->actionGroup()->isExclusive());
  EXPECT_TRUE(every->isChecked());
  nothing->trigger();
  EXPECT_FALSE(every->isChecked());
  // "Nothing" is stored as "off", just as "Every message" stands for "all".
  EXPECT_EQ(target.prefs.rooms["r1"].notify, "off");
}

// The parameter is the appearance to draw in, so the same menu is saved once for each.
class RoomMenuScreenshots : public ::testing::TestWithParam<look::Appearance> {};

TEST_P(RoomMenuScreenshots, AFiledUnreadRoom) {
  FakeRoomMenuTarget target;
  target.prefs.folders = {{"F", "Work"}, {"G", "Home"}};
  target.prefs.rooms["r1"].folder = "F";
  model::RoomSummary room = menuRoom();
  // With no read position, a lastSeq of 2 brings "Mark as read" into the picture.
  room.lastSeq = 2;
  const look::CurrentAppearance appearance;
  RoomMenu menu(appearance, room, target.prefs, target.flags, target, {}, {});
  testing::saveScreenshot(menu, QStringLiteral("components"), QStringLiteral("room-menu"), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Appearances, RoomMenuScreenshots, ::testing::ValuesIn(testing::kScreenshotAppearances));

}  // namespace
}  // namespace corvane::app::desktop
