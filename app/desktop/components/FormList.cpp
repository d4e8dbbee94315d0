#include "app/desktop/components/FormList.h"

#include <algorithm>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimerEvent>

namespace corvane::app::desktop {
namespace {

// Of a long run of rows that came, those measured in the same turn: more than a screen's.
constexpr int kRowsMeasuredFirst = 100;

}  // namespace

FormList::FormList(QWidget* parent) : QListView(parent) {
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  setUniformItemSizes(true);
  setResizeMode(QListView::Adjust);
  setSelectionMode(QAbstractItemView::NoSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // Thousands of rows are laid out over several turns, the first ones (on screen) first.
  setLayoutMode(QListView::Batched);
  setBatchSize(kRowsPerTurn);
  viewport()->setAttribute(Qt::WA_Hover);
  viewport()->setAutoFillBackground(false);
  setAutoFillBackground(false);
}

void FormList::setModel(QAbstractItemModel* model) {
  if (QAbstractItemModel* before = this->model()) disconnect(before, nullptr, this, nullptr);
  QListView::setModel(model);
  forgetHeights();
  if (model == nullptr) return;
  connect(model, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex& parent, int first, int last) {
    if (parent == rootIndex()) measureInserted(first, last);
  });
  connect(model, &QAbstractItemModel::rowsRemoved, this, [this](const QModelIndex& parent, int first, int last) {
    if (parent == rootIndex()) measureRemoved(first, last);
  });
  // Rows reset or put in another order are measured anew.
  connect(model, &QAbstractItemModel::modelReset, this, &FormList::measureAllAgain);
  connect(model, &QAbstractItemModel::rowsMoved, this, &FormList::measureAllAgain);
  connect(model, &QAbstractItemModel::layoutChanged, this, &FormList::measureAllAgain);
  measureAllAgain();
}

int FormList::rowHeight() const {
  if (model() == nullptr || model()->rowCount(rootIndex()) == 0) return 0;
  return sizeHintForRow(0);
}

QSize FormList::sizeHint() const {
  const int rows = model() != nullptr ? model()->rowCount(rootIndex()) : 0;
  // Saturating: a list of more rows than a widget may be tall stops at that height.
  qint64 height = 2 * frameWidth();
  height += uniformItemSizes() ? static_cast<qint64>(rows) * rowHeight() : ownHeights();
  return {QListView::sizeHint().width(), static_cast<int>(std::min<qint64>(height, QWIDGETSIZE_MAX))};
}

qint64 FormList::ownHeights() const {
  const int rows = model() != nullptr ? model()->rowCount(rootIndex()) : 0;
  // Only when the rows became of their own heights after the model came: measured all at once.
  if (!heightsKept_ || heights_.size() != static_cast<std::size_t>(rows)) {
    heights_.resize(static_cast<std::size_t>(rows));
    stale_.assign(static_cast<std::size_t>(rows), false);
    staleCount_ = 0;
    firstStale_ = 0;
    heightsSum_ = 0;
    for (int row = 0; row < rows; ++row) {
      heights_[static_cast<std::size_t>(row)] = sizeHintForRow(row);
      heightsSum_ += heights_[static_cast<std::size_t>(row)];
    }
    heightsKept_ = true;
  }
  return heightsSum_;
}

void FormList::forgetHeights() {
  measureLater_.stop();
  heightsKept_ = false;
  heights_.clear();
  stale_.clear();
  heightsSum_ = 0;
  staleCount_ = 0;
  firstStale_ = 0;
}

void FormList::measureRow(int row) {
  const auto at = static_cast<std::size_t>(row);
  const int height = sizeHintForRow(row);
  heightsSum_ += height - heights_[at];
  heights_[at] = height;
  if (stale_[at]) {
    stale_[at] = false;
    --staleCount_;
  }
}

void FormList::measureStale(int budget) {
  const int rows = static_cast<int>(heights_.size());
  int row = firstStale_;
  for (; row < rows && budget > 0 && staleCount_ > 0; ++row) {
    if (!stale_[static_cast<std::size_t>(row)]) continue;
    measureRow(row);
    --budget;
  }
  firstStale_ = row;
  if (row >= rows) staleCount_ = 0;
  if (staleCount_ > 0) {
    measureLater_.start(0, this);
  } else {
    measureLater_.stop();
  }
}

void FormList::markStale(int first, int last) {
  for (int row = first; row <= last; ++row) {
    const auto at = static_cast<std::size_t>(row);
    if (!stale_[at]) {
      stale_[at] = true;
      ++staleCount_;
    }
  }
  firstStale_ = std::min(firstStale_, first);
  measureStale(kRowsPerTurn);
}

void FormList::measureAllAgain() {
  if (uniformItemSizes()) {
    forgetHeights();
    rowsCameOrWent();
    return;
  }
  const int rows = model() != nullptr ? model()->rowCount(rootIndex()) : 0;
  // The kept heights stay as the estimate while the same rows are measured again.
  const bool estimated = heightsKept_ && heights_.size() == static_cast<std::size_t>(rows);
  if (!estimated) {
    heights_.assign(static_cast<std::size_t>(rows), 0);
    stale_.assign(static_cast<std::size_t>(rows), false);
    heightsSum_ = 0;
    staleCount_ = 0;
    firstStale_ = 0;
    heightsKept_ = true;
  }
  if (rows > 0) markStale(0, rows - 1);
  if (!estimated && staleCount_ > 0) {
    // The rows measured first (all the first ones) give the others their estimate.
    const int measured = rows - staleCount_;
    const int estimate = static_cast<int>(heightsSum_ / std::max(1, measured));
    for (std::size_t at = 0; at < heights_.size(); ++at) {
      if (stale_[at]) {
        heights_[at] = estimate;
        heightsSum_ += estimate;
      }
    }
  }
  rowsCameOrWent();
}

void FormList::measureInserted(int first, int last) {
  if (!heightsKept_ || uniformItemSizes() || first < 0 || first > static_cast<int>(heights_.size()) || first > last) {
    forgetHeights();
    rowsCameOrWent();
    return;
  }
  const auto count = static_cast<std::size_t>(last - first) + 1;
  heights_.insert(heights_.begin() + first, count, 0);
  stale_.insert(stale_.begin() + first, count, true);
  staleCount_ += static_cast<int>(count);
  firstStale_ = std::min(firstStale_, first);
  // Rows that one turn measures are measured now; of more, the first ones (on screen) are, and give
  // the others their estimate until their turn.
  const int now = last - first < kRowsPerTurn ? last : first + kRowsMeasuredFirst - 1;
  qint64 measured = 0;
  for (int row = first; row <= now; ++row) {
    measureRow(row);
    measured += heights_[static_cast<std::size_t>(row)];
  }
  if (now < last) {
    const int estimate = static_cast<int>(measured / (now - first + 1));
    std::fill(heights_.begin() + now + 1, heights_.begin() + last + 1, estimate);
    heightsSum_ += static_cast<qint64>(estimate) * (last - now);
    measureLater_.start(0, this);
  }
  rowsCameOrWent();
}

void FormList::measureRemoved(int first, int last) {
  if (heightsKept_ && !uniformItemSizes() && first >= 0 && first <= last && last < static_cast<int>(heights_.size())) {
    for (int row = first; row <= last; ++row) {
      const auto at = static_cast<std::size_t>(row);
      heightsSum_ -= heights_[at];
      if (stale_[at]) --staleCount_;
    }
    heights_.erase(heights_.begin() + first, heights_.begin() + last + 1);
    stale_.erase(stale_.begin() + first, stale_.begin() + last + 1);
    firstStale_ = std::min(firstStale_, first);
    if (staleCount_ == 0) measureLater_.stop();
  } else {
    forgetHeights();
  }
  rowsCameOrWent();
}

bool FormList::measureChanged(int first, int last) {
  if (!heightsKept_ || first < 0 || first > last || last >= static_cast<int>(heights_.size())) {
    forgetHeights();
    return false;
  }
  // More rows than a turn measures are measured in the turns after, laid out again meanwhile.
  if (last - first >= kRowsPerTurn) {
    markStale(first, last);
    return false;
  }
  bool sameHeights = true;
  for (int row = first; row <= last; ++row) {
    const int kept = heights_[static_cast<std::size_t>(row)];
    measureRow(row);
    sameHeights = sameHeights && heights_[static_cast<std::size_t>(row)] == kept;
  }
  return sameHeights;
}

void FormList::timerEvent(QTimerEvent* event) {
  if (event->timerId() != measureLater_.timerId()) {
    QListView::timerEvent(event);
    return;
  }
  measureLater_.stop();
  if (!heightsKept_ || uniformItemSizes()) return;
  measureStale(kRowsPerTurn);
  rowsCameOrWent();
}

void FormList::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles) {
  if (uniformItemSizes() || topLeft.parent() != rootIndex()) {
    QListView::dataChanged(topLeft, bottomRight, roles);
    return;
  }
  // QListView lays every row out again on a change of data, measuring each through the delegate:
  // rows that keep their heights only need painting again.
  if (measureChanged(topLeft.row(), bottomRight.row())) {
    QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
  } else {
    QListView::dataChanged(topLeft, bottomRight, roles);
  }
  rowsCameOrWent();
}

