#pragma once
// What the conversation and thread screens are built with: the model they read and ask, the shared
// components' context (avatars, pictures, the main executor), the parts made elsewhere (the history
// list, the composer, the room's details sheet), the window navigator that opens a room's thread and
// sheets, the clock of the typing row and where attachment previews are written.
#include <functional>
#include <memory>
#include <string>

#include <QDialog>
#include <QString>

#include "app/desktop/components/PictureViews.h"
#include "app/desktop/components/WindowNavigator.h"
#include "app/desktop/conversation/ConversationParts.h"
#include "app/desktop/conversation/ConversationScreenModel.h"
#include "app/kit/http/MonotonicClock.h"
#include "app/look/Color.h"
#include "app/model/values/IsoDate.h"

namespace corvane::app::desktop {

struct ConversationContext {
  std::shared_ptr<ConversationScreenModel> model = {};
  // Its executor runs the screens' tasks; it must outlive every task they start.
  ComponentContext components;
  HistoryListFactory history = {};
  ComposerFactory composer = {};
  // The room's details sheet; none: the details button opens nothing.
  std::function<QDialog*(const std::string& roomId, QWidget* parent)> roomInfo = {};
  // Where the room's details and threads are asked for; none: the room's screen opens them itself.
  // It must outlive the screens.
  WindowNavigator* navigator = nullptr;
  // The wall clock, for the times shown.
  std::function<model::Instant()> now = [] { return std::chrono::system_clock::now(); };
  // The monotonic clock, for how long typing marks show.
  std::function<kit::MonotonicInstant()> monotonicNow = [] { return std::chrono::steady_clock::now(); };
  // The private folder under which attachment previews are written; empty: AttachmentPreviews::defaultBase().
  QString previewBase = {};
  // Whether the "Newest messages" button scales and fades in and out (false: it shows at once).
  bool animated = true;
};

}  // namespace corvane::app::desktop
