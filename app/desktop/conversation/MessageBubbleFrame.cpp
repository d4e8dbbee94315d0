/*
 * Paints a rounded bubble background with an optional border, taking fill, border and corners from
 * its own copy of the row spec. Each paint resolves the colours afresh, builds one outline and
 * hands both to a RoundedSurface. The appearance is held by reference, so it must outlive the
 * widget.
 */
#include "app/desktop/conversation/MessageBubbleFrame.h"

#include <algorithm>

#include <QPainter>
#include <QPainterPath>

#include "app/desktop/components/RoundedSurface.h"
#include "app/desktop/conversation/MessageRowColors.h"
#include "app/look/Color.h"
#include "app/look/Palette.h"

namespace corvane::app::desktop {

namespace {

// Each radius is capped at half the shorter side, so neighbouring curves can't overlap: in a 40 by
// 24 rect a radius of 18 becomes 12. The rect's corner is the control point of each curve.
QPainterPath bubblePath(const QRectF& rect, const BubbleCorners& corners) {
  const qreal maxRadius = std::min(rect.width(), rect.height()) / 2;
  const qreal tl = std::min(corners.topLeft, maxRadius);
  const qreal tr = std::min(corners.topRight, maxRadius);
  const qreal bl = std::min(corners.bottomLeft, maxRadius);
  const qreal br = std::min(corners.bottomRight, maxRadius);
  QPainterPath path;
  path.moveTo(rect.left() + tl, rect.top());
  path.lineTo(rect.right() - tr, rect.top());
  path.quadTo(rect.right(), rect.top(), rect.right(), rect.top() + tr);
  path.lineTo(rect.right(), rect.bottom() - br);
  path.quadTo(rect.right(), rect.bottom(), rect.right() - br, rect.bottom());
  path.lineTo(rect.left() + bl, rect.bottom());
  path.quadTo(rect.left(), rect.bottom(), rect.left(), rect.bottom() - bl);
  path.lineTo(rect.left(), rect.top() + tl);
  path.quadTo(rect.left(), rect.top(), rect.left() + tl, rect.top());
  path.closeSubpath();
  return path;
}

}  // namespace

MessageBubbleFrame::MessageBubbleFrame(const MessageRowSpec& spec, const look::CurrentAppearance& appearance,
                                       QWidget* parent)
    : QWidget(parent), spec_(spec), appearance_(appearance) {}

void MessageBubbleFrame::paintEvent(QPaintEvent*) {
  if (spec_.bare) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // A stroke centred on the outline spreads half its width outwards; with this inset one of 1.5
  // stays inside the widget.
  const QRectF area = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
  RoundedSurface surface;
  switch (spec_.fill) {
    case BubbleFill::mine: surface.fill = appearance_.resolve(look::Palette::mineBubble, area); break;
    case BubbleFill::bot: surface.fill = appearance_.resolve(look::Palette::botBubble); break;
    case BubbleFill::other: surface.fill = appearance_.resolve(look::Palette::otherBubble); break;
    case BubbleFill::none: break;
  }
  // Stays empty for a clear border, and surface.border then keeps its default.
  std::optional<QColor> stroke;
  switch (spec_.border) {
    case BorderColor::urgent: stroke = kMessageUrgentRed; break;
    case BorderColor::mention: stroke = look::withOpacity(appearance_.resolve(look::Palette::text), 0.5); break;
    case BorderColor::bot: stroke = appearance_.resolve(look::Palette::line); break;
    case BorderColor::clear: break;
  }
  if (stroke) {
    QPen pen(*stroke, spec_.borderWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    surface.border = pen;
  }
  // The corners differ, so the outline is the bubble's own.
  surface.paint(painter, bubblePath(area, spec_.corners));
}

}  // namespace corvane::app::desktop