QSize FormList::minimumSizeHint() const { return {0, sizeHint().height()}; }

void FormList::rowsCameOrWent() {
  const int height = sizeHint().height();
  if (height == this->height() && minimumHeight() == height && maximumHeight() == height) return;
  setFixedHeight(height);
  updateGeometry();
}

void FormList::resizeEvent(QResizeEvent* event) {
  // The rows' places do not depend on the list's height, which follows them: QListView would lay
  // every row out again at each new height.
  if (event->size().width() == event->oldSize().width()) {
    QAbstractItemView::resizeEvent(event);
    return;
  }
  QListView::resizeEvent(event);
  // Rows of their own heights may wrap to other heights at another width.
  if (!uniformItemSizes() && event->size().width() != event->oldSize().width()) measureAllAgain();
}

void FormList::changeEvent(QEvent* event) {
  QListView::changeEvent(event);
  // Another font or style measures the rows anew.
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) measureAllAgain();
}

void FormList::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  const QModelIndex current = currentIndex();
  if ((key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) && current.isValid() &&
      event->modifiers() == Qt::NoModifier) {
    emit rowPressed(current, true, visualRect(current).center());
    event->accept();
    return;
  }
  QListView::keyPressEvent(event);
}

void FormList::mousePressEvent(QMouseEvent* event) {
  pressed_ = event->button() == Qt::LeftButton ? QPersistentModelIndex(indexAt(event->position().toPoint()))
                                               : QPersistentModelIndex();
  QListView::mousePressEvent(event);
}

