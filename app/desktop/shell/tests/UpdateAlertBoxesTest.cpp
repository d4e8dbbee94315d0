// The update alerts as real message boxes: plain texts, the offer's answers, and the commands
// that start a check.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include "app/async/Run.h"
#include "app/desktop/shell/AboutBox.h"
#include "app/desktop/shell/ShellCommands.h"
#include "app/desktop/shell/UpdateAlertBoxes.h"
#include "app/desktop/testing/OffscreenWidgets.h"
#include "app/kit/service/tests/FakeSocket.h"

namespace corvane::app::desktop {
namespace {

// Finds a box by its accessible name among the visible ones. The visibility check matters because
// an answered box may still exist when the next one with the same name opens. Gives null when none
// is showing, which a test also uses to prove that no alert appeared.
QMessageBox* openBox(const QString& name) {
  for (QWidget* window : QApplication::topLevelWidgets()) {
    auto* box = qobject_cast<QMessageBox*>(window);
    if (box != nullptr && box->isVisible() && box->accessibleName() == name) return box;
  }
  return nullptr;
}

// Accepts a button by accessible name or by its text, and gives null when neither matches.
QPushButton* boxButton(QMessageBox& box, const QString& name) {
  for (QPushButton* button : box.findChildren<QPushButton*>()) {
    if (button->accessibleName() == name || button->text() == name) return button;
  }
  return nullptr;
}

class UpdateAlertBoxesTest : public ::testing::Test {
 protected:
  // Boxes a test left open are closed here. Deferred deletes are sent explicitly because no event
  // loop runs to deliver them, and the drain then runs whatever the closing queued. All of it
  // happens in the destructor's body, while the executor and the alerts still exist.
  ~UpdateAlertBoxesTest() override {
    for (QWidget* window : QApplication::topLevelWidgets()) {
      if (qobject_cast<QMessageBox*>(window) != nullptr) window->close();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    main.drain();
  }
  // Starts the offer and drains once, so the work it queued has run before the caller looks for
  // the box. The answer is shared with the completion callback, so it stays valid even if the
  // offer ends after the caller has let go of it. It stays empty until the offer ends with a
  // value; an outcome without one leaves it empty.
  std::shared_ptr<std::optional<bool>> startOffer(platform::UpdateFeed feed) {
    auto answer = std::make_shared<std::optional<bool>>();
    async::start<bool>(main, alerts.offer(std::move(feed)), [answer](async::detail::Outcome<bool> outcome) {
      if (outcome.value) *answer = *outcome.value;
    });
    main.drain();
    return answer;
  }

  kit::testing::ManualExecutor main;
  UpdateAlertBoxes alerts{nullptr};
};

TEST_F(UpdateAlertBoxesTest, TheOfferShowsNotesAsPlainTextAndAnswers) {
  platform::UpdateFeed feed;
  feed.version = "2.4.0";
  feed.notes = "<b>Bold</b> claims";
  auto answer = startOffer(feed);
  QMessageBox* box = openBox(QStringLiteral("Update available"));
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->text(), QStringLiteral("Corvane Chat 2.4.0 is available"));
  EXPECT_EQ(box->informativeText(), QStringLiteral("<b>Bold</b> claims"));
  // The box returns the same string whether or not it renders the tags, so the format has to be
  // read from the label itself, found by the object name Qt gives it.
  auto* informative = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
  ASSERT_NE(informative, nullptr);
  EXPECT_EQ(informative->textFormat(), Qt::PlainText);
  // The click only ends the box; the answer is looked at after the drain, which lets the waiting
  // offer finish and report.
  boxButton(*box, QStringLiteral("Install and Restart"))->click();
  main.drain();
  EXPECT_EQ(*answer, true);

