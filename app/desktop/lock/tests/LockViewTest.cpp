/*
 * Runs the real LockView over a ChatLock and checks its texts, its controls, the prompts it opens
 * and whether the lock opens. Tests usually put a record in the bench's keychain before show,
 * which makes the lock and the view; keys and clicks then take effect as the main executor is
 * drained, and time passes through tick or the bench's clock. Two parts leave that single-threaded
 * setting: one test derives the PIN on a thread pool, and the LockViewOnPam fixture sends a
 * password through the real dialog and a PAM stack.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "app/async/QtThreadExecutor.h"
#include "app/async/ThreadPool.h"
#include "app/async/tests/TestSupport.h"
#include "app/desktop/components/TypeScale.h"
#include "app/desktop/lock/LockTexts.h"
#include "app/desktop/lock/OwnerPasswordDialog.h"
#include "app/desktop/lock/tests/LockScreenFixture.h"
#include "app/platform/AppLock.h"

namespace corvane::app::desktop {
namespace {

using testing::LockScreenBench;
using testing::saveScreenshot;
using testing::widgetNamed;

TEST(LockView, WrongPinsCountDownThenWaitThenComeBack) {
  LockScreenBench screen;
  screen.bench.putPinLock("845217");
  LockView& view = screen.show();
  EXPECT_EQ(view.status(), "Enter your Chat PIN");
  ASSERT_TRUE(screen.pinShown());
  // The button exists even on a PIN screen and is only hidden, so it can be found and asked for
  // its visibility.
  EXPECT_EQ(screen.unlockButton()->isVisibleTo(&view), false);

  screen.type("111111");
  EXPECT_EQ(view.status(), "Wrong PIN. 4 more tries before a wait.");
  EXPECT_EQ(view.pinField()->text(), "");
  EXPECT_EQ(view.shakes(), 1);
  // Together with the one above this makes four wrong PINs, one short of the five that start a
  // wait.
  for (int wrong = 2; wrong <= 4; ++wrong) screen.type("111111");
  EXPECT_EQ(view.status(), "Wrong PIN. 1 more try before a wait.");
  EXPECT_EQ(view.shakes(), 4);

  screen.type("111111");
  EXPECT_EQ(view.shakes(), 5);
  EXPECT_EQ(view.status(), "Too many wrong PINs. Try again in 30 s.");
  EXPECT_FALSE(view.pinField()->isEnabled());
  // Only the clock moves by 0.8 s; the screen's timer still gets its full second, so the tick
  // redraws with 29.2 s left. The next one redraws at 28.2 s, shown as 29.
  screen.tick(0.8);
  EXPECT_EQ(view.status(), "Too many wrong PINs. Try again in 30 s.") << "29.2 s left rounds up";
  screen.tick(1.0);
  EXPECT_EQ(view.status(), "Too many wrong PINs. Try again in 29 s.");

  // Typing while dimmed does nothing.
  screen.type("845217");
  EXPECT_TRUE(screen.lock->locked());
  // 28.2 s are left, so 29 ticks pass the end by 0.8 s, and the tick alone has to bring the field
  // back.
  for (int second = 0; second < 29; ++second) screen.tick();
  EXPECT_EQ(view.status(), "Enter your Chat PIN");
  EXPECT_TRUE(view.pinField()->isEnabled());

  screen.type("845217");
  EXPECT_FALSE(screen.lock->locked());
}

// The PIN's derivation (about 50 ms at its real cost) runs on the pool: here it waits for the test,
// and the main thread keeps turning meanwhile, the dots dimmed, the second's tick still drawing.
TEST(LockView, TheMainThreadTurnsWhileAPinIsChecked) {
  // The mutex guards every field, because the pool's thread and the test both use them.
  struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool open = false;
    std::optional<std::thread::id> thread;
  };
  // Shared, since the copies of the derivation hold the gate as well as this test.
  auto gate = std::make_shared<Gate>();
  const std::thread::id mainThread = std::this_thread::get_id();
  lock::PinCrypto held = lock::testing::quickPinCrypto();
  // The capture copies the old derive before the assignment replaces it; calling held.derive from
  // inside would refer to this wrapper again.
  held.derive = [gate, mainThread, inner = held.derive](auto password, auto salt, unsigned iterations, auto out) {
    std::unique_lock hold(gate->mutex);
    gate->thread = std::this_thread::get_id();
    gate->entered = true;
    gate->changed.notify_all();
    // On the main thread the test could never open the gate: answer at once and let it fail.
    if (std::this_thread::get_id() != mainThread) gate->changed.wait(hold, [&] { return gate->open; });
    return inner(password, salt, iterations, out);
  };
  LockScreenBench screen;
  screen.bench.putPinLock("845217");
  async::ThreadPool pool(1);
  // Built by hand and not through show, so that the lock gets the gated derivation and the pool.
  screen.lock = std::make_unique<lock::ChatLock>(
      lock::ChatLockSetup{screen.bench.keychain, screen.bench.clock, screen.bench.owner.check(), held, &pool});
  screen.view = std::make_unique<LockView>(
      LockViewContext{screen.lock.get(), &screen.bench.main, &screen.timers, &screen.appearance, [] {}});
  screen.view->show();
  screen.bench.main.drain();

  screen.type("845217");
  {
    std::unique_lock hold(gate->mutex);
    // The predicate also covers a worker that got here first: its notification would be gone, but
    // entered is already set. The minute is only an upper limit.
    ASSERT_TRUE(gate->changed.wait_for(hold, std::chrono::seconds(60), [&] { return gate->entered; }));
    EXPECT_NE(gate->thread, mainThread);
  }
  // Held on the pool: the main thread runs what comes, and the screen ticks.
  bool turned = false;
  // Runs in the drain inside tick, which could not happen if the check were blocking this thread.
  screen.bench.main.post([&turned] { turned = true; });
  screen.tick();
  EXPECT_TRUE(turned);
  EXPECT_TRUE(screen.lock->locked());
  EXPECT_FALSE(screen.view->pinField()->isEnabled()) << "one PIN at a time";
  {
    // Changed under the mutex, so the worker cannot test open, find it false and then miss the
    // notification before it sleeps.
    std::lock_guard hold(gate->mutex);
    gate->open = true;
  }
  gate->changed.notify_all();
  // The result returns from another thread at no fixed moment, so the main executor is drained
  // again and again until the lock opens.
  ASSERT_TRUE(async::testing::pumpUntil([&screen] {
    screen.bench.main.drain();
    return !screen.lock->locked();
  }, std::chrono::seconds(60)));
}

TEST(LockView, TheRightPinMayRemoveTheScreenAsItUnlocks) {
  LockScreenBench screen;
  screen.bench.putPinLock("845217");
  screen.show();
  // As the shell does: the lock window, with this screen, goes as soon as the lock opens.
  QObject::connect(screen.lock.get(), &model::AppLockState::lockedChanged, [&screen](bool locked) {
    if (!locked) screen.view.reset();
  });
  screen.type("845217");
  EXPECT_EQ(screen.view, nullptr);
  EXPECT_FALSE(screen.lock->locked());
}

TEST(LockView, AfterTheTenthOnlySigningOutIsLeft) {
  LockScreenBench screen;
  // Ten failures are written straight into the record, which saves typing them and sitting through
  // the waits between.
  screen.bench.putRecord(R"({"enabled":true,"method":"pin","delay":0,"failures":10})");
  LockView& view = screen.show();
  EXPECT_EQ(view.status(), "Too many wrong PINs. Sign out, then sign back in to use Chat on this device.");
  EXPECT_FALSE(screen.pinShown());
  EXPECT_FALSE(screen.unlockButton()->isVisibleTo(&view));
  EXPECT_TRUE(widgetNamed<QPushButton>(&view, "Sign out instead")->isVisibleTo(&view));
}

TEST(LockView, SigningOutAsksOnceAndCallsOnce) {
  LockScreenBench screen;
  screen.bench.putPinLock("845217");
  LockView& view = screen.show();
  widgetNamed<QPushButton>(&view, "Sign out instead")->click();
  // The question is a child of the view and does not block: click returns while it is still open,
  // so the test can go on to press its buttons.
  auto* box = view.findChild<QMessageBox*>();
  ASSERT_TRUE(box);
  EXPECT_EQ(box->text(), "Sign out of Corvane Chat?");
  EXPECT_EQ(box->informativeText(),
            "This removes this device's copy of your messages. To read them here again, sign in and approve this "
            "device from another one, or use your recovery key.");
  widgetNamed<QPushButton>(box, "Cancel")->click();
  EXPECT_EQ(screen.signOuts, 0);
  // Lets the events left by the cancelled box run before the question is asked again.
  QApplication::processEvents();

  widgetNamed<QPushButton>(&view, "Sign out instead")->click();
  box = nullptr;
  // The cancelled box may still be among the view's children, so the visible one is picked and not
  // the first found.
  for (QMessageBox* each : view.findChildren<QMessageBox*>()) {
    if (each->isVisible()) box = each;
  }
  ASSERT_TRUE(box);
  widgetNamed<QPushButton>(box, "Sign out")->click();
  EXPECT_EQ(screen.signOuts, 1);
}

TEST(LockView, TheLoginPasswordIsAskedOnShowAndOnReturnNeverTwice) {
  LockScreenBench screen;
  screen.bench.putRecord(R"({"enabled":true,"method":"biometric","delay":0,"failures":0})");
  LockView& view = screen.show();
  EXPECT_EQ(view.status(), "Your messages stay hidden until you unlock.");
  EXPECT_FALSE(screen.pinShown());
  EXPECT_EQ(screen.unlockButton()->text(), "Unlock with Login password");
  EXPECT_EQ(screen.bench.owner.prompts, 1) << "one prompt as the screen shows";

  // Both ways of asking again are tried while the first prompt is open: a return to the
  // application and the button.
  view.applicationBecameActive();
  screen.unlockButton()->click();
  screen.bench.main.drain();
  EXPECT_EQ(screen.bench.owner.prompts, 1) << "a prompt already open is not doubled";

  // Cancelled: closing the prompt activates the application, which asks nothing.
  screen.bench.owner.answer(false);
  screen.bench.main.drain();
  // Only 0.3 s after the cancel, the activation counts as the prompt closing. At 5 s more, below,
  // it counts as a return; the test leaves open where between the two the limit lies.
  screen.bench.clock->advance(0.3);
  view.applicationBecameActive();
  screen.bench.main.drain();
  EXPECT_EQ(screen.bench.owner.prompts, 1) << "no prompt right after a cancel";
  EXPECT_TRUE(screen.lock->locked());

  // A real return later asks again, and a confirmed owner opens the lock.
  screen.bench.clock->advance(5);
  view.applicationBecameActive();
  screen.bench.main.drain();
  EXPECT_EQ(screen.bench.owner.prompts, 2);
  screen.bench.owner.answer(true);
  screen.bench.main.drain();
  EXPECT_FALSE(screen.lock->locked());
}

TEST(LockView, TheTickAsksNothingOfTheOwnerCheck) {
  LockScreenBench screen;
  screen.bench.putRecord(R"({"enabled":true,"method":"biometric","delay":0,"failures":0})");
  screen.show();
  screen.bench.owner.answer(false);
  screen.bench.main.drain();
  // Taken after the screen has shown and its prompt has ended, so the questions those needed are
  // left out and only the ticks are measured.
  const int asked = screen.bench.owner.availabilityAsked;
  for (int second = 0; second < 5; ++second) screen.tick();
  EXPECT_EQ(screen.bench.owner.availabilityAsked, asked) << "PAM is not asked once a second";
}

TEST(LockView, WithoutTheCheckTheButtonSaysPasscode) {
  LockScreenBench screen;
  screen.bench.putRecord(R"({"enabled":true,"method":"biometric","delay":0,"failures":0})");
  // Set before show, so that the lock and the view find no owner check from the start.
  screen.bench.owner.available = false;
  screen.show();
  EXPECT_EQ(screen.unlockButton()->text(), "Unlock with passcode");
  EXPECT_EQ(screen.unlockButton()->accessibleName(), "Unlock with passcode");
}

TEST(LockView, AnUnreadableKeyringOffersOnlySigningOut) {
  LockScreenBench screen;
  screen.bench.putPinLock("845217");
  // The PIN record above is in place but cannot be read, so the screen cannot know which method
  // applies. It then offers no way to unlock and, as checked below, opens no prompt.
  screen.bench.keychain->failWith(kit::KeychainFailure::locked);
  LockView& view = screen.show();
  EXPECT_EQ(view.status(), kUnreadableLockText);
  EXPECT_FALSE(screen.pinShown());
  EXPECT_FALSE(screen.unlockButton()->isVisibleTo(&view));
  EXPECT_EQ(screen.bench.owner.prompts, 0);

  // Unlocked keyring, then the application comes back: the record decides.
  screen.bench.keychain->clearFailure();
  // The status is expected to change within this call, with no drain or tick in between.
  screen.lock->cameBack();
  EXPECT_EQ(view.status(), "Enter your Chat PIN");
  EXPECT_TRUE(screen.pinShown());
}

// Each text at the style its screen names: a size of its own would read larger than the same kind
// of text elsewhere.
TEST(LockView, ItsTextsReadAtTheirStylesSizes) {
  struct Case {
    const char* method;
    // A function, because the widget to look at exists only after that case's own screen has been
    // shown.
    std::function<QWidget*(LockScreenBench&)> widget;
    QFont expected;
  };
  const auto label = [](const QString& name) {
    // The name is captured by copy, since this closure is called long after label has returned.
    return [name](LockScreenBench& screen) -> QWidget* { return widgetNamed<QLabel>(screen.view.get(), name); };
  };
  const std::vector<Case> cases{
      {"pin", label(kLockTitle), textFont(look::TextStyle::title2, QFont::Bold)},
      {"pin", label(QStringLiteral("Enter your Chat PIN")), textFont(look::TextStyle::subheadline)},
      {"pin",
       [](LockScreenBench& screen) -> QWidget* {
         return widgetNamed<QPushButton>(screen.view.get(), QStringLiteral("Sign out instead"));
       },
       textFont(look::TextStyle::subheadline, QFont::DemiBold)},
      {"biometric", [](LockScreenBench& screen) -> QWidget* { return screen.unlockButton(); },
       textFont(look::TextStyle::headline)},
  };
  for (std::size_t index = 0; index < cases.size(); ++index) {
    LockScreenBench screen;
    // The record holds no PIN of its own; that is enough here, because the screen is only looked
    // at and nothing is typed.
    screen.bench.putRecord(std::string(R"({"enabled":true,"method":")") + cases[index].method +
                           R"(","delay":0,"failures":0})");
    screen.show();
    const QWidget* shown = cases[index].widget(screen);
    ASSERT_NE(shown, nullptr) << index;
    // Only size and weight are compared, not the family. pointSizeF is -1 for a font sized in
    // pixels, so such a font would fail here as well.
    EXPECT_EQ(shown->font().pointSizeF(), cases[index].expected.pointSizeF()) << index;
    EXPECT_EQ(shown->font().weight(), cases[index].expected.weight()) << index;
    // The login-password screen opens a prompt as it shows; it is ended here, before the bench
    // goes.
    if (screen.bench.owner.waiting()) screen.bench.owner.answer(false);
  }
}

TEST(LockView, ScreenshotsOfEachState) {
  for (const look::Appearance appearance : testing::kScreenshotAppearances) {
    // In force before any screen is made, so that the widgets are built under this appearance.
    testing::AppearanceScope scope(appearance);
    {
      LockScreenBench screen;
      screen.bench.putPinLock("845217");
      screen.show();
      screen.type("12");
      saveScreenshot(*screen.view, "lock", "pin-entry", appearance, {560, 520});
      // Completes the "12" already typed to "121111", the first wrong PIN.
      screen.type("1111");
      saveScreenshot(*screen.view, "lock", "pin-wrong", appearance, {560, 520});
      // Four more make five wrong PINs, which starts the wait.
      for (int wrong = 2; wrong <= 5; ++wrong) screen.type("111111");
      saveScreenshot(*screen.view, "lock", "waiting", appearance, {560, 520});
    }
    {
      LockScreenBench screen;
      screen.bench.putRecord(R"({"enabled":true,"method":"pin","delay":0,"failures":10})");
      screen.show();
      saveScreenshot(*screen.view, "lock", "exhausted", appearance, {560, 520});
    }
    {
      LockScreenBench screen;
      screen.bench.putRecord(R"({"enabled":true,"method":"biometric","delay":0,"failures":0})");
      screen.show();
      saveScreenshot(*screen.view, "lock", "login-password", appearance, {560, 520});
    }
    {
      LockScreenBench screen;
      // No record is needed for this state: the failing read alone decides what is shown.
      screen.bench.keychain->failWith(kit::KeychainFailure::locked);
      screen.show();
      saveScreenshot(*screen.view, "lock", "keyring-unreadable", appearance, {560, 520});
    }
  }
}

// The owner check for real: the "corvane-chat" stack of a folder of its own accepts one password
// (a script run by pam_exec), as the platform's tests set it up.
class LockViewOnPam : public ::testing::Test {
 protected:
  // The spaces test that the password arrives whole. It is placed between single quotes in the
  // script, so it must not contain one.
  static constexpr const char* kPassword = "correct horse 7";
  void SetUp() override {
    const auto script = folder.path() / "check-owner.sh";
    // pam_exec with expose_authtok hands the password to the script on standard input. An empty
    // IFS and read -r keep its spaces and backslashes, and the exit status of the last comparison
    // is the verdict.
    std::ofstream(script) << "#!/bin/sh\nIFS= read -r typed\n[ \"$typed\" = '" << kPassword << "' ]\n";
    // pam_exec runs the file itself, so it needs the execute permission.
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    // PAM finds a stack by its file name, so the file carries the service's name. A successful
    // script ends the stack at once (success=done); another result is ignored and falls through to
    // pam_deny, which refuses.
    std::ofstream(folder.path() / std::string(platform::AppLock::serviceName))
        << "auth [success=done default=ignore] pam_exec.so expose_authtok " << script.string()
        << "\nauth requisite pam_deny.so\n";
  }

  // Types `password` into the prompt of a login-password lock screen; whether the lock opened.
  bool unlockWith(const QString& password) {
    lock::testing::LockBench bench;
    bench.putRecord(R"({"enabled":true,"method":"biometric","delay":0,"failures":0})");
    async::ManualTimerSource timers;
    look::CurrentAppearance appearance;
    QWidget window;
    auto prompt = std::make_shared<OwnerPasswordDialog>([&window] { return &window; });
    const platform::AppLockSetup setup{prompt, &main, folder.path()};
    // The owner check calls the platform's real functions with this test's folder. No PIN is
    // typed, so the quick PIN crypto and the main executor given for it are never put to work.
    lock::ChatLock lock(lock::ChatLockSetup{
        bench.keychain, bench.clock,
        lock::OwnerCheck{[setup] { return platform::AppLock::isAvailable(setup.pamConfigFolder); },
                         [setup](std::string reason) { return platform::AppLock::unlock(std::move(reason), setup); }},
        lock::testing::quickPinCrypto(), &main});
    // Declared after window, its parent, so it is destroyed first and leaves the parent's list of
    // children. The other way round, window would delete an object that lives on the stack.
    LockView view(LockViewContext{&lock, &main, &timers, &appearance, [] {}}, &window);
    window.show();
    // The name is there only if the availability check found the stack written in SetUp.
    EXPECT_EQ(lock.biometryName(), std::optional<std::string>("Login password"));
    EXPECT_TRUE(async::testing::pumpUntil([&] { return prompt->dialog() && prompt->dialog()->isVisible(); }));
    // The expectation above does not stop the function, and the lines below need the dialog.
    if (!prompt->dialog()) return false;
    auto* field = widgetNamed<QLineEdit>(prompt->dialog(), "Password");
    field->setText(password);
    widgetNamed<QPushButton>(prompt->dialog(), "OK")->click();
    // Waits for the check to end and not for the lock to open, because after a wrong password the
    // lock stays shut and that wait would only time out.
    EXPECT_TRUE(async::testing::pumpUntil([&] { return !lock.authenticating(); }));
    return !lock.locked();
  }

  platform::testing::TempFolder folder;
  // Outlives the lock and the view of each unlockWith call, which keep its address.
  async::MainThreadExecutor main;
};

TEST_F(LockViewOnPam, TheRightPasswordUnlocksAndAWrongOneDoesNot) {
  // Each call makes its own lock and record, so the failure here leaves nothing behind for the
  // right password; only the PAM folder and the executor are shared.
  EXPECT_FALSE(unlockWith("not the password"));
  EXPECT_TRUE(unlockWith(kPassword));
}

}  // namespace
}  // namespace corvane::app::desktop
