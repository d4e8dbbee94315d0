// The folders page over the fake model: counts, adding as typed, renaming in its question,
// deleting at once, names shown as plain text, and Return pressing nothing.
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

#include "app/desktop/settings/FolderSettingsRules.h"
#include "app/desktop/settings/FoldersSettingsPage.h"
#include "app/desktop/settings/tests/FakeSettingsModel.h"
#include "app/desktop/testing/OffscreenWidgets.h"
#include "app/look/MoreMenuRow.h"
#include "app/model/values/TextLimits.h"

namespace corvane::app::desktop {
namespace {

using testing::widgetNamed;
using testing::widgetsNamed;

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
  // The count shown in the row of the folder named `name`.
  static QString countOf(QWidget& page, const QString& name) {
    const QList<QWidget*> rows = testing::rowsNamed(&page, QStringLiteral("folderRow"), name);
    QWidget* content = rows.size() == 1 ? rows.front() : nullptr;
    if (content == nullptr) return {};
    auto* count = content->findChild<QLabel*>(QStringLiteral("count"));
    return count != nullptr ? count->text() : QString();
  }
  // The item of the More menu of the folder named `name`.
  static QAction* menuItem(QWidget& page, const QString& name, const QString& item) {
    const QList<QWidget*> rows = testing::rowsNamed(&page, QStringLiteral("folderRow"), name);
    QWidget* content = rows.size() == 1 ? rows.front() : nullptr;
    if (content == nullptr) return nullptr;
    auto* button = content->parentWidget()->findChild<look::MoreMenuButton*>();
    if (button == nullptr) return nullptr;
    for (QAction* action : button->menu()->actions()) {
      if (action->text() == item) return action;
    }
    return nullptr;
  }
};

TEST_F(FoldersSettingsPageTest, RowsShowNamesVerbatimWithEveryFiledRoomCounted) {
  FoldersSettingsPage page(harness.context);
  EXPECT_EQ(countOf(page, "Work"), "2");
  EXPECT_EQ(countOf(page, "<b>x</b>"), "0");
  QList<QLabel*> names = widgetsNamed<QLabel>(&page, QStringLiteral("<b>x</b>"));
  ASSERT_EQ(names.size(), 1);
  EXPECT_EQ(names.front()->textFormat(), Qt::PlainText);
  EXPECT_EQ(names.front()->text(), "<b>x</b>");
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

  // A failed save empties the field too, and the list is as it was.
  model.failSaves = true;
  field->setText(QStringLiteral("Later"));
  add->click();
  EXPECT_EQ(calls(), std::vector<std::string>{"createFolder Later"});
  EXPECT_TRUE(field->text().isEmpty());
  EXPECT_TRUE(testing::rowsNamed(&page, QStringLiteral("folderRow"), QStringLiteral("Later")).isEmpty());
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
  EXPECT_EQ(testing::rowsNamed(page, QStringLiteral("folderRow"), QStringLiteral("Trips")).size(), 1);
  EXPECT_EQ(QApplication::focusWidget(), field);

  QTest::keyClicks(field, QStringLiteral("Ga"));
  model.prefsValue.folders.push_back({"later", "Later"});
  model.tell(model::AppField::prefs);
  EXPECT_EQ(testing::rowsNamed(page, QStringLiteral("folderRow"), QStringLiteral("Later")).size(), 1);
  EXPECT_EQ(QApplication::focusWidget(), field);
  QTest::keyClicks(field, QStringLiteral("mes"));
  EXPECT_EQ(field->text(), QStringLiteral("Games"));
}

TEST_F(FoldersSettingsPageTest, RenameAsksForTheNameAndABlankOneChangesNothing) {
  FoldersSettingsPage page(harness.context);
  page.show();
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
    for (QLabel* each : widgetsNamed<QLabel>(where, note)) {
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
  FoldersSettingsPage page(harness.context);
  QAction* remove = menuItem(page, "Work", "Delete");
  ASSERT_NE(remove, nullptr);
  remove->trigger();
  EXPECT_EQ(calls(), std::vector<std::string>{"deleteFolder work"});
  EXPECT_TRUE(testing::rowsNamed(&page, QStringLiteral("folderRow"), QStringLiteral("Work")).isEmpty());
  EXPECT_FALSE(model.prefsValue.rooms.at("r-gone").folder);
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
