/*
 * Paints an on/off switch over a check box and sets it beside a label as one form row. The check
 * box keeps the state and handles input, while painting reads that state and resolves its colours
 * from the shared appearance each time, so none is stored. A row owns its label and switch as
 * child widgets, and addSwitchRow puts a row into a section and hands back the switch.
 */
#include "app/desktop/components/SwitchRow.h"

#include <QHBoxLayout>
#include <QPainter>

#include "app/desktop/components/FormSection.h"
#include "app/desktop/components/LineLabel.h"
#include "app/desktop/components/RoundedSurface.h"
#include "app/desktop/components/WidgetLook.h"
#include "app/look/Palette.h"

namespace corvane::app::desktop {

SwitchBox::SwitchBox(NotNull<const look::CurrentAppearance> appearance, const QString& accessibleName, QWidget* parent)
    : QCheckBox(parent), appearance_(appearance) {
  setAccessibleName(accessibleName);
  setCursor(Qt::PointingHandCursor);
  // Fixed both ways, so a layout keeps the size hint and does not stretch the capsule.
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize SwitchBox::sizeHint() const { return {38, 22}; }

// The whole capsule takes the click, not only a check box's indicator.
bool SwitchBox::hitButton(const QPoint& position) const { return rect().contains(position); }

void SwitchBox::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF track = QRectF(rect()).adjusted(1, 2, -1, -2);
  RoundedSurface surface;
  surface.radius = RoundedSurface::kCapsule;
  surface.fill = resolved(appearance_, isChecked() ? look::Palette::accent : look::Palette::fill);
  surface.border = QPen(resolved(appearance_, look::Palette::line), 1);
  // Set before the first drawing call, so the capsule and the knob fade together.
  if (!isEnabled()) painter.setOpacity(0.5);
  surface.paint(painter, track);
  // At the hinted 38 by 22 the track is 36 by 18 and the knob 14 across; its left edge is at 3
  // when off and at 37 - 2 - 14 = 21 when on.
  const qreal knob = track.height() - 4;
  const qreal x = isChecked() ? track.right() - 2 - knob : track.left() + 2;
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(Qt::white));
  painter.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
  if (hasFocus()) {
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(resolved(appearance_, look::Palette::accent), 1.5));
    painter.drawRoundedRect(track.adjusted(-1, -1, 1, 1), track.height() / 2 + 1, track.height() / 2 + 1);
  }
}

SwitchRow::SwitchRow(NotNull<const look::CurrentAppearance> appearance, const QString& label, QWidget* parent)
    : QWidget(parent), label_(new LineLabel(label, this)), toggle_(new SwitchBox(appearance, label, this)) {
  auto* line = new QHBoxLayout(this);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(8);
  line->addWidget(label_, 1);
  line->addWidget(toggle_);
  // The switch is what focus and assistive tools reach; the row only lays it out beside its label.
  setFocusProxy(toggle_);
}

SwitchBox* addSwitchRow(FormSection& section, NotNull<const look::CurrentAppearance> appearance, const QString& label,
                        const std::optional<QFont>& labelFont) {
  auto* row = new SwitchRow(appearance, label);
  if (labelFont) row->label()->setFont(*labelFont);
  section.addRow(row);
  // The switch is the row's child, so this pointer is valid only while the row lives.
  return row->toggle();
}

}  // namespace corvane::app::desktop
