#pragma once
// The window-modal file dialog of a pick: pictures get the picture filters, and the dialog starts
// where the shared picker folders say and tells them the folder of what was picked. Opened with
// open() by the caller, deleted when closed.
#include <memory>

#include <QString>

#include "app/desktop/components/PickerFolders.h"

class QFileDialog;
class QWidget;

namespace corvane::app::desktop {

// `folders` may be null: the dialog then starts as PickerFolders would before any pick.
QFileDialog* makePickFileDialog(QWidget* parent, const QString& title, PickKind kind, bool several,
                                std::shared_ptr<PickerFolders> folders);

}  // namespace corvane::app::desktop
