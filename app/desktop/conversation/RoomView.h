#pragma once
// The screen of one open conversation: the header, the history (its first item the welcome card or
// the older history's spinner, the typing row below it, and the floating "Newest messages" button),
// and the composer. It brings the room up to date and loads its members when it
// opens, marks the room read when it opens and whenever the last shown line changes, and keeps the
// "New messages" mark of the moment it opened. Made anew for each room shown.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include "app/async/Cancellation.h"
#include "app/desktop/components/EmojiPickerView.h"
#include "app/desktop/components/ViewTasks.h"
#include "app/desktop/conversation/ConversationContext.h"
#include "app/desktop/conversation/FilePreviewDialog.h"
#include "app/desktop/conversation/HistoryFilter.h"
#include "app/desktop/conversation/HistoryRows.h"
#include "app/desktop/conversation/NewestButton.h"
#include "app/desktop/conversation/RoomHeadText.h"
#include "app/desktop/conversation/RoomViewRules.h"
#include "app/desktop/conversation/RoomWelcome.h"

class QVBoxLayout;

namespace corvane::app::desktop {

class RoomHead;
class ThreadView;
class TypingRow;

class RoomView final : public QWidget {
  Q_OBJECT

 public:
  RoomView(ConversationContext context, std::string roomId, QWidget* parent = nullptr);
  ~RoomView() override;

  const std::string& roomId() const { return roomId_; }
  std::optional<std::uint64_t> firstUnread() const { return firstUnread_; }
  bool atBottom() const { return atBottom_; }

  RoomHead* head() const { return head_; }
  HistoryList* history() const { return history_; }
  // The room's rows (its log's lines and pending ones), and those the history shows.
  HistoryRows* rows() const { return rows_; }
  HistoryFilter* shownRows() const { return shown_; }
  QWidget* composer() const { return composer_; }
  TypingRow* typingRow() const { return typing_; }
  // The first item of the history: the welcome card, the older history's spinner, or neither.
  HistoryLead lead() const { return lead_; }
  // The welcome card while the history shows it (it makes the card when the card comes into view).
  RoomWelcome* welcomeCard() const { return welcome_.data(); }
  NewestButton* newestButton() const { return newest_; }
  const MessageActions& actions() const { return actions_; }
  // How often a change of this room redrew the screen (its head, background and history).
  std::size_t roomRedraws() const { return roomRedraws_; }

  // The sheets while they are shown.
  QDialog* infoSheet() const { return info_.data(); }
  ThreadView* threadSheet() const;
  EmojiPickerView* emojiPicker() const { return picker_.data(); }
  FilePreviewDialog* preview() const { return preview_.data(); }

  // Open the room's details and the thread under `rootMsgId` here, as the window navigator asks;
  // the screen's own controls ask the navigator.
  void showInfo();
  void showThread(const std::string& rootMsgId);
  // Gives the keyboard to the composer (after an action in the conversation), while on screen.
  void focusComposer();

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  MessageActions makeActions();
  void roomChanged();
  void peopleChanged(const std::set<std::string>& users);
  void refreshLines();
  void refreshTopItem();
  QWidget* makeWelcomeCard(QWidget* parent);
  void refreshBackground();
  void placeNewestButton();
  void setAtBottom(bool atBottom);
  void startOpening();

  ConversationContext context_;
  std::string roomId_;
  std::optional<std::uint64_t> firstUnread_;
  bool atBottom_ = true;
  LastLineWatch lastLine_;
  NewestSeqWatch newestSeq_;
  std::size_t pendingShown_ = 0;  // the outbox's lines on screen
  MessageActions actions_;

  RoomHead* head_ = nullptr;
  QWidget* historyPane_ = nullptr;
  QVBoxLayout* historyColumn_ = nullptr;
  HistoryRows* rows_ = nullptr;
  HistoryFilter* shown_ = nullptr;
  HistoryList* history_ = nullptr;
  HistoryLead lead_ = HistoryLead::none;
  std::optional<WelcomeText> welcomeText_;
  std::size_t roomRedraws_ = 0;
  std::uint64_t welcomeVersion_ = 0;  // the card's key in the history: a new text, a new card
  QPointer<RoomWelcome> welcome_;
  TypingRow* typing_ = nullptr;
  NewestButton* newest_ = nullptr;
  QWidget* composer_ = nullptr;
  bool composerFocused_ = false;

  QPointer<QDialog> info_;
  QPointer<QDialog> thread_;
  QPointer<EmojiPickerView> picker_;
  QPointer<FilePreviewDialog> preview_;
  ViewTasks tasks_{context_.components.main};
};

}  // namespace corvane::app::desktop
