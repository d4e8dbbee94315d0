#pragma once
// The folders page: the user's folders with their counts, each renamed or deleted from its More
// menu, and a field to add one. The folders are drawn from the model's preferences on each redraw;
// the page keeps only what is being typed and the folder being renamed.
#include <optional>
#include <string>
#include <vector>

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include "app/desktop/components/ViewTasks.h"
#include "app/desktop/settings/SettingsContext.h"

class QDialog;
class QLineEdit;
class QPushButton;

namespace corvane::app::desktop {

class FormSection;

class FoldersSettingsPage final : public QWidget {
  Q_OBJECT

 public:
  explicit FoldersSettingsPage(SettingsContext context, QWidget* parent = nullptr);

  // The open rename question; null when none is open.
  QDialog* renameDialog() const { return rename_.data(); }

 private:
  void redraw();
  void add();
  void askRename(const model::UserPrefs::Folder& folder);

  SettingsContext context_;
  ViewTasks tasks_;
  FormSection* group_;
  QLineEdit* name_;
  QPushButton* add_;
  QWidget* newFolder_ = nullptr;
  std::vector<QWidget*> folderRows_;  // above the new-folder row, made anew at each redraw
  QPointer<QDialog> rename_;
};

// "Rename folder" with the field "Name" holding `name`, "Cancel" and "Save" (the default), window-
// modal over `parent`, unopened; `save` gets the field's text when "Save" is pressed. The field
// holds what a folder's name keeps and says below it when a longer name was cut.
QDialog* makeRenameFolderDialog(const QString& name, std::function<void(const QString&)> save,
                               const look::CurrentAppearance* appearance, QWidget* parent);

}  // namespace corvane::app::desktop
