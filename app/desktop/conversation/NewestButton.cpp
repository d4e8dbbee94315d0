/*
 * Paints a round button whose coming and going hangs on one number, presence_. setShown picks the
 * target and starts the animation, the animation moves presence_, and paintEvent turns it into
 * scale and opacity. The finished handler settles the end value and hides the widget once it has
 * faded out. The shadow's reach sets both the widget's size and the circle's place in it, so the
 * two must keep using the same shadow.
 */
#include "app/desktop/conversation/NewestButton.h"

#include <algorithm>

#include <QPainter>
#include <QVariantAnimation>

#include "app/desktop/components/Motion.h"
#include "app/desktop/components/RoundedSurface.h"
#include "app/desktop/components/WidgetLook.h"
#include "app/look/Palette.h"

namespace corvane::app::desktop {
namespace {

constexpr int kArrowSide = 17;
// The size the button grows from and shrinks to: next to nothing, but not zero, which would leave
// the painter nothing to invert.
constexpr double kLeastScale = 0.00001;
const SurfaceShadow kNewestShadow{QColor::fromRgbF(0, 0, 0, 0.15f), 6, QPointF(0, 2)};

// Where the circle lies in the button: inside the shadow's reach.
QPoint circleTopLeft() { return {kNewestShadow.reach().left(), kNewestShadow.reach().top()}; }

}  // namespace

// The appearance is kept by reference and must outlive the button.
NewestButton::NewestButton(const look::CurrentAppearance& appearance, QWidget* parent)
    : QToolButton(parent), appearance_(appearance) {
  setAccessibleName(QStringLiteral("Newest messages"));
  setToolTip(QStringLiteral("Newest messages"));
  setFixedSize(QSize(kSide, kSide).grownBy(kNewestShadow.reach()));
  setIconSize(QSize(kArrowSide, kArrowSide));
  setCursor(Qt::PointingHandCursor);
  // The arrow's colour is fixed in its pixmap, so another appearance needs a newly rendered icon.
  appearance_.follow(this, [this] {
    setIcon(QIcon(symbolPixmap("arrow.down", appearance_.resolve(look::Palette::text), kArrowSide)));
  });
  hide();
  motion_ = new QVariantAnimation(this);
  motion_->setDuration(kDefaultAnimationMs);
  motion_->setEasingCurve(QEasingCurve::InOutCubic);
  connect(motion_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    // Setting the start or end value of a stopped animation can emit valueChanged too; taking
    // those values would make presence_ jump.
    if (motion_->state() != QAbstractAnimation::Running) return;
    presence_ = value.toDouble();
    update();
  });
  connect(motion_, &QAbstractAnimation::finished, this, [this] {
    presence_ = shown_ ? 1 : 0;
    if (!shown_) hide();
    update();
  });
}

// shown_ is set before the animation runs because the finished handler reads it. Starting from the
// current presence_ lets a reversal continue smoothly: hidden at 0.4, it runs from 0.4 to 0.
void NewestButton::setShown(bool shown) {
  if (shown == shown_) return;
  shown_ = shown;
  if (shown) show();
  motion_->stop();
  motion_->setStartValue(presence_);
  motion_->setEndValue(shown ? 1.0 : 0.0);
  // show() comes first because isVisible() is tested here; under a hidden parent it stays false
  // and no motion is asked for.
  runAnimation(*motion_, animated_ && isVisible());
}

double NewestButton::scale() const { return kLeastScale + (1 - kLeastScale) * std::clamp(presence_, 0.0, 1.0); }

const SurfaceShadow& NewestButton::shadow() { return kNewestShadow; }

void NewestButton::placeCircle(const QPoint& topLeft) { move(topLeft - circleTopLeft()); }

void NewestButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Scaled about its centre and faded by how far in it is.
  painter.setOpacity(std::clamp(presence_, 0.0, 1.0));
  const double scale = this->scale();
  const QPointF middle = QRectF(rect()).center();
  // The painter applies these last to first: the centre moves to the origin, is scaled there, then
  // moves back.
  painter.translate(middle);
  painter.scale(scale, scale);
  painter.translate(-middle);
  const QRectF circle(QRect(circleTopLeft(), QSize(kSide, kSide)));
  RoundedSurface{appearance_.resolve(look::Palette::surface), {}, RoundedSurface::kCapsule, {kNewestShadow}}.paint(
      painter, circle, shadows_);
  const QPixmap arrow = icon().pixmap(iconSize(), devicePixelRatioF());
  painter.drawPixmap(QRectF(QPointF(circle.center().x() - kArrowSide / 2.0, circle.center().y() - kArrowSide / 2.0),
                            QSizeF(kArrowSide, kArrowSide)),
                     arrow, QRectF(arrow.rect()));
}

}  // namespace corvane::app::desktop
