// The devices page over the fake model: its rows, the scan section, loading on each showing, and
// signing another device out after the confirmation.
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "app/desktop/components/FormList.h"
#include "app/desktop/settings/DeviceItems.h"
#include "app/desktop/settings/DevicesSettingsPage.h"
#include "app/desktop/settings/tests/FakeSettingsModel.h"
#include "app/desktop/testing/CheckedItemModel.h"
#include "app/desktop/testing/ItemRows.h"
#include "app/desktop/testing/KeptSelection.h"
#include "app/desktop/testing/OffscreenWidgets.h"
#include "app/look/MoreMenuRow.h"

namespace corvane::app::desktop {
namespace {

using testing::widgetNamed;
using testing::widgetsNamed;

// Four devices that each take a different path through the page: a bot with a fractional date, the
// fake session's own "d-this", one with no date, and one whose date is not a date at all. The row
// checks count on this order: "d-bot" is row 0, so row 0 is never this device.
std::vector<model::MyDevice> accountDevices() {
  return {{"d-bot", "bot", "2025-01-02T03:04:05.678Z"},
          {"d-this", {}, "2025-03-04T10:00:00Z"},
          {"d-other", "app", std::nullopt},
          {"d-old", {}, "yesterday"}};
}

// The page in each test is a local of the test body, so it is gone before the harness is torn down
// and fails the loads still waiting.
class DevicesSettingsPageTest : public ::testing::Test {
 protected:
  testing::SettingsHarness harness;
  // Bound to the harness's model, so it must stay declared after `harness`: members are
  // initialized in the order of declaration.
  testing::FakeSettingsModel& model = *harness.model;

  // Shows the page and drains, so the load that showing starts has reached the model and waits
  // there for `model.devices`. Whatever a test changes in the context or the session's device id
  // has to be set before this call.
  std::unique_ptr<DevicesSettingsPage> shownPage() {
    auto page = std::make_unique<DevicesSettingsPage>(harness.context);
    page->resize(520, 600);
    page->show();
    harness.drain();
    return page;
  }
  // Drains first, so work still queued is noted before the list is taken. Taking it leaves it
  // empty, so each call tells only what happened since the one before.
  std::vector<std::string> calls() {
    harness.drain();
    return std::exchange(model.calls, {});
  }
  // The rows' symbols, titles and whether each has a More button, sorted.
  static std::vector<std::string> rows(DevicesSettingsPage& page) {
    std::vector<std::string> shown;
    // A hidden list reads as no rows, so an empty result means either that the list is hidden or
    // that its model is empty.
    if (!page.deviceList()->isVisibleTo(&page)) return shown;
    const QAbstractItemModel& items = *page.deviceList()->model();
    for (int row = 0; row < items.rowCount(); ++row) {
      const QModelIndex index = items.index(row, 0);
      const bool more = index.data(DeviceItems::SignOutRole).toBool();
      shown.push_back(index.data(DeviceItems::SymbolRole).toString().toStdString() + " " +
                      index.data(Qt::DisplayRole).toString().toStdString() + (more ? " more" : ""));
    }
    // Sorted by bytes, so the expected values do not depend on the list's order. A space comes
    // before a full stop, which puts "laptopcomputer This device" ahead of
    // "laptopcomputer.and.iphone Another device".
    std::sort(shown.begin(), shown.end());
    return shown;
  }
  // The "Added …" lines shown, in order.
  static QStringList addedLines(DevicesSettingsPage& page) {
    QStringList lines;
    const QAbstractItemModel& items = *page.deviceList()->model();
    for (int row = 0; row < items.rowCount(); ++row) {
      const QVariant added = items.index(row, 0).data(DeviceItems::AddedRole);
      // A row without a readable date has no value for this role, so the lines can be fewer than
      // the rows: the four account devices give two.
      if (added.isValid()) lines << added.toString();
    }
    return lines;
  }
  // The More menu's "Sign out" of the row of `symbol`, triggered.
  static void signOutOf(DevicesSettingsPage& page, const QString& symbol) {
    // Fills a menu of its own instead of opening the page's, so no popup is involved. Only the
    // first row with the symbol is used, so a symbol that several rows share reaches just one of
    // them.
    const QAbstractItemModel& items = *page.deviceList()->model();
    for (int row = 0; row < items.rowCount(); ++row) {
      if (items.index(row, 0).data(DeviceItems::SymbolRole).toString() != symbol) continue;
      QMenu menu;
      page.fillMoreMenu(row, menu);
      // A failed ASSERT leaves only this helper, not the test that called it. It also needs the
      // helper to return void.
      ASSERT_EQ(menu.actions().size(), 1);
      EXPECT_EQ(menu.actions().front()->text(), "Sign out");
      menu.actions().front()->trigger();
      return;
    }
    ADD_FAILURE() << "no row of " << symbol.toStdString();
  }
};

TEST_F(DevicesSettingsPageTest, RowsTellThisDeviceAndBotsApartAndOnlyOthersCanBeSignedOut) {
  auto page = shownPage();
  EXPECT_EQ(calls(), std::vector<std::string>{"myDevices"});
  EXPECT_TRUE(rows(*page).empty()) << "empty until the load answers";
  model.devices.answer(accountDevices());
  harness.drain();
  EXPECT_EQ(rows(*page), (std::vector<std::string>{"cpu Another device more", "laptopcomputer This device",
                                                   "laptopcomputer.and.iphone Another device more",
                                                   "laptopcomputer.and.iphone Another device more"}));
  // Dates with and without fractions show; absent and unreadable ones show nothing.
  EXPECT_EQ(addedLines(*page), (QStringList{"Added Jan 2, 2025", "Added Mar 4, 2025"}));
  // This device's row has nothing to press; a press on another's More button opens its menu.
  const testing::CheckedItemModel checked(page->deviceList()->model());
  FormList& list = *page->deviceList();
  const QModelIndex mine = testing::rowNamed(list, "This device");
  // Clicks where the More button would be if this row had one; finding no menu afterwards shows
  // that the spot is dead.
  QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, look::moreButtonRect(list.visualRect(mine)).center());
  EXPECT_EQ(page->findChild<QMenu*>(), nullptr);
  // Row 0 is "d-bot", the first device of the answer, and so not this device.
  const QModelIndex other = list.model()->index(0, 0);
  QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, look::moreButtonRect(list.visualRect(other)).center());
  ASSERT_NE(page->findChild<QMenu*>(), nullptr);
  page->findChild<QMenu*>()->close();
  EXPECT_TRUE(checked.complaints().empty());
  EXPECT_EQ(widgetsNamed<QLabel>(page.get(), QString::fromUtf8("Use the \u2026 menu on a device you don't recognize to "
                                                                "sign it out. It loses access to your messages."))
                .size(),
            1);
}