  // Without notes the box asks its own question instead. The second offer gets a fresh answer, so
  // the true from the first cannot pass for its result.
  feed.notes.reset();
  answer = startOffer(feed);
  box = openBox(QStringLiteral("Update available"));
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->informativeText(), QStringLiteral("Install it now? Corvane Chat restarts to finish."));
  boxButton(*box, QStringLiteral("Later"))->click();
  main.drain();
  EXPECT_EQ(*answer, false);
}

TEST_F(UpdateAlertBoxesTest, TheOtherAlertsSayWhatHappened) {
  // These alerts are called directly and give no answer to wait for. Their boxes stay open
  // together, told apart by their accessible names, until the fixture closes them.
  alerts.upToDate();
  QMessageBox* upToDate = openBox(QStringLiteral("Up to date"));
  ASSERT_NE(upToDate, nullptr);
  EXPECT_EQ(upToDate->text(), QStringLiteral("Corvane Chat is up to date."));
  alerts.checkFailed("The network connection was lost.");
  QMessageBox* failed = openBox(QStringLiteral("Update check failed"));
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(failed->text(), QStringLiteral("Corvane Chat couldn't check for updates."));
  EXPECT_EQ(failed->informativeText(), QStringLiteral("The network connection was lost."));
  alerts.installFailed(updateInstallFailedText("https://corvane.example/chat"));
  QMessageBox* install = openBox(QStringLiteral("Update failed"));
  ASSERT_NE(install, nullptr);
  EXPECT_EQ(install->text(), QStringLiteral("The update couldn't be installed. Try again later, or download it from "
                                            "https://corvane.example/chat."));
}

TEST_F(UpdateAlertBoxesTest, CommandsReachTheirHooksAndTheUpdateCheckNeedsAnUpdater) {
  // An empty setup means there is no updater, which is what turns the update check off below.
  AppDelegate bare(AppDelegate::Setup{});
  int settings = 0;
  int quits = 0;
  int helps = 0;
  bool signedIn = false;
  ShellCommands commands(bare, main,
                         {[&] { ++settings; }, [&] { ++quits; }, nullptr, [&] { ++helps; }, [&] { return signedIn; }});
  commands.run(AppCommand::settings);
  commands.run(AppCommand::quit);
  EXPECT_EQ(settings, 1);
  EXPECT_EQ(quits, 1);
  // Help needs the signed-in service.
  EXPECT_FALSE(commands.isEnabled(AppCommand::help));
  // Running a disabled command must do nothing, so run has to respect the same rule as isEnabled.
  commands.run(AppCommand::help);
  EXPECT_EQ(helps, 0);
  // The hook reads this variable at each call, so the same commands object must notice the sign-in
  // without being rebuilt.
  signedIn = true;
  EXPECT_TRUE(commands.isEnabled(AppCommand::help));
  commands.run(AppCommand::help);
  EXPECT_EQ(helps, 1);
  EXPECT_FALSE(commands.isEnabled(AppCommand::checkForUpdates));
  EXPECT_TRUE(commands.isEnabled(AppCommand::settings));
  // The drain gives any check that was wrongly started its chance to open a box before the test
  // looks for one.
  commands.run(AppCommand::checkForUpdates);
  main.drain();
  EXPECT_EQ(openBox(QStringLiteral("Up to date")), nullptr);
  commands.run(AppCommand::about);
  EXPECT_NE(openBox(QStringLiteral("About Corvane Chat")), nullptr);
}

TEST_F(UpdateAlertBoxesTest, TheAboutBoxShowsTheIconNameAndVersionAndFitsItsText) {
  // The empty version covers a build that knows none: the comparison below then requires the
  // version line to be absent, and with 2.4.0 it requires it to be present.
  for (const QString& version : {QStringLiteral("2.4.0"), QString()}) {
    QMessageBox* box = makeAboutBox(nullptr, version);
    box->show();
    EXPECT_EQ(box->windowTitle(), QStringLiteral("About Corvane Chat"));
    EXPECT_EQ(box->text(), QStringLiteral("Corvane Chat"));
    EXPECT_EQ(box->informativeText().startsWith(QStringLiteral("Version 2.4.0\n")), !version.isEmpty());
    EXPECT_TRUE(box->informativeText().endsWith(QStringLiteral("End-to-end encrypted chat for your organization.")));
    EXPECT_FALSE(box->iconPixmap().isNull()) << "the application's icon";
    // Every label shows its whole text: none is cut or squeezed below what it needs.
    for (const QLabel* label : box->findChildren<QLabel*>()) {
      // Hidden or empty labels need no room, so their size says nothing about cut text.
      if (!label->isVisible() || label->text().isEmpty()) continue;
      EXPECT_GE(label->width(), label->minimumSizeHint().width()) << label->text().toStdString();
      EXPECT_GE(label->height(), label->minimumSizeHint().height()) << label->text().toStdString();
    }
    auto* informative = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    ASSERT_NE(informative, nullptr);
    EXPECT_GE(informative->width(), informative->fontMetrics().horizontalAdvance(
                                        QStringLiteral("End-to-end encrypted chat for your organization.")))
        << "the label is narrower than its text";
    // A label that wraps is taller at its real width than at an unlimited one, so equal heights
    // mean that each line fits.
    EXPECT_EQ(informative->heightForWidth(informative->width()), informative->heightForWidth(QWIDGETSIZE_MAX))
        << "a line is wrapped";
    EXPECT_LT(box->width(), 600) << "no wider than its text needs";
    box->close();
  }
}

// The About box as a person sees it.
TEST_F(UpdateAlertBoxesTest, Screenshots) {
  for (const look::Appearance appearance : testing::kScreenshotAppearances) {
    QMessageBox* about = makeAboutBox(nullptr, QStringLiteral("1.0.0"));
    // Shown first, so that the size passed to the screenshot is the one the box takes once laid
    // out.
    about->show();
    testing::saveScreenshot(*about, QStringLiteral("shell"), QStringLiteral("about-box"), appearance, about->size());
    about->close();
  }
}

}  // namespace
}  // namespace corvane::app::desktop
