#include "app/desktop/conversation/ThreadRules.h"

namespace corvane::app::desktop {

std::vector<model::Line> threadReplies(const model::RoomLog* log, const std::vector<model::Line>* outbox,
                                       const std::string& root) {
  std::vector<model::Line> replies = log != nullptr ? log->threadLines(root) : std::vector<model::Line>{};
  if (outbox != nullptr) {
    for (const model::Line& line : *outbox) {
      if (line.payload.has_value() && line.payload->threadRoot == root) replies.push_back(line);
    }
  }
  return replies;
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
