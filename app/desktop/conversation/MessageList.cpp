/*
 * Shows a long message history with widgets only for items near the viewport; the others take a
 * cached or estimated height. Model signals and new inputs edit the parallel arrays items_ and
 * heights_ inside keepingAnchor, which notes the first visible item, applies the change, sums
 * heights into offsets_ and calls relayout. There nearby rows are made, measured and placed, and
 * the scroll bar is synced. Scrolling ends in the same relayout, with stickToEnd_ deciding whether
 * the view follows the end. Positions can be looked up only while offsets_ matches the other two
 * arrays.
 */
#include "app/desktop/conversation/MessageList.h"

#include <algorithm>
#include <limits>
#include <set>
#include <utility>

#include <QEvent>
#include <QKeyEvent>
#include <QProgressBar>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "app/desktop/components/Motion.h"
#include "app/desktop/conversation/HistoryRoles.h"
#include "app/desktop/conversation/HistoryRowView.h"

namespace corvane::app::desktop {

namespace {
// Items this far above and below the viewport get widgets too, so a short scroll shows rows at once.
constexpr int kLiveMarginRatio = 2;  // a fraction of the viewport height: 1/2
// Enough passes for measured heights to settle the anchor after estimates were replaced.
constexpr int kMaxLayoutPasses = 4;
// Caps one measured row, so that a huge size hint can't use up the offset range by itself.
constexpr int kMaxItemHeight = 1'000'000;
constexpr int kScrollStep = 24;
constexpr int kSpinnerLeadPadding = 10;
constexpr int kSpinnerLeadBarHeight = 6;
// Measurements (each with a copy of its line) are kept for this many items on each side of the live
// rows; farther ones are forgotten once twice as many gathered, so a scroll through a long history
// and back keeps no copy of every line it passed. Their heights stay until the items are built again.
constexpr std::size_t kMeasuredMargin = 200;

int measuredRowHeight(const QWidget& row, int width) {
  return row.hasHeightForWidth() ? row.heightForWidth(width) : row.sizeHint().height();
}

// Adds in 64 bits and clamps to 0 through half the int maximum, so a plain int sum of two results
// still fits. The lower bound matters for negative anchor distances: 10 plus -30 gives 0.
int saturatingAdd(int a, int b) {
  const long long sum = static_cast<long long>(a) + b;
  return static_cast<int>(std::clamp<long long>(sum, 0, std::numeric_limits<int>::max() / 2));
}
}  // namespace

MessageList::MessageList(MessageListContext context, std::string room, MessageActions actions, QWidget* parent)
    : HistoryList(parent), context_(std::move(context)), room_(std::move(room)), actions_(std::move(actions)) {
  setAccessibleName(QStringLiteral("Messages"));
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // A bar that is always there keeps the viewport's width the same when the content outgrows the
  // view; a change of width would make the cached heights unusable.
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // The rows lie on the screen's background: the viewport paints none of its own.
  viewport()->setAutoFillBackground(false);
  viewport()->setBackgroundRole(QPalette::Window);
  verticalScrollBar()->setSingleStep(kScrollStep);
  verticalScrollBar()->setAccessibleName(QStringLiteral("Message history scroll bar"));
  setFocusPolicy(Qt::StrongFocus);
  // offsets_ has one entry more than items_, even for an empty list, because contentHeight reads
  // its last entry.
  offsets_.push_back(0);
}

MessageList::~MessageList() = default;

// Takes the cheapest path that fits. New rows or decoration inputs rebuild every item; otherwise
// only the lead is replaced, added or removed, and stale live rows are dropped. A count present
// before and after causes no rebuild even if its text differs: dropChangedLiveRows compares the
// text.
void MessageList::setInputs(HistoryInputs inputs) {
  const bool newRows = inputs.rows != rows_;
  // What decorates every line, or the row the count follows: every item is built again.
  const bool redecorates = newRows || inputs.firstUnread != inputs_.firstUnread || inputs.before != inputs_.before ||
                           inputs.countAfterFirst.has_value() != inputs_.countAfterFirst.has_value() ||
                           inputs.isDM != inputs_.isDM || inputs.inThread != inputs_.inThread;
  // Read before the inputs are replaced: whether there was a lead decides between replacing,
  // erasing and inserting the front item.
  const std::optional<HistoryItem> oldLead = leadItem(inputs_);
  inputs_ = std::move(inputs);
  if (newRows) setRows(inputs_.rows);
  if (redecorates) {
    rebuildItems();
    return;
  }
  const std::optional<HistoryItem> lead = leadItem(inputs_);
  keepingAnchor([&] {
    if (oldLead && lead) {
      items_.front() = *lead;
      heights_.front() = itemHeight(0, viewport()->width());
    } else if (oldLead) {
      items_.erase(items_.begin());
      heights_.erase(heights_.begin());
    } else if (lead) {
      items_.insert(items_.begin(), *lead);
      heights_.insert(heights_.begin(), itemHeight(0, viewport()->width()));
    }
    dropChangedLiveRows();
  });
}

// Keeps live rows whose readings and count text still match and drops the rest; relayout makes the
// needed ones again. When offsets_ doesn't fit items_, as just after a lead was added or removed,
// positions can't be looked up, so every live row goes.
void MessageList::dropChangedLiveRows() {
  // Live rows lie near the viewport: only the items there are looked at, whatever the list's length.
  std::set<std::string> kept;
  if (!items_.empty() && offsets_.size() == items_.size() + 1) {
    // One whole viewport each way, wider than the half that relayout keeps live: with a height of
    // 600 at scroll 1000 this covers 400 to 2200, relayout 700 to 1900.
    const int margin = viewport()->height();
    const std::size_t first = itemAt(std::max(0, scroll_ - margin));
    const std::size_t last = itemAt(saturatingAdd(scroll_, 2 * margin));
    for (std::size_t index = first; index <= last && index < items_.size(); ++index) {
      const HistoryItem& item = items_[index];
      const auto found = live_.find(item.identity);
      if (found == live_.end()) continue;
      const bool keeps = found->second.reads == rowReads(item, lineOf(item)) &&
                         (item.kind != HistoryItemKind::countRow ||
                          found->second.countText == inputs_.countAfterFirst.value_or(QString()));
      if (keeps) kept.insert(item.identity);
    }
  }
  // Shown rows whose names, flag, thread or quote changed in the model are built again.
  for (auto it = live_.begin(); it != live_.end();) {
    if (kept.contains(it->first)) {
      ++it;
      continue;
    }
    it->second.widget->hide();
    it->second.widget->deleteLater();
    it = live_.erase(it);
  }
}

// Moves the connections from the old model to the new one; null only disconnects. It builds no
// items: setInputs calls rebuildItems afterwards.
void MessageList::setRows(QAbstractItemModel* rows) {
  for (const QMetaObject::Connection& connection : rowConnections_) disconnect(connection);
  rowConnections_.clear();
  rows_ = rows;
  if (rows_ == nullptr) return;
  rowConnections_.push_back(connect(rows_, &QAbstractItemModel::rowsInserted, this,
                                    [this](const QModelIndex&, int first, int last) { rowsInserted(first, last); }));
  rowConnections_.push_back(connect(rows_, &QAbstractItemModel::rowsRemoved, this,
                                    [this](const QModelIndex&, int first, int last) { rowsRemoved(first, last); }));
  rowConnections_.push_back(
      connect(rows_, &QAbstractItemModel::rowsMoved, this,
              [this](const QModelIndex&, int start, int, const QModelIndex&, int destination) {
                rowsMoved(start, destination);
              }));
  rowConnections_.push_back(connect(rows_, &QAbstractItemModel::dataChanged, this,
                                    [this](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
                                      rowsChanged(topLeft.row(), bottomRight.row());
                                    }));
  rowConnections_.push_back(connect(rows_, &QAbstractItemModel::modelReset, this, &MessageList::rebuildItems));
  rowConnections_.push_back(connect(rows_, &QAbstractItemModel::layoutChanged, this, &MessageList::rebuildItems));
  // When destroyed is emitted the model's own part is already gone, so both pointers are cleared
  // before rebuildItems, which would otherwise call rowCount on it.
  rowConnections_.push_back(connect(rows_, &QObject::destroyed, this, [this] {
    rows_ = nullptr;
    inputs_.rows = nullptr;
    rowConnections_.clear();
    rebuildItems();
  }));
}

std::size_t MessageList::rowCount() const {
  return rows_ != nullptr ? static_cast<std::size_t>(std::max(0, rows_->rowCount())) : 0;
}

const model::Line* MessageList::rowLine(std::size_t row) const {
  if (rows_ == nullptr || row >= rowCount()) return nullptr;
  return historyLine(rows_->index(static_cast<int>(row), 0));
}

// The anchor is taken from the old offsets and found again by identity in the new ones: scrolled
// 20 into an item at 500, with 300 inserted above, scroll_ goes from 520 to 820. If the anchor
// item is gone, scroll_ keeps its value and relayout clamps it.
template <typename Change>
void MessageList::keepingAnchor(Change&& change) {
  // What the user sees stays: the first visible item keeps its offset unless the view follows the end.
  const std::optional<std::pair<std::string, int>> anchor = firstVisibleItem();
  change();
  rebuildOffsets();
  if (!stickToEnd_ && anchor) {
    const auto found = std::find_if(items_.begin(), items_.end(),
                                    [&](const HistoryItem& item) { return item.identity == anchor->first; });
    if (found != items_.end()) {
      scroll_ = saturatingAdd(offsets_[static_cast<std::size_t>(found - items_.begin())], anchor->second);
    }
  }
  relayout();
}

void MessageList::rebuildItems() {
  keepingAnchor([this] {
    const std::size_t count = rowCount();
    std::vector<const model::Line*> lines;
    lines.reserve(count);
    for (std::size_t row = 0; row < count; ++row) {
      const model::Line* line = rowLine(row);
      if (line == nullptr) break;  // a model without lines shows none
      lines.push_back(line);
    }
    items_ = historyItems(inputs_, lines, context_.model->facts().myUserId(), context_.zone);
    heights_.assign(items_.size(), 0);
    const int width = viewport()->width();
    for (std::size_t index = 0; index < items_.size(); ++index) heights_[index] = itemHeight(index, width);
    // Needed here although keepingAnchor does it again afterwards: dropChangedLiveRows finds the
    // items near the viewport through the offsets.
    rebuildOffsets();
    dropChangedLiveRows();
  });
}

// Maps a model row to its item index. With a lead and a count row, row 0 is item 1, the count row
// item 2 and row 1 item 3. The lead is read from items_ but the count from inputs_, so the two
// must agree when this is called.
std::size_t MessageList::itemOfRow(std::size_t row) const {
  const std::size_t lead = leadIs(0) ? 1 : 0;
  const std::size_t count = inputs_.countAfterFirst && row >= 1 ? 1 : 0;
  return lead + row + count;
}

bool MessageList::leadIs(std::size_t index) const {
  return index < items_.size() && items_[index].kind == HistoryItemKind::lead;
}

// A line's decoration depends on both neighbours, so callers include the rows beside a change. The
// range is signed and clamped here: first may come in as -1, and an empty model makes last -1, so
// the loop doesn't run.
void MessageList::redecorate(std::ptrdiff_t first, std::ptrdiff_t last) {
  const auto rows = static_cast<std::ptrdiff_t>(rowCount());
  first = std::max<std::ptrdiff_t>(first, 0);
  last = std::min(last, rows - 1);
  DecorationInputs decoration;
  decoration.before = inputs_.before ? &*inputs_.before : nullptr;
  decoration.firstUnread = inputs_.firstUnread;
  decoration.me = context_.model->facts().myUserId();
  decoration.zone = context_.zone;
  const int width = viewport()->width();
  for (std::ptrdiff_t row = first; row <= last; ++row) {
    const model::Line* line = rowLine(static_cast<std::size_t>(row));
    if (line == nullptr) continue;
    // Row 0 has no model row above it; inputs_.before takes that part and may be absent.
    const model::Line* previous = row > 0 ? rowLine(static_cast<std::size_t>(row - 1)) : decoration.before;
    const model::Line* next = row + 1 < rows ? rowLine(static_cast<std::size_t>(row + 1)) : nullptr;
    const std::size_t index = itemOfRow(static_cast<std::size_t>(row));
    if (index >= items_.size()) continue;
    items_[index].decoration = decorateLine(previous, *line, next, decoration);
    heights_[index] = itemHeight(index, width);
  }
}

void MessageList::rowsInserted(int first, int last) {
  // A new last line while the view follows the end: the end moves down, and the view catches up
  // with it on the spring from where it was.
  const bool appended = stickToEnd_ && static_cast<std::size_t>(last) + 1 == rowCount();
  // Noted before the insert, whose relayout changes scroll_.
  const int shown = scroll_;
  insertRowItems(first, last);
  if (appended) catchUpWithEnd(shown);
}

void MessageList::insertRowItems(int first, int last) {
  // The count row follows the first line: a new first line builds the items again.
  if ((inputs_.countAfterFirst && first == 0) || static_cast<std::size_t>(last) + 1 > rowCount()) {
    // A last row beyond the model's count lands here too: the signal then no longer describes the
    // model, and patching single items would go wrong.
    rebuildItems();
    return;
  }
  keepingAnchor([&] {
    const auto added = static_cast<std::size_t>(last - first + 1);
    const std::size_t at = itemOfRow(static_cast<std::size_t>(first));
    // Later lines are renumbered before the new items go in: with 2 rows inserted at 3, the items
    // of rows 3 and 4 become 5 and 6. The lead and the count row stand for no model row and are
    // skipped.
    for (std::size_t index = at; index < items_.size(); ++index) {
      if (items_[index].kind == HistoryItemKind::line) items_[index].row += added;
    }
    std::vector<HistoryItem> made;
    made.reserve(added);
    for (auto row = static_cast<std::size_t>(first); row <= static_cast<std::size_t>(last); ++row) {
      HistoryItem item;
      item.row = row;
      const model::Line* line = rowLine(row);
      item.identity = line != nullptr ? rowIdentity(*line) : "\x01row-" + std::to_string(row);
      made.push_back(std::move(item));
    }
    items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(at), made.begin(), made.end());
    // Zero is a placeholder: redecorate fills in the heights and decorations of the new rows and
    // refreshes the row on each side.
    heights_.insert(heights_.begin() + static_cast<std::ptrdiff_t>(at), added, 0);
    redecorate(first - 1, last + 1);
  });
}

