#pragma once
// What the keys sheet and the new-login sheet decide, without widgets: which step the keys sheet
// shows, the texts of the recovery-key step, the grouping of the numbers two devices compare, and
// the device and place a new login comes from.
#include <string>
#include <string_view>

#include "app/bridge/SessionRecords.h"

namespace corvane::app::desktop {

// Numbers of exactly six characters as two groups of three ("123 456"); any other length as given.
std::string groupedDigits(std::string_view digits);

// "<browser> on <os>" of those present (an empty one counts), "Unknown" when that gives nothing.
std::string linkDeviceText(const bridge::LinkPrompt& prompt);
// "<city>, <country>" of those present, "Unknown" when that gives nothing.
std::string linkPlaceText(const bridge::LinkPrompt& prompt);

enum class KeysStep { ready, link, saveRecoveryKey };

struct KeysContent {
  KeysStep step = KeysStep::ready;
  bool upgrade = false;  // the recovery key is saved while the account moves to new keys

  friend bool operator==(const KeysContent&, const KeysContent&) = default;
};
KeysContent keysContent(bridge::KeysNeed need);

// The sheet's own button closes it: "Done" once nothing is left to do, "Close" while a step waits.
// A step that waits is not done, and the recovery key's step has a "Done" of its own that saves the
// key: a second "Done" that closes the sheet would drop the key unsaved.
std::string_view keysSheetCloseLabel(KeysStep step);

struct SaveRecoveryTexts {
  std::string_view explanation;
  std::string_view action;
};
SaveRecoveryTexts saveRecoveryTexts(bool upgrade);

// The typed recovery key as the core receives it: white space and line breaks gone at both ends.
std::string recoveryKeyToSend(std::string_view typed);
// "Use recovery key" works on any typed text, spaces only included, while no attempt runs.
bool recoveryKeyActionEnabled(std::string_view typed, bool working);

namespace keys_text {
inline constexpr std::string_view kTitle = "Your keys";
inline constexpr std::string_view kReadyTitle = "This device is set up";
inline constexpr std::string_view kReadyDescription = "It's linked, and your recovery key is saved.";
inline constexpr std::string_view kFromAnotherDevice = "From another device";
inline constexpr std::string_view kLinkExplanation =
    "Open Corvane Chat on another device where you're logged in. It asks whether this is you: check the "
    "numbers match, then approve. Or scan this code with it.";
inline constexpr std::string_view kNumbers = "Numbers";
inline constexpr std::string_view kWaitingForOtherDevice = "Waiting for your other device…";
inline constexpr std::string_view kWithRecoveryKey = "Or with your recovery key";
inline constexpr std::string_view kRecoveryKey = "Recovery key";
inline constexpr std::string_view kUseRecoveryKey = "Use recovery key";
inline constexpr std::string_view kDenied = "Your other device said this wasn't you. Try again if it was.";
inline constexpr std::string_view kCopy = "Copy";
inline constexpr std::string_view kSaved = "I've saved my recovery key";
inline constexpr std::string_view kDone = "Done";
inline constexpr std::string_view kClose = "Close";

inline constexpr std::string_view kNewLogin = "New login";
inline constexpr std::string_view kIsThisYou = "Is this you, logging in on another device?";
inline constexpr std::string_view kDevice = "Device";
inline constexpr std::string_view kWhere = "Where";
inline constexpr std::string_view kCheckNumbers = "Check the other device shows these numbers:";
inline constexpr std::string_view kWaitingForTheOtherDevice = "Waiting for the other device…";
inline constexpr std::string_view kNewRequest = "This is a new request. Check the numbers on the other device again.";
inline constexpr std::string_view kApprove = "The numbers match, approve";
inline constexpr std::string_view kRefuse = "This wasn't me";
inline constexpr std::string_view kUnknown = "Unknown";
}  // namespace keys_text

}  // namespace corvane::app::desktop
