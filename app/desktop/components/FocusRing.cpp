#include "app/desktop/components/FocusRing.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFocusEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <algorithm>

#include "app/desktop/components/NotNull.h"
#include "app/desktop/components/RoundedSurface.h"
#include "app/look/ControlLook.h"

namespace corvane::app::desktop {
namespace {

constexpr const char* kRadiusProperty = "corvaneFocusRingRadius";
constexpr const char* kHostProperty = "corvaneFocusRingHost";
constexpr qreal kDefaultRadius = 8;
// The watch is found by name: it has no meta-object of its own for findChild to cast by.
constexpr const char* kWatchName = "corvaneFocusRingWatch";

// What focus on `widget` rings: its host when it names one, else itself; null for what takes no
// ring (windows, menus).
QWidget* ringedControl(QWidget* widget) {
  if (!widget || widget->isWindow() || qobject_cast<QMenu*>(widget) || qobject_cast<QMenuBar*>(widget)) return nullptr;
  if (auto* host = widget->property(kHostProperty).value<QWidget*>()) return host;
  // An item view's viewport is the view.
  if (auto* view = qobject_cast<QAbstractItemView*>(widget->parentWidget()); view && view->viewport() == widget) {
    return view;
  }
  return widget->parentWidget() ? widget : nullptr;
}

class FocusRingWatch final : public QObject {
 public:
  explicit FocusRingWatch(QObject* application) : QObject(application), appearance_(new look::CurrentAppearance(this)) {
    setObjectName(QString::fromLatin1(kWatchName));
    application->installEventFilter(this);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::FocusIn || !watched->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(watched);
    FocusRingFrame* frame = frame_.data();
    switch (look::focusRingChange(static_cast<QFocusEvent*>(event)->reason())) {
      case look::FocusRingChange::show:
        if (QWidget* control = ringedControl(widget)) {
          ring(control)->setTarget(control);
        } else if (frame != nullptr) {
          frame->setTarget(nullptr);
        }
        break;
      case look::FocusRingChange::hide:
        if (frame != nullptr) frame->setTarget(nullptr);
        break;
      case look::FocusRingChange::keep:
        if (frame != nullptr && frame->target() != nullptr) frame->setTarget(ringedControl(widget));
        break;
    }
    return false;
  }

 private:
  // The frame lives beside the control it rings and goes with its window; a new one when gone.
  FocusRingFrame* ring(QWidget* control) {
    if (!frame_) frame_ = new FocusRingFrame(*appearance_, control->parentWidget());
    return frame_;
  }

  // The application's appearance, followed for as long as the application lives (as the frames may).
  NotNull<const look::CurrentAppearance> appearance_;
  QPointer<FocusRingFrame> frame_;
};

}  // namespace

void installFocusRing() {
  QCoreApplication* application = QCoreApplication::instance();
  if (!application ||
      application->findChild<QObject*>(QString::fromLatin1(kWatchName), Qt::FindDirectChildrenOnly)) {
    return;
  }
  new FocusRingWatch(application);
}

void setFocusRingRadius(QWidget* control, qreal radius) { control->setProperty(kRadiusProperty, radius); }

void setFocusRingHost(QWidget* control, QWidget* host) {
  control->setProperty(kHostProperty, QVariant::fromValue(host));
}

FocusRingFrame::FocusRingFrame(const look::CurrentAppearance& appearance, QWidget* parent)
    : QWidget(parent), appearance_(appearance) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  setFocusPolicy(Qt::NoFocus);
  setAccessibleName(QStringLiteral("Focus ring"));
  appearance_.follow(this, [this] { update(); });
  hide();
}

void FocusRingFrame::setTarget(QWidget* control) {
  if (target_) target_->removeEventFilter(this);
  target_ = control;
  if (!target_) {
    watchBetween(nullptr, nullptr);
    hide();
    return;
  }
  target_->installEventFilter(this);
  follow();
}

void FocusRingFrame::watchBetween(QWidget* control, QWidget* holder) {
  for (const QPointer<QWidget>& was : between_) {
    if (was) was->removeEventFilter(this);
  }
  between_.clear();
  if (control == nullptr) return;
  for (QWidget* at = control->parentWidget(); at != nullptr && at != holder; at = at->parentWidget()) {
    at->installEventFilter(this);
    between_.emplace_back(at);
  }
}

bool FocusRingFrame::eventFilter(QObject* watched, QEvent* event) {
  const bool between = std::any_of(between_.begin(), between_.end(),
                                   [watched](const QPointer<QWidget>& at) { return at.data() == watched; });
  if (between && (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
    follow();
  } else if (watched == target_) {
    switch (event->type()) {
      case QEvent::Move:
      case QEvent::Resize:
      case QEvent::Show:
      case QEvent::Hide:
      case QEvent::ParentChange:
      case QEvent::ZOrderChange: follow(); break;
      default: break;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void FocusRingFrame::follow() {
  // One read of the guarded pointer: the control cannot go while this runs.
  QWidget* control = target_.data();
  QWidget* parent = control != nullptr ? control->parentWidget() : nullptr;
  if (parent == nullptr || !control->isVisible()) {
    hide();
    return;
  }
  // Drawn in the nearest ancestor that holds it whole: a control at its parent's edge (a button
  // box has no margins of its own) would have the ring cut along that edge.
  QWidget* holder = parent;
  QRect ring = control->geometry().adjusted(-kOutset, -kOutset, kOutset, kOutset);
  while (!holder->rect().contains(ring) && !holder->isWindow() && holder->parentWidget() != nullptr) {
    ring.translate(holder->pos());
    holder = holder->parentWidget();
  }
  // What lies between moves the control without telling it.
  watchBetween(control, holder);
  if (parentWidget() != holder) setParent(holder);
  setGeometry(ring);
  raise();
  show();
  update();
}

void FocusRingFrame::paintEvent(QPaintEvent*) {
  if (!target_) return;
  bool set = false;
  const qreal radius = target_->property(kRadiusProperty).toReal(&set);
  const qreal width = look::kFocusRingWidth;
  const QRectF line = QRectF(rect()).adjusted(width / 2, width / 2, -width / 2, -width / 2);
  const qreal round = std::min((set ? radius : kDefaultRadius) + kOutset - width / 2,
                               std::min(line.width(), line.height()) / 2);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  RoundedSurface{Qt::NoBrush, QPen(look::focusRingColor(appearance_.appearance()), width), round}.paint(painter, line);
}

}  // namespace corvane::app::desktop