// The count row hangs on the first line, so removing that line rebuilds the items. Otherwise
// widgets, items and heights of the removed rows go together, which keeps the arrays parallel.
void MessageList::rowsRemoved(int first, int last) {
  if (inputs_.countAfterFirst && first == 0) {
    rebuildItems();
    return;
  }
  keepingAnchor([&] {
    const auto removed = static_cast<std::size_t>(last - first + 1);
    const std::size_t at = itemOfRow(static_cast<std::size_t>(first));
    const std::size_t end = std::min(items_.size(), at + removed);
    for (std::size_t index = at; index < end; ++index) {
      const auto found = live_.find(items_[index].identity);
      if (found == live_.end()) continue;
      found->second.widget->hide();
      found->second.widget->deleteLater();
      live_.erase(found);
    }
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(at), items_.begin() + static_cast<std::ptrdiff_t>(end));
    heights_.erase(heights_.begin() + static_cast<std::ptrdiff_t>(at), heights_.begin() + static_cast<std::ptrdiff_t>(end));
    for (std::size_t index = at; index < items_.size(); ++index) {
      if (items_[index].kind == HistoryItemKind::line) items_[index].row -= removed;
    }
    // Only the two rows that now meet have new neighbours: after rows 4 to 6 go, these are row 3
    // and the new row 4, which was row 7.
    redecorate(first - 1, first);
  });
}

