#pragma once
// One message of a conversation as the message row spec decides it: the avatar column, the header,
// the bubble (markers, reply quote, GIF, attachments, text, time line) and, under it, the usage
// footer, the thread summary and the reaction chips; plus the bubble's context menu and the
// confirmation of a deletion for everyone.
#include <string>

#include <QMenu>
#include <QWidget>

#include "app/desktop/conversation/ConversationParts.h"
#include "app/desktop/conversation/HistoryModel.h"
#include "app/desktop/conversation/MessageRowSpec.h"

class QMessageBox;

namespace corvane::app::desktop {

class MessageTextDialog;

// What a row is made of besides the list's context: its line, its place in a group, the room.
struct MessageRowSetup {
  std::string room;
  model::Line line;
  bool startsGroup = true;
  bool endsGroup = true;
  bool isDM = false;
  bool inThread = false;
  // The thread this line roots, as the history knows it: its loaded replies and the last one's time.
  std::size_t threadReplies = 0;
  std::optional<model::Instant> lastReplyAt;
};

// The inputs of the row spec for one line, read from the model.
RowInputs messageRowInputs(const MessageRowSetup& setup, const MessageListContext& context);

// The name a row is found by: the sender and the line's preview ("Ann: hello").
QString messageRowAccessibleName(const MessageRowSpec& spec, const model::Line& line);

// The rich text of a message's text: escaped runs, links kept only for http, https and mailto.
QString messageRichText(const std::string& text, bool mine, const std::function<bool(std::string_view)>& isMention,
                        look::Appearance appearance);
// Whether a link of a message may be opened.
bool openableMessageLink(const QUrl& url);

class MessageRow final : public QWidget {
  Q_OBJECT

 public:
  // `width` is the width the row is laid out at: it decides where the texts wrap.
  MessageRow(MessageRowSetup setup, const MessageListContext& context, MessageActions actions, int width,
             QWidget* parent = nullptr);

  const MessageRowSpec& spec() const { return spec_; }
  const model::Line& line() const { return setup_.line; }
  QWidget* bubble() const { return bubble_; }

  // The bubble's context menu as the row's menu entries list it; none for a line without one. The caller owns it.
  QMenu* makeContextMenu(QWidget* parent);
  // Opens the confirmation of a deletion for everyone (window-modal, with open()).
  QMessageBox* confirmDelete();
  // Opens the whole text of the message as plain text (window-modal, with open()); the row shows
  // a long text cut, with "Show more". None for a line without text.
  MessageTextDialog* showWholeText();

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void build(int width);
  QWidget* buildHeader();
  QWidget* buildBubble(int contentWidth);
  void addContent(QWidget* bubble, class BubbleLayout* layout, const QColor& foreground, int contentWidth);
  QWidget* buildTimeLine(const QColor& colour);
  QWidget* buildReactions();
  void runMenuItem(RowMenuItem item, const std::string& emoji = {});

  MessageRowSetup setup_;
  MessageListContext context_;
  MessageActions actions_;
  MessageRowSpec spec_;
  QWidget* bubble_ = nullptr;
};

}  // namespace corvane::app::desktop
