#pragma once
// What the room sheets are built with: the model they read and ask, and the shared components'
// context (avatars, the main executor that runs the sheets' tasks, the appearance they paint in).
#include <memory>

#include "app/desktop/components/CropperView.h"
#include "app/desktop/components/PictureViews.h"
#include "app/desktop/rooms/RoomSheetsModel.h"

namespace corvane::app::desktop {

struct RoomSheetsContext {
  std::shared_ptr<RoomSheetsModel> model = {};
  // Its executor must outlive every task the sheets start (a save outlives its sheet).
  ComponentContext components;
  // How the photo cropper encodes; none: its own JPEG encoding.
  CropperView::Encoder cropEncoder = {};
};

}  // namespace corvane::app::desktop
