#pragma once
// When the sign-in screen lets the address go to the model: it only looks for an at sign and a full
// stop (the model trims the address and checks it again), and the build must name a sign-in client.
// And the reset the screen offers while the device's store cannot be read, with the confirmation
// that says what is lost; and the new try it offers while another program holds the store.
#include <string_view>

namespace corvane::app::desktop {

// True when `email` holds an "@" and a "." anywhere, and `clientId` (the customer audience's sign-in
// client) is not empty.
bool canContinue(std::string_view email, std::string_view clientId);

inline constexpr std::string_view kResetDeviceButton = "Reset this device…";
inline constexpr std::string_view kResetDeviceTitle = "Reset this device?";
inline constexpr std::string_view kResetDeviceText =
    "This erases what Corvane Chat keeps on this computer: this device's keys, the messages stored here and any "
    "messages not sent yet. Your chats stay on your other devices and with your organization. Corvane Chat then "
    "starts as a new device: link it with another device or your recovery key to read your messages here again. "
    "This computer's old device will be removed from your account once this one is set up.";
inline constexpr std::string_view kResetDeviceConfirm = "Reset this device";
inline constexpr std::string_view kTryAgainButton = "Try again";

}  // namespace corvane::app::desktop
