// The app lock page over a real lock (in-memory keyring, an owner check the test answers): every
// change with the proof it asks, the delay, the texts, and the problem line when the keyring
// refuses or the PIN can't be derived.
#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include "app/desktop/lock/PinField.h"
#include "app/desktop/settings/AppLockSettings.h"
#include "app/desktop/testing/OffscreenWidgets.h"
#include "app/lock/testing/LockFixture.h"

namespace corvane::app::desktop {
namespace {

using testing::widgetNamed;

// Clicks through the app lock page, answers whatever each click brings up, and checks the result
// in the lock's stored state, the bench's saved record and the page's own texts. Sheets are found
// among the application's visible top-level dialogs by exact accessible name: "App lock" asks for
// the current PIN, "App lock PIN" takes a new one. Answers and derived PINs take effect through
// bench.main, so a test drains it before looking. A step that follows a confirmation sheet also
// needs the Qt events processed, because it runs once that sheet has closed.
QDialog* openSheet(const QString& name) {
  for (QWidget* each : QApplication::topLevelWidgets()) {
    auto* dialog = qobject_cast<QDialog*>(each);
    if (dialog && dialog->isVisible() && dialog->accessibleName() == name) return dialog;
  }
  return nullptr;
}

// Types the PIN into the sheet of that name; false when no such sheet is open.
bool typePin(const QString& sheet, const QString& pin) {
  QDialog* dialog = openSheet(sheet);
  if (dialog == nullptr) return false;
  // Nothing is pressed after the digits: the sixth one moves the sheet on by itself. True
  // therefore means only that the keys were sent, not that the PIN was accepted.
  QTest::keyClicks(dialog->findChild<PinField*>(), pin);
  return true;
}

// The page in a host dialog, over a lock whose owner check is available or not.
struct LockPage {
  // The order of these members matters. They are destroyed in reverse, so the host goes first and
  // deletes the page, its child, while the appearance, the lock and the bench that the page was
  // given still exist.
  lock::testing::LockBench bench;
  std::unique_ptr<lock::ChatLock> lock;
  look::CurrentAppearance appearance;
  QDialog host;
  AppLockSettings* page = nullptr;

