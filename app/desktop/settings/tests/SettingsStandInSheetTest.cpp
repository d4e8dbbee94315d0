// The settings sheet's stand-in: it lists the area's pages (and other areas' entries), opens each
// inside the sheet with "Back", and a page's load ends with it.
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include "app/desktop/settings/SettingsPages.h"
#include "app/desktop/settings/SettingsStandInSheet.h"
#include "app/desktop/settings/tests/FakeSettingsModel.h"
#include "app/desktop/testing/OffscreenWidgets.h"

namespace corvane::app::desktop {
namespace {

using testing::widgetNamed;

TEST(SettingsStandInSheet, EveryEntryOpensItsPageAndBackClosesIt) {
  testing::SettingsHarness harness;
  // An entry from another area brings its own title and a function that makes its page under the
  // given parent, and the sheet treats it like the built-in ones.
  std::vector<SettingsEntry> extra{{QStringLiteral("App lock"), [](QWidget* parent) {
                                      auto* page = new QLabel(QStringLiteral("lock page"), parent);
                                      page->setAccessibleName(QStringLiteral("App lock"));
                                      return page;
                                    }}};
  SettingsStandInSheet sheet(harness.context, std::move(extra));
  sheet.show();
  for (const char* title : {"Notifications", "Folders", "Devices", "Security activity", "AI assistants", "App lock"}) {
    auto* entry = widgetNamed<QPushButton>(&sheet, QString::fromUtf8(title));
    ASSERT_NE(entry, nullptr) << title;
    // In a dialog, Enter presses an auto-default button, so an entry that had this set could open
    // its page unasked.
    EXPECT_FALSE(entry->autoDefault());
    entry->click();
    // Runs the queued work, so a page's load has started before it is checked and closed.
    harness.drain();
    ASSERT_NE(sheet.openPage(), nullptr) << title;
    EXPECT_EQ(sheet.openPage()->accessibleName(), QString::fromUtf8(title));
    EXPECT_TRUE(sheet.openPage()->isVisible()) << title;
    // QPointer turns null when its widget is destroyed. As nothing is drained between the click
    // and the check, "Back" has to destroy the page at once, not merely hide it.
    QPointer<QWidget> page = sheet.openPage();
    widgetNamed<QPushButton>(&sheet, QStringLiteral("Back"))->click();
    EXPECT_TRUE(page.isNull()) << title;
    harness.drain();
  }
  // Pages that load asked once each, and nothing waits any more: their loads ended with them.
  EXPECT_EQ(harness.model->calls,
            (std::vector<std::string>{"myDevices", "securityEvents", "loadAssistants"}));
  // Answers the devices request after its page is gone; the late answer must find nothing left to
  // update.
  harness.model->devices.answer({{"d1", {}, {}}});
  harness.drain();
}

TEST(SettingsPages, TheFactoryMakesTheAreasPagesOnly) {
  testing::SettingsHarness harness;
  EXPECT_EQ(settingsAreaPages().size(), 5u);
  // The pages are made without a parent, so the unique_ptr owns and deletes them.
  for (const SettingsPage page : settingsAreaPages()) {
    std::unique_ptr<QWidget> made(makeSettingsPage(page, harness.context));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->accessibleName(), settingsPageTitle(page));
  }
  // The lock page and the home page are not made by this factory, and callers get null for them.
  EXPECT_EQ(makeSettingsPage(SettingsPage::appLock, harness.context), nullptr);
  EXPECT_EQ(makeSettingsPage(SettingsPage::home, harness.context), nullptr);
}

}  // namespace
}  // namespace corvane::app::desktop
