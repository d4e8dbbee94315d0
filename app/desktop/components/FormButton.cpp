/*
 * Builds, measures and paints a button in one of two shapes. The shape decides the font, size
 * policy, hints and paint routine, while colours and opacity are asked of formButtonLook at each
 * paint. A change of appearance therefore only needs a repaint.
 */
#include "app/desktop/components/FormButton.h"

#include <algorithm>

#include <QPainter>

#include "app/desktop/components/RoundedSurface.h"
#include "app/desktop/components/TypeScale.h"
#include "app/desktop/components/WidgetLook.h"
#include "app/look/Palette.h"

namespace corvane::app::desktop {
namespace {

constexpr int kCapsuleHeight = 30;
constexpr int kSymbolSide = 16;
constexpr int kSymbolAdvance = 22;  // the symbol and the gap after it

}  // namespace

FormButton::FormButton(NotNull<const look::CurrentAppearance> appearance, const QString& text, Role role,
                       std::string_view symbol, QWidget* parent)
    : QPushButton(text, parent), appearance_(appearance), role_(role), shape_(Shape::plain), symbol_(symbol) {
  setAccessibleName(text);
  setFlat(true);
  // A push button inside a dialog is auto-default unless told otherwise, and Enter could then
  // press it.
  setAutoDefault(false);
  setCursor(Qt::PointingHandCursor);
  setFont(textFont(look::TextStyle::body));
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  followAppearance(appearance_, this, [this] { update(); });
}

// The other constructor does the common setup, including the one subscription to the appearance;
// only what differs for a capsule is then set over it.
FormButton::FormButton(NotNull<const look::CurrentAppearance> appearance, const QString& text, Role role, Shape shape,
                       QWidget* parent)
    : FormButton(appearance, text, role, std::string_view(), parent) {
  shape_ = shape;
  if (shape_ == Shape::capsule) {
    setFlat(false);
    setDefault(false);
    setFont(pixelFont(13, QFont::DemiBold));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  }
}

// For text 50 wide, a capsule is 78 by 30; a plain button is 54 wide, or 76 with a symbol.
QSize FormButton::sizeHint() const {
  const QFontMetrics metrics(font());
  if (shape_ == Shape::capsule) return {metrics.horizontalAdvance(text()) + 28, kCapsuleHeight};
  const int symbolWidth = symbol_.empty() ? 0 : kSymbolAdvance;
  return {symbolWidth + metrics.horizontalAdvance(text()) + 4, std::max(26, metrics.height() + 8)};
}

// A capsule's text is painted without eliding, so it may not shrink below its hint. A plain one
// may, as its text is elided.
QSize FormButton::minimumSizeHint() const {
  return shape_ == Shape::capsule ? sizeHint() : QPushButton::minimumSizeHint();
}

void FormButton::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  const FormButtonLook look = formButtonLook(role_, shape_, isEnabled(), isDown());
  const QColor ink = resolved(appearance_, look.text);
  // Set before any drawing, so that symbol, text, fill and border fade together.
  painter.setOpacity(look.opacity);
  if (look.outlined) {
    paintCapsule(painter, look, ink);
  } else {
    paintPlain(painter, ink);
  }
}

void FormButton::paintPlain(QPainter& painter, const QColor& ink) {
  int x = 0;
  if (!symbol_.empty()) {
    // Rendered at the screen's pixel ratio and in the text's ink, so the symbol follows the role
    // and the disabled state.
    const QPixmap icon = symbolPixmap(symbol_, ink, kSymbolSide, devicePixelRatioF());
    painter.drawPixmap(QPoint(x, (height() - kSymbolSide) / 2), icon);
    x += kSymbolAdvance;
  }
  painter.setPen(ink);
  painter.setFont(font());
  painter.drawText(QRect(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft,
                   fontMetrics().elidedText(text(), Qt::ElideRight, width() - x));
}

void FormButton::paintCapsule(QPainter& painter, const FormButtonLook& look, const QColor& ink) {
  // A one-pixel pen is centred on its path: half a pixel inwards keeps the whole line inside the
  // widget.
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  RoundedSurface(QBrush(resolved(appearance_, look.fill)), QPen(resolved(appearance_, look.border), 1),
                 RoundedSurface::kCapsule)
      .paint(painter, box);
  painter.setPen(ink);
  painter.setFont(font());
  painter.drawText(box, Qt::AlignCenter, text());
  // Drawn last and one pixel further in, so the focus line lies over the fill and is not clipped
  // at the edge.
  if (hasFocus()) {
    painter.setPen(QPen(resolved(appearance_, look::Palette::accent), 1.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(RoundedSurface({}, {}, RoundedSurface::kCapsule).outline(box.adjusted(1, 1, -1, -1)));
  }
}

}  // namespace corvane::app::desktop
