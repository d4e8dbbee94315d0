/*
 * Drives the sheet that adds people to a room against a fake model: who is listed, how the list
 * follows member changes, how ticks become one add call, and what a success, a failure or a late
 * answer does to the sheet. Tests press rows by their shown name, then call world.drain() so that
 * queued work runs before they look at the recorded calls or the sheet's state. The row model also
 * has a test of its own, without a sheet, and a last suite saves pictures of the sheet in each
 * appearance.
 */
#include "app/desktop/rooms/AddMembersView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "app/desktop/rooms/PeopleList.h"
#include "app/desktop/rooms/PeoplePickerItems.h"
#include "app/desktop/rooms/tests/FakeRoomSheetsModel.h"
#include "app/desktop/testing/CheckedItemModel.h"
#include "app/desktop/testing/ItemRows.h"
#include "app/desktop/testing/KeptSelection.h"
#include "app/desktop/testing/OffscreenWidgets.h"

namespace corvane::app::desktop {
namespace {

using testing::widgetNamed;
using Ids = std::vector<std::string>;

// Five people are known and the user, alice, shares room "r1" with bob, which leaves carol, the
// webhook and the assistant to add. The harness is a fixture member while the sheets are locals of
// the tests, so a sheet goes before the model it was given.
class AddMembersViewTest : public ::testing::Test {
 protected:
  AddMembersViewTest() {
    // Set so that the tests do not run under the machine's own locale.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    world.components.facts->me = "alice";
    world.addPerson("alice", "Alice Able");
    world.addPerson("bob", "Bob Baker");
    world.addPerson("carol", "Carol Clark");
    world.addPerson("bot:ai-x", "Scout");
    world.addPerson("hook:1", "Deploys");
    world.model->memberLists["r1"] = {{"alice", "owner"}, {"bob", "member"}};
  }
  std::unique_ptr<AddMembersView> makeSheet(std::string room = "r1") {
    auto sheet = std::make_unique<AddMembersView>(world.context(), std::move(room));
    sheet->resize(460, 520);
    sheet->show();
    return sheet;
  }
  // Asks isHidden() and not isVisible(), so the answer depends on the note's own state and not on
  // whether its parents are on screen.
  static bool everyoneHere(AddMembersView& sheet) { return !sheet.emptyNote()->isHidden(); }
  // A failed ASSERT here returns from this helper only; the test that called it records the
  // failure and goes on.
  static void press(AddMembersView& sheet, const QString& name) {
    ASSERT_TRUE(testing::pressRow(*sheet.peopleList(), name)) << name.toStdString();
  }
  static bool ticked(AddMembersView& sheet, const QString& name) {
    return testing::rowNamed(*sheet.peopleList(), name).data(Qt::CheckStateRole).toInt() == Qt::Checked;
  }

