// The settings sheet: its two levels, the header's notice, the profile card, the home sections'
// rows and values, the account and about actions, and the sheets it presents.
#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QClipboard>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageReader>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QMenu>
#include <QToolButton>
#include <QWidgetAction>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <vector>

#include "app/async/tests/TestSupport.h"
#include "app/desktop/components/CropperView.h"
#include "app/desktop/components/FormPage.h"
#include "app/desktop/components/Segmented.h"
#include "app/desktop/components/TextLabels.h"
#include "app/desktop/components/WrappingText.h"
#include "app/desktop/settings/ProfileCard.h"
#include "app/desktop/settings/SettingsPages.h"
#include "app/desktop/settings/SettingsSheetRows.h"
#include "app/desktop/settings/tests/SettingsSheetFixture.h"
#include "app/desktop/testing/LongWordFit.h"
#include "app/desktop/testing/OffscreenWidgets.h"
#include "app/look/Palette.h"
#include "app/model/testing/picture_bytes.h"

namespace corvane::app::desktop {
namespace {

using namespace std::chrono_literals;
using testing::widgetNamed;
using Page = SettingsPage;

// The visible top-level dialog of type T, if any.
template <class T>
T* openDialog() {
  // A dialog with a parent is still a top-level window to Qt, so sheets opened over the settings
  // sheet are found here. The visibility test passes over closed dialogs still waiting to be
  // deleted. With two visible dialogs of the type, whichever comes first in Qt's list is returned.
  for (QWidget* each : QApplication::topLevelWidgets()) {
    if (auto* dialog = qobject_cast<T*>(each); dialog && dialog->isVisible()) return dialog;
  }
  return nullptr;
}

PageRow* pageRowNamed(QWidget* root, const QString& title) { return widgetNamed<PageRow>(root, title); }

// The control row titled `title`.
QWidget* controlRowNamed(QWidget* root, const QString& title) {
  // The expectation reports a missing or doubled title and goes on. value(0) then gives null for
  // an empty list, where at(0) would be out of range.
  const QList<QWidget*> rows = testing::rowsNamed(root, "controlRow", title);
  EXPECT_EQ(rows.size(), 1) << title.toStdString();
  return rows.value(0);
}

// Walks the home rows one at a time, going into each page and back. The calls compared after the
// loop therefore come in row order, and a page that loaded twice would add an entry.
TEST(SettingsView, OpensOnItsHomePageAndEveryRowOpensItsPage) {
  testing::SettingsSheetFixture fixture;
  fixture.harness.context.canScan = true;  // the sheet's devices page offers no scanning even so
  SettingsView sheet(fixture.setup());
  sheet.open();
  EXPECT_EQ(sheet.windowTitle(), "Settings");
  EXPECT_EQ(sheet.windowModality(), Qt::WindowModal);
  EXPECT_EQ(sheet.page(), std::nullopt);
  EXPECT_EQ(sheet.notice(), "");
  EXPECT_EQ(sheet.size(), QSize(600, 700));

  const std::pair<const char*, Page> rows[] = {
      {"Notify me about", Page::notifications}, {"Folders", Page::folders}, {"AI assistants", Page::assistants},
      {"App lock", Page::appLock},                  {"Devices", Page::devices}, {"Security activity", Page::securityActivity},
      {"Help and support", Page::help},
  };
  for (const auto& [title, page] : rows) {
    PageRow* row = pageRowNamed(&sheet, QString::fromUtf8(title));
    ASSERT_NE(row, nullptr) << title;
    row->click();
    fixture.drain();
    ASSERT_EQ(sheet.page(), page) << title;
    EXPECT_EQ(sheet.findChild<QLabel*>("subpageTitle")->text(), settingsPageTitle(page));
    ASSERT_NE(sheet.pageWidget(), nullptr);
    EXPECT_EQ(sheet.pageWidget()->accessibleName(), settingsPageTitle(page));
    EXPECT_TRUE(sheet.pageWidget()->isVisible()) << title;
    if (page == Page::devices) {
      // The buttons may exist as long as they are hidden. An empty list passes as well, so this
      // holds whether the page hides scanning or leaves the button out.
      for (QPushButton* scan : testing::widgetsNamed<QPushButton>(&sheet, "Scan a link code")) {
        EXPECT_FALSE(scan->isVisibleTo(&sheet));
      }
    }
    EXPECT_EQ(sheet.size(), QSize(600, 700)) << title;
    // A QPointer turns null when its object is destroyed, so the checks after Back can tell a page
    // that is merely hidden from one that is deleted, without touching freed memory.
    QPointer<QWidget> shown = sheet.pageWidget();
    widgetNamed<QAbstractButton>(&sheet, "Back")->click();
    EXPECT_EQ(sheet.page(), std::nullopt);
    EXPECT_EQ(sheet.pageWidget(), nullptr);
    ASSERT_FALSE(shown.isNull()) << "retired, it goes when the event loop comes round: " << title;
    EXPECT_FALSE(shown->isVisibleTo(&sheet)) << title;
    // deleteLater() posts a DeferredDelete event. Sending just that kind destroys the left page at
    // this point, without running whatever else is queued.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(shown.isNull()) << "a page ends when the sheet leaves it: " << title;
    fixture.drain();
  }
  // Pages that load asked once each, and their loads ended with them.
  EXPECT_EQ(fixture.harness.model->calls, (std::vector<std::string>{"loadAssistants", "myDevices", "securityEvents"}));
  // The devices answer comes long after its page was destroyed. Draining afterwards delivers
  // anything still queued, so a late result that reached for the dead page would show up here.
  fixture.harness.model->devices.answer({{"d1", {}, {}}});
  fixture.drain();
}

// Every page is made of what the sheet is given: a sheet short of one is refused, never built
// with an empty page (an executor or timers missing already where the setup is made).
TEST(SettingsView, ASheetWithoutItsLockHelpPageExecutorOrTimersIsRefused) {
  // Null pointers kept in typed variables, so the lambdas below assign a null that is known at run
  // time.
  async::Executor* noExecutor = nullptr;
  async::TimerSource* noTimers = nullptr;
  const std::vector<std::function<void(SettingsSheetSetup&)>> missing{
      [](SettingsSheetSetup& setup) { setup.lock = nullptr; },
      [](SettingsSheetSetup& setup) { setup.helpPage = {}; },
      [noExecutor](SettingsSheetSetup& setup) { setup.settings.components.main = noExecutor; },
      [noTimers](SettingsSheetSetup& setup) { setup.timers = noTimers; },
  };
  for (std::size_t index = 0; index < missing.size(); ++index) {
    SCOPED_TRACE(index);
    // Each case gets its own fixture and setup, because the setup is spoiled by one lambda and
    // then moved into the sheet. Sharing it would let one missing part hide the next.
    testing::SettingsSheetFixture fixture;
    SettingsSheetSetup setup = fixture.setup();
    // The spoiling step is inside the block with the constructor because either may be the one to
    // throw: a part can refuse null at the assignment, before a sheet exists.
    EXPECT_THROW(
        {
          missing[index](setup);
          SettingsView sheet(std::move(setup));
        },
        std::invalid_argument);
  }
}

// Escape has two meanings: on a subpage it changes nothing, and on the home page it closes the
// sheet. Going back belongs to Ctrl+[ and Alt+Left, each tried from a freshly opened page.
TEST(SettingsView, BackKeysAndEscape) {
  testing::SettingsSheetFixture fixture;
  SettingsView sheet(fixture.setup());
  sheet.show();
  // Qt matches shortcuts against the active window, so the sheet is made active by hand instead of
  // leaving that to the platform.
  QApplication::setActiveWindow(&sheet);
  const std::pair<Qt::Key, Qt::KeyboardModifier> backKeys[] = {{Qt::Key_BracketLeft, Qt::ControlModifier},
                                                                {Qt::Key_Left, Qt::AltModifier}};
  for (const auto& [key, modifier] : backKeys) {
    sheet.openPage(Page::folders);
    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_TRUE(sheet.isVisible()) << "Escape closes nothing on a subpage";
    EXPECT_EQ(sheet.page(), Page::folders);
    QTest::keyClick(&sheet, key, modifier);
    EXPECT_EQ(sheet.page(), std::nullopt);
  }
  // No button is a default: Return on the home page presses nothing.
  for (QPushButton* each : sheet.findChildren<QPushButton*>()) EXPECT_FALSE(each->autoDefault()) << each->text().toStdString();
  // A push button in a QDialog is autoDefault unless told otherwise, and Return would press one.
  // The empty call list shows that no button reached the model, and Escape must then still find
  // the sheet open.
  QTest::keyClick(&sheet, Qt::Key_Return);
  EXPECT_TRUE(fixture.harness.model->calls.empty());
  QTest::keyClick(&sheet, Qt::Key_Escape);
  EXPECT_FALSE(sheet.isVisible());
}

TEST(SettingsView, BothCloseButtonsClose) {
  testing::SettingsSheetFixture fixture;
  // A new sheet is made for each round, since the one before ends closed. The round on a subpage
  // finds two Close buttons because the home page stays in place beneath it.
  for (const bool onSubpage : {false, true}) {
    SettingsView sheet(fixture.setup());
    sheet.show();
    if (onSubpage) sheet.openPage(Page::notifications);
    const QList<QAbstractButton*> closes = testing::widgetsNamed<QAbstractButton>(&sheet, "Close");
    ASSERT_EQ(closes.size(), onSubpage ? 2 : 1) << "the home page's, and the subpage's over it";
    for (QAbstractButton* each : closes) {
      // isVisibleTo() asks whether the button would show if the sheet did, so the test keeps its
      // meaning after an earlier click in this loop has hidden the sheet.
      if (each->isVisibleTo(&sheet)) each->click();
    }
    EXPECT_FALSE(sheet.isVisible()) << onSubpage;
    EXPECT_EQ(sheet.result(), QDialog::Rejected);
  }
  SettingsView sheet(fixture.setup());
  sheet.show();
  sheet.openPage(Page::devices);
  EXPECT_TRUE(sheet.close()) << "the window's own close works on a subpage";
  EXPECT_FALSE(sheet.isVisible());
}

// The notice lasts 2500 ms from the first copy. A second copy at 2000 ms shows the same text and
// does not restart the wait: at 2499 ms the notice is still there, at 2500 ms it is gone. A
// restart would have kept it until 4500 ms.
TEST(SettingsView, CopyPutsTheDiagnosticsOnTheClipboardAndTheNoticeGoesAfterItsWait) {
  testing::SettingsSheetFixture fixture;
  SettingsView sheet(fixture.setup());
  sheet.show();
  // Known text goes in first, so a clipboard left filled by an earlier test can't pass for a copy
  // made here.
  QApplication::clipboard()->setText("before");
  widgetNamed<QPushButton>(&sheet, "Copy")->click();
  EXPECT_EQ(QApplication::clipboard()->text(), QString::fromStdString(fixture.harness.model->diagnostics));
  EXPECT_EQ(sheet.notice(), "Diagnostics copied.");

  fixture.timers.advance(2000ms);
  fixture.drain();
  widgetNamed<QPushButton>(&sheet, "Copy")->click();  // the same notice: its wait goes on
  fixture.timers.advance(499ms);
  fixture.drain();
  EXPECT_EQ(sheet.notice(), "Diagnostics copied.");
  fixture.timers.advance(1ms);
  fixture.drain();
  EXPECT_EQ(sheet.notice(), "");

  // Once the notice has gone, the same text counts as a new one and shows again.
  widgetNamed<QPushButton>(&sheet, "Copy")->click();
  EXPECT_EQ(sheet.notice(), "Diagnostics copied.");
  sheet.openPage(Page::folders);
  EXPECT_EQ(sheet.notice(), "") << "the notice shows on the home page only";
  sheet.back();
  // The full wait passes before the notice is looked at again, so this holds whether leaving the
  // page dropped the notice or just hid it.
  fixture.timers.advance(2500ms);
  fixture.drain();
  EXPECT_EQ(sheet.notice(), "");
}

// Follows one refused request to both places it is reported: the sheet's foot, which is emptied on
// going back, and the model's list of errors, which keeps it.
TEST(SettingsView, APagesFailureIsSaidAtTheSheetsFootUntilThePageChanges) {
  testing::SettingsSheetFixture fixture;
  SettingsView sheet(fixture.setup());
  sheet.show();
  sheet.openPage(Page::devices);
  fixture.drain();
  EXPECT_EQ(sheet.failure(), "");
  // The failure is delivered by refusing the request that opening the page made, not by setting
  // text on the sheet. The assertion stops the test if the refusal didn't take, since the lines
  // after it would prove nothing.
  ASSERT_TRUE(testing::refuse(fixture.harness.model->devices,
                              model::Failure{model::Failure::Kind::transport, "You're offline.", {}, {}}));
  fixture.drain();
  EXPECT_EQ(sheet.failure(), "You're offline.") << "the window's banner lies under the sheet";
  EXPECT_EQ(fixture.harness.model->errors, std::vector<std::string>{"You're offline."}) << "and the banner has it";

  sheet.back();
  EXPECT_EQ(sheet.failure(), "");
  // Raised directly on the model, with no page open and the foot already empty, so any text found
  // afterwards could come from the cancellation alone.
  fixture.harness.model->showFailure(model::Failure::cancelled());
  EXPECT_EQ(sheet.failure(), "") << "a cancellation says nothing";
}

TEST(SettingsView, RowValuesFollowTheModelAndTheLock) {
  testing::SettingsSheetFixture fixture;
  testing::FakeSettingsModel& model = *fixture.harness.model;
  // Set before the sheet is made, so the first round of checks covers the values read while it is
  // built. The later rounds cover updates.
  model.prefsValue.notify.level = "mentions";
  SettingsView sheet(fixture.setup());
  sheet.show();
  EXPECT_EQ(pageRowNamed(&sheet, "Notify me about")->value(), "Mentions only");
  EXPECT_EQ(pageRowNamed(&sheet, "Folders")->value(), "0");
  EXPECT_EQ(pageRowNamed(&sheet, "App lock")->value(), "Off");
  EXPECT_EQ(pageRowNamed(&sheet, "AI assistants")->value(), "");
  EXPECT_EQ(widgetNamed<QLabel>(&sheet, "Corvane Chat 2.1 (40) · A Corvane product")->objectName(), "versionLine");

  // The pause ends one hour after the model's own clock, not the machine's, so it is in force
  // however long the test takes. The level is still "mentions", which shows that a running pause
  // wins over it in the row.
  model.prefsValue.setPausedUntil(model.nowValue + 1h);
  model.prefsValue.folders = {{"a", "A"}, {"b", "B"}, {"c", "C"}};
  // Assigning to the fake's fields tells nobody. The rows read the new values when the prefs
  // change is announced.
  model.tell(model::AppField::prefs);
  EXPECT_EQ(pageRowNamed(&sheet, "Notify me about")->value(), "Paused");
  EXPECT_EQ(pageRowNamed(&sheet, "Folders")->value(), "3");
  // Storing a PIN is followed by no tell(), so the App lock row must hear of it from the lock
  // itself. value_or(false) makes a store without a result fail just like one that answers false.
  ASSERT_TRUE(fixture.bench.store(*fixture.lock, "845217").value_or(false));
  EXPECT_EQ(pageRowNamed(&sheet, "App lock")->value(), "PIN");

  EXPECT_EQ(sheet.section("Security")->dividerCount(), 3);
  EXPECT_EQ(sheet.section("Organize")->dividerCount(), 1);
  EXPECT_EQ(sheet.section("Notifications")->dividerCount(), 0);
}

TEST(SettingsView, TheThemeIsWrittenAtEveryChoice) {
  testing::SettingsSheetFixture fixture;
  SettingsView sheet(fixture.setup());
  sheet.show();
  auto* theme = widgetNamed<Segmented>(&sheet, "Theme");
  EXPECT_TRUE(theme->isSelected("System")) << "unset reads as system";
  EXPECT_FALSE(theme->isSelected("Dark"));
  theme->segment("Dark")->click();
  EXPECT_EQ(fixture.appearanceWrites, QStringList{"dark"});
  EXPECT_TRUE(theme->isSelected("Dark"));
  EXPECT_FALSE(theme->isSelected("System"));
  // Choosing what is already chosen is not filtered out: the second click adds another "dark" to
  // the recorded writes, and the test fixes that as the rule.
  theme->segment("Dark")->click();
  EXPECT_EQ(fixture.appearanceWrites, (QStringList{"dark", "dark"})) << "the selected segment writes again";

  // A stored value that matches no segment leaves all three unselected. It is not treated like an
  // unset one, which selects System. A second sheet is made so that it starts from the changed
  // setting.
  fixture.appearanceSetting = "sepia";
  SettingsView other(fixture.setup());
  auto* unknown = widgetNamed<Segmented>(&other, "Theme");
  for (const char* label : {"System", "Light", "Dark"}) EXPECT_FALSE(unknown->isSelected(label)) << label;
}

TEST(SettingsView, OpenPresentsOnlyTheKeysSheet) {
  testing::SettingsSheetFixture fixture;
  SettingsView sheet(fixture.setup());
  sheet.show();
  QWidget* keysRow = controlRowNamed(&sheet, "Your keys and recovery key");
  // Several rows have a button called "Open", so the search starts from this row and not from the
  // whole sheet.
  widgetNamed<QPushButton>(keysRow, "Open")->click();
  EXPECT_EQ(fixture.keysOpened, 1);
  QDialog* keys = widgetNamed<QDialog>(&sheet, "Keys");
  ASSERT_NE(keys, nullptr);
  EXPECT_TRUE(keys->isVisible());
  EXPECT_EQ(keys->windowModality(), Qt::WindowModal);
  EXPECT_GE(keys->minimumWidth(), 460);
  EXPECT_GE(keys->minimumHeight(), 520);
  // The keys come up as a dialog over the sheet. No subpage is opened and the model is asked for
  // nothing.
  EXPECT_EQ(sheet.page(), std::nullopt);
  EXPECT_TRUE(fixture.harness.model->calls.empty());
  keys->reject();
}

// Records the addresses the desktop is asked to open.
class OpenedUrls : public QObject {
  Q_OBJECT

