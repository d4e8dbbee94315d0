#include "app/desktop/conversation/ThreadRules.h"

#include "app/desktop/conversation/HistoryRoles.h"

namespace corvane::app::desktop {

QString replyCountText(std::size_t replies) {
  if (replies == 0) return QStringLiteral("No replies yet");
  if (replies == 1) return QStringLiteral("1 reply");
  return QString::number(replies) + QStringLiteral(" replies");
}

HistoryInputs threadHistoryInputs(QAbstractItemModel& rows, const std::string& root) {
  HistoryInputs inputs;
  inputs.inThread = true;
  inputs.rows = &rows;
  const int count = rows.rowCount();
  const model::Line* first = count > 0 ? historyLine(rows.index(0, 0)) : nullptr;
  if (first != nullptr && first->msgId == root && !first->pending) {
    inputs.countAfterFirst = replyCountText(static_cast<std::size_t>(count - 1));
  }
  return inputs;
}

}  // namespace corvane::app::desktop