  // `pinDelay`: a lock on the PIN 845217 with that delay.
  explicit LockPage(bool ownerCheck = true, const char* record = nullptr, std::optional<int> pinDelay = {}) {
    // The owner check and any saved record are put in place before make(), so the lock starts from
    // them: LockPage(true, nullptr, 300) opens on a PIN lock whose picker says "After 5 minutes".
    bench.owner.available = ownerCheck;
    if (record != nullptr) bench.putRecord(record);
    if (pinDelay) bench.putPinLock("845217", *pinDelay);
    lock = bench.make();
    page = new AppLockSettings(*lock, bench.main, &appearance, &host);
    host.show();
  }
  ~LockPage() {
    // A sheet left open would still be a visible top-level widget, and openSheet in a later test
    // could find it by name. The host is skipped because it is destroyed with the members. The
    // drain afterwards runs what is still queued while the lock is alive.
    for (QWidget* each : QApplication::topLevelWidgets()) {
      if (auto* dialog = qobject_cast<QDialog*>(each); dialog && dialog != &host && dialog->isVisible()) dialog->reject();
    }
    bench.main.drain();
  }
  void choosePin(const QString& pin) {
    // The PIN is typed twice because the sheet wants it repeated. A failed ASSERT here leaves only
    // this helper, so the calling test goes on to its own checks.
    ASSERT_TRUE(typePin("App lock PIN", pin));
    ASSERT_TRUE(typePin("App lock PIN", pin));
    bench.main.drain();
  }
  const lock::Stored& stored() const { return lock->stored(); }
};

TEST(AppLockSettings, TurningOnWithTheOwnerCheck) {
  LockPage page;
  EXPECT_FALSE(page.page->lockSwitch()->isChecked());
  EXPECT_EQ(page.page->optionTitles(), QStringList{}) << "only the switch while off";

  page.page->lockSwitch()->click();
  page.bench.main.drain();
  ASSERT_TRUE(page.bench.owner.waiting());
  // The click alone must not flip the switch: it shows the stored state, which changes only after
  // the owner check confirms.
  EXPECT_FALSE(page.page->lockSwitch()->isChecked()) << "on once confirmed";
  page.bench.owner.answer(false);
  page.bench.main.drain();
  EXPECT_FALSE(page.stored().enabled);
  EXPECT_EQ(page.page->problem(), "Your login password didn't confirm, so the lock wasn't changed.");

  page.page->lockSwitch()->click();
  page.bench.main.drain();
  EXPECT_EQ(page.page->problem(), "") << "a new start clears the problem";
  page.bench.owner.answer(true);
  page.bench.main.drain();
  EXPECT_TRUE(page.stored().enabled);
  EXPECT_EQ(page.stored().method, lock::Method::biometric);
  EXPECT_EQ(page.stored().delay, 0);
  EXPECT_TRUE(page.page->lockSwitch()->isChecked());
  // The tick is part of the title of the method in use. "Change PIN" is absent because the method
  // isn't a PIN; compare the list in the next test.
  EXPECT_EQ(page.page->optionTitles(), (QStringList{"Login password ✓", "Chat PIN"}));
  EXPECT_EQ(page.page->delayPicker()->currentText(), "Immediately");
  EXPECT_EQ(page.bench.owner.reasons, (std::vector<std::string>{"Turn on the app lock", "Turn on the app lock"}));
}

TEST(AppLockSettings, TurningOnWithAPinAndBackOff) {
  // Without an owner check the switch goes straight to the PIN sheet, and the explanation speaks
  // of a PIN only.
  LockPage page(false);
  EXPECT_EQ(page.page->explanation(),
            "Asks for a PIN to open Chat, so someone holding your unlocked computer can't read your conversations.");
  page.page->lockSwitch()->click();
  ASSERT_NE(openSheet("App lock PIN"), nullptr);
  openSheet("App lock PIN")->reject();
  EXPECT_FALSE(page.stored().enabled) << "a cancelled PIN sheet stores nothing";

  page.page->lockSwitch()->click();
  page.choosePin("845217");
  EXPECT_TRUE(page.stored().enabled);
  EXPECT_EQ(page.stored().method, lock::Method::pin);
  // Compares what was saved with what the lock holds in memory, since a change could reach one and
  // not the other.
  EXPECT_EQ(page.bench.storedRecord(), page.stored());
  EXPECT_EQ(page.page->optionTitles(), (QStringList{"Chat PIN ✓", "Change PIN"}));

  page.page->lockSwitch()->click();  // off: the current PIN first
  // The wrong PIN leaves this sheet open, which is why the right one can be typed below without
  // another click on the switch.
  ASSERT_TRUE(typePin("App lock", "111111"));
  page.bench.main.drain();
  EXPECT_TRUE(page.stored().enabled) << "a wrong PIN changes nothing";
  ASSERT_TRUE(typePin("App lock", "845217"));
  page.bench.main.drain();
  QApplication::processEvents();
  EXPECT_FALSE(page.stored().enabled);
  // Turning the lock off removes its item from the keychain instead of saving a disabled record.
  EXPECT_EQ(page.bench.keychain->itemCount(), 0u);
  EXPECT_EQ(page.page->optionTitles(), QStringList{});
}

TEST(AppLockSettings, SwitchingMethodsAsksTheProofOfTheMethodInUse) {
  // A PIN lock with a delay, to the owner check: the PIN, then the check; the delay kept.
  LockPage pinned(true, nullptr, 300);
  EXPECT_EQ(pinned.page->delayPicker()->currentText(), "After 5 minutes");

  widgetNamed<QAbstractButton>(pinned.page, "Chat PIN")->click();
  EXPECT_EQ(openSheet("App lock"), nullptr) << "the method in use: nothing, no proof";
  widgetNamed<QAbstractButton>(pinned.page, "Login password")->click();
  ASSERT_TRUE(typePin("App lock", "845217"));
  pinned.bench.main.drain();
  QApplication::processEvents();  // the change runs once the confirmation has closed
  pinned.bench.main.drain();
  ASSERT_TRUE(pinned.bench.owner.waiting()) << "then the owner check of turning it on";
  pinned.bench.owner.answer(true);
  pinned.bench.main.drain();
  EXPECT_EQ(pinned.stored().method, lock::Method::biometric);
  EXPECT_EQ(pinned.stored().delay, 300);
  // Leaving the PIN method also drops the PIN's hash, so the old PIN isn't kept beside the new
  // method.
  EXPECT_FALSE(pinned.stored().hash.has_value());

  // Back to a PIN: the owner check, then the PIN sheet; cancelled keeps the owner check.
  widgetNamed<QAbstractButton>(pinned.page, "Chat PIN")->click();
  pinned.bench.main.drain();
  pinned.bench.owner.answer(true);
  pinned.bench.main.drain();
  ASSERT_NE(openSheet("App lock PIN"), nullptr);
  openSheet("App lock PIN")->reject();
  // The owner check only permits the change. Until a new PIN is complete the old method stays, so
  // cancelling here can't leave the lock without one.
  EXPECT_EQ(pinned.stored().method, lock::Method::biometric);

  widgetNamed<QAbstractButton>(pinned.page, "Chat PIN")->click();
  pinned.bench.main.drain();
  pinned.bench.owner.answer(false);  // refused: nothing, no message
  pinned.bench.main.drain();
  EXPECT_EQ(openSheet("App lock PIN"), nullptr);
  // Unlike a refusal while turning the lock on, a refused proof for switching methods leaves the
  // problem line empty.
  EXPECT_EQ(pinned.page->problem(), "");

  widgetNamed<QAbstractButton>(pinned.page, "Chat PIN")->click();
  pinned.bench.main.drain();
  pinned.bench.owner.answer(true);
  pinned.bench.main.drain();
  pinned.choosePin("520963");
  EXPECT_EQ(pinned.stored().method, lock::Method::pin);
  EXPECT_EQ(pinned.stored().delay, 300);
  EXPECT_TRUE(pinned.bench.verify(*pinned.lock, "520963"));
}

TEST(AppLockSettings, ChangingThePinKeepsTheDelayAndClearsTheFailures) {
  LockPage page(true, nullptr, 600);
  EXPECT_EQ(page.bench.check(*page.lock, "111111").kind, lock::PinResult::Kind::wrong);
  ASSERT_EQ(page.stored().failures, 1);
  // The wait is written in by hand on top of the one real failure, so that the change of PIN has
  // both to clear: failures goes from 1 to 0 and waitUntil becomes empty.
  lock::Stored waiting = page.stored();
  waiting.waitUntil = page.lock->now() + std::chrono::seconds(30);
  page.lock->setStored(waiting);

  widgetNamed<QAbstractButton>(page.page, "Change PIN")->click();
  ASSERT_TRUE(typePin("App lock", "845217"));
  page.bench.main.drain();
  QApplication::processEvents();  // the PIN sheet opens once the confirmation has closed
  // Names are matched whole, so this looks for the confirmation alone and not for the "App lock
  // PIN" sheet that has replaced it.
  EXPECT_EQ(openSheet("App lock"), nullptr);
  page.choosePin("520963");
  EXPECT_EQ(page.stored().delay, 600);
  EXPECT_EQ(page.stored().failures, 0);
  EXPECT_FALSE(page.stored().waitUntil.has_value());
  EXPECT_TRUE(page.bench.verify(*page.lock, "520963"));

  // A cancelled confirmation drops the change.
  widgetNamed<QAbstractButton>(page.page, "Change PIN")->click();
  openSheet("App lock")->reject();
  QApplication::processEvents();
  EXPECT_EQ(openSheet("App lock PIN"), nullptr);
}

TEST(AppLockSettings, TheDelayChangesWithoutProof) {
  LockPage page(true, R"({"enabled":true,"method":"biometric","delay":45,"failures":0})");
  EXPECT_EQ(page.page->delayPicker()->currentIndex(), -1) << "45 s is none of the choices";
  page.page->delayPicker()->setCurrentIndex(3);
  // Qt emits activated only when a user picks an entry, not for setCurrentIndex, so the test emits
  // it to stand for the choice. Index 3 is the 600 second delay.
  emit page.page->delayPicker()->activated(3);
  EXPECT_EQ(page.stored().delay, 600);
  EXPECT_EQ(page.bench.storedRecord()->delay, 600);
  EXPECT_EQ(page.bench.owner.prompts, 0);
}

// Flips the switch, which asks for the owner check, closes the page while it waits, then confirms.
void confirmOnceThePageClosed(LockPage& page) {
  page.page->lockSwitch()->click();
  page.bench.main.drain();
  ASSERT_TRUE(page.bench.owner.waiting());
  // Deleting the page takes it out of its host, so the host won't delete it again. The pointer is
  // cleared because nothing may use the page after this.
  delete page.page;
  page.page = nullptr;
  page.bench.owner.answer(true);
  page.bench.main.drain();
}

TEST(AppLockSettings, AnOwnerCheckEndingAfterThePageClosedStillActs) {
  LockPage on(true, R"({"enabled":true,"method":"biometric","delay":0,"failures":0})");
  confirmOnceThePageClosed(on);
  // With the page gone, the lock itself has to carry the change. The same steps turn an enabled
  // lock off and, below, a disabled one on.
  EXPECT_FALSE(on.stored().enabled) << "turned off";

  LockPage off;
  confirmOnceThePageClosed(off);
  EXPECT_TRUE(off.stored().enabled) << "turned on";
  EXPECT_EQ(off.bench.storedRecord(), off.stored()) << "and saved";
}

TEST(AppLockSettings, AChangeTheKeyringRefusesOrAPinThatCantBeDerivedShowsAProblem) {
  LockPage page(false);
  page.bench.keychain->failWith(kit::KeychainFailure::locked);
  page.page->lockSwitch()->click();
  page.choosePin("845217");
  // The change holds in memory even though saving it failed, which is why the problem line speaks
  // of the next start.
  EXPECT_TRUE(page.stored().enabled) << "the page shows the change";
  EXPECT_EQ(page.page->problem(),
            "The app lock couldn't be saved. Corvane Chat will start with the lock as it was before.");
  page.bench.keychain->clearFailure();
  EXPECT_EQ(page.bench.record(), std::nullopt) << "the next start finds it off";

  lock::PinCrypto broken = lock::testing::quickPinCrypto();
  // A random source that reports failure stops the new PIN from being derived. Here the lock stays
  // off even in memory, unlike the keyring failure above, where only the saving fails.
  broken.random = [](std::span<std::uint8_t>) { return false; };
  // Built by hand because LockPage makes its lock without a way to pass other PIN crypto. The
  // declarations keep the same order, so the host and its page still go before the lock.
  lock::testing::LockBench bench;
  bench.owner.available = false;
  auto failing = bench.make(broken);
  look::CurrentAppearance appearance;
  QDialog host;
  auto* other = new AppLockSettings(*failing, bench.main, &appearance, &host);
  host.show();
  other->lockSwitch()->click();
  ASSERT_TRUE(typePin("App lock PIN", "845217"));
  ASSERT_TRUE(typePin("App lock PIN", "845217"));
  bench.main.drain();  // the PIN is derived on the lock's pool
  EXPECT_EQ(other->problem(), "The PIN couldn't be saved. Try again.");
  EXPECT_FALSE(failing->stored().enabled);
}

class AppLockSettingsScreens : public ::testing::TestWithParam<look::Appearance> {};

TEST_P(AppLockSettingsScreens, OnAndOff) {
  testing::AppearanceScope scope(GetParam());
  for (const bool on : {false, true}) {
    // Each pass gets its own bench and lock, so the PIN lock of the "on" picture can't carry over.
    lock::testing::LockBench bench;
    if (on) bench.putPinLock("845217", 300);
    auto lock = bench.make();
    look::CurrentAppearance appearance;
    AppLockSettings page(*lock, bench.main, &appearance);
    EXPECT_FALSE(testing::saveScreenshot(page, QStringLiteral("settings"),
                                         on ? QStringLiteral("app-lock-on") : QStringLiteral("app-lock-off"), GetParam(),
                                         QSize(600, 640))
                     .isNull());
  }
}

INSTANTIATE_TEST_SUITE_P(Appearances, AppLockSettingsScreens,
                         ::testing::Values(look::Appearance::light, look::Appearance::dark));

}  // namespace
}  // namespace corvane::app::desktop