// Qt gives the destination in the numbering before the move: row 2 with destination 5 lands on row
// 4, while a move upwards needs no correction.
void MessageList::rowsMoved(int start, int destination) {
  // One row moved (a pending line to its sent place): its item moves, keeping its identity, so its
  // measured height and its widget stay.
  const int to = destination > start ? destination - 1 : destination;
  if (inputs_.countAfterFirst && (start == 0 || to == 0)) {
    rebuildItems();
    return;
  }
  keepingAnchor([&] {
    const std::size_t from = itemOfRow(static_cast<std::size_t>(start));
    HistoryItem item = items_[from];
    const int height = heights_[from];
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(from));
    heights_.erase(heights_.begin() + static_cast<std::ptrdiff_t>(from));
    // Renumbers the other lines in two steps, closing the gap at start and opening one at to. For
    // a move from 2 to 4, rows 3 and 4 become 2 and 3, while 5 goes to 4 and back to 5.
    for (HistoryItem& other : items_) {
      if (other.kind != HistoryItemKind::line) continue;
      if (other.row > static_cast<std::size_t>(start)) --other.row;
      if (other.row >= static_cast<std::size_t>(to)) ++other.row;
    }
    item.row = static_cast<std::size_t>(to);
    const std::size_t at = itemOfRow(item.row);
    items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(at), std::move(item));
    heights_.insert(heights_.begin() + static_cast<std::ptrdiff_t>(at), height);
    // Neighbours changed around the old place and the new one; lines in between only got another
    // row number.
    redecorate(start - 1, start + 1);
    redecorate(to - 1, to + 1);
  });
}

