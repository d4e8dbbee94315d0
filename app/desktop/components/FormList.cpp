#include "app/desktop/components/FormList.h"

#include <algorithm>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>

namespace corvane::app::desktop {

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
  viewport()->setAttribute(Qt::WA_Hover);
  viewport()->setAutoFillBackground(false);
  setAutoFillBackground(false);
}

void FormList::setModel(QAbstractItemModel* model) {
  if (QAbstractItemModel* before = this->model()) disconnect(before, nullptr, this, nullptr);
  QListView::setModel(model);
  if (model == nullptr) return;
  connect(model, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex& parent, int first, int last) {
    if (parent == rootIndex()) measureInserted(first, last);
  });
  connect(model, &QAbstractItemModel::rowsRemoved, this, [this](const QModelIndex& parent, int first, int last) {
    if (parent == rootIndex()) measureRemoved(first, last);
  });
  // Rows reset or put in another order are measured anew.
  const auto measureAgain = [this] {
    forgetHeights();
    rowsCameOrWent();
  };
  connect(model, &QAbstractItemModel::modelReset, this, measureAgain);
  connect(model, &QAbstractItemModel::rowsMoved, this, measureAgain);
  connect(model, &QAbstractItemModel::layoutChanged, this, measureAgain);
  measureAgain();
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
  if (!heightsKept_ || heights_.size() != static_cast<std::size_t>(rows)) {
    heights_.resize(static_cast<std::size_t>(rows));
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
  heightsKept_ = false;
  heights_.clear();
  heightsSum_ = 0;
}

void FormList::measureInserted(int first, int last) {
  if (heightsKept_ && !uniformItemSizes() && first >= 0 && first <= static_cast<int>(heights_.size()) && first <= last) {
    std::vector<int> came;
    came.reserve(static_cast<std::size_t>(last - first) + 1);
    for (int row = first; row <= last; ++row) {
      came.push_back(sizeHintForRow(row));
      heightsSum_ += came.back();
    }
    heights_.insert(heights_.begin() + first, came.begin(), came.end());
  } else {
    forgetHeights();
  }
  rowsCameOrWent();
}

void FormList::measureRemoved(int first, int last) {
  if (heightsKept_ && !uniformItemSizes() && first >= 0 && first <= last && last < static_cast<int>(heights_.size())) {
    const auto from = heights_.begin() + first;
    const auto to = heights_.begin() + last + 1;
    for (auto at = from; at != to; ++at) heightsSum_ -= *at;
    heights_.erase(from, to);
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
  bool sameHeights = true;
  for (int row = first; row <= last; ++row) {
    int& kept = heights_[static_cast<std::size_t>(row)];
    const int height = sizeHintForRow(row);
    sameHeights = sameHeights && height == kept;
    heightsSum_ += height - kept;
    kept = height;
  }
  return sameHeights;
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
  QListView::resizeEvent(event);
  // Rows of their own heights may wrap to other heights at another width.
  if (!uniformItemSizes() && event->size().width() != event->oldSize().width()) {
    forgetHeights();
    rowsCameOrWent();
  }
}

void FormList::changeEvent(QEvent* event) {
  QListView::changeEvent(event);
  // Another font or style measures the rows anew.
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
    forgetHeights();
    rowsCameOrWent();
  }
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
