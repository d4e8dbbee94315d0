#pragma once
// What a thread sheet shows, without widgets: its count text and the history list's inputs.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <QString>

#include "app/desktop/conversation/ConversationParts.h"
#include "app/model/values/Line.h"
#include "app/model/values/RoomLog.h"

namespace corvane::app::desktop {

// "No replies yet", "1 reply", "2 replies", …
QString replyCountText(std::size_t replies);

// A thread's rows with the reply count row after the root; no count row while the root isn't loaded.
HistoryInputs threadHistoryInputs(QAbstractItemModel& rows, const std::string& root);

}  // namespace corvane::app::desktop
