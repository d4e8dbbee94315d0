#pragma once
// What the folders page decides: the folders' counts and whether "Add" is enabled.
#include <map>
#include <string>
#include <string_view>

#include "app/model/values/UserPrefs.h"

namespace corvane::app::desktop {

// The room entries filed in each folder, listed rooms or not, by folder id, in one pass over the
// entries; a folder with none is not there.
std::map<std::string, int, std::less<>> folderRoomCounts(const model::UserPrefs& prefs);
// False while the name is empty once spaces and tabs are cut from both ends.
bool canAddFolder(std::string_view name);

// Under a folder's name field once a longer name was cut.
inline constexpr const char* kFolderNameCut = "A folder's name can be at most 60 characters, so the rest was left out.";

inline constexpr const char* kFoldersFooter =
    "Folders group conversations in your list on every device. Move a conversation from its menu.";

}  // namespace corvane::app::desktop
