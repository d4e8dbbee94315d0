// The notifications page over the fake model: what each control sends, the pause section, the quiet
// hours pickers (loaded without saving, written in ASCII), and a failed save.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTimeEdit>

#include <gtest/gtest.h>

#include "app/desktop/settings/NotificationSettingsPage.h"
#include "app/desktop/settings/tests/FakeSettingsModel.h"
#include "app/desktop/testing/OffscreenWidgets.h"

namespace corvane::app::desktop {
namespace {

using testing::widgetNamed;
using testing::widgetsNamed;

// Drives the notifications page by finding its controls by name, acting on them and comparing the
// strings the fake model recorded. Stored preferences go into model.prefsValue before shownPage()
// builds the page; a test that changes them later must call model.tell() so that the page hears of
// it. Saves are read through calls(), which drains the harness and empties the log, so the order
// of actions and reads decides what each expectation covers. The screenshot suite at the end
// reuses this fixture once per appearance.
class NotificationSettingsPageTest : public ::testing::Test {
 protected:
  testing::SettingsHarness harness;
  // Bound to the harness's own model, so harness must stay declared above it: members are
  // initialised in declaration order.
  testing::FakeSettingsModel& model = *harness.model;

  std::unique_ptr<NotificationSettingsPage> shownPage() {
    auto page = std::make_unique<NotificationSettingsPage>(harness.context);
    page->resize(520, 700);
    page->show();
    return page;
  }
  // Drains before taking the log, so saves still pending are included, and leaves the log empty.
  // Each expectation therefore covers only what happened since the previous calls().
  std::vector<std::string> calls() {
    harness.drain();
    return std::exchange(model.calls, {});
  }
  // Several buttons may match the text, so one visible match is enough, and a button that exists
  // but is hidden counts as absent. isVisibleTo() asks about visibility relative to the page, not
  // the screen.
  static bool hasButton(QWidget& page, const char* text) {
    for (QPushButton* button : widgetsNamed<QPushButton>(&page, QString::fromUtf8(text))) {
      if (button->isVisibleTo(&page)) return true;
    }
    return false;
  }
};

TEST_F(NotificationSettingsPageTest, LevelAndPreviewSendOnlyWhatChanged) {
  // Matches none of the three choices, so the box must show no selection (index -1) instead of
  // passing some level off as the stored one.
  model.prefsValue.notify.level = "loud";
  auto page = shownPage();
  auto* level = widgetNamed<QComboBox>(page.get(), QStringLiteral("Notify me about"));
  ASSERT_NE(level, nullptr);
  ASSERT_EQ(level->count(), 3);
  EXPECT_EQ(level->itemText(1), "Direct messages and mentions");
  EXPECT_EQ(level->currentIndex(), -1);

  // QComboBox emits activated only for a user's choice, not for setCurrentIndex(), so the signal
  // is emitted by hand to act out the pick.
  level->setCurrentIndex(1);
  emit level->activated(1);
  // A dash marks the field left out: the level goes without the preview here, and the preview
  // without the level below.
  EXPECT_EQ(calls(), std::vector<std::string>{"setNotify mentions -"});
  widgetNamed<QCheckBox>(page.get(), QStringLiteral("Show message text"))->click();
  EXPECT_EQ(calls(), std::vector<std::string>{"setNotify - off"});
  EXPECT_FALSE(widgetNamed<QCheckBox>(page.get(), QStringLiteral("Show message text"))->isChecked());
  EXPECT_EQ(level->currentIndex(), 1);
}

TEST_F(NotificationSettingsPageTest, PauseSectionShowsTheEndOrTheButtons) {
  struct Case {
    std::optional<std::string> pausedUntil;
    bool paused;
  };
  // The harness's time is 10:00 UTC, so an end at 09:00 has passed and one at 13:30 is still
  // ahead. Text that is no time counts as not paused, and the fraction of a second is optional.
  const Case cases[] = {
      {std::nullopt, false},
      {"2025-06-05T09:00:00.000Z", false},
      {"soon", false},
      {"2025-06-05T13:30:00.000Z", true},
      {"2025-06-05T13:30:00Z", true},
  };
  for (const Case& c : cases) {
    model.prefsValue.notify.pausedUntil = c.pausedUntil;
    auto page = shownPage();
    EXPECT_EQ(hasButton(*page, "Resume now"), c.paused) << c.pausedUntil.value_or("absent");
    EXPECT_EQ(hasButton(*page, "For an hour"), !c.paused);
    EXPECT_EQ(hasButton(*page, "Until tomorrow morning"), !c.paused);
    EXPECT_EQ(hasButton(*page, "For a week"), !c.paused);
    if (c.paused) {
      auto* until = page->findChild<QLabel*>(QStringLiteral("pausedUntil"));
      ASSERT_NE(until, nullptr);
      // 13:30 UTC is 15:30 in Berlin in June. The locale's format may put a narrow no-break space
      // (U+202F) before PM, so it is turned into a plain one before comparing.
      EXPECT_EQ(until->text().replace(QChar(0x202F), QLatin1Char(' ')), "Jun 5, 2025, 3:30 PM");
    }
  }
}

TEST_F(NotificationSettingsPageTest, PauseButtonsSetTheirEndsAndResumeRemovesIt) {
  // 10:00 UTC is 12:00 in Berlin: the next morning is tomorrow's 08:00 (06:00 UTC).
  auto page = shownPage();
  widgetNamed<QPushButton>(page.get(), QStringLiteral("Until tomorrow morning"))->click();
  EXPECT_EQ(calls(), std::vector<std::string>{"pause 2025-06-06T06:00:00.000Z"});
  // calls() has drained the harness, so the page already shows the paused state and offers the
  // button clicked next.
  ASSERT_TRUE(hasButton(*page, "Resume now"));
  widgetNamed<QPushButton>(page.get(), QStringLiteral("Resume now"))->click();
  EXPECT_EQ(calls(), std::vector<std::string>{"pause none"});
  widgetNamed<QPushButton>(page.get(), QStringLiteral("For an hour"))->click();
  EXPECT_EQ(calls(), std::vector<std::string>{"pause 2025-06-05T11:00:00.000Z"});
  // The hour's pause has replaced the three buttons with Resume now. Clearing the stored end and
  // announcing the change brings them back without logging a call, so the next expectation sees
  // the week alone: 5 June 10:00 UTC plus seven days.
  model.prefsValue.notify.pausedUntil.reset();
  model.tell(model::AppField::prefs);
  widgetNamed<QPushButton>(page.get(), QStringLiteral("For a week"))->click();
  EXPECT_EQ(calls(), std::vector<std::string>{"pause 2025-06-12T10:00:00.000Z"});
}

TEST_F(NotificationSettingsPageTest, QuietHoursSwitchAndPickersSave) {
  auto page = shownPage();
  auto* quiet = widgetNamed<QCheckBox>(page.get(), QStringLiteral("Quiet hours"));
  auto* from = widgetNamed<QTimeEdit>(page.get(), QStringLiteral("From"));
  auto* to = widgetNamed<QTimeEdit>(page.get(), QStringLiteral("To"));
  ASSERT_TRUE(quiet && from && to);
  EXPECT_FALSE(from->isVisibleTo(page.get()));
  EXPECT_EQ(calls(), std::vector<std::string>{});

  // Switching on saves at once, with the times the pickers already hold and the computer's zone.
  quiet->click();
  EXPECT_EQ(calls(), std::vector<std::string>{"setQuiet 22:00 07:00 Europe/Berlin"});
  EXPECT_TRUE(from->isVisibleTo(page.get()));
  // setTime() emits the picker's change signal just as typing does. One edit sends both ends and
  // the zone, so 23:15 travels with the untouched 07:00.
  from->setTime(QTime(23, 15));
  EXPECT_EQ(calls(), std::vector<std::string>{"setQuiet 23:15 07:00 Europe/Berlin"});
  to->setTime(QTime(6, 45));
  EXPECT_EQ(calls(), std::vector<std::string>{"setQuiet 23:15 06:45 Europe/Berlin"});
  quiet->click();
  EXPECT_EQ(calls(), std::vector<std::string>{"setQuiet none"});
  EXPECT_FALSE(from->isVisibleTo(page.get()));
}

TEST_F(NotificationSettingsPageTest, StoredTimesLoadWithoutSavingAndUnreadableOnesLeaveThePicker) {
  struct Case {
    const char* from;
    const char* to;
    model::ClockTime shownFrom;
    model::ClockTime shownTo;
  };
  // Single digits are accepted, so 6:5 loads as 06:05. 22:00 and 07:00 are also what the pickers
  // hold with nothing stored, which is where an unreadable end leaves its picker. Each end is
  // judged alone: ab:10 leaves To at 07:00, and the last row still loads 05:30.
  const Case cases[] = {
      {"23:30", "06:00", {23, 30}, {6, 0}},
      {"6:5", "7:0", {6, 5}, {7, 0}},
      {"22:00:00", "ab:10", {22, 0}, {7, 0}},
      {"\xd9\xa2\xd9\xa2:\xd9\xa0\xd9\xa0", "05:30", {22, 0}, {5, 30}},
  };
  for (const Case& c : cases) {
    // The stored zone differs from the computer's, so a footer that took its zone from the
    // preferences would fail below.
    model.prefsValue.notify.quiet = model::UserPrefs::Quiet{c.from, c.to, "America/New_York"};
    auto page = shownPage();
    EXPECT_EQ(page->quietFrom(), c.shownFrom) << c.from;
    EXPECT_EQ(page->quietTo(), c.shownTo) << c.to;
    EXPECT_EQ(widgetNamed<QTimeEdit>(page.get(), QStringLiteral("From"))->time(),
              QTime(c.shownFrom.hour, c.shownFrom.minute));
    // Loading moves the pickers, and a moved picker normally saves; this catches a load mistaken
    // for an edit.
    EXPECT_EQ(calls(), std::vector<std::string>{}) << "opening saves nothing";
    // The footer names this computer's zone, whatever is stored.
    EXPECT_TRUE(widgetsNamed<QLabel>(page.get(),
                                     QStringLiteral("No notifications between these times, in your time zone "
                                                    "(Europe/Berlin)."))
                    .size() == 1);
  }
}

TEST_F(NotificationSettingsPageTest, TimesAreWrittenInAsciiDigitsInAnArabicLocale) {
  // Set before the page is built, since the page is given the context in its constructor. Times
  // formatted through this locale could come out in other digits, which the saved text must not
  // contain.
  harness.context.locale = QLocale(QLocale::Arabic, QLocale::Egypt);
  auto page = shownPage();
  widgetNamed<QCheckBox>(page.get(), QStringLiteral("Quiet hours"))->click();
  EXPECT_EQ(calls(), std::vector<std::string>{"setQuiet 22:00 07:00 Europe/Berlin"});
}

TEST_F(NotificationSettingsPageTest, AFailedSaveRestoresTheControlsButNotThePickers) {
  model.prefsValue.notify.quiet = model::UserPrefs::Quiet{"22:00", "07:00", "Europe/Berlin"};
  auto page = shownPage();
  // Switched on only once the page has loaded, so the three edits that follow are what fails: one
  // picker and two check boxes, hence three errors.
  model.failSaves = true;
  auto* from = widgetNamed<QTimeEdit>(page.get(), QStringLiteral("From"));
  from->setTime(QTime(21, 0));
  widgetNamed<QCheckBox>(page.get(), QStringLiteral("Show message text"))->click();
  widgetNamed<QCheckBox>(page.get(), QStringLiteral("Quiet hours"))->click();
  // The refusals reach the page here. Both boxes go back to checked, while the picker and
  // quietFrom() keep 21:00, so the time entered is not lost.
  harness.drain();
  EXPECT_TRUE(widgetNamed<QCheckBox>(page.get(), QStringLiteral("Show message text"))->isChecked());
  EXPECT_TRUE(widgetNamed<QCheckBox>(page.get(), QStringLiteral("Quiet hours"))->isChecked());
  EXPECT_EQ(from->time(), QTime(21, 0));
  EXPECT_EQ(page->quietFrom(), (model::ClockTime{21, 0}));
  EXPECT_EQ(model.errors.size(), 3u);
}

class NotificationSettingsScreenshotTest : public NotificationSettingsPageTest,
                                           public ::testing::WithParamInterface<look::Appearance> {};

TEST_P(NotificationSettingsScreenshotTest, PausedWithQuietHours) {
  // Declared before the page, so the appearance is in force while the page is built and, locals
  // being destroyed in reverse order, until after it is gone.
  const testing::AppearanceScope scope(GetParam());
  model.prefsValue.notify.level = "mentions";
  // Later than the harness's 10:00 UTC, so the picture shows the paused state.
  model.prefsValue.notify.pausedUntil = "2025-06-05T13:30:00.000Z";
  model.prefsValue.notify.quiet = model::UserPrefs::Quiet{"22:30", "07:00", "Europe/Berlin"};
  auto page = shownPage();
  testing::applyAppearance(*page, GetParam());
  const QImage shot = testing::saveScreenshot(*page, QStringLiteral("settings"), QStringLiteral("notifications"),
                                              GetParam(), QSize(520, 700));
  // Asserts only that an image was produced; no pixels are compared here.
  EXPECT_FALSE(shot.isNull());
}

INSTANTIATE_TEST_SUITE_P(Appearances, NotificationSettingsScreenshotTest,
                         ::testing::ValuesIn(testing::kScreenshotAppearances));

}  // namespace
}  // namespace corvane::app::desktop
