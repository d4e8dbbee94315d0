/*
 * Paints the capsule button itself instead of leaving it to the widget style. Each repaint asks
 * pillLook for the state's colours and resolves them against the current appearance, whose changes
 * trigger an update.
 */
#include "app/desktop/settings/SettingsControls.h"

#include <QHBoxLayout>
#include <QPainter>

#include "app/desktop/components/RoundedSurface.h"
#include "app/desktop/settings/SettingsControlLook.h"
#include "app/desktop/settings/SettingsGroup.h"
#include "app/look/Palette.h"

namespace corvane::app::desktop {
namespace {

constexpr int kPillHeight = 30;

}  // namespace

PillButton::PillButton(const look::CurrentAppearance* appearance, const QString& text, bool danger, QWidget* parent)
    : QPushButton(text, parent), appearance_(appearance), danger_(danger) {
  setAccessibleName(text);
  // Inside a dialog a push button is auto-default unless told otherwise, and Enter could then
  // press it.
  setAutoDefault(false);
  setDefault(false);
  setFont(pixelFont(13, QFont::DemiBold));
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  followAppearance(appearance_, this, [this] { update(); });
}

// Leaves 14 on each side of the text: a text 52 wide gives a button of 80 by 30.
QSize PillButton::sizeHint() const { return {fontMetrics().horizontalAdvance(text()) + 28, kPillHeight}; }

void PillButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const PillLook look = pillLook(danger_, isDown());
  painter.setOpacity(look.opacity);
  // The 1-wide border is centred on this path, so half a unit of inset keeps it from being cut off
  // at the widget's edge.
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  RoundedSurface(QBrush(resolved(appearance_, look.fill)), QPen(resolved(appearance_, look.border), 1),
                 RoundedSurface::kCapsule)
      .paint(painter, box);
  painter.setPen(resolved(appearance_, look.text));
  painter.setFont(font());
  painter.drawText(box, Qt::AlignCenter, text());
  // The focus ring follows the same capsule one unit further in.
  if (hasFocus()) {
    painter.setPen(QPen(resolved(appearance_, look::Palette::accent), 1.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(RoundedSurface({}, {}, RoundedSurface::kCapsule).outline(box.adjusted(1, 1, -1, -1)));
  }
}

}  // namespace corvane::app::desktop
