#pragma once
// When the sign-in screen lets the address go to the model: it only looks for an at sign and a full
// stop (the model trims the address and checks it again), and the build must name a sign-in client.
#include <string_view>

namespace corvane::app::desktop {

// True when `email` holds an "@" and a "." anywhere, and `clientId` (the customer audience's sign-in
// client) is not empty.
bool canContinue(std::string_view email, std::string_view clientId);

}  // namespace corvane::app::desktop
