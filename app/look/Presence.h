#pragma once
// What the screens show of a presence status: its words, the colour of a person's online dot, and
// the presence text of another person. Exact, case-sensitive comparisons; no trimming.
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "app/look/Color.h"

namespace corvane::app::look {

// The statuses a user can choose for themself, in the order they are offered.
inline constexpr std::string_view kPresenceChoices[] = {"auto", "busy", "away", "dnd", "invisible"};

// "Busy", "Away", "Do not disturb", "Appear offline"; "Automatic" for anything else.
std::string presenceLabel(std::string_view status);

// The online dot's colour: red for "busy" and "dnd", orange for "away", green for anything else and
// for no status.
DynamicColor presenceColor(const std::optional<std::string>& status);

// The standard system colours of the dot.
inline constexpr DynamicColor kPresenceRed{0xFF3B30, 0xFF453A};
inline constexpr DynamicColor kPresenceOrange{0xFF9500, 0xFF9F0A};
inline constexpr DynamicColor kPresenceGreen{0x34C759, 0x30D158};

// Another person's presence text from the model's presence map: none while they are offline (no
// entry), "Online" for "auto", else the status's label.
std::optional<std::string> presenceText(const std::map<std::string, std::string>& presence, std::string_view user);

}  // namespace corvane::app::look
