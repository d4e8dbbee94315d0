#include "app/desktop/conversation/MessageBubbleFrame.h"

#include <algorithm>

#include <QPainter>
#include <QPainterPath>

#include "app/desktop/conversation/ConversationStyle.h"
#include "app/desktop/conversation/MessageRowColors.h"
#include "app/look/Palette.h"

namespace corvane::app::desktop {

namespace {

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

MessageBubbleFrame::MessageBubbleFrame(const MessageRowSpec& spec, const look::CurrentAppearance& appearance, QWidget* parent)
    : QWidget(parent), spec_(spec), appearance_(appearance) {}

void MessageBubbleFrame::paintEvent(QPaintEvent*) {
  if (spec_.bare) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF area = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
  const QPainterPath path = bubblePath(area, spec_.corners);
  switch (spec_.fill) {
    case BubbleFill::mine: painter.fillPath(path, look::Palette::mineBubble.resolve(appearance_.appearance(), area)); break;
    case BubbleFill::bot: painter.fillPath(path, look::Palette::botBubble.resolve(appearance_.appearance())); break;
    case BubbleFill::other: painter.fillPath(path, look::Palette::otherBubble.resolve(appearance_.appearance())); break;
    case BubbleFill::none: break;
  }
  QColor stroke;
  switch (spec_.border) {
    case BorderColor::urgent: stroke = kMessageUrgentRed; break;
    case BorderColor::mention: stroke = withOpacity(look::Palette::text.resolve(appearance_.appearance()), 0.5); break;
    case BorderColor::bot: stroke = look::Palette::line.resolve(appearance_.appearance()); break;
    case BorderColor::clear: return;
  }
  QPen pen(stroke, spec_.borderWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
  pen.setMiterLimit(10);
  painter.strokePath(path, pen);
}

}  // namespace corvane::app::desktop
