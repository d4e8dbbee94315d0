#pragma once
// The application's rules for the device token and for notifications: which show while the
// application is in front, and which room a click opens. A notification's user information holds a
// "chat" map with the texts "kind" and "room", both optional; other entries are ignored.
#include <QVariantMap>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace corvane::app::desktop {

// Each byte as two lowercase hexadecimal digits, in order, without separators.
std::string hexToken(std::span<const std::uint8_t> token);

// In front, only a "security-alert" shows (as a banner with sound); every other notification waits.
bool showsWhileInFront(const QVariantMap& userInfo);

// The "room" text of the "chat" map; nothing when a level is missing or not of that type.
std::optional<std::string> clickedRoom(const QVariantMap& userInfo);

}  // namespace corvane::app::desktop
