/*
 * Builds a file dialog for opening and ties it to the folder memory at both ends: the start folder
 * is read here, and the picked one is stored when filesSelected fires.
 */
#include "app/desktop/components/PictureFileDialog.h"

#include <memory>

#include <QFileDialog>

namespace corvane::app::desktop {

QFileDialog* makePickFileDialog(QWidget* parent, const QString& title, PickKind kind, bool several,
                                std::shared_ptr<PickerFolders> folders) {
  auto* dialog = new QFileDialog(parent, title);
  dialog->setAccessibleName(title);
  dialog->setFileMode(several ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  dialog->setWindowModality(Qt::WindowModal);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  if (kind == PickKind::pictures) dialog->setNameFilters(pictureNameFilters());
  // A fresh instance remembers nothing, so start() falls back to its defaults.
  if (!folders) folders = std::make_shared<PickerFolders>();
  dialog->setDirectory(folders->start(kind));
  // The lambda's shared pointer keeps the folders alive as long as the connection.
  QObject::connect(dialog, &QFileDialog::filesSelected, dialog,
                   [folders](const QStringList& paths) { folders->remember(paths); });
  return dialog;
}

}  // namespace corvane::app::desktop
