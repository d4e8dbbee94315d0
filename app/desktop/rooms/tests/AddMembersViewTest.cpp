#include "app/desktop/rooms/AddMembersView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>

#include "app/desktop/rooms/PersonRowButton.h"
#include "app/desktop/rooms/RoomSheetStyle.h"
#include "app/desktop/rooms/tests/FakeRoomSheetsModel.h"
#include "app/desktop/testing/OffscreenWidgets.h"

namespace corvane::app::desktop {
namespace {

using testing::widgetNamed;
using Ids = std::vector<std::string>;

class AddMembersViewTest : public ::testing::Test {
 protected:
  AddMembersViewTest() {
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
  static bool everyoneHere(AddMembersView& sheet) { return !sheet.emptyNote()->isHidden(); }

  testing::RoomSheetsHarness world;
};

TEST_F(AddMembersViewTest, ListsEveryoneWhoIsNotAMember) {
  auto sheet = makeSheet();
  EXPECT_EQ(sheet->listedPeople(), (Ids{"carol", "hook:1", "bot:ai-x"}));
  EXPECT_FALSE(everyoneHere(*sheet));
  // The assistant carries "AI" beside its name; the webhook nothing.
  const auto tags = [&](const QString& name) {
    QStringList texts;
    for (QLabel* label : widgetNamed<PersonRowButton>(sheet.get(), name)->findChildren<QLabel*>()) {
      if (label->text() == "AI" || label->text() == "AI assistant") texts << label->text();
    }
    return texts;
  };
  EXPECT_EQ(tags("Scout"), QStringList{"AI"});
  EXPECT_TRUE(tags("Deploys").isEmpty());
  // The tag sits beside the whole name, which it does not squeeze out.
  QApplication::processEvents();
  auto* scout = widgetNamed<PersonRowButton>(sheet.get(), "Scout");
  auto* name = testing::widgetNamed<LineLabel>(scout, "Scout");
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->text(), "Scout");

  // No member list: nobody is left out, the user included.
  auto unknown = makeSheet("r-unloaded");
  EXPECT_EQ(unknown->listedPeople(), (Ids{"alice", "bob", "carol", "hook:1", "bot:ai-x"}));
}

TEST_F(AddMembersViewTest, EveryonesHereWhenTheListIsEmpty) {
  auto sheet = makeSheet();
  widgetNamed<QLineEdit>(sheet.get(), "Search people")->setText("zz");
  EXPECT_TRUE(sheet->listedPeople().empty());
  EXPECT_TRUE(everyoneHere(*sheet));
  widgetNamed<QLineEdit>(sheet.get(), "Search people")->setText("");
  EXPECT_FALSE(everyoneHere(*sheet));

  world.model->memberLists["r1"] = {{"alice", "owner"}, {"bob", "member"}, {"carol", "member"},
                                    {"bot:ai-x", "member"}, {"hook:1", "member"}};
  world.model->tell(model::AppField::members);
  EXPECT_TRUE(sheet->listedPeople().empty());
  EXPECT_TRUE(everyoneHere(*sheet));
}

TEST_F(AddMembersViewTest, TicksAddAndCloseOnSuccess) {
  auto sheet = makeSheet();
  QPushButton* add = sheet->addButton();
  EXPECT_FALSE(add->isEnabled());
  widgetNamed<QAbstractButton>(sheet.get(), "Carol Clark")->click();
  widgetNamed<QAbstractButton>(sheet.get(), "Scout")->click();
  EXPECT_TRUE(add->isEnabled());
  widgetNamed<QAbstractButton>(sheet.get(), "Scout")->click();
  EXPECT_EQ(sheet->picked(), (std::set<std::string>{"carol"}));
  widgetNamed<QAbstractButton>(sheet.get(), "Carol Clark")->click();
  EXPECT_TRUE(sheet->picked().empty());
  EXPECT_FALSE(add->isEnabled());

  widgetNamed<QAbstractButton>(sheet.get(), "Carol Clark")->click();
  widgetNamed<QAbstractButton>(sheet.get(), "Deploys")->click();
  QSignalSpy accepted(sheet.get(), &QDialog::accepted);
  add->click();
  world.drain();
  EXPECT_EQ(world.model->calls, Ids{"addMembers r1 [carol,hook:1]"});
  EXPECT_EQ(accepted.size(), 1);
}

TEST_F(AddMembersViewTest, AFailureKeepsTheChoicesAndAddStaysEnabled) {
  world.model->holdAdd = true;
  auto sheet = makeSheet();
  widgetNamed<QAbstractButton>(sheet.get(), "Carol Clark")->click();
  QSignalSpy accepted(sheet.get(), &QDialog::accepted);
  sheet->addButton()->click();
  world.drain();
  EXPECT_TRUE(sheet->addButton()->isEnabled());
  world.model->additions.answer(false);
  world.drain();
  EXPECT_EQ(accepted.size(), 0);
  EXPECT_TRUE(sheet->isVisible());
  EXPECT_EQ(sheet->picked(), (std::set<std::string>{"carol"}));
  EXPECT_TRUE(widgetNamed<QAbstractButton>(sheet.get(), "Carol Clark")->isChecked());
}

TEST_F(AddMembersViewTest, AnAnswerAfterTheSheetWentIsDropped) {
  world.model->holdAdd = true;
  auto sheet = makeSheet();
  widgetNamed<QAbstractButton>(sheet.get(), "Carol Clark")->click();
  sheet->addButton()->click();
  world.drain();
  sheet.reset();
  world.model->additions.answer(true);
  world.drain();
  EXPECT_EQ(world.model->calls.size(), 1U);
}

class AddMembersScreenshots : public ::testing::TestWithParam<look::Appearance> {};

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
  widgetNamed<QAbstractButton>(&sheet, "Carol Clark")->click();
  testing::saveScreenshot(sheet, QStringLiteral("rooms"), QStringLiteral("add-people"), GetParam(), QSize(460, 520));
  world.model->memberLists["r1"] = {{"alice", "owner"}, {"carol", "member"}, {"dave", "member"}, {"bot:ai-x", "member"}};
  world.model->tell(model::AppField::members);
  testing::saveScreenshot(sheet, QStringLiteral("rooms"), QStringLiteral("add-people-everyone"), GetParam(),
                          QSize(460, 520));
}

INSTANTIATE_TEST_SUITE_P(Appearances, AddMembersScreenshots, ::testing::ValuesIn(testing::kScreenshotAppearances));

}  // namespace
}  // namespace corvane::app::desktop