// A new list, with devices added, gone and changed (this one's id no longer the session's) around
// the keyboard's row, leaves it and the selection on their devices, under the item model tester.
TEST(DeviceItems, ANewListKeepsTheKeyboardsRowOnItsDevice) {
  DeviceItems items(QTimeZone("Europe/Berlin"), QLocale(QLocale::English, QLocale::UnitedStates));
  const testing::CheckedItemModel checked(&items);
  items.setDevices(accountDevices(), "d-this");
  // Rows are told apart by device id, not by position, so the check can follow a device whose row
  // number moves.
  testing::KeptSelection selection(
      &items, [&items](const QModelIndex& row) { return QString::fromStdString(items.device(row.row()).device); });
  ASSERT_TRUE(selection.choose("d-other", {"d-this"}));
  // The spies start after the first list is in, so they count only what the second one causes.
  QSignalSpy resets(&items, &QAbstractItemModel::modelReset);
  QSignalSpy changed(&items, &QAbstractItemModel::dataChanged);
  // "d-bot" goes and "d-new" takes the front, so "d-this" stays at row 1, "d-other" at 2 and
  // "d-old" at 3. "d-this" changes because the session's id is now "d-new", and "d-old" because it
  // is now a bot.
  items.setDevices({{"d-new", {}, {}}, {"d-this", {}, "2025-03-04T10:00:00Z"}, {"d-other", "app", std::nullopt},
                    {"d-old", "bot", "yesterday"}},
                   "d-new");
  EXPECT_EQ(selection.current(), "d-other");
  EXPECT_EQ(selection.selected(), QStringList{"d-this"});
  EXPECT_EQ(items.rowCount(), 4);
  EXPECT_TRUE(items.shown(1).offersSignOut) << "no longer this device";
  EXPECT_EQ(items.shown(3).symbol, std::string_view("cpu"));
  // This device's row and the old one's changed; the row of "d-other" shows what it showed.
  ASSERT_EQ(changed.size(), 2);
  // The first argument of each signal is its top left index. The rows are checked in the order
  // they were told, 1 and then 3.
  EXPECT_EQ(changed[0][0].value<QModelIndex>().row(), 1);
  EXPECT_EQ(changed[1][0].value<QModelIndex>().row(), 3);
  // A reset would also give the right rows, but it would invalidate the indexes the view keeps for
  // its current row and selection.
  EXPECT_EQ(resets.size(), 0);
  EXPECT_TRUE(checked.complaints().empty());
}