 public:
  QStringList urls;
  // QDesktopServices finds the handler by name through the meta-object system, so it has to be
  // invokable and take a single QUrl. A plain member function would not be found.
  Q_INVOKABLE void open(const QUrl& url) { urls.append(url.toString()); }
};

TEST(SettingsView, WebPagesOpenOnTheDeploymentsHosts) {
  testing::SettingsSheetFixture fixture;
  OpenedUrls opened;
  QDesktopServices::setUrlHandler("https", &opened, "open");
  SettingsView sheet(fixture.setup());
  sheet.show();
  for (const char* row : {"Delete your Corvane account", "Security", "How the encryption works"}) {
    widgetNamed<QPushButton>(controlRowNamed(&sheet, row), "Open")->click();
  }
  // The handler is registered for the whole process and points at a local object. It is removed
  // before that object goes, or a later test opening an https page would call into a destroyed
  // receiver.
  QDesktopServices::unsetUrlHandler("https");
  // The order is that of the clicks. Account deletion goes to the accounts host, while the other
  // two go to the chat host and must keep its port, 8443.
  EXPECT_EQ(opened.urls, (QStringList{"https://accounts.example/account#delete", "https://chat.example:8443/security",
                                      "https://chat.example:8443/protocol"}));
}

TEST(SettingsView, AccountRowsByAudience) {
  // Staff see two account rows and customers three. Dividers lie between rows, so the counts are
  // one and two.
  for (const auto& [audience, rows] : {std::pair{model::Audience::staff, 2}, std::pair{model::Audience::customer, 3}}) {
    testing::SettingsSheetFixture fixture;
    fixture.harness.model->audienceValue = audience;
    SettingsView sheet(fixture.setup());
    SettingsSection* account = sheet.section("Account");
    EXPECT_EQ(account->card()->findChildren<QWidget*>("controlRow").size(), rows);
    EXPECT_EQ(account->dividerCount(), rows - 1);
  }
}

TEST(SettingsView, LogOutSignsOutThenCloses) {
  testing::SettingsSheetFixture fixture;
  testing::FakeSettingsModel& model = *fixture.harness.model;
  // Held by pointer so that the sheet can be destroyed in the middle of the test, while its second
  // sign-out is still unanswered.
  auto sheet = std::make_unique<SettingsView>(fixture.setup());
  sheet->show();
  widgetNamed<QPushButton>(sheet.get(), "Log out")->click();
  widgetNamed<QPushButton>(sheet.get(), "Log out")->click();
  fixture.drain();
  // The first click neither disables the button nor closes the sheet, so the second makes a
  // request of its own. Each waits for its own answer, and the first answer is enough to close the
  // sheet.
  EXPECT_EQ(model.calls, (std::vector<std::string>{"signOut keep", "signOut keep"}));
  EXPECT_TRUE(sheet->isVisible()) << "closed once signed out";
  EXPECT_EQ(openDialog<QMessageBox>(), nullptr) << "no confirmation";
  model.signOuts.answer(true);
  fixture.drain();
  EXPECT_FALSE(sheet->isVisible());
  sheet.reset();
  model.signOuts.answer(true);  // the second finishes after the sheet is gone
  fixture.drain();
}

TEST(SettingsView, RemovingTheKeysAsksFirst) {
  testing::SettingsSheetFixture fixture;
  testing::FakeSettingsModel& model = *fixture.harness.model;
  SettingsView sheet(fixture.setup());
  sheet.show();
  widgetNamed<QPushButton>(controlRowNamed(&sheet, "Log out and remove this computer's keys"), "Remove")->click();
  // The box is already up when click() returns, so it has to be opened without a nested event
  // loop. With exec() the test would hang at the click.
  auto* box = openDialog<QMessageBox>();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->text(), "Remove this computer's keys?");
  EXPECT_EQ(box->icon(), QMessageBox::NoIcon) << "no stock warning sign";
  EXPECT_EQ(box->informativeText(),
            "You'll have to link this computer again from another device, or with your recovery key, to read your "
            "messages.");
  EXPECT_EQ(box->windowModality(), Qt::WindowModal);
  EXPECT_TRUE(model.calls.empty());
  box->button(QMessageBox::Cancel)->click();
  fixture.drain();
  EXPECT_TRUE(model.calls.empty());
  EXPECT_TRUE(sheet.isVisible());

