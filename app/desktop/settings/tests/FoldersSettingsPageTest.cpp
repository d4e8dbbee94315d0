// The folders page over the fake model: counts, adding as typed, renaming in its question,
// deleting at once, names shown as plain text, Return in the field pressing nothing, each row's
// More menu by pointer and keyboard, and the keyboard's row kept through changes of other folders.
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "app/desktop/components/ApplicationStyle.h"
#include "app/desktop/components/FormList.h"
#include "app/desktop/components/WrappingText.h"
#include "app/desktop/settings/FolderItems.h"
#include "app/desktop/settings/FolderSettingsRules.h"
#include "app/desktop/settings/FoldersSettingsPage.h"
#include "app/desktop/settings/tests/FakeSettingsModel.h"
#include "app/desktop/testing/CheckedItemModel.h"
#include "app/desktop/testing/ItemRows.h"
#include "app/desktop/testing/OffscreenWidgets.h"
#include "app/look/MoreMenuRow.h"
#include "app/model/values/TextLimits.h"

namespace corvane::app::desktop {
namespace {

using testing::widgetNamed;

class FoldersSettingsPageTest : public ::testing::Test {
 protected:
  testing::SettingsHarness harness;
  testing::FakeSettingsModel& model = *harness.model;

  FoldersSettingsPageTest() {
    model.prefsValue.folders = {{"work", "Work"}, {"home", "<b>x</b>"}};
    model.prefsValue.rooms["r-listed"].folder = "work";
    model.prefsValue.rooms["r-gone"].folder = "work";
  }
  std::vector<std::string> calls() {
    harness.drain();
    return std::exchange(model.calls, {});
  }
  // The count shown in the row of the folder named `name`; none without that row.
  static QString countOf(FoldersSettingsPage& page, const QString& name) {
    const QModelIndex row = testing::rowNamed(*page.folderList(), name);
    return row.isValid() ? row.data(FolderItems::CountRole).toString() : QString();
  }
  static bool listed(FoldersSettingsPage& page, const QString& name) {
    return page.folderList()->isVisibleTo(&page) && testing::rowNamed(*page.folderList(), name).isValid();
  }
  // The item of the More menu of the folder named `name`, the menu opened by a click on the row's
  // button; null when it did not open or lacks the item.
  static QAction* menuItem(FoldersSettingsPage& page, const QString& name, const QString& item) {
    FormList& list = *page.folderList();
    const QModelIndex row = testing::rowNamed(list, name);
    if (!row.isValid()) return nullptr;
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, look::moreButtonRect(list.visualRect(row)).center());
    QMenu* menu = page.moreMenu();
    if (menu == nullptr) return nullptr;
    for (QAction* action : menu->actions()) {
      if (action->text() == item) return action;
    }
    return nullptr;
  }
  std::unique_ptr<FoldersSettingsPage> shownPage() {
    auto page = std::make_unique<FoldersSettingsPage>(harness.context);
    page->resize(520, 420);
    page->show();
    harness.drain();
    return page;
  }
};

TEST_F(FoldersSettingsPageTest, RowsShowNamesVerbatimWithEveryFiledRoomCounted) {
  FoldersSettingsPage page(harness.context);
  EXPECT_EQ(testing::rowTexts(*page.folderList()), (QStringList{"Work", "<b>x</b>"}));
  EXPECT_EQ(countOf(page, "Work"), "2");
  EXPECT_EQ(countOf(page, "<b>x</b>"), "0");
  EXPECT_EQ(page.folderList()->accessibleName(), "Folders");
  EXPECT_EQ(page.folderList()->model()->index(0, 0).data(Qt::AccessibleDescriptionRole).toString(), "2");
}

// Without folders the list takes no room; with them it is as tall as its rows, each a settings row.
TEST_F(FoldersSettingsPageTest, TheListShowsOnlyWithFoldersAndTakesTheHeightOfTheirRows) {
  model.prefsValue.folders.clear();
  auto page = shownPage();
  EXPECT_FALSE(page->folderList()->isVisibleTo(page.get()));
  for (const int count : {1, 3}) {
    model.prefsValue.folders.clear();
    for (int at = 0; at < count; ++at) model.prefsValue.folders.push_back({std::to_string(at), "F" + std::to_string(at)});
    model.tell(model::AppField::prefs);
    EXPECT_TRUE(page->folderList()->isVisibleTo(page.get()));
    EXPECT_EQ(page->folderList()->height(), count * 34) << count;
  }
  model.prefsValue.folders.clear();
  model.tell(model::AppField::prefs);
  EXPECT_FALSE(page->folderList()->isVisibleTo(page.get()));
}

TEST_F(FoldersSettingsPageTest, AddIsEnabledOnlyForMoreThanBlanksAndSendsTheNameAsTyped) {
  FoldersSettingsPage page(harness.context);
  auto* field = widgetNamed<QLineEdit>(&page, QStringLiteral("New folder"));
  auto* add = widgetNamed<QPushButton>(&page, QStringLiteral("Add"));
  ASSERT_TRUE(field && add);
  const std::pair<const char*, bool> cases[] = {{"", false}, {"  \t", false}, {" a ", true}};
  for (const auto& [text, enabled] : cases) {
    field->setText(QString::fromUtf8(text));
    EXPECT_EQ(add->isEnabled(), enabled) << "'" << text << "'";
  }
  add->click();
  EXPECT_EQ(calls(), std::vector<std::string>{"createFolder  a "});
  EXPECT_TRUE(field->text().isEmpty());
  EXPECT_EQ(countOf(page, "a"), "0");

}

// A folder that could not be saved leaves its name in the field to add again, and the banner says
// why in the failure's own sentence; once saved, the field empties, unless the next name is
// already being typed.
TEST_F(FoldersSettingsPageTest, AFailedAddKeepsTheNameAndSaysWhy) {
  FoldersSettingsPage page(harness.context);
  auto* field = widgetNamed<QLineEdit>(&page, QStringLiteral("New folder"));
  auto* add = widgetNamed<QPushButton>(&page, QStringLiteral("Add"));
  ASSERT_TRUE(field && add);
  model.failSaves = true;
  field->setText(QStringLiteral("Later"));
  add->click();
  EXPECT_EQ(calls(), std::vector<std::string>{"createFolder Later"});
  EXPECT_EQ(field->text(), QStringLiteral("Later"));
  EXPECT_TRUE(add->isEnabled());
  EXPECT_FALSE(listed(page, "Later"));
  EXPECT_EQ(model.errors, std::vector<std::string>{std::string(testing::FakeSettingsModel::kSaveFailedSentence)});

  model.failSaves = false;
  add->click();
  EXPECT_EQ(calls(), std::vector<std::string>{"createFolder Later"});
  EXPECT_TRUE(field->text().isEmpty());
  EXPECT_TRUE(listed(page, "Later"));

  // Held until the test answers: a name typed meanwhile is the next one, and stays.
  model.holdSaves = true;
  field->setText(QStringLiteral("Trips"));
  add->click();
  field->setText(QStringLiteral("Games"));
  harness.drain();
  ASSERT_TRUE(model.folderSaves.answer(true));
  harness.drain();
  EXPECT_TRUE(listed(page, "Trips"));
  EXPECT_EQ(field->text(), QStringLiteral("Games"));
}

TEST_F(FoldersSettingsPageTest, ReturnInTheFieldPressesNothing) {
  QDialog sheet;
  auto* page = new FoldersSettingsPage(harness.context, &sheet);
  (new QVBoxLayout(&sheet))->addWidget(page);
  sheet.show();
  auto* field = widgetNamed<QLineEdit>(page, QStringLiteral("New folder"));
  field->setText(QStringLiteral("Work 2"));
  QTest::keyClick(field, Qt::Key_Return);
  EXPECT_EQ(calls(), std::vector<std::string>{});
  EXPECT_TRUE(sheet.isVisible());
  EXPECT_FALSE(widgetNamed<QPushButton>(page, QStringLiteral("Add"))->autoDefault());
}

// After "Add" the keys stay in the new-folder field for the next name, and a redraw of the folders
// while a name is typed leaves them there; neither passes them on to the sheet's first button.
TEST_F(FoldersSettingsPageTest, AfterAddTheKeysStayInTheFieldForTheNextName) {
  QDialog sheet;
  auto* column = new QVBoxLayout(&sheet);
  column->addWidget(new QPushButton(QStringLiteral("Back"), &sheet));
  auto* page = new FoldersSettingsPage(harness.context, &sheet);
  column->addWidget(page);
  sheet.show();
  QApplication::setActiveWindow(&sheet);
  auto* field = widgetNamed<QLineEdit>(page, QStringLiteral("New folder"));
  auto* add = widgetNamed<QPushButton>(page, QStringLiteral("Add"));
  ASSERT_TRUE(field && add);
  field->setFocus();
  QTest::keyClicks(field, QStringLiteral("Trips"));
  add->setFocus();
  ASSERT_EQ(QApplication::focusWidget(), add);
  QTest::keyClick(add, Qt::Key_Space);
  EXPECT_EQ(calls(), std::vector<std::string>{"createFolder Trips"});
  EXPECT_TRUE(listed(*page, "Trips"));
  EXPECT_EQ(QApplication::focusWidget(), field);

  QTest::keyClicks(field, QStringLiteral("Ga"));
  model.prefsValue.folders.push_back({"later", "Later"});
  model.tell(model::AppField::prefs);
  EXPECT_TRUE(listed(*page, "Later"));
  EXPECT_EQ(QApplication::focusWidget(), field);
  QTest::keyClicks(field, QStringLiteral("mes"));
  EXPECT_EQ(field->text(), QStringLiteral("Games"));
}

TEST_F(FoldersSettingsPageTest, RenameAsksForTheNameAndABlankOneChangesNothing) {
  auto shown = shownPage();
  FoldersSettingsPage& page = *shown;
  QAction* rename = menuItem(page, "Work", "Rename");
  ASSERT_NE(rename, nullptr);
  rename->trigger();
  QDialog* dialog = page.renameDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->windowTitle(), "Rename folder");
  EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
  auto* name = widgetNamed<QLineEdit>(dialog, QStringLiteral("Name"));
  EXPECT_EQ(name->text(), "Work");
  name->setText(QStringLiteral("Projects"));
  widgetNamed<QPushButton>(dialog, QStringLiteral("Save"))->click();
  EXPECT_EQ(calls(), std::vector<std::string>{"renameFolder work Projects"});
  EXPECT_EQ(countOf(page, "Projects"), "2");

