#pragma once
// The home window's "New folder" question and what its "Create" does: the folder is made and the
// room it was asked for is filed in it.
#include <string>

#include <QPointer>

#include "app/async/Task.h"
#include "app/desktop/shell/ShellScreenModel.h"

class QInputDialog;
class QWidget;

namespace corvane::app::desktop {

// "New folder" with the field "Name" and the buttons "Cancel" and "Create" (always enabled: only
// the model judges the name), unopened, as a child of `parent`.
QInputDialog* makeNewFolderDialog(QWidget* parent);

// Makes the folder `name` and, when the model made one, files `room` in it, which drops the room's
// manual order. A name of only white space makes and moves nothing; failures show in the window's
// banner. Ends quietly once the model's view is gone (the model's own waits end with its session).
async::Task<void> fileRoomInNewFolder(QPointer<ShellScreenModel> model, std::string room, std::string name);

}  // namespace corvane::app::desktop
