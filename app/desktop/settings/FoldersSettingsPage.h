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
class RenameFolderDialog;
class WrappingText;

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
  RenameFolderDialog* renameDialog() const { return rename_.data(); }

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
  QPointer<RenameFolderDialog> rename_;
};

// "Rename folder" with the field "Name" holding a folder's name, "Cancel" and "Save" (the default),
// window-modal over its parent, unopened; `save` gets the field's text when "Save" is pressed. The
// field holds what a folder's name keeps and says below it when a longer name was cut. The
// question stays open until its owner closes it once the name is saved: a name that could not be
// saved stays in the field, with the failure's sentence below it.
class RenameFolderDialog final : public QDialog {
 public:
  RenameFolderDialog(const QString& name, std::function<void(const QString&)> save,
                     NotNull<const look::CurrentAppearance> appearance, QWidget* parent);

  void saveFailed(const QString& sentence);
  // The failure's sentence shown; empty while none is.
  QString failure() const;

 private:
  WrappingText* failure_;
};

}  // namespace corvane::app::desktop