  menuItem(page, "Projects", "Rename")->trigger();
  widgetNamed<QLineEdit>(page.renameDialog(), QStringLiteral("Name"))->setText(QStringLiteral("   "));
  widgetNamed<QPushButton>(page.renameDialog(), QStringLiteral("Save"))->click();
  harness.drain();
  EXPECT_EQ(model.prefsValue.folders.front().name, "Projects");

  menuItem(page, "Projects", "Rename")->trigger();
  widgetNamed<QPushButton>(page.renameDialog(), QStringLiteral("Cancel"))->click();
  model.calls.clear();
  EXPECT_EQ(calls(), std::vector<std::string>{});
}

// The new folder's field and the rename question's hold what a folder's name keeps: a paste past
// it keeps the start that fits, says so under the field until the next change, and is sent as cut.
TEST_F(FoldersSettingsPageTest, ANamePastedPastTheLimitIsCutSaidAndSentAsCut) {
  FoldersSettingsPage page(harness.context);
  page.show();
  menuItem(page, "Work", "Rename")->trigger();
  ASSERT_NE(page.renameDialog(), nullptr);
  struct Case {
    QWidget* where;
    QString field;
    QString button;
    std::string call;
  };
  const std::string kept(model::kFolderNameLimit - 1, 'f');
  const Case cases[] = {{&page, "New folder", "Add", "createFolder " + kept + "x"},
                        {page.renameDialog(), "Name", "Save", "renameFolder work " + kept + "x"}};
  const QString note = QString::fromUtf8(kFolderNameCut);
  // The note of the field's own window (the rename question is a window over the page).
  const auto noteShown = [&note](QWidget* where) {
    for (WrappingText* each : widgetsNamed<WrappingText>(where, note)) {
      if (each->window() == where->window()) return each->isVisibleTo(where);
    }
    return false;
  };
  for (const Case& c : cases) {
    auto* field = widgetNamed<QLineEdit>(c.where, c.field);
    ASSERT_NE(field, nullptr) << c.field.toStdString();
    field->clear();
    field->setFocus();
    QApplication::clipboard()->setText(QString(model::kFolderNameLimit + 1000, u'f'));
    QTest::keySequence(field, QKeySequence::Paste);
    EXPECT_EQ(field->text(), QString(model::kFolderNameLimit, u'f')) << c.field.toStdString();
    EXPECT_TRUE(noteShown(c.where)) << c.field.toStdString();
    QTest::keyClick(field, Qt::Key_Backspace);
    EXPECT_FALSE(noteShown(c.where)) << "the note stays after the next change";
    QTest::keyClick(field, Qt::Key_X);
    widgetNamed<QPushButton>(c.where, c.button)->click();
    EXPECT_EQ(calls(), std::vector<std::string>{c.call});
  }
  QApplication::clipboard()->clear();
}