// The identity is refreshed before the live lookup. If it changed, the old widget stays under the
// old key until relayout drops it, since the item no longer carries that key.
void MessageList::rowsChanged(int first, int last) {
  keepingAnchor([&] {
    for (auto row = static_cast<std::size_t>(std::max(first, 0)); row <= static_cast<std::size_t>(last); ++row) {
      const std::size_t index = itemOfRow(row);
      if (index >= items_.size()) break;
      HistoryItem& item = items_[index];
      const model::Line* line = rowLine(row);
      if (line != nullptr) item.identity = rowIdentity(*line);
      // The row's line is compared when it is made live again; what it reads besides, here.
      const auto found = live_.find(item.identity);
      if (found != live_.end() && !(found->second.reads == rowReads(item, line))) {
        found->second.widget->hide();
        found->second.widget->deleteLater();
        live_.erase(found);
      }
    }
    redecorate(first - 1, last + 1);
  });
}

// Jumps to the end and follows it from now on. It is also the settle step of both spring drives,
// so the view reaches the real end even if the content grew on the way.
void MessageList::scrollToEnd() {
  if (scrollMotion_ != nullptr) scrollMotion_->stop();
  stickToEnd_ = true;
  endLag_ = 0;
  relayout();
}

void MessageList::glideToEnd() {
  // Already following the end (catching up with it, maybe): nothing to glide.
  if (stickToEnd_) return;
  springToEnd(ScrollDrive::position, scroll_, maxScroll());
}

// The lag is the distance still to cover: shown at 900 with a new end at 960, the spring runs from
// 60 down to 0. A line arriving during a run starts a new one that includes the distance left.
void MessageList::catchUpWithEnd(int shown) {
  const int lag = maxScroll() - shown;
  if (lag <= 0 || !stickToEnd_ || !context_.animated || !isVisible() || motionReduced()) return;
  springToEnd(ScrollDrive::endLag, lag, 0);
}

void MessageList::springToEnd(ScrollDrive drive, int from, int to) {
  // A spring of response 0.5 s and damping 0.85 to the end, which the list then follows.
  animateScroll(drive, from, to, springCurve(), springDurationMs(kNewestSpringResponse), [this] { scrollToEnd(); });
}

// An empty id or a message not in the list moves nothing. Without animation centreNow does the
// whole job.
void MessageList::scrollToMessage(const std::string& msgId) {
  if (msgId.empty() || !context_.animated || motionReduced()) {
    centreNow(msgId);
    return;
  }
  const auto found = std::find_if(items_.begin(), items_.end(), [&](const HistoryItem& item) {
    const model::Line* line = lineOf(item);
    return line != nullptr && line->msgId == msgId;
  });
  if (found == items_.end()) return;
  const int target = centredScroll(static_cast<std::size_t>(found - items_.begin()));
  // The rows met on the way replace their estimates: the end centres the line once more.
  animateScroll(ScrollDrive::position, scroll_, target, QEasingCurve(QEasingCurve::InOutCubic), kDefaultAnimationMs,
                [this, msgId] { centreNow(msgId); });
}

