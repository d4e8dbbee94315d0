#pragma once
// What the app lock page decides: its explanation, the unlock options with their checkmark, the
// delay choices, and for each change the user asks for whether the current proof comes first and
// what then happens. Plain functions over the lock's record, tested as tables.
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <QString>

#include "app/lock/LockRecord.h"

namespace corvane::app::desktop {

// "Asks for your login password or a PIN to open Chat, …" with the owner check's name, "Asks for a
// PIN to open Chat, …" without one.
QString lockExplanation(const std::optional<std::string>& biometryName);

struct LockDelayChoice {
  int seconds;
  const char* label;
};
// "Immediately", "After 1 minute", … "After 1 hour".
std::span<const LockDelayChoice> lockDelayChoices();
// The choice of the stored delay; none for a delay that is not one of them.
std::optional<int> lockDelayIndex(int seconds);

enum class UnlockOptionKind { biometric, pin, changePin };
struct UnlockOption {
  UnlockOptionKind kind;
  QString title;
  bool checked = false;
};
// The owner check (when there is one), "Chat PIN", and "Change PIN" while a PIN is in use; the
// checkmark on the method in use.
std::vector<UnlockOption> unlockOptions(const lock::Stored& stored, const std::optional<std::string>& biometryName);

// What the user asks of the page.
enum class LockRequest { switchOn, switchOff, chooseBiometric, choosePin, changePin };
// What the page then does.
enum class LockChange { nothing, disable, startBiometric, startPin };
struct LockPlan {
  bool confirmFirst = false;  // the current PIN or the owner check comes first
  LockChange change = LockChange::nothing;
  bool operator==(const LockPlan&) const = default;
};
LockPlan planLockRequest(const lock::Stored& stored, bool biometryAvailable, LockRequest request);

// The problem line after a failed owner check while turning it on.
QString ownerCheckFailedText();
inline constexpr const char* kLockNotSaved =
    "The app lock couldn't be saved. Corvane Chat will start with the lock as it was before.";
inline constexpr const char* kPinNotSaved = "The PIN couldn't be saved. Try again.";

}  // namespace corvane::app::desktop
