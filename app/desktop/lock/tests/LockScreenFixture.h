#pragma once
// A lock screen over a lock of its own: the lock's bench (keychain, clock, owner check, main thread),
// a manual timer source for the second's tick, and the sign-outs asked for.
#include <QPushButton>
#include <QTest>
#include <memory>

#include "app/async/ManualTimerSource.h"
#include "app/desktop/lock/LockView.h"
#include "app/desktop/lock/PinField.h"
#include "app/desktop/testing/OffscreenWidgets.h"
#include "app/lock/testing/LockFixture.h"

namespace corvane::app::desktop::testing {

struct LockScreenBench {
  lock::testing::LockBench bench;
  async::ManualTimerSource timers;
  look::CurrentAppearance appearance;
  std::unique_ptr<lock::ChatLock> lock;
  std::unique_ptr<LockView> view;
  int signOuts = 0;

  ~LockScreenBench() {
    view.reset();
    // A prompt still open ends before the lock it runs in.
    if (bench.owner.waiting()) bench.owner.answer(false);
    bench.main.drain();
  }

  LockView& show(QSize size = {560, 520}) {
    lock = bench.make();
    view = std::make_unique<LockView>(
        LockViewContext{lock.get(), &bench.main, &timers, &appearance, [this] { ++signOuts; }});
    view->resize(size);
    view->show();
    bench.main.drain();
    return *view;
  }
  // One second of the clock and the screen's tick.
  void tick(double seconds = 1.0) {
    bench.clock->advance(seconds);
    timers.advance(std::chrono::milliseconds(1000));
    bench.main.drain();
  }
  // Types into the dots; a sixth digit's check runs on the main thread's next turn.
  void type(const QString& pin) {
    QTest::keyClicks(view->pinField(), pin);
    bench.main.drain();
  }
  bool pinShown() const { return view->pinField()->isVisibleTo(view.get()); }
  QPushButton* unlockButton() const {
    for (QPushButton* button : view->findChildren<QPushButton*>()) {
      if (button->text().startsWith("Unlock with")) return button;
    }
    return nullptr;
  }
};

}  // namespace corvane::app::desktop::testing