  // Cancelling leaves the row usable: a second press puts up a box again, and this time the
  // destructive button is taken. The lookup skips the cancelled box because that one is no longer
  // visible.
  widgetNamed<QPushButton>(controlRowNamed(&sheet, "Log out and remove this computer's keys"), "Remove")->click();
  box = openDialog<QMessageBox>();
  ASSERT_NE(box, nullptr);
  QAbstractButton* remove = widgetNamed<QPushButton>(box, "Log out and remove");
  EXPECT_EQ(box->buttonRole(remove), QMessageBox::DestructiveRole);
  remove->click();
  fixture.drain();
  EXPECT_EQ(model.calls, std::vector<std::string>{"signOut remove"});
  // Confirming sends the request, and the sheet is seen closed once the request is answered, as
  // with the plain log out.
  model.signOuts.answer(true);
  fixture.drain();
  EXPECT_FALSE(sheet.isVisible());
}

TEST(ProfileCard, NameAddressAndPhotoButtons) {
  // The address is the email when there is one. An empty email counts as none, so both "" and
  // nullopt give "org-1", and with no organization either the line is empty. The user's id does
  // not stand in for a missing email.
  struct Case {
    std::optional<std::string> email;
    std::string org;
    std::string me;
    const char* address;
  };
  const Case cases[] = {{"ada@example.com", "org-1", "u-ada", "ada@example.com"},
                        {"", "org-1", "u-ada", "org-1"},
                        {std::nullopt, "org-1", "u-ada", "org-1"},
                        {std::nullopt, "", "", ""}};
  for (const Case& each : cases) {
    testing::SettingsSheetFixture fixture;
    fixture.harness.model->email = each.email;
    fixture.harness.model->org = each.org;
    fixture.harness.components.facts->me = each.me;
    ProfileCard card(fixture.harness.context);
    EXPECT_EQ(card.address(), each.address);
  }

  testing::SettingsSheetFixture fixture;
  ProfileCard card(fixture.harness.context);
  card.show();
  EXPECT_EQ(card.name(), "Ada Lovelace");
  auto visible = [&](const char* name) { return widgetNamed<QPushButton>(&card, name)->isVisibleTo(&card); };
  EXPECT_TRUE(visible("Add a photo"));
  EXPECT_FALSE(visible("Change photo"));
  EXPECT_FALSE(visible("Remove"));
  // A photo is known by a version recorded under the user's id. Once the people change is
  // announced, "Add a photo" gives way to "Change photo" on the card already shown.
  fixture.harness.model->photoVersions["u-ada"] = 3;
  fixture.harness.model->tell(model::AppField::people);
  EXPECT_FALSE(visible("Add a photo"));
  EXPECT_TRUE(visible("Change photo"));
  widgetNamed<QPushButton>(&card, "Remove")->click();
  fixture.drain();
  EXPECT_EQ(fixture.harness.model->calls, std::vector<std::string>{"removeProfilePhoto"});
}

TEST(ProfileCard, AStatusIsKeptOnlyWhenItWasSent) {
  testing::SettingsSheetFixture fixture;
  testing::FakeSettingsModel& model = *fixture.harness.model;
  ProfileCard card(fixture.harness.context);
  // Collects all ticked items instead of the first one, so an old tick left beside the new one
  // fails the comparison.
  auto checked = [&] {
    QStringList marked;
    for (QAction* each : card.statusGroup()->actions()) {
      if (each->isChecked()) marked.append(each->text());
    }
    return marked;
  };
  EXPECT_EQ(card.statusChip()->text(), "Automatic");
  EXPECT_EQ(checked(), QStringList{"Automatic"});
  EXPECT_EQ(card.statusGroup()->actions().size(), 5);
  // The menu's title is the program's own section title, not the platform's stock section.
  const QList<QAction*> items = card.statusChip()->menu()->actions();
  // The title and the five statuses make six. A separator would break the count as well as the
  // check below.
  ASSERT_EQ(items.size(), 6);
  auto* title = qobject_cast<QWidgetAction*>(items.front());
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->text(), "Status");
  EXPECT_FALSE(title->isEnabled());
  EXPECT_TRUE(std::none_of(items.begin(), items.end(), [](QAction* item) { return item->isSeparator(); }));

