#include "app/desktop/conversation/MessageList.h"

#include <algorithm>
#include <limits>

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QProgressBar>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "app/desktop/conversation/HistoryRowView.h"

namespace corvane::app::desktop {

namespace {
// Items this far above and below the viewport get widgets too, so a short scroll shows rows at once.
constexpr int kLiveMarginRatio = 2;  // a fraction of the viewport height: 1/2
// Enough passes for measured heights to settle the anchor after estimates were replaced.
constexpr int kMaxLayoutPasses = 4;
constexpr int kMaxItemHeight = 1'000'000;
constexpr int kScrollStep = 24;
constexpr int kSpinnerLeadPadding = 10;
constexpr int kSpinnerLeadBarHeight = 6;

int measuredRowHeight(const QWidget& row, int width) {
  return row.hasHeightForWidth() ? row.heightForWidth(width) : row.sizeHint().height();
}

int saturatingAdd(int a, int b) {
  const long long sum = static_cast<long long>(a) + b;
  return static_cast<int>(std::clamp<long long>(sum, 0, std::numeric_limits<int>::max() / 2));
}
}  // namespace

MessageList::MessageList(MessageListContext context, std::string room, MessageActions actions, QWidget* parent)
    : HistoryList(parent),
      viewport_(new QWidget(this)),
      bar_(new QScrollBar(Qt::Vertical, this)),
      context_(std::move(context)),
      room_(std::move(room)),
      actions_(std::move(actions)) {
  setAccessibleName(QStringLiteral("Messages"));
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(viewport_, 1);
  layout->addWidget(bar_);
  bar_->setSingleStep(kScrollStep);
  bar_->setAccessibleName(QStringLiteral("Message history scroll bar"));
  viewport_->installEventFilter(this);
  setFocusPolicy(Qt::StrongFocus);
  offsets_.push_back(0);
  connect(bar_, &QScrollBar::valueChanged, this, [this](int value) {
    if (!inLayout_) scrollTo(value);
  });
}

MessageList::~MessageList() = default;

void MessageList::setInputs(HistoryInputs inputs) {
  // What the user sees stays: the first visible item keeps its offset unless the view follows the end.
  const std::optional<std::pair<std::string, int>> anchor = firstVisibleItem();
  inputs_ = std::move(inputs);
  items_ = historyItems(inputs_, context_.model->facts().myUserId(), context_.zone);
  // Shown rows whose names, flag, thread or quote changed in the model are built again.
  for (auto it = live_.begin(); it != live_.end();) {
    const auto found =
        std::find_if(items_.begin(), items_.end(), [&](const HistoryItem& item) { return item.identity == it->first; });
    const model::Line* line = found == items_.end() ? nullptr : lineOf(*found);
    if (found != items_.end() && it->second.reads == rowReads(line)) {
      ++it;
      continue;
    }
    it->second.widget->hide();
    it->second.widget->deleteLater();
    it = live_.erase(it);
  }
  heights_.assign(items_.size(), 0);
  const int width = viewport_->width();
  for (std::size_t index = 0; index < items_.size(); ++index) heights_[index] = itemHeight(index, width);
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

void MessageList::scrollToEnd() {
  stickToEnd_ = true;
  relayout();
}

void MessageList::scrollToMessage(const std::string& msgId) {
  if (msgId.empty()) return;
  const auto found = std::find_if(items_.begin(), items_.end(), [&](const HistoryItem& item) {
    if (item.kind != HistoryItemKind::line) return false;
    return inputs_.lines[item.lineIndex].msgId == msgId;
  });
  if (found == items_.end()) return;
  const std::size_t index = static_cast<std::size_t>(found - items_.begin());
  const int width = viewport_->width();
  // Measure the target first, so that centring uses its real height.
  ensureLiveRows(index, index, width);
  rebuildOffsets();
  const int centre = offsets_[index] + heights_[index] / 2;
  scroll_ = std::clamp(centre - viewport_->height() / 2, 0, maxScroll());
  stickToEnd_ = scroll_ >= maxScroll();
  // Keep the target centred while the rows around it replace their estimates.
  const int targetOffset = scroll_ - offsets_[index];
  for (int pass = 0; pass < kMaxLayoutPasses; ++pass) {
    const std::size_t first = itemAt(scroll_);
    const std::size_t last = itemAt(scroll_ + viewport_->height());
    if (!ensureLiveRows(first, last, width)) break;
    rebuildOffsets();
    scroll_ = std::clamp(offsets_[index] + targetOffset, 0, maxScroll());
  }
  relayout();
}

void MessageList::refreshRows() {
  for (auto& [identity, row] : live_) {
    row.widget->hide();
    row.widget->deleteLater();
  }
  live_.clear();
  relayout();
}

MessageRow* MessageList::liveMessageRow(const std::string& identity) const {
  const auto found = live_.find(identity);
  if (found == live_.end()) return nullptr;
  const auto* row = qobject_cast<const HistoryRowView*>(found->second.widget);
  return row != nullptr ? row->messageRow() : nullptr;
}

QWidget* MessageList::liveLead() const {
  if (items_.empty() || items_.front().kind != HistoryItemKind::lead) return nullptr;
  const auto found = live_.find(items_.front().identity);
  return found == live_.end() ? nullptr : found->second.widget;
}

std::optional<std::pair<std::string, int>> MessageList::firstVisibleItem() const {
  if (items_.empty()) return std::nullopt;
  const std::size_t index = anchorItemAt(scroll_);
  return std::make_pair(items_[index].identity, scroll_ - offsets_[index]);
}

void MessageList::viewportResized() {
  const std::optional<std::pair<std::string, int>> anchor = firstVisibleItem();
  const int width = viewport_->width();
  for (std::size_t index = 0; index < items_.size(); ++index) heights_[index] = itemHeight(index, width);
  rebuildOffsets();
  if (anchor && !stickToEnd_) {
    for (std::size_t index = 0; index < items_.size(); ++index) {
      if (items_[index].identity == anchor->first) {
        scroll_ = saturatingAdd(offsets_[index], anchor->second);
        break;
      }
    }
  }
  relayout();
}

void MessageList::showEvent(QShowEvent* event) {
  HistoryList::showEvent(event);
  relayout();
}

void MessageList::scrollTo(int offset) {
  scroll_ = std::clamp(offset, 0, maxScroll());
  stickToEnd_ = scroll_ >= maxScroll();
  relayout();
}

void MessageList::wheelEvent(QWheelEvent* event) {
  const QPoint pixels = event->pixelDelta();
  const int delta = !pixels.isNull() ? pixels.y() : event->angleDelta().y() / 120 * 3 * kScrollStep;
  if (delta == 0) {
    event->ignore();
    return;
  }
  scrollTo(scroll_ - delta);
  event->accept();
}

void MessageList::keyPressEvent(QKeyEvent* event) {
  const int page = std::max(kScrollStep, viewport_->height() - kScrollStep);
  switch (event->key()) {
    case Qt::Key_PageUp: scrollTo(scroll_ - page); return;
    case Qt::Key_PageDown: scrollTo(scroll_ + page); return;
    case Qt::Key_Up: scrollTo(scroll_ - kScrollStep); return;
    case Qt::Key_Down: scrollTo(scroll_ + kScrollStep); return;
    case Qt::Key_Home: scrollTo(0); return;
    case Qt::Key_End: scrollToEnd(); return;
    default: HistoryList::keyPressEvent(event);
  }
}

bool MessageList::eventFilter(QObject* watched, QEvent* event) {
  if (watched == viewport_ && event->type() == QEvent::Resize) viewportResized();
  return HistoryList::eventFilter(watched, event);
}

const model::Line* MessageList::lineOf(const HistoryItem& item) const {
  return item.kind == HistoryItemKind::line ? &inputs_.lines[item.lineIndex] : nullptr;
}

MessageList::RowReads MessageList::rowReads(const model::Line* line) const {
  RowReads reads;
  reads.me = context_.model->facts().myUserId();
  if (!line || line->msgId.empty()) return reads;
  reads.flagged = context_.model->isFlagged(room_, line->msgId);
  if (!inputs_.inThread) {
    const std::vector<model::Line> replies = context_.model->threadLines(room_, line->msgId);
    reads.replies = replies.size();
    if (!replies.empty()) reads.lastReplyAt = replies.back().at;
  }
  if (line->payload.has_value() && line->payload->replyTo)
    reads.quoted = context_.model->line(room_, *line->payload->replyTo);
  return reads;
}

int MessageList::itemHeight(std::size_t index, int width) const {
  const HistoryItem& item = items_[index];
  if (const auto found = measured_.find(item.identity); found != measured_.end()) {
    const MeasuredHeight& known = found->second;
    const model::Line* line = lineOf(item);
    if (known.width == width && known.decoration == item.decoration && (!line || known.line == *line)) {
      return known.height;
    }
  }
  return estimatedItemHeight(item, inputs_, width);
}

void MessageList::rebuildOffsets() {
  offsets_.assign(items_.size() + 1, 0);
  for (std::size_t index = 0; index < items_.size(); ++index) {
    offsets_[index + 1] = saturatingAdd(offsets_[index], heights_[index]);
  }
}

int MessageList::contentHeight() const { return offsets_.back(); }

int MessageList::maxScroll() const { return std::max(0, contentHeight() - viewport_->height()); }

std::size_t MessageList::anchorItemAt(int y) const {
  const std::size_t index = itemAt(y);
  // The lead is no anchor: lines arriving under it, or a lead of another height, must not move what
  // the user reads.
  if (index < items_.size() && items_[index].kind == HistoryItemKind::lead && index + 1 < items_.size()) {
    return index + 1;
  }
  return index;
}

std::size_t MessageList::itemAt(int y) const {
  if (items_.empty()) return 0;
  // The last item whose top is at or above y.
  const auto after = std::upper_bound(offsets_.begin(), offsets_.end() - 1, y);
  const std::size_t index = after == offsets_.begin() ? 0 : static_cast<std::size_t>(after - offsets_.begin()) - 1;
  return std::min(index, items_.size() - 1);
}

QWidget* MessageList::makeLead() {
  if (inputs_.lead == HistoryLead::widget) {
    QWidget* lead = inputs_.makeLead ? inputs_.makeLead(viewport_) : nullptr;
    // A screen that makes nothing still gets its (empty) item.
    return lead != nullptr ? lead : new QWidget(viewport_);
  }
  auto* row = new QWidget(viewport_);
  auto* column = new QVBoxLayout(row);
  column->setContentsMargins(kSpinnerLeadPadding, kSpinnerLeadPadding, kSpinnerLeadPadding, kSpinnerLeadPadding);
  auto* spinner = new QProgressBar(row);
  spinner->setRange(0, 0);
  spinner->setTextVisible(false);
  spinner->setFixedHeight(kSpinnerLeadBarHeight);
  spinner->setAccessibleName(QStringLiteral("Loading older messages"));
  column->addWidget(spinner);
  return row;
}

QWidget* MessageList::makeRow(std::size_t index, int width) {
  const HistoryItem& item = items_[index];
  if (item.kind == HistoryItemKind::lead) return makeLead();
  HistoryRowSetup setup;
  setup.room = room_;
  setup.item = item;
  if (const model::Line* line = lineOf(item)) setup.line = *line;
  setup.countText = inputs_.countAfterFirst.value_or(QString());
  setup.isDM = inputs_.isDM;
  setup.inThread = inputs_.inThread;
  auto* row = new HistoryRowView(setup, context_, actions_, width, viewport_);
  return row;
}

bool MessageList::ensureLiveRows(std::size_t first, std::size_t last, int width) {
  bool changed = false;
  for (std::size_t index = first; index <= last && index < items_.size(); ++index) {
    const HistoryItem& item = items_[index];
    const model::Line* line = lineOf(item);
    auto found = live_.find(item.identity);
    const bool current = found != live_.end() && found->second.width == width && found->second.item == item &&
                         (!line || found->second.line == *line);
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
      row.reads = rowReads(line);
      found = live_.emplace(item.identity, std::move(row)).first;
    }
    const int height = std::clamp(measuredRowHeight(*found->second.widget, width), 1, kMaxItemHeight);
    measured_[item.identity] = MeasuredHeight{line ? *line : model::Line{}, item.decoration, width, height};
    if (heights_[index] != height) {
      heights_[index] = height;
      changed = true;
    }
  }
  return changed;
}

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

void MessageList::relayout() {
  if (inLayout_) return;
  inLayout_ = true;
  const int width = viewport_->width();
  const int viewHeight = viewport_->height();
  const int margin = viewHeight / kLiveMarginRatio;
  std::size_t first = 0;
  std::size_t last = 0;
  for (int pass = 0; pass < kMaxLayoutPasses; ++pass) {
    if (stickToEnd_) scroll_ = maxScroll();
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
  if (stickToEnd_) scroll_ = maxScroll();
  scroll_ = std::clamp(scroll_, 0, maxScroll());
  if (!items_.empty()) {
    first = itemAt(std::max(0, scroll_ - margin));
    last = itemAt(saturatingAdd(scroll_, viewHeight + margin));
    ensureLiveRows(first, last, width);
    rebuildOffsets();
    dropLiveRowsOutside(first, last);
    for (std::size_t index = first; index <= last; ++index) {
      const auto found = live_.find(items_[index].identity);
      if (found == live_.end()) continue;
      found->second.widget->setGeometry(0, offsets_[index] - scroll_, width, heights_[index]);
      found->second.widget->show();
    }
  } else {
    dropLiveRowsOutside(1, 0);
  }
  syncScrollBar();
  inLayout_ = false;
  updateEnds();
}

void MessageList::syncScrollBar() {
  bar_->setRange(0, maxScroll());
  bar_->setPageStep(viewport_->height());
  bar_->setValue(scroll_);
}

void MessageList::updateEnds() {
  if (!isVisible()) return;
  const int viewHeight = viewport_->height();
  const bool lastVisible = items_.empty() || offsets_[items_.size() - 1] < scroll_ + viewHeight;
  const bool firstVisible = !items_.empty() && offsets_[1] > scroll_;
  std::string firstIdentity = items_.empty() ? std::string() : items_.front().identity;
  // The lead stays first while older lines arrive under it: still in view, it is shown anew with them.
  if (items_.size() > 1 && items_.front().kind == HistoryItemKind::lead) firstIdentity += "\n" + items_[1].identity;
  if (lastVisible != atBottom_) {
    atBottom_ = lastVisible;
    emit atBottomChanged(atBottom_);
  }
  const bool newlyShown = firstVisible && (!firstShown_ || firstIdentity != firstShownIdentity_);
  firstShown_ = firstVisible;
  firstShownIdentity_ = firstIdentity;
  if (newlyShown) emit firstItemShown();
}

HistoryListFactory messageListFactory(MessageListContext context) {
  return [context](const std::string& room, MessageActions actions, QWidget* parent) -> HistoryList* {
    return new MessageList(context, room, std::move(actions), parent);
  };
}

}  // namespace corvane::app::desktop
