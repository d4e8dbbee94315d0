/*
 * Turns the preferences' folders into list rows and answers the view's questions about them.
 * setFolders() joins each folder with its count from folderRoomCounts() and passes the new rows to
 * replaceRows(), with the folder id as the key that tells an altered row from a new one. The
 * lookups and data() then read only rows_.
 */
#include "app/desktop/settings/FolderItems.h"

#include <algorithm>
#include <utility>

#include "app/desktop/components/WidgetLook.h"
#include "app/desktop/settings/FolderSettingsRules.h"

namespace corvane::app::desktop {

void FolderItems::setFolders(const model::UserPrefs& prefs) {
  const std::map<std::string, int, std::less<>> counts = folderRoomCounts(prefs);
  std::vector<Row> rows;
  rows.reserve(prefs.folders.size());
  for (const model::UserPrefs::Folder& folder : prefs.folders) {
    const auto counted = counts.find(folder.id);
    // The counts leave out folders without entries, so a missing id means 0.
    rows.push_back({folder, counted != counts.end() ? counted->second : 0});
  }
  replaceRows(rows_, std::move(rows), [](const Row& row) -> const std::string& { return row.folder.id; });
}

int FolderItems::rowOf(std::string_view id) const {
  const auto found = std::find_if(rows_.begin(), rows_.end(), [id](const Row& row) { return row.folder.id == id; });
  return found == rows_.end() ? -1 : static_cast<int>(found - rows_.begin());
}

int FolderItems::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant FolderItems::data(const QModelIndex& index, int role) const {
  // Rows past the end get an empty value instead of reaching beyond rows_.
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const Row& row = rows_[static_cast<std::size_t>(index.row())];
  switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: return qtText(row.folder.name);
    case Qt::AccessibleDescriptionRole:
    case CountRole: return QString::number(row.count);
    case IdRole: return qtText(row.folder.id);
    default: return {};
  }
}

}  // namespace corvane::app::desktop
