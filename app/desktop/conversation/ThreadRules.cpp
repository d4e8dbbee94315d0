#include "app/desktop/conversation/ThreadRules.h"

#include <algorithm>

namespace corvane::app::desktop {

namespace {

// A pending reply to `root` that the log does not show yet.
bool shownPendingReply(const model::Line& line, const model::RoomLog* log, const std::string& root) {
  return model::stillPending(line, log) && line.payload.has_value() && line.payload->threadRoot == root;
}

}  // namespace

std::vector<model::Line> threadReplies(const model::RoomLog* log, const std::vector<model::Line>* outbox,
                                       const std::string& root) {
  std::vector<model::Line> replies = log != nullptr ? log->threadLines(root) : std::vector<model::Line>{};
  if (outbox != nullptr) {
    for (const model::Line& line : *outbox) {
      if (shownPendingReply(line, log, root)) replies.push_back(line);
    }
  }
  return replies;
}

std::size_t pendingReplyCount(const model::RoomLog* log, const std::vector<model::Line>* outbox,
                              const std::string& root) {
  if (outbox == nullptr) return 0;
  return static_cast<std::size_t>(std::count_if(outbox->begin(), outbox->end(), [log, &root](const model::Line& line) {
    return shownPendingReply(line, log, root);
  }));
}

QString replyCountText(std::size_t replies) {
  if (replies == 0) return QStringLiteral("No replies yet");
  if (replies == 1) return QStringLiteral("1 reply");
  return QString::number(replies) + QStringLiteral(" replies");
}

HistoryInputs threadHistoryInputs(const std::optional<model::Line>& rootLine, std::vector<model::Line> replies) {
  HistoryInputs inputs;
  inputs.inThread = true;
  if (rootLine) {
    inputs.countAfterFirst = replyCountText(replies.size());
    inputs.lines.reserve(replies.size() + 1);
    inputs.lines.push_back(*rootLine);
  }
  inputs.lines.insert(inputs.lines.end(), std::make_move_iterator(replies.begin()),
                      std::make_move_iterator(replies.end()));
  return inputs;
}

}  // namespace corvane::app::desktop
