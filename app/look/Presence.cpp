/*
 * Turns a stored presence status into the words and dot colour to show; presenceText finds a
 * person in the map and passes a status other than "auto" on to presenceLabel.
 */
#include "app/look/Presence.h"

namespace corvane::app::look {

std::string presenceLabel(std::string_view status) {
  if (status == "busy") return "Busy";
  if (status == "away") return "Away";
  if (status == "dnd") return "Do not disturb";
  if (status == "invisible") return "Appear offline";
  return "Automatic";
}

DynamicColor presenceColor(const std::optional<std::string>& status) {
  if (!status) return kPresenceGreen;
  if (*status == "busy" || *status == "dnd") return kPresenceRed;
  if (*status == "away") return kPresenceOrange;
  return kPresenceGreen;
}

std::optional<std::string> presenceText(const std::map<std::string, std::string>& presence, std::string_view user) {
  const auto found = presence.find(std::string(user));
  if (found == presence.end()) return std::nullopt;
  // Tested before presenceLabel, which would answer "Automatic" for "auto".
  if (found->second == "auto") return std::string("Online");
  return presenceLabel(found->second);
}

}  // namespace corvane::app::look
