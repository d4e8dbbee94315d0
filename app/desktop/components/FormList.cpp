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
  connect(model, &QAbstractItemModel::rowsInserted, this, &FormList::rowsCameOrWent);
  connect(model, &QAbstractItemModel::rowsRemoved, this, &FormList::rowsCameOrWent);
  connect(model, &QAbstractItemModel::modelReset, this, &FormList::rowsCameOrWent);
  connect(model, &QAbstractItemModel::layoutChanged, this, &FormList::rowsCameOrWent);
  rowsCameOrWent();
}

int FormList::rowHeight() const {
  if (model() == nullptr || model()->rowCount(rootIndex()) == 0) return 0;
  return sizeHintForRow(0);
}

QSize FormList::sizeHint() const {
  const int rows = model() != nullptr ? model()->rowCount(rootIndex()) : 0;
  // Saturating: a list of more rows than a widget may be tall stops at that height.
  qint64 height = 2 * frameWidth();
  if (uniformItemSizes()) {
    height += static_cast<qint64>(rows) * rowHeight();
  } else {
    for (int row = 0; row < rows && height < QWIDGETSIZE_MAX; ++row) height += sizeHintForRow(row);
  }
  return {QListView::sizeHint().width(), static_cast<int>(std::min<qint64>(height, QWIDGETSIZE_MAX))};
}

QSize FormList::minimumSizeHint() const { return {0, sizeHint().height()}; }

void FormList::rowsCameOrWent() {
  setFixedHeight(sizeHint().height());
  updateGeometry();
}

void FormList::resizeEvent(QResizeEvent* event) {
  QListView::resizeEvent(event);
  // Rows of their own heights may wrap to other heights at another width.
  if (!uniformItemSizes() && event->size().width() != event->oldSize().width()) rowsCameOrWent();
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
