// The security activity page over the fake model: busy until the answer, "Nothing yet." for none,
// a row per event with its label and detail line, and never the event's device or method.
#include <QLabel>
#include <QListView>
#include <QProgressBar>
#include <QScrollArea>

#include <gtest/gtest.h>

#include <memory>

#include "app/desktop/components/FormList.h"
#include "app/desktop/components/FormPage.h"
#include "app/desktop/components/FormSection.h"
#include "app/desktop/settings/SecurityActivityPage.h"
#include "app/desktop/settings/SecurityEventItems.h"
#include "app/desktop/settings/tests/FakeSettingsModel.h"
#include "app/desktop/testing/CheckedItemModel.h"
#include "app/desktop/testing/OffscreenWidgets.h"

namespace corvane::app::desktop {
namespace {

using testing::widgetNamed;

// Checks the activity page by holding back the model's answer and looking at the page before and
// after it. This helper builds the events, giving each the same device and method text, which the
// row test later searches for. shownPage() drains once so that the load is under way; a test then
// answers or refuses model.events and drains again before the page reflects the result. Showing a
// hidden page again starts another load, which is how the failure test gets its second and third
// answers.
model::SecurityEvent securityEvent(std::int64_t id, std::string type, std::string at, std::optional<std::string> city,
                                   std::optional<std::string> country, std::optional<std::string> browser,
                                   std::optional<std::string> os) {
  model::SecurityEvent event;
  event.id = id;
  event.type = std::move(type);
  event.at = std::move(at);
  event.device = "device-id-7";
  event.method = "passkey-method";
  event.city = std::move(city);
  event.country = std::move(country);
  event.browser = std::move(browser);
  event.os = std::move(os);
  return event;
}

// One event with every part filled in, one with neither place nor browser, and one with an unknown
// type, an unreadable time and half of each pair. Between them they cover what a detail line may
// have to leave out.
std::vector<model::SecurityEvent> someEvents() {
  return {securityEvent(1, "device.registered", "2025-06-05T13:30:00.000Z", "Berlin", "DE", "Firefox", "Linux"),
          securityEvent(2, "recovery-key.set", "2025-06-04T08:05:00Z", {}, {}, {}, {}),
          securityEvent(3, "future.code", "soon", "Lyon", {}, "Safari", {})};
}

class SecurityActivityPageTest : public ::testing::Test {
 protected:
  testing::SettingsHarness harness;
  testing::FakeSettingsModel& model = *harness.model;

