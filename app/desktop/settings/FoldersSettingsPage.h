#pragma once
// The folders page: the user's folders with their counts as one painted list, each renamed or
// deleted from its More menu (a click on the button, or Space or Return on the current row), and a
// field to add one. The list follows the model's preferences row by row; the page keeps only what
// is being typed and the folder being renamed.
#include <functional>
#include <optional>
#include <string>

#include <QDialog>
#include <QMenu>
#include <QPointer>
#include <QWidget>

#include "app/desktop/components/NotNull.h"
#include "app/desktop/components/ViewTasks.h"
#include "app/desktop/settings/SettingsContext.h"

class QDialog;
class QLineEdit;
class QPushButton;

namespace corvane::app::desktop {

class FolderItems;
class FormList;
class FormSection;

class FoldersSettingsPage final : public QWidget {
  Q_OBJECT

 public:
  explicit FoldersSettingsPage(SettingsContext context, QWidget* parent = nullptr);
  ~FoldersSettingsPage() override;

  FormList* folderList() const { return folders_; }
  const FolderItems& folderItems() const { return *items_; }
  // The row's More menu: "Delete", then "Rename".
  void fillMoreMenu(int row, QMenu& menu);
  // The More menu open now; null while none is.
  QMenu* moreMenu() const { return menu_.data(); }
  // The open rename question; null when none is open.
  QDialog* renameDialog() const { return rename_.data(); }

 private:
  void redraw();
  void add();
  void pressed(const QModelIndex& index, bool byKeyboard, const QPoint& at);
  void askRename(const model::UserPrefs::Folder& folder);

  SettingsContext context_;
  ViewTasks tasks_;
  FormSection* group_;
  FolderItems* items_;
  FormList* folders_;
  QLineEdit* name_;
  QPushButton* add_;
  QPointer<QMenu> menu_;
  QPointer<QDialog> rename_;
};

// "Rename folder" with the field "Name" holding `name`, "Cancel" and "Save" (the default), window-
// modal over `parent`, unopened; `save` gets the field's text when "Save" is pressed. The field
// holds what a folder's name keeps and says below it when a longer name was cut.
QDialog* makeRenameFolderDialog(const QString& name, std::function<void(const QString&)> save,
                                NotNull<const look::CurrentAppearance> appearance, QWidget* parent);

}  // namespace corvane::app::desktop