TEST_F(DevicesSettingsPageTest, WithoutASessionEveryRowIsAnotherDevice) {
  // Cleared before the page is made. With no id to match, even "d-this" gets the other devices'
  // symbol and a More button.
  model.deviceId.reset();
  auto page = shownPage();
  model.devices.answer({{"d-this", {}, {}}, {"d-other", {}, {}}});
  harness.drain();
  EXPECT_EQ(rows(*page), (std::vector<std::string>{"laptopcomputer.and.iphone Another device more",
                                                   "laptopcomputer.and.iphone Another device more"}));
}

TEST_F(DevicesSettingsPageTest, ScanSectionOnlyWhenAllowedAndLinked) {
  int scans = 0;
  harness.context.canScan = true;
  // The callback holds `scans` by reference, which is declared before the page and so outlives it.
  harness.context.scan = [&scans] { ++scans; };
  auto page = shownPage();
  auto* scan = widgetNamed<QPushButton>(page.get(), QStringLiteral("Scan a link code"));
  ASSERT_NE(scan, nullptr);
  EXPECT_TRUE(scan->isVisibleTo(page.get()));
  scan->click();
  EXPECT_EQ(scans, 1);
  // Setting the value alone tells the page nothing; the change sent next makes it look again. The
  // button is hidden, not deleted, so the pointer stays usable.
  model.keysValue = bridge::KeysNeed::link;
  model.tell(model::AppField::keys);
  EXPECT_FALSE(scan->isVisibleTo(page.get()));

  harness.context.canScan = false;
  // The keys are ready again, so only `canScan` can be what hides the button on the second page.
  model.keysValue = bridge::KeysNeed::ready;
  auto hostless = shownPage();
  EXPECT_FALSE(widgetNamed<QPushButton>(hostless.get(), QStringLiteral("Scan a link code"))->isVisibleTo(hostless.get()));
}

TEST_F(DevicesSettingsPageTest, EachShowingLoadsAndHidingDropsTheLoad) {
  auto page = shownPage();
  page->hide();
  // Answers the load of the first showing, which the page has given up by hiding.
  model.devices.answer(accountDevices());
  harness.drain();
  EXPECT_TRUE(page->devices().empty()) << "a load of a hidden page stores nothing";
  page->show();
  harness.drain();
  // The list was not taken before this, so it holds both showings: one load each, and none for
  // hiding.
  EXPECT_EQ(calls(), (std::vector<std::string>{"myDevices", "myDevices"}));
  model.devices.answer(accountDevices());
  harness.drain();
  EXPECT_EQ(page->devices().size(), 4u);
}

// A list that could not be read is said in words, in the banner and, while no rows were shown, in
// the section in their place; the rows shown before stay.
TEST_F(DevicesSettingsPageTest, AFailedLoadIsSaidAndKeepsTheRowsShown) {
  auto page = shownPage();
  testing::refuse(model.devices, model::Failure{model::Failure::Kind::refused, "Devices unavailable.", 503, {}});
  harness.drain();
  EXPECT_EQ(model.errors, std::vector<std::string>{"Devices unavailable."});
  EXPECT_TRUE(rows(*page).empty());
  EXPECT_EQ(page->loadFailure(), QStringLiteral("Devices unavailable."));
  // Hiding and showing again is how the test gets a new load. There are three in all: refused with
  // no rows, answered, then failed with four rows shown.
  page->hide();
  page->show();
  harness.drain();
  model.devices.answer(accountDevices());
  harness.drain();
  EXPECT_TRUE(page->loadFailure().isEmpty());
  page->hide();
  page->show();
  harness.drain();
  testing::refuse(model.devices, model::Failure{model::Failure::Kind::transport, "You're offline.", {}, {}});
  harness.drain();
  // `errors` is never emptied here, so the first sentence is still in front of the second.
  EXPECT_EQ(model.errors, (std::vector<std::string>{"Devices unavailable.", "You're offline."}));
  EXPECT_EQ(rows(*page).size(), 4u) << "the failure wipes nothing shown";
  EXPECT_TRUE(page->loadFailure().isEmpty()) << "the rows shown stand in for the sentence";
}