  testing::RoomSheetsHarness world;
};

// The expected order follows the shown names (Carol Clark, Deploys, Scout), not the ids, by which
// "bot:ai-x" would come first.
TEST_F(AddMembersViewTest, ListsEveryoneWhoIsNotAMember) {
  auto sheet = makeSheet();
  EXPECT_EQ(sheet->listedPeople(), (Ids{"carol", "hook:1", "bot:ai-x"}));
  EXPECT_FALSE(everyoneHere(*sheet));
  // The assistant is read as one; the webhook is not.
  EXPECT_EQ(testing::rowNamed(*sheet->peopleList(), "Scout").data(Qt::AccessibleDescriptionRole).toString(),
            "AI assistant");
  EXPECT_FALSE(testing::rowNamed(*sheet->peopleList(), "Deploys").data(Qt::AccessibleDescriptionRole).isValid());

  // No member list: nobody is left out, the user included.
  auto unknown = makeSheet("r-unloaded");
  EXPECT_EQ(unknown->listedPeople(), (Ids{"alice", "bob", "carol", "hook:1", "bot:ai-x"}));
}

// The note appears for either way of having no rows: a search that matches nobody, and a room that
// everybody has joined.
TEST_F(AddMembersViewTest, EveryonesHereWhenTheListIsEmpty) {
  auto sheet = makeSheet();
  // Watches the item model for the whole test, and is asked for complaints only after rows have
  // gone, come back and gone again.
  const testing::CheckedItemModel checked(sheet->peopleList()->model());
  widgetNamed<QLineEdit>(sheet.get(), "Search people")->setText("zz");
  EXPECT_TRUE(sheet->listedPeople().empty());
  EXPECT_TRUE(everyoneHere(*sheet));
  widgetNamed<QLineEdit>(sheet.get(), "Search people")->setText("");
  EXPECT_FALSE(everyoneHere(*sheet));

  world.model->memberLists["r1"] = {{"alice", "owner"}, {"bob", "member"}, {"carol", "member"},
                                    {"bot:ai-x", "member"}, {"hook:1", "member"}};
  // The new member list is in place before the change is told, so whoever reads it on the signal
  // finds the new one.
  world.model->tell(model::AppField::members);
  EXPECT_TRUE(sheet->listedPeople().empty());
  EXPECT_TRUE(everyoneHere(*sheet));
  EXPECT_TRUE(checked.complaints().empty());
}

// Only the sheet's own room: another room's members change nothing here.
TEST_F(AddMembersViewTest, FollowsItsOwnRoomsMembersOnly) {
  auto sheet = makeSheet();
  // Both signals are watched because the final list alone would look the same after a full reset,
  // which drops a view's current row.
  QSignalSpy resets(sheet->peopleList()->model(), &QAbstractItemModel::modelReset);
  QSignalSpy removed(sheet->peopleList()->model(), &QAbstractItemModel::rowsRemoved);
  emit world.model->membersChanged("r2");
  EXPECT_EQ(removed.size(), 0);
  world.model->memberLists["r1"].push_back({"carol", "member"});
  emit world.model->membersChanged("r1");
  // The new member's row goes; the others stay as they were.
  EXPECT_EQ(removed.size(), 1);
  EXPECT_EQ(resets.size(), 0);
  EXPECT_EQ(sheet->listedPeople(), (Ids{"hook:1", "bot:ai-x"}));
}

// People coming, going and renamed, and searches that narrow and widen the list, leave the
// keyboard's row on its person, under the item model tester (rows are chosen by ticks, not
// selected).
TEST(PeoplePickerItems, ChangesKeepTheKeyboardsRowOnItsPerson) {
  // The third field is the name in folded case, which lets the lower-case search "ca" below find
  // "Cai".
  const auto person = [](const char* user, const char* name) {
    const QString shown = QString::fromUtf8(name);
    return ListedPerson{user, shown, shown.toCaseFolded()};
  };
  PeoplePickerItems items([](const std::string&) { return false; });
  const testing::CheckedItemModel checked(&items);
  items.setPeople({person("ann", "Ann"), person("bea", "Bea"), person("cai", "Cai"), person("dan", "Dan"),
                   person("eve", "Eve")});
  testing::KeptSelection selection(&items, PeoplePickerItems::UserRole);
  ASSERT_TRUE(selection.choose("cai", {}));
  QSignalSpy resets(&items, &QAbstractItemModel::modelReset);
  QSignalSpy changed(&items, &QAbstractItemModel::dataChanged);
  // One call mixes a removal (bea), an insertion (cam) and a rename (Dan to Dana). Only the rename
  // may count as changed data, hence the single dataChanged below.
  items.setPeople({person("ann", "Ann"), person("cai", "Cai"), person("cam", "Cam"), person("dan", "Dana"),
                   person("eve", "Eve")});
  EXPECT_EQ(changed.size(), 1) << "Dan's new name";
  EXPECT_EQ(items.index(items.rowOf("dan")).data().toString(), "Dana");
  EXPECT_EQ(selection.current(), "cai");
  struct Step {
    const char* search;
    std::vector<std::string> listed;
  };
  // Each step starts from the list the step before it left. "a" matches inside a name as well as
  // at its start, so Dana stays and Eve goes; "c" after "ca" widens the search yet lists the same
  // two; the empty search brings all five back. Cai is in every list, so the current row never has
  // a reason to move.
  const Step steps[] = {
      {"a", {"ann", "cai", "cam", "dan"}},
      {"ca", {"cai", "cam"}},
      {"c", {"cai", "cam"}},
      {"", {"ann", "cai", "cam", "dan", "eve"}},
  };
  for (const Step& step : steps) {
    items.setSearch(QString::fromUtf8(step.search));
    EXPECT_EQ(items.listed(), step.listed) << step.search;
    EXPECT_EQ(selection.current(), "cai") << step.search;
  }
  EXPECT_EQ(resets.size(), 0);
  EXPECT_TRUE(checked.complaints().empty());
}

// A second press takes a tick back, and the button follows the picks: off with none, on with one
// or more.
TEST_F(AddMembersViewTest, TicksAddAndCloseOnSuccess) {
  auto sheet = makeSheet();
  QPushButton* add = sheet->addButton();
  EXPECT_FALSE(add->isEnabled());
  press(*sheet, "Carol Clark");
  press(*sheet, "Scout");
  EXPECT_TRUE(add->isEnabled());
  EXPECT_TRUE(ticked(*sheet, "Scout"));
  press(*sheet, "Scout");
  EXPECT_FALSE(ticked(*sheet, "Scout"));
  EXPECT_EQ(sheet->picked(), (std::set<std::string>{"carol"}));
  press(*sheet, "Carol Clark");
  EXPECT_TRUE(sheet->picked().empty());
  EXPECT_FALSE(add->isEnabled());

  // By keyboard too: the current row, pressed with Space.
  sheet->peopleList()->setFocus();
  sheet->peopleList()->setCurrentIndex(testing::rowNamed(*sheet->peopleList(), "Carol Clark"));
  QTest::keyClick(sheet->peopleList(), Qt::Key_Space);
  EXPECT_EQ(sheet->picked(), (std::set<std::string>{"carol"}));
  press(*sheet, "Deploys");
  // The spy has to exist before the click, or it could miss the signal.
  QSignalSpy accepted(sheet.get(), &QDialog::accepted);
  add->click();
  world.drain();
  // Compares the whole record, so this also shows that none of the earlier ticks reached the
  // model. The ids come in the order of the picked set, carol before hook:1.
  EXPECT_EQ(world.model->calls, Ids{"addMembers r1 [carol,hook:1]"});
  EXPECT_EQ(accepted.size(), 1);
}

// The held add splits the request from its answer, so the sheet can be looked at in between and
// again after the refusal.
TEST_F(AddMembersViewTest, AFailureKeepsTheChoicesAndAddStaysEnabled) {
  world.model->holdAdd = true;
  auto sheet = makeSheet();
  press(*sheet, "Carol Clark");
  QSignalSpy accepted(sheet.get(), &QDialog::accepted);
  sheet->addButton()->click();
  world.drain();
  // The request is still unanswered here: the button is enabled even while an add is under way.
  EXPECT_TRUE(sheet->addButton()->isEnabled());
  world.model->additions.answer(false);
  world.drain();
  EXPECT_EQ(accepted.size(), 0);
  EXPECT_TRUE(sheet->isVisible());
  EXPECT_EQ(sheet->picked(), (std::set<std::string>{"carol"}));
  EXPECT_TRUE(ticked(*sheet, "Carol Clark"));
}

TEST_F(AddMembersViewTest, AnAnswerAfterTheSheetWentIsDropped) {
  world.model->holdAdd = true;
  auto sheet = makeSheet();
  press(*sheet, "Carol Clark");
  sheet->addButton()->click();
  world.drain();
  // The sheet is destroyed with its request still open. The success that follows would close a
  // dialog that no longer exists if its handler still ran, so getting to the end is itself part of
  // the check.
  sheet.reset();
  world.model->additions.answer(true);
  world.drain();
  EXPECT_EQ(world.model->calls.size(), 1U);
}

class AddMembersScreenshots : public ::testing::TestWithParam<look::Appearance> {};

// This suite does not use the fixture above, so it sets the locale and its people again. One sheet
// serves both pictures: first with carol ticked, then, once all four people are members, with the
// note.
TEST_P(AddMembersScreenshots, PeopleAndEveryonesHere) {
  const testing::AppearanceScope scope(GetParam());
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  testing::RoomSheetsHarness world;
  world.addPerson("alice", "Alice Able");
  world.addPerson("carol", "Carol Clark");
  world.addPerson("dave", "Dave Dunn");
  world.addPerson("bot:ai-x", "Scout");
  world.model->memberLists["r1"] = {{"alice", "owner"}};
  AddMembersView sheet(world.context(), "r1");
  sheet.toggle("carol");
  testing::saveScreenshot(sheet, QStringLiteral("rooms"), QStringLiteral("add-people"), GetParam(), QSize(460, 520));
  world.model->memberLists["r1"] = {{"alice", "owner"}, {"carol", "member"}, {"dave", "member"}, {"bot:ai-x", "member"}};
  world.model->tell(model::AppField::members);
  testing::saveScreenshot(sheet, QStringLiteral("rooms"), QStringLiteral("add-people-everyone"), GetParam(),
                          QSize(460, 520));
}

INSTANTIATE_TEST_SUITE_P(Appearances, AddMembersScreenshots, ::testing::ValuesIn(testing::kScreenshotAppearances));

}  // namespace
}  // namespace corvane::app::desktop
