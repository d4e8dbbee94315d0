#include "app/desktop/settings/FolderSettingsRules.h"

namespace corvane::app::desktop {

int folderRoomCount(const model::UserPrefs& prefs, std::string_view folderId) {
  int count = 0;
  for (const auto& [room, entry] : prefs.rooms) {
    if (entry.folder && *entry.folder == folderId) ++count;
  }
  return count;
}

bool canAddFolder(std::string_view name) { return name.find_first_not_of(" \t") != std::string_view::npos; }

}  // namespace corvane::app::desktop