TEST_F(DevicesSettingsPageTest, SignOutAsksFirstAndReloadsOnlyAfterItWorked) {
  auto page = shownPage();
  // The rows under the item model tester from before the first answer to the reload.
  const testing::CheckedItemModel checked(page->deviceList()->model());
  model.devices.answer(accountDevices());
  harness.drain();
  // Takes the "myDevices" of the first showing out of the list, so the checks below see only what
  // signing out causes.
  calls();
  // Cancelling signs nothing out.
  signOutOf(*page, "cpu");
  ASSERT_NE(page->confirmation(), nullptr);
  EXPECT_EQ(page->confirmation()->text(), "Sign this device out?");
  EXPECT_EQ(page->confirmation()->windowModality(), Qt::WindowModal);
  widgetNamed<QPushButton>(page->confirmation(), QStringLiteral("Cancel"))->click();
  EXPECT_EQ(calls(), std::vector<std::string>{});

  // A refusal keeps the list without asking again, and its sentence is in the banner.
  model.removeDeviceAnswer = false;
  signOutOf(*page, "cpu");
  QMessageBox* box = page->confirmation();
  QPushButton* signOut = widgetNamed<QPushButton>(box, QStringLiteral("Sign out"));
  EXPECT_EQ(box->buttonRole(signOut), QMessageBox::DestructiveRole);
  signOut->click();
  // No "myDevices" follows the refused removal, so the page did not reload.
  EXPECT_EQ(calls(), std::vector<std::string>{"removeDevice d-bot"});
  EXPECT_EQ(page->devices().size(), 4u);
  EXPECT_EQ(model.errors, std::vector<std::string>{"That didn't work."});

  model.removeDeviceAnswer = true;
  signOutOf(*page, "cpu");
  widgetNamed<QPushButton>(page->confirmation(), QStringLiteral("Sign out"))->click();
  // The removal comes first and the reload only after it succeeded.
  EXPECT_EQ(calls(), (std::vector<std::string>{"removeDevice d-bot", "myDevices"}));
  model.devices.answer({{"d-this", {}, {}}});
  harness.drain();
  // One, not three: the page shows the reloaded list as answered instead of taking the removed
  // device out of its own four.
  EXPECT_EQ(page->devices().size(), 1u);
  EXPECT_EQ(page->deviceList()->model()->rowCount(), 1);
  EXPECT_TRUE(checked.complaints().empty());
}

// The fixture already is a gtest Test, so only the parameter interface is added to it.
class DevicesScreenshotTest : public DevicesSettingsPageTest, public ::testing::WithParamInterface<look::Appearance> {};

TEST_P(DevicesScreenshotTest, ThreeDevices) {
  // Set before the page is made, so the page is built under the appearance it is pictured in.
  const testing::AppearanceScope scope(GetParam());
  auto page = shownPage();
  // One device for each of the three symbols, the bot's without a date.
  model.devices.answer({{"d-this", {}, "2025-03-04T10:00:00Z"}, {"d-other", {}, "2025-05-01T08:00:00.000Z"},
                        {"d-bot", "bot", std::nullopt}});
  harness.drain();
  testing::applyAppearance(*page, GetParam());
  // Checks only that a picture was made; its pixels are not compared here.
  EXPECT_FALSE(testing::saveScreenshot(*page, QStringLiteral("settings"), QStringLiteral("devices"), GetParam(),
                                       QSize(520, 420))
                   .isNull());
}

TEST_P(DevicesScreenshotTest, AListThatCouldNotBeRead) {
  const testing::AppearanceScope scope(GetParam());
  auto page = shownPage();
  testing::refuse(model.devices, model::Failure{model::Failure::Kind::refused, "The request failed (403).", 403, {}});
  harness.drain();
  testing::applyAppearance(*page, GetParam());
  // The name differs from the other test's "devices", which keeps the two pictures apart.
  EXPECT_FALSE(testing::saveScreenshot(*page, QStringLiteral("settings"), QStringLiteral("devices-not-read"), GetParam(),
                                       QSize(520, 300))
                   .isNull());
}

// Runs both screenshot tests once for each listed appearance.
INSTANTIATE_TEST_SUITE_P(Appearances, DevicesScreenshotTest, ::testing::ValuesIn(testing::kScreenshotAppearances));

}  // namespace
}  // namespace corvane::app::desktop
