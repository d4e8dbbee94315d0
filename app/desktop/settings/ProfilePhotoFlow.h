#pragma once
// Changing the profile photo: a Qt (not native) file dialog of PNG, JPEG and GIF files, the picked
// file read on the pool by the photo reader (bounded in size, pixels and JPEG scans; other formats
// refused), the cropper, and its 512 × 512 JPEG uploaded. Each step is a window-modal sheet over
// `over`; a file that is no such picture opens nothing, and the upload finishes after the sheets
// closed.
#include <memory>

#include "app/desktop/components/PickerFolders.h"
#include "app/desktop/components/ViewTasks.h"
#include "app/desktop/settings/SettingsScreenModel.h"

class QWidget;

namespace corvane::app::desktop {

// `tasks` are those of `over`; `folders`: where the dialog starts, shared with the program's other pickers.
void pickProfilePhoto(QWidget* over, std::shared_ptr<SettingsScreenModel> model, ViewTasks& tasks,
                      std::shared_ptr<PickerFolders> folders);

}  // namespace corvane::app::desktop