  card.statusGroup()->actions().at(1)->trigger();  // "Busy"
  EXPECT_EQ(model.status, "busy");
  EXPECT_EQ(card.statusChip()->text(), "Busy");
  EXPECT_EQ(checked(), QStringList{"Busy"});

  // Triggering a checkable action moves the tick before it is known whether the status could be
  // sent. With the socket down the card has to put it back, so "Busy" is expected on the chip and
  // in the menu alike.
  model.socketConnected = false;
  card.statusGroup()->actions().at(2)->trigger();  // "Away", not sent
  EXPECT_EQ(model.errors, std::vector<std::string>{"Not connected. Try again in a moment."});
  EXPECT_EQ(card.statusChip()->text(), "Busy");
  EXPECT_EQ(checked(), QStringList{"Busy"});

  // A status the card doesn't know reads "Automatic" on the chip but ticks nothing in the menu,
  // unlike a real automatic status, which ticks its item.
  model.status = "xyz";
  model.tell(model::AppField::myStatus);
  EXPECT_EQ(card.statusChip()->text(), "Automatic");
  EXPECT_TRUE(checked().isEmpty());
}

// Writes `image` as a file of `format` in `dir`.
QString writeImage(const QTemporaryDir& dir, const QString& name, const QImage& image, const char* format) {
  const QString path = dir.filePath(name);
  EXPECT_TRUE(image.save(path, format));
  return path;
}

