#include "app/desktop/settings/FoldersSettingsPage.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/desktop/components/ApplicationStyle.h"
#include "app/desktop/components/SheetButtons.h"
#include "app/desktop/components/TextBounds.h"
#include "app/desktop/components/WidgetLook.h"
#include "app/desktop/settings/FolderSettingsRules.h"
#include "app/desktop/settings/SettingsGroup.h"
#include "app/look/MoreMenuRow.h"
#include "app/look/Palette.h"
#include "app/model/values/TextLimits.h"

namespace corvane::app::desktop {

namespace {

// The line under a folder's name field once a longer name was cut; hidden until then.
QLabel* folderNameCutNote(const look::CurrentAppearance* appearance, QWidget* parent) {
  QLabel* note = plainLabel(QString::fromUtf8(kFolderNameCut), parent, TextWrap::words);
  note->setAccessibleName(note->text());
  tintLabel(appearance, note, look::Palette::danger);
  note->hide();
  return note;
}

// The field holds what a folder's name keeps, and `note` says when a longer name was cut.
void boundFolderName(QLineEdit& field, QLabel& note) {
  // The note goes at the next change, before the bound's cut says it again.
  QObject::connect(&field, &QLineEdit::textChanged, &note, &QWidget::hide);
  boundLineEdit(field, model::kFolderNameLimit, [&note] { note.show(); });
}

}  // namespace

QDialog* makeRenameFolderDialog(const QString& name, std::function<void(const QString&)> save,
                               const look::CurrentAppearance* appearance, QWidget* parent) {
  auto* dialog = new QDialog(parent);
  dialog->setWindowModality(Qt::WindowModal);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowTitle(QStringLiteral("Rename folder"));
  dialog->setAccessibleName(QStringLiteral("Rename folder"));
  auto* column = new QVBoxLayout(dialog);
  column->addWidget(plainLabel(QStringLiteral("Rename folder"), dialog));
  auto* field = new QLineEdit(dialog);
  field->setPlaceholderText(QStringLiteral("Name"));
  field->setAccessibleName(QStringLiteral("Name"));
  column->addWidget(field);
  QLabel* cut = folderNameCutNote(appearance, dialog);
  column->addWidget(cut);
  boundFolderName(*field, *cut);
  field->setText(name);
  addCancelSave(dialog, column, [dialog, field, save = std::move(save)] {
    if (save) save(field->text());
    dialog->accept();
  });
  return dialog;
}

FoldersSettingsPage::FoldersSettingsPage(SettingsContext context, QWidget* parent)
    : QWidget(parent),
      context_(std::move(context)),
      tasks_(context_.components.main),
      group_(nullptr),
      name_(new QLineEdit),
      add_(settingsButton(QStringLiteral("Add"))) {
  auto* newFolder = new QWidget(this);
  layOutFormPage(this, QStringLiteral("Folders"), PageTitle::shown, [&](QVBoxLayout* sections, QWidget* content) {
    group_ = pageSection(context_.components.appearance, {}, QString::fromUtf8(kFoldersFooter), content);
    sections->addWidget(group_);
  });

  auto* column = new QVBoxLayout(newFolder);
  column->setContentsMargins(0, 0, 0, 0);
  auto* line = new QHBoxLayout;
  column->addLayout(line);
  QLabel* cut = folderNameCutNote(context_.components.appearance, newFolder);
  column->addWidget(cut);
  boundFolderName(*name_, *cut);
  name_->setParent(newFolder);
  name_->setPlaceholderText(QStringLiteral("New folder"));
  name_->setAccessibleName(QStringLiteral("New folder"));
  line->addWidget(name_, 1);
  add_->setParent(newFolder);
  line->addWidget(add_);
  add_->setEnabled(false);
  newFolder_ = newFolder;

  connect(name_, &QLineEdit::textChanged, this,
          [this](const QString& text) { add_->setEnabled(canAddFolder(text.toStdString())); });
  connect(add_, &QPushButton::clicked, this, &FoldersSettingsPage::add);
  connect(context_.model.get(), &SettingsScreenModel::changed, this, [this](model::AppField field) {
    if (field == model::AppField::prefs) redraw();
  });
  group_->addRow(newFolder_);
  redraw();
}

void FoldersSettingsPage::redraw() {
  // The folder rows are made anew above the new-folder row, which stays where it is: taken out and
  // put back, it would lose the keys to the sheet's first button while someone types a name.
  for (QWidget* row : folderRows_) group_->removeRow(row);
  folderRows_.clear();
  const model::UserPrefs& prefs = context_.model->prefs();
  const look::CurrentAppearance* appearance = context_.components.appearance;
  for (const model::UserPrefs::Folder& folder : prefs.folders) {
    auto* content = new QWidget;
    auto* line = new QHBoxLayout(content);
    line->setContentsMargins(0, 0, 0, 0);
    auto* icon = new QLabel(content);
    followAppearance(appearance, icon, [icon, appearance] {
      icon->setPixmap(symbolPixmap("folder", resolved(appearance, look::Palette::accent), 18));
    });
    line->addWidget(icon);
    line->addWidget(plainLabel(qtText(folder.name), content));
    line->addStretch(1);
    QLabel* count = secondaryLabel(appearance, QString::number(folderRoomCount(prefs, folder.id)), content);
    count->setWordWrap(false);
    count->setObjectName(QStringLiteral("count"));
    line->addWidget(count);
    content->setObjectName(QStringLiteral("folderRow"));
    content->setAccessibleName(qtText(folder.name));
    QWidget* row = menuRow(appearance, content, [this, folder](QMenu& menu) {
      QAction* remove = menu.addAction(QStringLiteral("Delete"));
      tintMenuItem(remove, MenuItemTint::destructive);
      connect(remove, &QAction::triggered, this, [this, id = folder.id] {
        tasks_.run("deleting a folder", context_.model->deleteFolder(id));
      });
      QAction* rename = menu.addAction(QStringLiteral("Rename"));
      tintMenuItem(rename, MenuItemTint::indigo);
      connect(rename, &QAction::triggered, this, [this, folder] { askRename(folder); });
    });
    group_->insertRow(static_cast<int>(folderRows_.size()), row);
    folderRows_.push_back(row);
  }
}

void FoldersSettingsPage::add() {
  if (!canAddFolder(name_->text().toStdString())) return;
  // The field empties once the model answered, whatever the answer, and takes the keys for the next
  // name: Add, turning off with the field empty, would otherwise pass them on down the chain.
  tasks_.run<std::optional<std::string>>("making a folder", context_.model->createFolder(name_->text().toStdString()),
                                         [this](std::optional<std::string>) {
                                           if (add_->hasFocus()) name_->setFocus(Qt::OtherFocusReason);
                                           name_->clear();
                                         });
}

void FoldersSettingsPage::askRename(const model::UserPrefs::Folder& folder) {
  if (QDialog* shown = rename_.data()) shown->close();
  QDialog* dialog = makeRenameFolderDialog(
      qtText(folder.name),
      [this, id = folder.id](const QString& name) {
        tasks_.run("renaming a folder", context_.model->renameFolder(id, name.toStdString()));
      },
      context_.components.appearance, this);
  rename_ = dialog;
  dialog->open();
}

}  // namespace corvane::app::desktop