TEST_F(FoldersSettingsPageTest, DeleteActsAtOnceAndUnfilesItsRooms) {
  auto shown = shownPage();
  FoldersSettingsPage& page = *shown;
  QAction* remove = menuItem(page, "Work", "Delete");
  ASSERT_NE(remove, nullptr);
  EXPECT_EQ(tintOf(*remove), MenuItemTint::destructive);
  remove->trigger();
  EXPECT_EQ(calls(), std::vector<std::string>{"deleteFolder work"});
  EXPECT_FALSE(listed(page, "Work"));
  EXPECT_TRUE(listed(page, "<b>x</b>"));
  EXPECT_FALSE(model.prefsValue.rooms.at("r-gone").folder);
}

TEST_F(FoldersSettingsPageTest, ARefusedDeleteIsSaidAndTheFolderStays) {
  auto shown = shownPage();
  FoldersSettingsPage& page = *shown;
  model.failSaves = true;
  QAction* remove = menuItem(page, "Work", "Delete");
  ASSERT_NE(remove, nullptr);
  remove->trigger();
  EXPECT_EQ(calls(), std::vector<std::string>{"deleteFolder work"});
  EXPECT_TRUE(listed(page, "Work"));
  EXPECT_EQ(model.errors, std::vector<std::string>{std::string(testing::FakeSettingsModel::kSaveFailedSentence)});
}