// Acts on a file dialog that a click has already opened, and an empty path cancels it. ASSERT_NE
// leaves this function alone, so it must return void, and the caller carries on after a failure.
void pickInDialog(const QString& path) {
  auto* dialog = openDialog<QFileDialog>();
  ASSERT_NE(dialog, nullptr);
  // A native dialog could not be driven from here. Qt's own is a widget whose file can be selected
  // and accepted in code.
  EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
  EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
  if (path.isEmpty()) {
    dialog->reject();
    return;
  }
  dialog->selectFile(path);
  // accept() is protected in QFileDialog but public in QDialog. The call is virtual, so going
  // through the base still runs the file dialog's own version.
  static_cast<QDialog*>(dialog)->accept();
}

TEST(SettingsView, APickedPhotoIsCroppedThenUploaded) {
  testing::SettingsSheetFixture fixture;
  testing::FakeSettingsModel& model = *fixture.harness.model;
  QTemporaryDir dir;
  QImage picture(640, 480, QImage::Format_RGB32);
  picture.fill(Qt::darkCyan);
  const QString photo = writeImage(dir, "photo.png", picture, "PNG");
  const QString broken = dir.filePath("broken.jpg");
  {
    // The inner scope closes the file, which writes its buffered bytes out before the sheet is
    // asked to read it.
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("no image here");
  }
  SettingsView sheet(fixture.setup());
  sheet.show();
  // One whole attempt: press the button, answer the file dialog, then drain so that the reading
  // finishes and a cropper, if there is to be one, is open on return.
  auto pick = [&](const QString& path) {
    widgetNamed<QPushButton>(&sheet, "Add a photo")->click();
    pickInDialog(path);
    fixture.drain();
  };

  pick({});
  EXPECT_EQ(openDialog<CropperView>(), nullptr) << "cancelled";
  pick(broken);
  EXPECT_EQ(openDialog<CropperView>(), nullptr) << "undecodable";
  // Hostile pictures, refused by the reader (which the application runs on the pool): a JPEG of
  // thousands of scans, and an SVG that would pull a local file into the uploaded photo.
  const auto written = [&dir](const QString& name, const QByteArray& bytes) {
    QFile file(dir.filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return file.fileName();
  };
  for (const QString& hostile :
       {written("scans.jpg", model::testing::jpegWithScans(model::testing::jpegPicture(64, 64), 3000)),
        written("local.svg", model::testing::svgPicture()), written("local.png", model::testing::svgPicture())}) {
    pick(hostile);
    EXPECT_EQ(openDialog<CropperView>(), nullptr) << hostile.toStdString();
    // A missing cropper alone could mean the file was not looked at. The last path handed to the
    // photo reader must be this one, so the refusal came after the read was asked for.
    ASSERT_FALSE(model.readPhotos.empty());
    EXPECT_EQ(QFileInfo(model.readPhotos.back()).fileName(), QFileInfo(hostile).fileName())
        << "read through the photo reader";
  }

  pick(photo);
  auto* cropper = openDialog<CropperView>();
  ASSERT_NE(cropper, nullptr);
  EXPECT_GE(cropper->minimumWidth(), 460);
  EXPECT_GE(cropper->minimumHeight(), 520);
  cropper->reject();
  fixture.drain();
  EXPECT_TRUE(model.uploadedPhotos.empty()) << "a cancelled cropper uploads nothing";

  // Picking the same file after a cancelled crop must open the cropper again, so an unchanged path
  // may not be taken for nothing new.
  pick(photo);  // the same file again
  cropper = openDialog<CropperView>();
  ASSERT_NE(cropper, nullptr);
  cropper->usePhoto();
  fixture.drain();
  ASSERT_EQ(model.uploadedPhotos.size(), 1u);
  // QBuffer keeps a pointer to this array and does not copy it, so the array is a named local that
  // outlives the reader. The format is read from the bytes: a 640 by 480 PNG went in, and a 512 by
  // 512 JPEG must come out.
  QByteArray bytes(reinterpret_cast<const char*>(model.uploadedPhotos[0].data()),
                   static_cast<qsizetype>(model.uploadedPhotos[0].size()));
  QBuffer buffer(&bytes);
  QImageReader reader(&buffer);
  EXPECT_EQ(reader.format(), "jpeg");
  EXPECT_EQ(reader.size(), QSize(512, 512));
}

// A row's title and subtitle and a secondary line (a name, a model, a service's sentence) that are
// one long word break inside themselves within the sheet; ordinary words break between them.
TEST(SettingsRows, ALongWordBreaksWithinTheSheetAndWordsBetweenThemselves) {
  const QString word = testing::unbrokenWord();
  // Declared before the sheet so that it is destroyed after it, since the rows are given its
  // address.
  const look::CurrentAppearance appearance;
  QWidget sheet;
  auto* column = new QVBoxLayout(&sheet);
  auto* page = new PageRow(&appearance, word, word, &sheet);
  QWidget* control = controlRow(&appearance, word, testing::ordinarySentence(), new QCheckBox, &sheet);
  WrappingText* secondary = wrappingLabel(appearance, word, {}, look::Palette::secondaryText, &sheet);
  column->addWidget(page);
  column->addWidget(control);
  column->addWidget(secondary);
  testing::showAtWidth(sheet, 360);
  struct Case {
    const char* surface;
    QWidget* text;
  };
  const Case cases[] = {
      {"page row title", page->findChild<WrappingText*>(QStringLiteral("rowTitle"))},
      {"page row subtitle", page->findChild<WrappingText*>(QStringLiteral("rowSubtitle"))},
      {"control row title", control->findChild<WrappingText*>(QStringLiteral("rowTitle"))},
      {"secondary line", secondary},
  };
  for (const Case& c : cases) EXPECT_TRUE(testing::fitsInWindow(sheet, c.text)) << c.surface;
  // The control row's subtitle is the one ordinary sentence here. It guards the other side of the
  // rule: breaking inside words must not become the way normal text wraps.
  EXPECT_TRUE(testing::wrapsBetweenWords(control->findChild<WrappingText*>(QStringLiteral("rowSubtitle"))));
}

TEST(SettingsPages, TheFactoryMakesTheAreasPagesOnly) {
  testing::SettingsHarness harness;
  EXPECT_EQ(settingsAreaPages().size(), 5u);
  for (const SettingsPage page : settingsAreaPages()) {
    // The page is made without a parent, so the test has to own it.
    std::unique_ptr<QWidget> made(makeSettingsPage(page, harness.context));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->accessibleName(), settingsPageTitle(page));
  }
  // Null is the factory's answer for pages outside its area, so a caller must check for it. The
  // app lock has a home row and a page in the sheet, yet it is not made here.
  EXPECT_EQ(makeSettingsPage(SettingsPage::appLock, harness.context), nullptr);
  EXPECT_EQ(makeSettingsPage(SettingsPage::home, harness.context), nullptr);
}