// One animation object is made on first use and reused, so its connections read drive_ and
// settleScroll_ instead of values captured per call. A new run replaces both; stopping a run
// part-way emits no finished signal, so its settle step isn't called.
void MessageList::animateScroll(ScrollDrive drive, int from, int to, const QEasingCurve& curve, int duration,
                                std::function<void()> settle) {
  if (scrollMotion_ == nullptr) {
    scrollMotion_ = new QVariantAnimation(this);
    connect(scrollMotion_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
      // Values can also be emitted while start and end are set on a stopped animation; only a
      // running one may move the list.
      if (scrollMotion_->state() != QAbstractAnimation::Running) return;
      if (drive_ == ScrollDrive::endLag) {
        // The spring overshoots a little: no further than the end.
        endLag_ = std::max(0, value.toInt());
        relayout();
        return;
      }
      // On the way to a position the list must not follow the end, or relayout would override each
      // step. The settle step decides about following again.
      stickToEnd_ = false;
      scroll_ = std::clamp(value.toInt(), 0, maxScroll());
      relayout();
    });
    connect(scrollMotion_, &QAbstractAnimation::finished, this, [this] {
      // Taken out of the member before it runs, because the step may itself stop the animation or
      // touch settleScroll_.
      if (std::function<void()> last = std::exchange(settleScroll_, nullptr)) last();
    });
  }
  scrollMotion_->stop();
  drive_ = drive;
  settleScroll_ = std::move(settle);
  // The lag is applied before the first frame, so the view goes on from where it was instead of
  // showing the new end for a moment.
  if (drive == ScrollDrive::endLag) {
    endLag_ = from;
    relayout();
  } else {
    endLag_ = 0;
  }
  scrollMotion_->setStartValue(from);
  scrollMotion_->setEndValue(to);
  scrollMotion_->setEasingCurve(curve);
  scrollMotion_->setDuration(duration);
  runAnimation(*scrollMotion_, context_.animated && isVisible() && to != from);
}

// An item at 2000 that is 100 high, in a view of 600, gives 2050 - 300 = 1750. Near either end of
// the list the clamp wins and the item sits off centre. The index must be valid.
int MessageList::centredScroll(std::size_t index) {
  const int width = viewport()->width();
  // Measure the target first, so that centring uses its real height.
  ensureLiveRows(index, index, width);
  rebuildOffsets();
  const int centre = offsets_[index] + heights_[index] / 2;
  return std::clamp(centre - viewport()->height() / 2, 0, maxScroll());
}

void MessageList::centreNow(const std::string& msgId) {
  if (msgId.empty()) return;
  const auto found = std::find_if(items_.begin(), items_.end(), [&](const HistoryItem& item) {
    const model::Line* line = lineOf(item);
    return line != nullptr && line->msgId == msgId;
  });
  if (found == items_.end()) return;
  // The settle step is cleared along with the stop, so an earlier glide can't move the view later.
  // When this call is itself the settle step, the animation has already stopped.
  if (scrollMotion_ != nullptr && scrollMotion_->state() == QAbstractAnimation::Running) {
    settleScroll_ = nullptr;
    scrollMotion_->stop();
  }
  const std::size_t index = static_cast<std::size_t>(found - items_.begin());
  const int width = viewport()->width();
  scroll_ = centredScroll(index);
  // A target so close to the end that the view rests there makes the list follow the end again.
  stickToEnd_ = scroll_ >= maxScroll();
  endLag_ = 0;
  // Keep the target centred while the rows around it replace their estimates.
  const int targetOffset = scroll_ - offsets_[index];
  // Each pass measures the rows in view and moves scroll_ with the target: at a distance of -250,
  // a target shifted from 2000 to 2080 takes scroll_ from 1750 to 1830. It stops early once no
  // height changes.
  for (int pass = 0; pass < kMaxLayoutPasses; ++pass) {
    const std::size_t first = itemAt(scroll_);
    const std::size_t last = itemAt(scroll_ + viewport()->height());
    if (!ensureLiveRows(first, last, width)) break;
    rebuildOffsets();
    scroll_ = std::clamp(offsets_[index] + targetOffset, 0, maxScroll());
  }
  relayout();
}

// Makes the live rows anew without comparing anything. Cached measurements stay until the new
// widgets are measured over them.
void MessageList::refreshRows() {
  for (auto& [identity, row] : live_) {
    row.widget->hide();
    row.widget->deleteLater();
  }
  live_.clear();
  relayout();
}

// Null when the item isn't live or its widget is no HistoryRowView, such as the lead. A relayout
// may drop the row, so the pointer shouldn't be kept.
MessageRow* MessageList::liveMessageRow(const std::string& identity) const {
  const auto found = live_.find(identity);
  if (found == live_.end()) return nullptr;
  const auto* row = qobject_cast<const HistoryRowView*>(found->second.widget);
  return row != nullptr ? row->messageRow() : nullptr;
}

QWidget* MessageList::liveLead() const {
  if (!leadIs(0)) return nullptr;
  const auto found = live_.find(items_.front().identity);
  return found == live_.end() ? nullptr : found->second.widget;
}

// Gives the anchor item and how far scroll_ lies past its top. The distance is negative while the
// lead is in view: at scroll 0 with a lead 30 high, the item after it gives -30.
std::optional<std::pair<std::string, int>> MessageList::firstVisibleItem() const {
  if (items_.empty()) return std::nullopt;
  const std::size_t index = anchorItemAt(scroll_);
  if (index + 1 >= offsets_.size()) return std::nullopt;
  return std::make_pair(items_[index].identity, scroll_ - offsets_[index]);
}

