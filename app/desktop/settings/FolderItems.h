#pragma once
// The user's folders as a list model, in the preferences' order: each row's name and the count of
// room entries filed in it (FolderSettingsRules). A change of the preferences changes only the rows
// that came, went, moved or show another name or count, so the keyboard's current row stays.
#include <string>
#include <string_view>
#include <vector>

#include "app/desktop/components/KeyedListModel.h"
#include "app/model/values/UserPrefs.h"

namespace corvane::app::desktop {

class FolderItems final : public KeyedListModel {
  Q_OBJECT

 public:
  enum Role {
    IdRole = Qt::UserRole + 1,  // the folder's id
    CountRole,                  // the count as shown
  };

  using KeyedListModel::KeyedListModel;

  void setFolders(const model::UserPrefs& prefs);
  const model::UserPrefs::Folder& folder(int row) const { return rows_.at(static_cast<std::size_t>(row)).folder; }
  int count(int row) const { return rows_.at(static_cast<std::size_t>(row)).count; }
  // The row of the folder; -1 when it is not listed.
  int rowOf(std::string_view id) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  struct Row {
    model::UserPrefs::Folder folder;
    int count = 0;
    bool operator==(const Row&) const = default;
  };

  std::vector<Row> rows_;
};

}  // namespace corvane::app::desktop
