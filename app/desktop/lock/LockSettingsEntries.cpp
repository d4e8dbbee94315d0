/*
 * Offers the app lock's two settings buttons and puts proof of ownership in front of both. Each
 * click hands its change to confirmThen, which reads the stored lock state at that moment and runs
 * the change directly, after a PIN sheet or after the lock's own owner check. The lock's `changed`
 * signal drives refresh, so the turn-off button appears and disappears with the stored state. The
 * lock, executor and appearance are held by reference and must outlive the widget.
 */
#include "app/desktop/lock/LockSettingsEntries.h"

#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/async/Run.h"
#include "app/desktop/components/DesktopLog.h"
#include "app/desktop/lock/PinSheets.h"

namespace corvane::app::desktop {

LockSettingsEntries::LockSettingsEntries(lock::ChatLock& lock, async::Executor& main,
                                         const look::CurrentAppearance& appearance, QWidget* parent)
    : QWidget(parent), lock_(lock), main_(main), appearance_(appearance) {
  setAccessibleName(QStringLiteral("App lock"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  auto* setPin = new QPushButton(QStringLiteral("Set a PIN…"), this);
  setPin->setAccessibleName(QStringLiteral("Set a PIN…"));
  column->addWidget(setPin);
  turnOff_ = new QPushButton(QStringLiteral("Turn off the app lock…"), this);
  turnOff_->setAccessibleName(QStringLiteral("Turn off the app lock…"));
  column->addWidget(turnOff_);
  connect(setPin, &QPushButton::clicked, this, [this] { confirmThen([this] { choosePin(); }); });
  connect(turnOff_, &QPushButton::clicked, this, [this] { confirmThen([this] { lock_.disableLock(); }); });
  connect(&lock_, &lock::ChatLock::changed, this, &LockSettingsEntries::refresh);
  // The signal reports later changes only, so the first state is read here.
  refresh();
}

void LockSettingsEntries::refresh() { turnOff_->setVisible(lock_.stored().enabled); }

// Picks the proof by the stored method. With the lock off there is nothing to prove; with a PIN
// the sheet receives `change`; any other method goes through the lock's asynchronous
// confirmChange.
void LockSettingsEntries::confirmThen(std::function<void()> change) {
  if (!lock_.stored().enabled) {
    change();
    return;
  }
  if (lock_.stored().method == lock::Method::pin) {
    auto* sheet = new ConfirmPinView(appearance_, lock_, main_, std::move(change), window());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
    return;
  }
  // The check can finish after this widget is gone, and `change` captures a raw `this`, so it runs
  // only if the guarded pointer is still set.
  QPointer<LockSettingsEntries> self(this);
  async::start<bool>(main_, lock_.confirmChange(std::nullopt),
                     [self, change = std::move(change)](async::detail::Outcome<bool> outcome) {
                       logFailure("confirming a change of the app lock", outcome.failure);
                       // The value is missing when the check failed and false when ownership was
                       // not confirmed; neither runs the change.
                       if (!self.isNull() && outcome.value && *outcome.value) change();
                     });
}

void LockSettingsEntries::choosePin() {
  // The sheet's parent is the window, so it can outlive this widget; its callback then finds a
  // null pointer and stores nothing.
  QPointer<LockSettingsEntries> self(this);
  auto* sheet = new SetPinView(
      appearance_,
      [self](const QString& pin) {
        LockSettingsEntries* entries = self.data();
        if (!entries) return;
        // Three results: no value means the PIN could not be derived, false means the record was
        // not written, and true means it was stored. The first two are only logged.
        const std::optional<bool> stored = entries->lock_.storePin(pin.toStdString());
        if (!stored) qCWarning(lcDesktop) << "the new PIN could not be derived; the app lock is unchanged";
        else if (!*stored) qCWarning(lcDesktop) << "the app lock's record could not be written to the keyring";
      },
      window());
  sheet->setAttribute(Qt::WA_DeleteOnClose);
  sheet->open();
}

}  // namespace corvane::app::desktop