void MessageList::viewportResized() {
  const int width = viewport()->width();
  // Only the height changed (the head or the composer grew): more or fewer rows show, every item
  // keeps its height.
  if (width == resizedWidth_) {
    relayout();
    return;
  }
  resizedWidth_ = width;
  // Measurements taken at another width don't count, so those items fall back to estimates until
  // relayout measures the ones nearby.
  keepingAnchor([this, width] {
    for (std::size_t index = 0; index < items_.size(); ++index) heights_[index] = itemHeight(index, width);
  });
}

// updateEnds does nothing while the list is hidden, so this relayout is what reports the end and
// asks for older rows once it shows.
void MessageList::showEvent(QShowEvent* event) {
  HistoryList::showEvent(event);
  relayout();
}

// Decides following anew: reaching the end switches it on, any place above switches it off.
void MessageList::scrollTo(int offset) {
  scroll_ = std::clamp(offset, 0, maxScroll());
  stickToEnd_ = scroll_ >= maxScroll();
  endLag_ = 0;
  relayout();
}

// syncScrollBar's changes arrive here too, with inLayout_ set. Without the guard they would pass
// for the person's scroll, stopping the animation and clearing the lag.
void MessageList::scrollContentsBy(int, int) {
  // The scroll bar moved (a drag, the wheel, a key): the rows follow its value, and a scroll under
  // way gives in to the person.
  if (inLayout_) return;
  if (scrollMotion_ != nullptr && scrollMotion_->state() == QAbstractAnimation::Running) {
    settleScroll_ = nullptr;
    scrollMotion_->stop();
  }
  scrollTo(verticalScrollBar()->value());
}

void MessageList::keyPressEvent(QKeyEvent* event) {
  // The area pages and steps; the ends are the scroll bar's own actions.
  if (event->key() == Qt::Key_Home) {
    verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMinimum);
    return;
  }
  if (event->key() == Qt::Key_End) {
    verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMaximum);
    return;
  }
  HistoryList::keyPressEvent(event);
}

bool MessageList::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::Resize) viewportResized();
  return HistoryList::viewportEvent(event);
}

const model::Line* MessageList::lineOf(const HistoryItem& item) const {
  return item.kind == HistoryItemKind::line ? rowLine(item.row) : nullptr;
}

// Collects what a row shows besides its line and decoration, so a live row's stored readings can
// be compared with fresh ones. A line without an id yields only the user's own id; inside a
// thread, replies are left out, as in makeRow.
MessageList::RowReads MessageList::rowReads(const HistoryItem& item, const model::Line* line) const {
  RowReads reads;
  reads.me = context_.model->facts().myUserId();
  if (!line || line->msgId.empty()) return reads;
  reads.flagged = context_.model->isFlagged(room_, line->msgId);
  if (!inputs_.inThread && rows_ != nullptr) {
    const QModelIndex index = rows_->index(static_cast<int>(item.row), 0);
    reads.replies = static_cast<std::size_t>(index.data(ReplyCountRole).toULongLong());
    if (const QVariant last = index.data(LastReplyAtRole); last.isValid()) {
      reads.lastReplyAt = model::Instant{} + std::chrono::milliseconds{last.toLongLong()};
    }
  }
  if (line->payload.has_value() && line->payload->replyTo)
    reads.quoted = context_.model->line(room_, *line->payload->replyTo);
  return reads;
}

// A measurement counts only while width, decoration and line equal those it was taken with; the
// lead and the count row have no line to compare. Otherwise the item gets an estimate, which
// ensureLiveRows replaces when the item comes near the viewport.
int MessageList::itemHeight(std::size_t index, int width) const {
  const HistoryItem& item = items_[index];
  const model::Line* line = lineOf(item);
  if (const auto found = measured_.find(item.identity); found != measured_.end()) {
    const MeasuredHeight& known = found->second;
    if (known.width == width && known.decoration == item.decoration && (!line || known.line == *line)) {
      return known.height;
    }
  }
  return estimatedItemHeight(item, line, inputs_.lead, width);
}

// Heights 40, 60 and 50 give offsets 0, 40, 100 and 150: each item spans from its own entry to the
// next, and the last entry is the content height.
void MessageList::rebuildOffsets() {
  offsets_.assign(items_.size() + 1, 0);
  for (std::size_t index = 0; index < items_.size(); ++index) {
    offsets_[index + 1] = saturatingAdd(offsets_[index], heights_[index]);
  }
}

int MessageList::contentHeight() const { return offsets_.back(); }

// Never below 0, even for content shorter than the viewport, so it is a valid upper bound for the
// clamps on scroll_.
int MessageList::maxScroll() const { return std::max(0, contentHeight() - viewport()->height()); }

std::size_t MessageList::anchorItemAt(int y) const {
  const std::size_t index = itemAt(y);
  // The lead is no anchor: lines arriving under it, or a lead of another height, must not move what
  // the user reads.
  if (leadIs(index) && index + 1 < items_.size()) {
    return index + 1;
  }
  return index;
}

