#pragma once
// What the lock screen and the PIN sheets say and show, decided without widgets: the status line,
// the wrong-PIN answers, the countdown of a wait, which unlock controls show, and the refusal of an
// easy PIN.
#include <QString>
#include <optional>

#include "app/kit/http/Bytes.h"
#include "app/lock/ChatLock.h"
#include "app/lock/LockRecord.h"

namespace corvane::app::desktop {

// What the lock screen offers to open the lock.
enum class UnlockControls { none, pinEntry, ownerCheckButton };

// The lock's state as the screen reads it.
struct LockScreenFacts {
  bool unreadable = false;  // the keyring could not answer
  lock::Method method = lock::Method::pin;
  std::int32_t failures = 0;
  std::optional<kit::Date> waitingUntil;
  std::optional<QString> message;  // the answer to the last wrong PIN
  kit::Date now{};
  bool countUnstored = false;  // a wrong PIN's count could not be stored: PINs wait for it
  bool checking = false;       // a PIN is being checked
};

struct LockScreenSpec {
  QString status;
  bool statusIsWarning = false;  // drawn in the danger colour
  UnlockControls controls = UnlockControls::none;
  bool pinEntryEnabled = true;   // false while a wait is pending or a PIN is being checked
};

LockScreenSpec lockScreenSpec(const LockScreenFacts& facts);

// The whole seconds until `until`, rounded up: "30 s" under a minute, else "1:30", "60:00".
QString waitCountdown(kit::Date now, kit::Date until);

// The status after a PIN attempt; nothing clears it.
std::optional<QString> pinAttemptMessage(const lock::PinResult& result);

// "Unlock with Login password", or "Unlock with passcode" without a name.
QString ownerCheckButtonTitle(const std::optional<std::string>& biometryName);

// Easy PINs: six times one character, or a run of "0123456789" or "9876543210".
bool isWeakPin(const QString& pin);

inline const QString kLockTitle = QStringLiteral("Corvane Chat is locked");
inline const QString kUnreadableLockText =
    QStringLiteral("Corvane Chat can't read its lock settings. Unlock your keyring, then come back.");
inline const QString kCountUnstoredText =
    QStringLiteral("Corvane Chat can't save its count of wrong PINs. Unlock your keyring, then try again.");

}  // namespace corvane::app::desktop
