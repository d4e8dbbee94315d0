/*
 * Runs the folders page and its rename dialog. Adding, renaming and deleting go to the model as
 * tasks and never touch the rows directly; the list changes when the model reports new preferences
 * and redraw() passes them to the items. The text field and the dialog hold what was typed until
 * the model has answered, so a failed save loses nothing. Menus, tasks and dialogs can outlive the
 * row they began from, which is why their callbacks carry copies of ids and names.
 */
#include "app/desktop/settings/FoldersSettingsPage.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/desktop/components/ApplicationStyle.h"
#include "app/desktop/components/FormButton.h"
#include "app/desktop/components/FormList.h"
#include "app/desktop/components/FormPage.h"
#include "app/desktop/components/FormSection.h"
#include "app/desktop/components/SheetButtons.h"
#include "app/desktop/components/TextBounds.h"
#include "app/desktop/components/WidgetLook.h"
#include "app/desktop/components/WrappingText.h"
#include "app/desktop/settings/FolderItems.h"
#include "app/desktop/settings/FolderRowDelegate.h"
#include "app/desktop/settings/FolderSettingsRules.h"
#include "app/desktop/components/FailureBanner.h"
#include "app/look/MoreMenuRow.h"
#include "app/look/Palette.h"
#include "app/model/values/TextLimits.h"

