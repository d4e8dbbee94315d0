/*
 * Works out what the app lock page says and offers, and which steps a request needs, without
 * touching a widget or the lock itself. The functions keep no state: they read their arguments and
 * one fixed table of delays. A plan only names the change and whether a proof comes first;
 * carrying it out is left to the caller.
 */
#include "app/desktop/settings/AppLockRules.h"

#include <algorithm>

namespace corvane::app::desktop {
namespace {

// The position in this table is the index that lockDelayIndex returns, so moving an entry changes
// the index of others.
constexpr LockDelayChoice kDelays[] = {
    {0, "Immediately"},           {60, "After 1 minute"},    {300, "After 5 minutes"},
    {600, "After 10 minutes"},    {1800, "After 30 minutes"}, {3600, "After 1 hour"},
};

// The name as it reads inside a sentence: "Login password" → "your login password".
QString inSentence(const std::string& name) {
  QString text = QString::fromStdString(name);
  if (!text.isEmpty()) text[0] = text.at(0).toLower();
  return QStringLiteral("your ") + text;
}

}  // namespace

QString lockExplanation(const std::optional<std::string>& biometryName) {
  QString text = QStringLiteral("Asks for ");
  text += biometryName ? inSentence(*biometryName) + QStringLiteral(" or a PIN") : QStringLiteral("a PIN");
  text += QStringLiteral(" to open Chat, so someone holding your unlocked computer can't read your conversations.");
  return text;
}

std::span<const LockDelayChoice> lockDelayChoices() { return kDelays; }

// Only an exact match counts: 300 gives index 2, while 120 gives none rather than the nearest
// choice.
std::optional<int> lockDelayIndex(int seconds) {
  const auto found =
      std::find_if(std::begin(kDelays), std::end(kDelays), [&](const LockDelayChoice& each) { return each.seconds == seconds; });
  if (found == std::end(kDelays)) return std::nullopt;
  return static_cast<int>(found - std::begin(kDelays));
}

// Without an owner check, a record that still names the biometric method gives the PIN option
// alone, unchecked.
std::vector<UnlockOption> unlockOptions(const lock::Stored& stored, const std::optional<std::string>& biometryName) {
  std::vector<UnlockOption> options;
  if (biometryName) {
    options.push_back({UnlockOptionKind::biometric, QString::fromStdString(*biometryName),
                       stored.method == lock::Method::biometric});
  }
  options.push_back({UnlockOptionKind::pin, QStringLiteral("Chat PIN"), stored.method == lock::Method::pin});
  if (stored.method == lock::Method::pin) options.push_back({UnlockOptionKind::changePin, QStringLiteral("Change PIN")});
  return options;
}

// A proof is asked only while the lock is on. With a PIN in use, chooseBiometric gives {true,
// startBiometric}; with the lock off, the same record gives {false, startBiometric}.
LockPlan planLockRequest(const lock::Stored& stored, bool biometryAvailable, LockRequest request) {
  switch (request) {
    case LockRequest::switchOn:
      return {false, biometryAvailable ? LockChange::startBiometric : LockChange::startPin};
    case LockRequest::switchOff: return {stored.enabled, LockChange::disable};
    case LockRequest::chooseBiometric:
    case LockRequest::choosePin: {
      const lock::Method chosen =
          request == LockRequest::chooseBiometric ? lock::Method::biometric : lock::Method::pin;
      // The default plan changes nothing, so pressing the method in use asks for no proof.
      if (chosen == stored.method) return {};
      return {stored.enabled, chosen == lock::Method::pin ? LockChange::startPin : LockChange::startBiometric};
    }
    case LockRequest::changePin: return {stored.enabled, LockChange::startPin};
  }
  return {};
}

QString ownerCheckFailedText() {
  // The only owner check here is the login password, also when it is no longer available.
  return QStringLiteral("Your login password didn't confirm, so the lock wasn't changed.");
}

}  // namespace corvane::app::desktop