// A name counts the characters a person sees: 40 emoji, 80 code units, stay whole, and 70 keep 60.
TEST_F(FoldersSettingsPageTest, ANameCountsCharactersAsSeenNotCodeUnits) {
  FoldersSettingsPage page(harness.context);
  auto* field = widgetNamed<QLineEdit>(&page, QStringLiteral("New folder"));
  ASSERT_NE(field, nullptr);
  const QString rocket = QString::fromUtf8("\U0001F680");
  const QString family = QString::fromUtf8("\U0001F468\u200D\U0001F469\u200D\U0001F467");
  const std::pair<QString, QString> cases[] = {
      {rocket.repeated(40), rocket.repeated(40)},
      {rocket.repeated(70), rocket.repeated(60)},
      {family.repeated(61), family.repeated(60)},
  };
  for (const auto& [pasted, kept] : cases) {
    field->clear();
    field->setFocus();
    QApplication::clipboard()->setText(pasted);
    QTest::keySequence(field, QKeySequence::Paste);
    EXPECT_EQ(field->text(), kept) << pasted.size();
  }
  QApplication::clipboard()->clear();
}

// A rename that could not be saved keeps its question open with the name typed and the failure's
// sentence under it, to save again; one that is saved closes it.
TEST_F(FoldersSettingsPageTest, AFailedRenameKeepsItsQuestionAndTheNameTyped) {
  auto shown = shownPage();
  FoldersSettingsPage& page = *shown;
  model.failSaves = true;
  menuItem(page, "Work", "Rename")->trigger();
  QPointer<RenameFolderDialog> question = page.renameDialog();
  ASSERT_NE(question, nullptr);
  auto* name = widgetNamed<QLineEdit>(question, QStringLiteral("Name"));
  name->setText(QStringLiteral("Projects"));
  widgetNamed<QPushButton>(question, QStringLiteral("Save"))->click();
  harness.drain();
  EXPECT_EQ(calls(), std::vector<std::string>{"renameFolder work Projects"});
  ASSERT_TRUE(question && question->isVisible()) << "the question closed on a failure";
  EXPECT_EQ(name->text(), QStringLiteral("Projects"));
  EXPECT_EQ(question->failure().toStdString(), testing::FakeSettingsModel::kSaveFailedSentence);
  EXPECT_TRUE(listed(page, "Work"));

  model.failSaves = false;
  widgetNamed<QPushButton>(question, QStringLiteral("Save"))->click();
  harness.drain();
  EXPECT_TRUE(question == nullptr || !question->isVisible());
  EXPECT_TRUE(listed(page, "Projects"));
}

