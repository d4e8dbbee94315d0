#pragma once
// The sheet of one thread: its root, a row counting the replies, the replies (pending ones too) and
// a composer writing into the thread, with "Done". It marks nothing read, loads no older history
// and never scrolls by itself.
#include <cstddef>
#include <string>

#include <QDialog>
#include <QPointer>

#include "app/desktop/components/EmojiPickerView.h"
#include "app/desktop/components/ViewTasks.h"
#include "app/desktop/conversation/ConversationContext.h"
#include "app/desktop/conversation/FilePreviewDialog.h"
#include "app/desktop/conversation/HistoryFilter.h"
#include "app/desktop/conversation/HistoryRows.h"

class QPushButton;

namespace corvane::app::desktop {

class ThreadView final : public QDialog {
  Q_OBJECT

 public:
  // `rows`: the room's rows, which the thread filters; none: the sheet makes its own.
  ThreadView(ConversationContext context, std::string room, std::string root, QWidget* parent = nullptr,
             HistoryRows* rows = nullptr);

  const std::string& room() const { return room_; }
  const std::string& root() const { return root_; }
  HistoryList* history() const { return history_; }
  // The thread's rows: the root, then its replies.
  HistoryFilter* threadRows() const { return rows_; }
  QWidget* composer() const { return composer_; }
  QPushButton* doneButton() const { return done_; }
  // The row actions handed to the history list.
  const MessageActions& actions() const { return actions_; }
  EmojiPickerView* emojiPicker() const { return picker_.data(); }
  FilePreviewDialog* preview() const { return preview_.data(); }

 private:
  void refresh();
  MessageActions makeActions();

  ConversationContext context_;
  std::string room_;
  std::string root_;
  MessageActions actions_;
  HistoryFilter* rows_ = nullptr;
  HistoryList* history_ = nullptr;
  QWidget* composer_ = nullptr;
  std::size_t pendingShown_ = 0;  // the outbox's replies on screen
  QPushButton* done_ = nullptr;
  QPointer<EmojiPickerView> picker_;
  QPointer<FilePreviewDialog> preview_;
  ViewTasks tasks_{context_.components.main};
};

}  // namespace corvane::app::desktop
