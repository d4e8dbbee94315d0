#include "app/desktop/conversation/NewestButton.h"

#include <QPainter>

#include "app/desktop/components/RoundedSurface.h"
#include "app/desktop/conversation/ConversationStyle.h"
#include "app/look/Palette.h"

namespace corvane::app::desktop {
namespace {

constexpr int kArrowSide = 17;
const SurfaceShadow kNewestShadow{QColor(0, 0, 0, 24), 8, QPointF(0, 2)};

// Where the circle lies in the button: inside the shadow's reach.
QPoint circleTopLeft() { return {kNewestShadow.reach().left(), kNewestShadow.reach().top()}; }

}  // namespace

NewestButton::NewestButton(const look::CurrentAppearance& appearance, QWidget* parent)
    : QToolButton(parent), appearance_(appearance) {
  setAccessibleName(QStringLiteral("Newest messages"));
  setToolTip(QStringLiteral("Newest messages"));
  setFixedSize(QSize(kSide, kSide).grownBy(kNewestShadow.reach()));
  setIconSize(QSize(kArrowSide, kArrowSide));
  setCursor(Qt::PointingHandCursor);
  appearance_.follow(this, [this] {
    setIcon(QIcon(symbolPixmap("arrow.down", kArrowSide, appearance_.resolve(look::Palette::text))));
  });
}

void NewestButton::placeCircle(const QPoint& topLeft) { move(topLeft - circleTopLeft()); }

void NewestButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRectF circle(QRect(circleTopLeft(), QSize(kSide, kSide)));
  RoundedSurface{appearance_.resolve(look::Palette::surface), {}, RoundedSurface::kCapsule, {kNewestShadow}}.paint(
      painter, circle, shadows_);
  const QPixmap arrow = icon().pixmap(iconSize(), devicePixelRatioF());
  painter.drawPixmap(QRectF(QPointF(circle.center().x() - kArrowSide / 2.0, circle.center().y() - kArrowSide / 2.0),
                            QSizeF(kArrowSide, kArrowSide)),
                     arrow, QRectF(arrow.rect()));
}

}  // namespace corvane::app::desktop