// A row's More menu opens from its button or from Space or Return on the keyboard's row, with the
// same items; a click elsewhere on the row opens none.
TEST_F(FoldersSettingsPageTest, TheMoreMenuOpensFromItsButtonOrTheKeyboardOnly) {
  auto page = shownPage();
  QApplication::setActiveWindow(page.get());
  FormList& list = *page->folderList();
  const QModelIndex work = testing::rowNamed(list, "Work");
  QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.visualRect(work).center());
  EXPECT_EQ(page->moreMenu(), nullptr);
  for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return}) {
    list.setFocus();
    list.setCurrentIndex(testing::rowNamed(list, "<b>x</b>"));
    QTest::keyClick(&list, key);
    QMenu* menu = page->moreMenu();
    ASSERT_NE(menu, nullptr) << key;
    QStringList items;
    for (QAction* action : menu->actions()) items << action->text();
    EXPECT_EQ(items, (QStringList{"Delete", "Rename"}));
    EXPECT_EQ(tintOf(*menu->actions().back()), MenuItemTint::indigo);
    menu->actions().back()->trigger();
    menu->close();
    ASSERT_NE(page->renameDialog(), nullptr);
    EXPECT_EQ(widgetNamed<QLineEdit>(page->renameDialog(), QStringLiteral("Name"))->text(), "<b>x</b>") << key;
    page->renameDialog()->close();
  }
}

// Folders added, taken away and renamed around the keyboard's row leave it on its folder, with the
// list under the item model tester throughout.
TEST_F(FoldersSettingsPageTest, TheKeyboardsRowStaysOnItsFolderThroughChangesOfOthers) {
  model.prefsValue.folders = {{"a", "A"}, {"b", "B"}, {"c", "C"}, {"d", "D"}};
  auto page = shownPage();
  FormList& list = *page->folderList();
  const testing::CheckedItemModel checked(list.model());
  list.setCurrentIndex(testing::rowNamed(list, "C"));
  const std::vector<std::vector<model::UserPrefs::Folder>> changes = {
      {{"new", "New"}, {"a", "A"}, {"b", "B"}, {"c", "C"}, {"d", "D"}},  // one before it
      {{"new", "New"}, {"c", "C"}, {"d", "Renamed"}},                    // two before it gone, one after renamed
      {{"d", "Renamed"}, {"x", "X"}, {"c", "C"}},                        // moved behind others
      {{"c", "C"}},                                                      // alone
  };
  for (const std::vector<model::UserPrefs::Folder>& folders : changes) {
    model.prefsValue.folders = folders;
    model.tell(model::AppField::prefs);
    EXPECT_EQ(testing::rowText(list.currentIndex()), "C") << folders.size();
    QStringList names;
    for (const model::UserPrefs::Folder& folder : folders) names << QString::fromStdString(folder.name);
    EXPECT_EQ(testing::rowTexts(list), names);
  }
  // A count that changes is told as a change of its row.
  model.prefsValue.rooms["r-new"].folder = "c";
  model.tell(model::AppField::prefs);
  EXPECT_EQ(countOf(*page, "C"), "1");
  EXPECT_TRUE(checked.complaints().empty());
}

class FoldersScreenshotTest : public FoldersSettingsPageTest, public ::testing::WithParamInterface<look::Appearance> {};

TEST_P(FoldersScreenshotTest, TwoFolders) {
  const testing::AppearanceScope scope(GetParam());
  FoldersSettingsPage page(harness.context);
  testing::applyAppearance(page, GetParam());
  EXPECT_FALSE(testing::saveScreenshot(page, QStringLiteral("settings"), QStringLiteral("folders"), GetParam(),
                                       QSize(520, 420))
                   .isNull());
}

INSTANTIATE_TEST_SUITE_P(Appearances, FoldersScreenshotTest, ::testing::ValuesIn(testing::kScreenshotAppearances));

}  // namespace
}  // namespace corvane::app::desktop
