/*
 * Counts filed room entries per folder and tells a usable folder name from a blank one, keeping no
 * state.
 */
#include "app/desktop/settings/FolderSettingsRules.h"

#include <limits>

namespace corvane::app::desktop {

std::map<std::string, int, std::less<>> folderRoomCounts(const model::UserPrefs& prefs) {
  std::map<std::string, int, std::less<>> counts;
  for (const auto& [room, entry] : prefs.rooms) {
    if (!entry.folder) continue;
    int& count = counts[*entry.folder];
    // Stops at the largest int, since overflowing a signed int is undefined behaviour.
    if (count < std::numeric_limits<int>::max()) ++count;
  }
  return counts;
}

bool canAddFolder(std::string_view name) { return name.find_first_not_of(" \t") != std::string_view::npos; }

}  // namespace corvane::app::desktop
