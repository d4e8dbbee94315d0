#pragma once
// What a thread sheet shows, without widgets: its replies and the history list's inputs.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <QString>

#include "app/desktop/conversation/ConversationParts.h"
#include "app/model/values/Line.h"
#include "app/model/values/RoomLog.h"

namespace corvane::app::desktop {

// The log's replies to `root` (none without a log), then the outbox's pending replies to it that
// the log does not hold yet, in outbox order.
std::vector<model::Line> threadReplies(const model::RoomLog* log, const std::vector<model::Line>* outbox,
                                       const std::string& root);
// How many of the outbox's lines threadReplies shows.
std::size_t pendingReplyCount(const model::RoomLog* log, const std::vector<model::Line>* outbox,
                              const std::string& root);

// "No replies yet", "1 reply", "2 replies", …
QString replyCountText(std::size_t replies);

// The root with its reply count row, then the replies; only the replies while the root isn't loaded.
HistoryInputs threadHistoryInputs(const std::optional<model::Line>& rootLine, std::vector<model::Line> replies);

}  // namespace corvane::app::desktop
