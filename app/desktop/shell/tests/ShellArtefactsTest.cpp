// Renders the shell's screens offscreen, light and dark, as PNG files under the build folder's
// screenshots/: "Opening your chats…", the security alert and its new key, the update offer and
// the lock window.
#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include "app/desktop/shell/LockWindow.h"
#include "app/desktop/shell/RootView.h"
#include "app/desktop/shell/SecurityAlertView.h"
#include "app/desktop/shell/UpdateAlertBoxes.h"
#include "app/desktop/shell/tests/ShellModelOf.h"
#include "app/desktop/testing/OffscreenWidgets.h"
#include "app/look/CurrentAppearance.h"
#include "app/look/LookAppearance.h"
#include "app/model/tests/ModelFixture.h"
#include "testing/build_paths.h"

namespace corvane::app::desktop {
namespace {

const char* shellAppearanceName(look::Appearance appearance) {
  return appearance == look::Appearance::dark ? "dark" : "light";
}

// Returns nothing because the ASSERT checks inside need a void function. A failed one leaves only
// this helper: the test is marked as failed but its caller goes on to the next picture.
void saveShellScreenshot(QWidget& widget, const std::string& name, look::Appearance appearance) {
  widget.setPalette(look::LookAppearance::paletteFor(appearance));
  // Fits the widget to its current content before the picture, so a sheet whose content has
  // changed since the last one is sized again.
  widget.adjustSize();
  const QString folder = QString::fromUtf8(corvane::build_paths::screenshots_dir);
  // mkpath also succeeds when the folder is already there, so each picture can ask for it and the
  // tests need no set order.
  ASSERT_TRUE(QDir().mkpath(folder));
  const QString file = folder + QStringLiteral("/shell-%1-%2.png")
                                    .arg(QString::fromStdString(name), QString::fromUtf8(shellAppearanceName(appearance)));
  const QImage image = widget.grab().toImage();
  ASSERT_FALSE(image.isNull());
  ASSERT_TRUE(image.save(file)) << file.toStdString();
}

constexpr std::array<look::Appearance, 2> kShellAppearances{look::Appearance::light, look::Appearance::dark};

class ShellArtefactsTest : public model::testing::ModelFixture {
 protected:
  desktop::testing::ShellModelOf shell{model};
};

TEST_F(ShellArtefactsTest, OpeningYourChats) {
  signedInAtStart = true;
  // Holds the start in its opening phase; without it the model could move on before the screen is
  // drawn. The check after the start makes sure that it is still there.
  opening.closed = true;
  makeModel();
  begin(model->start());
  ASSERT_EQ(model->phase(), model::AppModel::Phase::opening);
  for (const look::Appearance appearance : kShellAppearances) {
    // Comes before the appearance and the view, so both are built under it, and ends with the
    // round, after they are gone.
    const desktop::testing::AppearanceScope scope(appearance);
    const look::CurrentAppearance current;
    RootView root(shell(), {}, main, current);
    // The root view is drawn at a fixed window size. That is why this test saves its own picture:
    // the shared helper would shrink the view to its content.
    root.resize(820, 560);
    root.show();
    root.setPalette(look::LookAppearance::paletteFor(appearance));
    const QString folder = QString::fromUtf8(corvane::build_paths::screenshots_dir);
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(root.grab().toImage().save(
        folder + QStringLiteral("/shell-opening-%1.png").arg(QString::fromUtf8(shellAppearanceName(appearance)))));
  }
}

TEST(ShellScreenshotsTest, SecurityAlertAndItsNewKey) {
  kit::testing::ManualExecutor main;
  for (const look::Appearance appearance : kShellAppearances) {
    const desktop::testing::AppearanceScope scope(appearance);
    const look::CurrentAppearance current;
    // The lock-down answers at once with a made-up key, so one drain after the click is enough to
    // bring the sheet to its second state.
    SecurityAlertView alert(
        {"recovery-key-used", "d1", std::nullopt, "2026-12-14 10:04"},
        [](model::SecurityAlert) -> async::Task<std::string> { co_return "7K3Q-PM2X-HV9D-W4TB"; }, main, current);
    alert.show();
    saveShellScreenshot(alert, "security-alert", appearance);
    for (QPushButton* button : alert.findChildren<QPushButton*>()) {
      if (button->accessibleName() == QStringLiteral("This wasn't me, lock it")) button->click();
    }
    main.drain();
    // Without a key the second picture would show the first sheet again under the wrong name, so
    // the test stops instead.
    ASSERT_TRUE(alert.code().has_value());
    saveShellScreenshot(alert, "security-alert-new-key", appearance);
  }
}

// Puts both windows through the same helper in each appearance. Neither needs a model: the offer
// is filled from a feed made here, and the lock window from a plain label.
TEST(ShellScreenshotsTest, UpdateOfferAndLockWindow) {
  for (const look::Appearance appearance : kShellAppearances) {
    platform::UpdateFeed feed;
    feed.version = "2.4.0";
    feed.notes = "Faster search, and sheets that remember their size.";
    QMessageBox* offer = makePlainMessageBox(nullptr, QStringLiteral("Update available"),
                                             QString::fromStdString(updateOfferTitle(feed)),
                                             QString::fromStdString(updateOfferDetail(feed)));
    offer->addButton(QStringLiteral("Install and Restart"), QMessageBox::AcceptRole);
    offer->addButton(QStringLiteral("Later"), QMessageBox::RejectRole);
    // show() returns at once, where exec() would wait for a button that nobody presses here.
    offer->show();
    saveShellScreenshot(*offer, "update-offer", appearance);
    offer->close();

    // The controller is given a way to make the window's content, not the content itself, and the
    // window is asked for only after the lock has been reported.
    LockWindowController lock([] {
      auto placeholder = std::make_unique<QLabel>(QStringLiteral("Corvane Chat is locked"));
      placeholder->setAlignment(Qt::AlignCenter);
      return placeholder;
    });
    lock.lockWindowChanged(true);
    // The next line dereferences the window, so a controller that made none must stop the test
    // here.
    ASSERT_NE(lock.lockWindow(), nullptr);
    saveShellScreenshot(*lock.lockWindow(), "lock-window", appearance);
    // Reports the unlock before the controller goes away, so each appearance starts from the
    // unlocked state.
    lock.lockWindowChanged(false);
  }
}

}  // namespace
}  // namespace corvane::app::desktop