class SettingsViewScreens : public ::testing::TestWithParam<look::Appearance> {};

TEST_P(SettingsViewScreens, HomePage) {
  testing::SettingsSheetFixture fixture;
  // Set before the sheet is built, and as a later local than the fixture it ends first. The sheet,
  // declared after it, is gone before the appearance is put back.
  testing::AppearanceScope scope(GetParam());
  fixture.harness.model->prefsValue.folders = {{"a", "Work"}};
  SettingsView sheet(fixture.setup());
  // The test asks just that a picture came back; what it looks like is not compared here.
  EXPECT_FALSE(testing::saveScreenshot(sheet, QStringLiteral("settings"), QStringLiteral("settings-home"), GetParam(),
                                       QSize(600, 700))
                   .isNull());
  // The end of the page: account, about and the version line.
  sheet.resize(600, 700);
  // Shown before scrolling, because the scroll bar's maximum comes from the layout and would
  // otherwise not yet reach the end of the page.
  sheet.show();
  QScrollArea* scroll = sheet.findChild<QScrollArea*>();
  ASSERT_NE(scroll, nullptr);
  scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
  EXPECT_FALSE(testing::saveScreenshot(sheet, QStringLiteral("settings"), QStringLiteral("settings-home-end"), GetParam(),
                                       QSize(600, 700))
                   .isNull());
  sheet.openPage(Page::appLock);
  // The page slides in over a quarter second: its picture is taken where it rests.
  EXPECT_TRUE(sheet.sliding());
  // The slide is waited for by running the event loop, not by advancing the fixture's timers as
  // the notice test does.
  ASSERT_TRUE(async::testing::pumpUntil([&sheet] { return !sheet.sliding(); }));
  EXPECT_FALSE(testing::saveScreenshot(sheet, QStringLiteral("settings"), QStringLiteral("settings-subpage"), GetParam(),
                                       QSize(600, 700))
                   .isNull());
}

// Runs the screens once in light and once in dark, and the appearance handed to the screenshot
// helper tells the two sets apart.
INSTANTIATE_TEST_SUITE_P(Appearances, SettingsViewScreens,
                         ::testing::Values(look::Appearance::light, look::Appearance::dark));

}  // namespace
}  // namespace corvane::app::desktop

#include "SettingsViewTest.moc"