void FormList::mouseReleaseEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  const QModelIndex index = indexAt(at);
  const bool press = event->button() == Qt::LeftButton && index.isValid() && QModelIndex(pressed_) == index;
  pressed_ = QPersistentModelIndex();
  QListView::mouseReleaseEvent(event);
  if (press) emit rowPressed(index, false, at);
}

void FormList::wheelEvent(QWheelEvent* event) {
  // Nothing to scroll here: the form around it scrolls.
  QScrollArea* form = enclosingForm();
  if (form == nullptr) {
    event->ignore();
    return;
  }
  const QPointF at = viewport()->mapTo(form->viewport(), event->position());
  QWheelEvent forwarded(at, event->globalPosition(), event->pixelDelta(), event->angleDelta(), event->buttons(),
                        event->modifiers(), event->phase(), event->inverted(), event->source());
  QCoreApplication::sendEvent(form->viewport(), &forwarded);
  event->setAccepted(forwarded.isAccepted());
}

QScrollArea* FormList::enclosingForm() const {
  for (QWidget* ancestor = parentWidget(); ancestor != nullptr; ancestor = ancestor->parentWidget()) {
    auto* area = qobject_cast<QScrollArea*>(ancestor);
    if (area != nullptr && area->widget() != nullptr && area->widget()->isAncestorOf(this)) return area;
  }
  return nullptr;
}

void FormList::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  QListView::currentChanged(current, previous);
  if (current.isValid() && hasFocus()) keepInView(current);
}

void FormList::keepInView(const QModelIndex& index) {
  QScrollArea* form = enclosingForm();
  if (form == nullptr) return;
  const QRect row = visualRect(index);
  const QPoint centre = viewport()->mapTo(form->widget(), row.center());
  form->ensureVisible(centre.x(), centre.y(), 0, row.height() / 2 + 4);
}

}  // namespace corvane::app::desktop