  std::unique_ptr<SecurityActivityPage> shownPage() {
    auto page = std::make_unique<SecurityActivityPage>(harness.context);
    page->resize(520, 500);
    page->show();
    // Without this drain the request might not have reached the model when a test answers it.
    harness.drain();
    return page;
  }
};

TEST_F(SecurityActivityPageTest, BusyUntilTheAnswerThenNothingYetForNone) {
  auto page = shownPage();
  EXPECT_TRUE(widgetNamed<QProgressBar>(page.get(), QStringLiteral("Loading"))->isVisibleTo(page.get()));
  // The empty text must wait for the answer: until then the page cannot know that there are no
  // events.
  EXPECT_FALSE(widgetNamed<WrappingText>(page.get(), QStringLiteral("Nothing yet."))->isVisibleTo(page.get()));
  EXPECT_FALSE(page->list()->isVisibleTo(page.get()));
  model.events.answer({});
  harness.drain();
  EXPECT_FALSE(widgetNamed<QProgressBar>(page.get(), QStringLiteral("Loading"))->isVisibleTo(page.get()));
  EXPECT_TRUE(widgetNamed<WrappingText>(page.get(), QStringLiteral("Nothing yet."))->isVisibleTo(page.get()));
  // Showing the page asked exactly once, and the empty answer did not set off another request.
  EXPECT_EQ(model.calls, std::vector<std::string>{"securityEvents"});
}

TEST_F(SecurityActivityPageTest, AFailedLoadIsSaidStopsTheBusyBarAndKeepsTheEventsShown) {
  auto page = shownPage();
  testing::refuse(model.events, model::Failure{model::Failure::Kind::refused, "Activity unavailable.", 503, {}});
  harness.drain();
  EXPECT_EQ(model.errors, std::vector<std::string>{"Activity unavailable."});
  EXPECT_FALSE(widgetNamed<QProgressBar>(page.get(), QStringLiteral("Loading"))->isVisibleTo(page.get()));
  EXPECT_FALSE(widgetNamed<WrappingText>(page.get(), QStringLiteral("Nothing yet."))->isVisibleTo(page.get()))
      << "a failure is not an empty list";
  // Still not loaded after a refusal, so a failure cannot pass for an empty answer.
  EXPECT_FALSE(page->loaded());
  // Hiding and showing makes the page ask again; this second request is answered with three
  // events.
  page->hide();
  page->show();
  harness.drain();
  model.events.answer(someEvents());
  harness.drain();
  // A third request, this time with rows on screen, so that its failure can be checked against a
  // filled list.
  page->hide();
  page->show();
  harness.drain();
  testing::refuse(model.events, model::Failure{model::Failure::Kind::transport, "You're offline.", {}, {}});
  harness.drain();
  // The first refusal's message is still in the list, so only the newest is compared.
  EXPECT_EQ(model.errors.back(), "You're offline.");
  EXPECT_EQ(page->items()->rowCount(), 3) << "the failure wipes nothing shown";
  EXPECT_TRUE(page->list()->isVisibleTo(page.get()));
}

// The page wears the frame every settings page wears: its title, one scrolling form, and the
// events as the rows of a section.
TEST_F(SecurityActivityPageTest, IsLaidOutAsTheOtherSettingsPagesAre) {
  auto page = shownPage();
  model.events.answer(someEvents());
  harness.drain();
  const auto* title = page->findChild<QLabel*>(QStringLiteral("pageTitle"));
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->text(), QStringLiteral("Security activity"));
  // A title made by the shared function serves as the yardstick for the font; its text plays no
  // part. It has no parent to delete it, so the test owns it.
  const std::unique_ptr<QLabel> anyTitle(pageTitle(QStringLiteral("Devices")));
  EXPECT_EQ(title->font(), anyTitle->font());
  EXPECT_EQ(page->findChildren<QScrollArea*>().size(), 1) << "one scrolling form";
  EXPECT_NE(qobject_cast<FormList*>(page->list()), nullptr);
  const FormSection* section = nullptr;
  // Climbs from the list through its parents and stops at the first section, or at null when there
  // is none, which fails the check below.
  for (QWidget* at = page->list(); at != nullptr && section == nullptr; at = at->parentWidget()) {
    section = qobject_cast<FormSection*>(at);
  }
  EXPECT_NE(section, nullptr) << "the events are a section's rows";
}

TEST_F(SecurityActivityPageTest, RowsShowLabelsAndDetailsButNeverTheDeviceOrMethod) {
  auto page = shownPage();
  // Attached before the answer arrives, so that it watches the rows being filled in; its
  // complaints are read at the end.
  const testing::CheckedItemModel checked(page->items());
  model.events.answer(someEvents());
  harness.drain();
  EXPECT_TRUE(page->list()->isVisibleTo(page.get()));
  ASSERT_EQ(page->items()->rowCount(), 3);
  // Reads one role of a row as text, with the narrow no-break space a formatted time may contain
  // made plain.
  const auto row = [&](int i, int role) {
    return page->items()->data(page->items()->index(i), role).toString().replace(QChar(0x202F), QLatin1Char(' '));
  };
  EXPECT_EQ(row(0, Qt::DisplayRole), "A new device asked to sign in");
  // All three parts are present and joined by middle dots; 13:30 UTC reads as 3:30 PM in Berlin.
  EXPECT_EQ(row(0, SecurityEventItems::DetailRole),
            QString::fromUtf8("Jun 5, 2025, 3:30 PM \u00b7 Berlin, DE \u00b7 Firefox on Linux"));
  EXPECT_EQ(row(1, Qt::DisplayRole), "Recovery key saved");
  // With no place and no browser the time stands alone, with no trailing dot: 08:05 UTC is 10:05
  // in Berlin.
  EXPECT_EQ(row(1, SecurityEventItems::DetailRole), "Jun 4, 2025, 10:05 AM");
  // A type with no label of its own is shown as it came. Its unreadable time is dropped, and the
  // missing country and system take their comma and "on" with them.
  EXPECT_EQ(row(2, Qt::DisplayRole), "future.code");
  EXPECT_EQ(row(2, SecurityEventItems::DetailRole), QString::fromUtf8("Lyon \u00b7 Safari"));
  for (int i = 0; i < 3; ++i) {
    // Tooltips and accessible text are searched too, since a value can leak there without being
    // drawn. The fragment is device-id because the first row's label rightly contains the word
    // device.
    for (int role : {int(Qt::DisplayRole), int(Qt::ToolTipRole), int(Qt::AccessibleTextRole),
                     int(SecurityEventItems::DetailRole)}) {
      EXPECT_FALSE(row(i, role).contains(QLatin1String("device-id")) || row(i, role).contains(QLatin1String("passkey")));
    }
  }
  EXPECT_TRUE(checked.complaints().empty());
}

class SecurityActivityScreenshotTest : public SecurityActivityPageTest,
                                       public ::testing::WithParamInterface<look::Appearance> {};

TEST_P(SecurityActivityScreenshotTest, ThreeEvents) {
  // Comes before the page so that it outlives it and covers its construction.
  const testing::AppearanceScope scope(GetParam());
  auto page = shownPage();
  // Answered and drained before the picture is taken; otherwise it would show the busy bar in
  // place of the rows.
  model.events.answer(someEvents());
  harness.drain();
  testing::applyAppearance(*page, GetParam());
  EXPECT_FALSE(testing::saveScreenshot(*page, QStringLiteral("settings"), QStringLiteral("security-activity"),
                                       GetParam(), QSize(520, 360))
                   .isNull());
}

// Runs the screenshot test once for each entry in the shared list of appearances.
INSTANTIATE_TEST_SUITE_P(Appearances, SecurityActivityScreenshotTest,
                         ::testing::ValuesIn(testing::kScreenshotAppearances));

}  // namespace
}  // namespace corvane::app::desktop
