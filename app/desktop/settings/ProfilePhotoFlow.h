#pragma once
// Changing the profile photo: a Qt (not native) file dialog of the image types the reader knows,
// the picked file (at most 50 MiB) decoded under the reader's allocation limit, the cropper, and
// its 512 × 512 JPEG uploaded. Each step is a window-modal sheet over `over`; a file that is no
// image opens nothing, and the upload finishes after the sheets closed.
#include <memory>

#include "app/async/Executor.h"
#include "app/desktop/settings/SettingsScreenModel.h"

class QWidget;

namespace corvane::app::desktop {

void pickProfilePhoto(QWidget* over, std::shared_ptr<SettingsScreenModel> model, async::Executor* main);

}  // namespace corvane::app::desktop