// With offsets 0, 40, 100 and 150, y 99 gives item 1, y 100 gives item 2, and y 500 still gives
// item 2, the last. A negative y gives 0. So does an empty list, where 0 is no valid index and
// callers must check.
std::size_t MessageList::itemAt(int y) const {
  if (items_.empty()) return 0;
  // The last item whose top is at or above y.
  const auto after = std::upper_bound(offsets_.begin(), offsets_.end() - 1, y);
  const std::size_t index = after == offsets_.begin() ? 0 : static_cast<std::size_t>(after - offsets_.begin()) - 1;
  return std::min(index, items_.size() - 1);
}

QWidget* MessageList::makeLead() {
  if (inputs_.lead == HistoryLead::widget) {
    QWidget* lead = inputs_.makeLead ? inputs_.makeLead(viewport()) : nullptr;
    // A screen that makes nothing still gets its (empty) item.
    return lead != nullptr ? lead : new QWidget(viewport());
  }
  auto* row = new QWidget(viewport());
  auto* column = new QVBoxLayout(row);
  column->setContentsMargins(kSpinnerLeadPadding, kSpinnerLeadPadding, kSpinnerLeadPadding, kSpinnerLeadPadding);
  auto* spinner = new QProgressBar(row);
  // An empty range turns the bar into a busy indicator, as the amount left to load isn't known
  // here.
  spinner->setRange(0, 0);
  spinner->setTextVisible(false);
  spinner->setFixedHeight(kSpinnerLeadBarHeight);
  spinner->setAccessibleName(QStringLiteral("Loading older messages"));
  column->addWidget(spinner);
  return row;
}

// The widget is parented to the viewport, and live_ only points to it. Data passed to the row here
// must also be compared in ensureLiveRows or rowReads, or a live row goes on showing the old
// value.
QWidget* MessageList::makeRow(std::size_t index, int width) {
  const HistoryItem& item = items_[index];
  if (item.kind == HistoryItemKind::lead) return makeLead();
  HistoryRowSetup setup;
  setup.room = room_;
  setup.item = item;
  if (const model::Line* line = lineOf(item)) setup.line = *line;
  setup.countText = inputs_.countAfterFirst.value_or(QString());
  if (item.kind == HistoryItemKind::line && !inputs_.inThread && rows_ != nullptr) {
    const QModelIndex row = rows_->index(static_cast<int>(item.row), 0);
    setup.replies = static_cast<std::size_t>(row.data(ReplyCountRole).toULongLong());
    if (const QVariant last = row.data(LastReplyAtRole); last.isValid()) {
      setup.lastReplyAt = model::Instant{} + std::chrono::milliseconds{last.toLongLong()};
    }
  }
  setup.isDM = inputs_.isDM;
  setup.inThread = inputs_.inThread;
  auto* row = new HistoryRowView(setup, context_, actions_, width, viewport());
  return row;
}

// Gives the items from first to last current widgets and measures them. True means a height
// changed and the caller must rebuild the offsets. Readings such as the flag aren't compared here:
// rowsChanged and dropChangedLiveRows drop rows for those.
bool MessageList::ensureLiveRows(std::size_t first, std::size_t last, int width) {
  bool changed = false;
  for (std::size_t index = first; index <= last && index < items_.size(); ++index) {
    const HistoryItem& item = items_[index];
    const model::Line* line = lineOf(item);
    auto found = live_.find(item.identity);
    const bool current = found != live_.end() && found->second.width == width && found->second.item.kind == item.kind &&
                         found->second.item.decoration == item.decoration && (!line || found->second.line == *line);
    if (!current) {
      if (found != live_.end()) {
        found->second.widget->hide();
        found->second.widget->deleteLater();
        live_.erase(found);
      }
      LiveRow row;
      row.widget = makeRow(index, width);
      row.line = line ? *line : model::Line{};
      row.item = item;
      row.width = width;
      row.reads = rowReads(item, line);
      row.countText = item.kind == HistoryItemKind::countRow ? inputs_.countAfterFirst.value_or(QString()) : QString();
      found = live_.emplace(item.identity, std::move(row)).first;
    }
    // At least 1, so a measured row takes up space and itemAt can land on it.
    const int height = std::clamp(measuredRowHeight(*found->second.widget, width), 1, kMaxItemHeight);
    measured_[item.identity] = MeasuredHeight{line ? *line : model::Line{}, item.decoration, width, height};
    if (heights_[index] != height) {
      heights_[index] = height;
      changed = true;
    }
  }
  return changed;
}

// Compares identities, not indexes, because live_ is keyed by them and indexes shift with each
// insert. An empty range, such as 1 to 0, drops every live row.
void MessageList::dropLiveRowsOutside(std::size_t first, std::size_t last) {
  std::vector<std::string> keep;
  for (std::size_t index = first; index <= last && index < items_.size(); ++index)
    keep.push_back(items_[index].identity);
  std::sort(keep.begin(), keep.end());
  for (auto it = live_.begin(); it != live_.end();) {
    if (std::binary_search(keep.begin(), keep.end(), it->first)) {
      ++it;
      continue;
    }
    // Later, not now: the row may be handling the event that changed the list.
    it->second.widget->hide();
    it->second.widget->deleteLater();
    it = live_.erase(it);
  }
}

