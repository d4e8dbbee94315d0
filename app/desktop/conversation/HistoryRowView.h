#pragma once
// One item of the message list as widgets: the day divider and the "New messages" divider above a
// line when its decoration asks for them, then its system line or message row; or the thread's
// reply count row.
#include <QString>
#include <QWidget>

#include "app/desktop/conversation/HistoryItems.h"
#include "app/desktop/conversation/HistoryModel.h"
#include "app/desktop/conversation/MessageRow.h"

namespace corvane::app::desktop {

struct HistoryRowSetup {
  std::string room;
  HistoryItem item;
  model::Line line;   // the item's line; unused for the count row
  QString countText;  // the count row's text
  // The line's thread: its loaded replies and the last one's time.
  std::size_t replies = 0;
  std::optional<model::Instant> lastReplyAt;
  bool isDM = false;
  bool inThread = false;
};

class HistoryRowView final : public QWidget {
  Q_OBJECT

 public:
  HistoryRowView(const HistoryRowSetup& setup, const MessageListContext& context, const MessageActions& actions,
                 int width, QWidget* parent = nullptr);

  // The message row of a line that is not a system line; null otherwise.
  MessageRow* messageRow() const { return row_; }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 private:
  MessageRow* row_ = nullptr;
};

}  // namespace corvane::app::desktop
