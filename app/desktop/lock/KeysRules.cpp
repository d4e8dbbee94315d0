/*
 * Turns the model's records into the steps and texts the sheets show, and a typed key into what is
 * sent. The functions hold no state: KeysView takes its step from keysContent and its button's
 * label from that step, while LinkPromptView formats each prompt here. Texts returned as
 * string_view point to constants, so they outlive the call.
 */
#include "app/desktop/lock/KeysRules.h"

#include <QString>

namespace corvane::app::desktop {
namespace {

// The present parts joined by `separator`; "Unknown" when the joined text is empty.
std::string joinPresent(const std::optional<std::string>& first, const std::optional<std::string>& second,
                        std::string_view separator) {
  std::string joined;
  if (first) joined = *first;
  // City "Oslo" without a country gives "Oslo"; an empty city with "Norway" gives ", Norway". Only
  // an empty result, as with both absent, becomes "Unknown".
  if (second) joined = first ? joined + std::string(separator) + *second : *second;
  return joined.empty() ? std::string(keys_text::kUnknown) : joined;
}

}  // namespace

std::string groupedDigits(std::string_view digits) {
  // Characters, not bytes: a code point counts once whatever its UTF-8 length.
  const std::u32string points =
      QString::fromUtf8(digits.data(), static_cast<qsizetype>(digits.size())).toStdU32String();
  // Also keeps substr(3) below in range: it throws when the text has fewer than three characters.
  if (points.size() != 6) return std::string(digits);
  return QString::fromStdU32String(points.substr(0, 3) + U' ' + points.substr(3)).toStdString();
}

std::string linkDeviceText(const bridge::LinkPrompt& prompt) { return joinPresent(prompt.browser, prompt.os, " on "); }

std::string linkPlaceText(const bridge::LinkPrompt& prompt) { return joinPresent(prompt.city, prompt.country, ", "); }

KeysContent keysContent(bridge::KeysNeed need) {
  switch (need) {
    case bridge::KeysNeed::ready: return {KeysStep::ready, false};
    case bridge::KeysNeed::link: return {KeysStep::link, false};
    case bridge::KeysNeed::recoveryKey: return {KeysStep::saveRecoveryKey, false};
    // Same step as recoveryKey, but the flag makes the two contents unequal, so the sheet rebuilds
    // its step when one need follows the other.
    case bridge::KeysNeed::upgrade: return {KeysStep::saveRecoveryKey, true};
  }
  return {KeysStep::ready, false};
}

std::string_view keysSheetCloseLabel(KeysStep step) {
  return step == KeysStep::ready ? keys_text::kDone : keys_text::kClose;
}

SaveRecoveryTexts saveRecoveryTexts(bool upgrade) {
  if (upgrade) {
    return {"Your account is moving to new keys. Save this new recovery key somewhere safe, away from this computer. "
            "Your other devices link again afterwards.",
            "Move to new keys"};
  }
  return {"If you lose all your devices, your recovery key is the only way back into your messages. Corvane "
          "can't recover it for you. Save it somewhere safe, away from this computer.",
          keys_text::kDone};
}

std::string recoveryKeyToSend(std::string_view typed) {
  // Only the ends are cut: " ab cd " becomes "ab cd", and text of spaces only becomes empty.
  return QString::fromUtf8(typed.data(), static_cast<qsizetype>(typed.size())).trimmed().toStdString();
}

bool recoveryKeyActionEnabled(std::string_view typed, bool working) { return !typed.empty() && !working; }

}  // namespace corvane::app::desktop
