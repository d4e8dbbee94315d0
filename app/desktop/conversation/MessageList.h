#pragma once
// The history of a conversation or thread as a virtual list anchored at the bottom, over a model of
// rows: items are measured and made into widgets only near the viewport (a few dozen, however long
// the history), other items count with a measured height kept per identity and width, or an
// estimate. The model's inserted, removed, moved and changed rows change only their items and
// their neighbours' decorations. Scrolling keeps the first visible item and its offset in place, so
// older lines arriving above leave the view where it is; at the end of the list the view follows
// the end, catching up with a new last line on the "Newest messages" spring. When the first item
// comes into view, older history is asked of the model (fetchMore).
#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/desktop/conversation/ConversationParts.h"
#include "app/desktop/conversation/HistoryItems.h"
#include "app/desktop/conversation/HistoryModel.h"

class QEasingCurve;
class QVariantAnimation;

namespace corvane::app::desktop {

class HistoryRowView;
class MessageRow;

class MessageList final : public HistoryList {
  Q_OBJECT

 public:
  MessageList(MessageListContext context, std::string room, MessageActions actions, QWidget* parent = nullptr);
  ~MessageList() override;

  void setInputs(HistoryInputs inputs) override;
  bool atBottom() const override { return atBottom_; }
  void scrollToEnd() override;
  void glideToEnd() override;
  // Centres the line, scrolling there with the platform's default animation.
  void scrollToMessage(const std::string& msgId) override;
  // The scroll under way (a jump or a glide to the end); stopped once it is over.
  QVariantAnimation* scrollAnimation() const { return scrollMotion_; }

  // Builds the shown rows again, for changes the lines do not carry (names, flags).
  void refreshRows();

  // What the list holds now, for tests and measurements.
  std::size_t itemCount() const { return items_.size(); }
  std::size_t liveRowCount() const { return live_.size(); }
  // The items whose measured height it keeps with the line it was measured for.
  std::size_t measuredCount() const { return measured_.size(); }
  // The message row of the line with this row identity while it is near the viewport; else null.
  MessageRow* liveMessageRow(const std::string& identity) const;
  // The lead's widget (the spinner or the screen's widget) while it is near the viewport; else null.
  QWidget* liveLead() const;
  // The identity of the first item the viewport shows, past the lead, and how far its top lies above
  // the viewport's (negative: below it).
  std::optional<std::pair<std::string, int>> firstVisibleItem() const;

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool viewportEvent(QEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  // What a row reads of the model besides its line: a change builds the row again.
  struct RowReads {
    std::string me;
    bool flagged = false;
    std::size_t replies = 0;
    std::optional<model::Instant> lastReplyAt;
    std::optional<model::Line> quoted;
    bool operator==(const RowReads&) const = default;
  };
  struct LiveRow {
    QWidget* widget = nullptr;
    model::Line line;
    HistoryItem item;
    int width = 0;
    RowReads reads;
    QString countText;
  };
  struct MeasuredHeight {
    model::Line line;
    LineDecoration decoration;
    int width = 0;
    int height = 0;
  };

  void setRows(QAbstractItemModel* rows);
  // Drops the live rows whose reads of the model (names, flag, thread, quote) or count text changed.
  void dropChangedLiveRows();
  // Builds every item again from the rows, keeping the first visible item where it is.
  void rebuildItems();
  void rowsInserted(int first, int last);
  void rowsRemoved(int first, int last);
  void rowsMoved(int start, int destination);
  void rowsChanged(int first, int last);
  // The item index of a row's item.
  std::size_t itemOfRow(std::size_t row) const;
  // Decides the decorations of the rows' items in [first, last] again (clamped to the rows).
  void redecorate(std::ptrdiff_t first, std::ptrdiff_t last);
  // Runs `change` on the items, then puts the first visible item back where it was.
  template <typename Change>
  void keepingAnchor(Change&& change);
  std::size_t rowCount() const;
  const model::Line* rowLine(std::size_t row) const;
  void viewportResized();
  void scrollTo(int offset);
  // Where centring the item puts the top of the viewport, its neighbours measured on the way.
  int centredScroll(std::size_t index);
  void centreNow(const std::string& msgId);
  // What the scroll motion moves: the viewport's top, or how far the view lags behind the end it
  // follows.
  enum class ScrollDrive { position, endLag };
  // Moves what `drive` names from `from` to `to` on `curve` over `duration`, then runs `settle`.
  void animateScroll(ScrollDrive drive, int from, int to, const QEasingCurve& curve, int duration,
                     std::function<void()> settle);
  // The "Newest messages" spring, ending with the view following the end.
  void springToEnd(ScrollDrive drive, int from, int to);
  // The end moved away from the viewport's top at `shown` while the view followed it: the view
  // catches up on the spring (at once without motion).
  void catchUpWithEnd(int shown);
  void insertRowItems(int first, int last);
  // The viewport's top while the view follows the end.
  int followedScroll() const { return std::max(0, maxScroll() - endLag_); }
  void relayout();
  RowReads rowReads(const HistoryItem& item, const model::Line* line) const;
  int itemHeight(std::size_t index, int width) const;
  void rebuildOffsets();
  int contentHeight() const;
  int maxScroll() const;
  std::size_t itemAt(int y) const;
  // The item at y that keeps its place when heights above it change: past the lead.
  std::size_t anchorItemAt(int y) const;
  // Makes (or keeps) the widgets of items in [first, last]; true when a measured height changed.
  bool ensureLiveRows(std::size_t first, std::size_t last, int width);
  QWidget* makeRow(std::size_t index, int width);
  QWidget* makeLead();
  void dropLiveRowsOutside(std::size_t first, std::size_t last);
  // Forgets the measurements of items far from the live ones [first, last].
  void forgetFarMeasurements(std::size_t first, std::size_t last);
  void syncScrollBar();
  bool leadIs(std::size_t index) const;
  void updateEnds();
  const model::Line* lineOf(const HistoryItem& item) const;

  MessageListContext context_;
  std::string room_;
  MessageActions actions_;
  HistoryInputs inputs_;
  QAbstractItemModel* rows_ = nullptr;
  std::vector<QMetaObject::Connection> rowConnections_;
  std::vector<HistoryItem> items_;
  std::vector<int> heights_;
  std::vector<int> offsets_;  // offsets_[i] = top of item i; offsets_.back() = content height
  std::unordered_map<std::string, MeasuredHeight> measured_;
  std::map<std::string, LiveRow> live_;

  int resizedWidth_ = -1;   // the viewport's width at its last resize, when every item was measured
  QVariantAnimation* scrollMotion_ = nullptr;
  std::function<void()> settleScroll_;  // the motion's last step, run at its end
  ScrollDrive drive_ = ScrollDrive::position;
  int endLag_ = 0;          // how far the view following the end is still above it
  int scroll_ = 0;          // content offset of the viewport's top
  bool stickToEnd_ = true;  // the view follows the end of the list
  bool inLayout_ = false;
  bool atBottom_ = true;
  bool firstShown_ = false;
  std::string firstShownIdentity_;
};

// The factory of the screens: message lists of this context.
HistoryListFactory messageListFactory(MessageListContext context);

}  // namespace corvane::app::desktop