// With 30 live rows nothing is forgotten up to 830 measurements; beyond that at most 430 remain.
// Entries of items no longer in the list go too. extract hands each entry over without copying its
// line.
void MessageList::forgetFarMeasurements(std::size_t first, std::size_t last) {
  if (measured_.size() <= (last - first + 1) + 4 * kMeasuredMargin) return;
  const std::size_t from = first > kMeasuredMargin ? first - kMeasuredMargin : 0;
  const std::size_t to = std::min(items_.size(), last + kMeasuredMargin + 1);
  std::unordered_map<std::string, MeasuredHeight> kept;
  for (std::size_t index = from; index < to; ++index) {
    if (auto node = measured_.extract(items_[index].identity)) kept.insert(std::move(node));
  }
  measured_.swap(kept);
}

// Real heights are known only once widgets exist, and they change which widgets are needed, so
// passes repeat until one changes no height or the limit is reached. Calls made meanwhile return
// at once, as measuring and placing rows may trigger further events.
void MessageList::relayout() {
  if (inLayout_) return;
  inLayout_ = true;
  const int width = viewport()->width();
  const int viewHeight = viewport()->height();
  const int margin = viewHeight / kLiveMarginRatio;
  std::size_t first = 0;
  std::size_t last = 0;
  for (int pass = 0; pass < kMaxLayoutPasses; ++pass) {
    if (stickToEnd_) scroll_ = followedScroll();
    scroll_ = std::clamp(scroll_, 0, maxScroll());
    if (items_.empty()) break;
    const std::size_t anchorIndex = anchorItemAt(scroll_);
    const int anchorOffset = scroll_ - offsets_[anchorIndex];
    first = itemAt(std::max(0, scroll_ - margin));
    last = itemAt(saturatingAdd(scroll_, viewHeight + margin));
    if (!ensureLiveRows(first, last, width)) break;
    rebuildOffsets();
    // Measured heights replaced estimates: the first visible item keeps its place.
    scroll_ = saturatingAdd(offsets_[anchorIndex], anchorOffset);
  }
  if (stickToEnd_) scroll_ = followedScroll();
  scroll_ = std::clamp(scroll_, 0, maxScroll());
  if (!items_.empty()) {
    // Done once more for the final position: the last pass may have moved scroll_, and the rows
    // placed below must be live.
    first = itemAt(std::max(0, scroll_ - margin));
    last = itemAt(saturatingAdd(scroll_, viewHeight + margin));
    ensureLiveRows(first, last, width);
    rebuildOffsets();
    dropLiveRowsOutside(first, last);
    forgetFarMeasurements(first, last);
    for (std::size_t index = first; index <= last; ++index) {
      const auto found = live_.find(items_[index].identity);
      if (found == live_.end()) continue;
      // Widgets use viewport coordinates: an item at 800 with scroll_ at 750 goes to y 50. The
      // geometry is set before show, so a new row doesn't appear in the wrong place first.
      found->second.widget->setGeometry(0, offsets_[index] - scroll_, width, heights_[index]);
      found->second.widget->show();
    }
  } else {
    dropLiveRowsOutside(1, 0);
  }
  // The bar is synced while inLayout_ is still set, but updateEnds runs after it is cleared:
  // fetchMore may insert rows at once, and their relayout must not be turned away.
  syncScrollBar();
  inLayout_ = false;
  updateEnds();
}

void MessageList::syncScrollBar() {
  QScrollBar* bar = verticalScrollBar();
  // The range comes before the value, since setValue clamps to the range in force.
  bar->setRange(0, maxScroll());
  bar->setPageStep(viewport()->height());
  bar->setValue(scroll_);
}

void MessageList::updateEnds() {
  if (!isVisible()) return;
  const int viewHeight = viewport()->height();
  // Catching up with the end on the spring counts as being there: the view is only late.
  const bool lastVisible =
      items_.empty() || offsets_[items_.size() - 1] < scroll_ + viewHeight || (stickToEnd_ && endLag_ > 0);
  // offsets_[1] is the bottom edge of the first item, so it counts as visible while even a part of
  // it shows.
  const bool firstVisible = !items_.empty() && offsets_[1] > scroll_;
  std::string firstIdentity = items_.empty() ? std::string() : items_.front().identity;
  // The lead stays first while older lines arrive under it: still in view, it is shown anew with them.
  if (items_.size() > 1 && leadIs(0)) firstIdentity += "\n" + items_[1].identity;
  if (lastVisible != atBottom_) {
    atBottom_ = lastVisible;
    emit atBottomChanged(atBottom_);
  }
  const bool newlyShown = firstVisible && (!firstShown_ || firstIdentity != firstShownIdentity_);
  // Stored before fetchMore, which may insert rows and lead back here before it returns; an
  // unchanged first item then doesn't ask a second time.
  firstShown_ = firstVisible;
  firstShownIdentity_ = firstIdentity;
  // The first item in view: time for older history, when the rows have more.
  if (newlyShown && rows_ != nullptr && rows_->canFetchMore(QModelIndex())) rows_->fetchMore(QModelIndex());
}

// The factory keeps its own copy of the context and gives each new list another, so lists for
// several rooms can be made from one factory.
HistoryListFactory messageListFactory(MessageListContext context) {
  return [context](const std::string& room, MessageActions actions, QWidget* parent) -> HistoryList* {
    return new MessageList(context, room, std::move(actions), parent);
  };
}

}  // namespace corvane::app::desktop
