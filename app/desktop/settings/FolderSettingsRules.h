#pragma once
// What the folders page decides: a folder's count and whether "Add" is enabled.
#include <string_view>

#include "app/model/values/UserPrefs.h"

namespace corvane::app::desktop {

// The room entries filed in the folder, listed rooms or not.
int folderRoomCount(const model::UserPrefs& prefs, std::string_view folderId);
// False while the name is empty once spaces and tabs are cut from both ends.
bool canAddFolder(std::string_view name);

// Under a folder's name field once a longer name was cut.
inline constexpr const char* kFolderNameCut = "A folder's name can be at most 60 characters, so the rest was left out.";

inline constexpr const char* kFoldersFooter =
    "Folders group conversations in your list on every device. Move a conversation from its menu.";

}  // namespace corvane::app::desktop
