#include "app/desktop/shell/HomeFolderDialog.h"

#include <QDialogButtonBox>
#include <QInputDialog>
#include <QLineEdit>
#include <QPushButton>
#include <functional>
#include <optional>

#include "app/desktop/components/FailureBanner.h"
#include "app/desktop/components/TextBounds.h"
#include "app/desktop/settings/FolderSettingsRules.h"
#include "app/model/values/TextLimits.h"

namespace corvane::app::desktop {

QInputDialog* makeNewFolderDialog(QWidget* parent) {
  auto* dialog = new QInputDialog(parent);
  dialog->setInputMode(QInputDialog::TextInput);
  dialog->setWindowTitle(QStringLiteral("New folder"));
  dialog->setAccessibleName(QStringLiteral("New folder"));
  dialog->setLabelText(QStringLiteral("Name"));
  dialog->setOkButtonText(QStringLiteral("Create"));
  dialog->setCancelButtonText(QStringLiteral("Cancel"));
  dialog->setTextValue({});
  // The dialog makes its field and buttons on demand; they exist once the texts above are set.
  if (auto* field = dialog->findChild<QLineEdit*>()) {
    field->setAccessibleName(QStringLiteral("Name"));
    // A longer name is cut in the field, and the question says so in place of its label until the
    // next change.
    QObject::connect(field, &QLineEdit::textChanged, dialog, [dialog] {
      if (dialog->labelText() != QStringLiteral("Name")) dialog->setLabelText(QStringLiteral("Name"));
    });
    boundLineEdit(
        *field, model::kFolderNameLimit, [dialog] { dialog->setLabelText(QString::fromUtf8(kFolderNameCut)); },
        TextCount::characters);
  }
  for (QPushButton* button : dialog->findChildren<QPushButton*>()) button->setAccessibleName(button->text());
  return dialog;
}

async::Task<void> fileRoomInNewFolder(QPointer<ShellScreenModel> model, std::string room, std::string name) {
  if (!model) co_return;
  const model::Outcome<std::string> folder = co_await showFailure(model, model->createFolder(std::move(name)));
  if (!folder || !model) co_return;
  std::function<void(model::UserPrefs::Room&)> file = [id = *folder](model::UserPrefs::Room& entry) {
    entry.setFolder(id);
  };
  (void)co_await showFailure(model, model->updateRoomPrefs(std::move(room), std::move(file)));
}

}  // namespace corvane::app::desktop