namespace corvane::app::desktop {

namespace {

// The line under a folder's name field once a longer name was cut; hidden until then.
WrappingText* folderNameCutNote(NotNull<const look::CurrentAppearance> appearance, QWidget* parent) {
  // The note is tinted and hidden here, but placing it in a layout is left to the caller.
  auto* note = new WrappingText(QString::fromUtf8(kFolderNameCut), parent);
  tintLabel(appearance, note, look::Palette::danger);
  note->hide();
  return note;
}

// The field holds what a folder's name keeps, and `note` says when a longer name was cut.
void boundFolderName(QLineEdit& field, QWidget& note) {
  // The note goes at the next change, before the bound's cut says it again.
  QObject::connect(&field, &QLineEdit::textChanged, &note, &QWidget::hide);
  boundLineEdit(field, model::kFolderNameLimit, [&note] { note.show(); }, TextCount::characters);
}

}  // namespace

RenameFolderDialog::RenameFolderDialog(const QString& name, std::function<void(const QString&)> save,
                                       NotNull<const look::CurrentAppearance> appearance, QWidget* parent)
    : QDialog(parent), failure_(new WrappingText(this)) {
  setWindowModality(Qt::WindowModal);
  // Closing the dialog deletes it, so its owner should hold it through a QPointer, as the page
  // does with rename_.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QStringLiteral("Rename folder"));
  setAccessibleName(QStringLiteral("Rename folder"));
  auto* column = new QVBoxLayout(this);
  column->addWidget(plainLabel(QStringLiteral("Rename folder"), this));
  auto* field = new QLineEdit(this);
  field->setPlaceholderText(QStringLiteral("Name"));
  field->setAccessibleName(QStringLiteral("Name"));
  column->addWidget(field);
  WrappingText* cut = folderNameCutNote(appearance, this);
  column->addWidget(cut);
  boundFolderName(*field, *cut);
  // The text is set after the bound is in place, so a stored name over the limit meets the same
  // bound as a typed one.
  field->setText(name);
  tintLabel(appearance, failure_, look::Palette::danger);
  failure_->hide();
  column->addWidget(failure_);
  addCancelSave(this, column, [field, save = std::move(save)] {
    if (save) save(field->text());
  });
}

void RenameFolderDialog::saveFailed(const QString& sentence) {
  failure_->setPlainText(sentence);
  // An empty sentence hides the label, which also makes failure() return an empty string.
  failure_->setVisible(!sentence.isEmpty());
}

QString RenameFolderDialog::failure() const { return failure_->isVisibleTo(this) ? failure_->text() : QString(); }

// folders_, name_ and add_ are created without a parent. The body hands name_ and add_ to
// newFolder, then puts the list and newFolder into the section as its rows, the list first.
FoldersSettingsPage::FoldersSettingsPage(SettingsContext context, QWidget* parent)
    : QWidget(parent),
      context_(std::move(context)),
      tasks_(context_.components.main),
      group_(nullptr),
      items_(new FolderItems(this)),
      folders_(new FormList),
      name_(new QLineEdit),
      add_(new FormButton(context_.components.appearance, QStringLiteral("Add"))) {
  NotNull<const look::CurrentAppearance> appearance = context_.components.appearance;
  auto* newFolder = new QWidget(this);
  layOutFormPage(this, QStringLiteral("Folders"), PageTitle::shown, [&](QVBoxLayout* sections, QWidget* content) {
    group_ = pageSection(appearance, {}, QString::fromUtf8(kFoldersFooter), content);
    sections->addWidget(group_);
  });

  folders_->setAccessibleName(QStringLiteral("Folders"));
  folders_->setItemDelegate(new FolderRowDelegate(appearance, folders_));
  folders_->setModel(items_);
  connect(folders_, &FormList::rowPressed, this, &FoldersSettingsPage::pressed);
  // The rows are painted in the colours of the appearance in force.
  followAppearance(appearance, folders_, [this] { folders_->viewport()->update(); });

  auto* column = new QVBoxLayout(newFolder);
  column->setContentsMargins(0, 0, 0, 0);
  auto* line = new QHBoxLayout;
  column->addLayout(line);
  WrappingText* cut = folderNameCutNote(context_.components.appearance, newFolder);
  column->addWidget(cut);
  boundFolderName(*name_, *cut);
  name_->setParent(newFolder);
  name_->setPlaceholderText(QStringLiteral("New folder"));
  name_->setAccessibleName(QStringLiteral("New folder"));
  line->addWidget(name_, 1);
  add_->setParent(newFolder);
  line->addWidget(add_);
  // The field starts empty without sending textChanged, so Add has to be turned off by hand once;
  // from then on the connection below decides.
  add_->setEnabled(false);

  connect(name_, &QLineEdit::textChanged, this,
          [this](const QString& text) { add_->setEnabled(canAddFolder(text.toStdString())); });
  connect(add_, &QPushButton::clicked, this, &FoldersSettingsPage::add);
  // This is how a finished add, rename or delete reaches the list, as does a change of the
  // preferences made elsewhere.
  connect(context_.model.get(), &SettingsScreenModel::changed, this, [this](model::AppField field) {
    if (field == model::AppField::prefs) redraw();
  });
  group_->addRow(folders_);
  group_->addRow(newFolder);
  redraw();
}

FoldersSettingsPage::~FoldersSettingsPage() = default;

void FoldersSettingsPage::redraw() {
  items_->setFolders(context_.model->prefs());
  // Without folders the list takes no room above the new-folder row.
  folders_->setVisible(items_->rowCount() > 0);
}

void FoldersSettingsPage::fillMoreMenu(int row, QMenu& menu) {
  const model::UserPrefs::Folder& folder = items_->folder(row);
  QAction* remove = menu.addAction(QStringLiteral("Delete"));
  tintMenuItem(remove, MenuItemTint::destructive);
  // Captures a copy of the id: `folder` refers into the items' rows, which a change of the
  // preferences may replace while the menu is open.
  connect(remove, &QAction::triggered, this,
          [this, id = folder.id] {
            tasks_.run<model::Done>("deleting a folder", showFailure(context_.model, context_.model->deleteFolder(id)));
          });
  QAction* rename = menu.addAction(QStringLiteral("Rename"));
  tintMenuItem(rename, MenuItemTint::indigo);
  // The whole folder is copied for the same reason, as the dialog needs its name as well as its
  // id.
  connect(rename, &QAction::triggered, this, [this, folder] { askRename(folder); });
}

void FoldersSettingsPage::pressed(const QModelIndex& index, bool byKeyboard, const QPoint& at) {
  look::popUpRowMenu(*folders_, index, byKeyboard, at, menu_,
                     [this, row = index.row()](QMenu& menu) { fillMoreMenu(row, menu); });
}

void FoldersSettingsPage::add() {
  const QString typed = name_->text();
  // Applies the button's own rule again, so a name of only spaces or tabs makes no folder. Any
  // other name is sent as typed, with its outer spaces.
  if (!canAddFolder(typed.toStdString())) return;
  // The name stays in the field until the folder is saved: one that could not be saved is there to
  // add again (the banner says why). The field takes the keys for the next name: Add, turning off
  // with the field empty, would otherwise pass them on down the chain.
  tasks_.run<model::Outcome<std::string>>(
      "making a folder", showFailure(context_.model, context_.model->createFolder(typed.toStdString())),
      [this, typed](const model::Outcome<std::string>& made) {
        // This must come before clear(): clearing sends textChanged, which turns Add off, and its
        // focus would already have moved on. The field is cleared only if it still holds the name
        // that was sent: with "Work" sent and "Home" typed meanwhile, "Home" stays.
        if (add_->hasFocus()) name_->setFocus(Qt::OtherFocusReason);
        // What was typed since Add is the next name, saved or not.
        if (made && name_->text() == typed) name_->clear();
      });
}

void FoldersSettingsPage::askRename(const model::UserPrefs::Folder& folder) {
  // Only one rename question is open at a time, so an unanswered one is closed before the next is
  // made.
  if (QDialog* shown = rename_.data()) shown->close();
  auto* dialog = new RenameFolderDialog(
      qtText(folder.name),
      [this, id = folder.id](const QString& name) {
        // This runs when "Save" is pressed, by which time rename_ points to this dialog. The
        // result callback keeps its own QPointer to it, so a late answer cannot reach a newer
        // question that has since taken over rename_.
        tasks_.run<model::Done>(
            "renaming a folder", showFailure(context_.model, context_.model->renameFolder(id, name.toStdString())),
            [question = QPointer<RenameFolderDialog>(rename_)](const model::Done& renamed) {
              // The dialog may have been closed and deleted while the save was under way; there is
              // then nothing left to update.
              if (!question) return;
              if (renamed) {
                question->accept();
              } else if (renamed.error().kind != model::Failure::Kind::cancelled) {
                // A cancelled save adds no sentence and leaves the dialog open with its text, so
                // the user can press "Save" again.
                question->saveFailed(qtText(renamed.error().message));
              }
            });
      },
      context_.components.appearance, this);
  // Has to be set before the dialog can be used, because the save callback reads rename_ to find
  // its question.
  rename_ = dialog;
  dialog->open();
}

}  // namespace corvane::app::desktop
