#include "app/desktop/components/FilterChips.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>

#include "app/desktop/components/WidgetLook.h"
#include "app/look/Palette.h"

namespace corvane::app::desktop {
namespace {

constexpr int kChipHeight = 30;
constexpr int kChipPadding = 10;

QFont filterChipFont(const QFont& base) {
  QFont font = base;
  font.setPointSizeF(12.5);
  font.setWeight(QFont::DemiBold);
  return font;
}

}  // namespace

FilterChip::FilterChip(model::RoomFilter filter, QWidget* parent) : QAbstractButton(parent), filter_(filter) {
  setCheckable(true);
  setText(qtText(model::label(filter)));
  setAccessibleName(text());
  setFont(filterChipFont(font()));
  setCursor(Qt::PointingHandCursor);
  setFixedSize(sizeHint());
}

QSize FilterChip::sizeHint() const {
  return {fontMetrics().horizontalAdvance(text()) + 2 * kChipPadding, kChipHeight};
}

void FilterChip::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const look::Appearance appearance = appearanceOf(*this);
  if (isChecked()) {
    QPainterPath capsule;
    capsule.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    painter.fillPath(capsule, look::Palette::selectedFill.resolve(appearance));
  }
  painter.setPen((isChecked() ? look::Palette::selectedText : look::Palette::secondaryText).resolve(appearance));
  painter.drawText(rect(), Qt::AlignCenter, text());
}

FilterChips::FilterChips(QWidget* parent) : QScrollArea(parent) {
  setAccessibleName(QStringLiteral("Filters"));
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setWidgetResizable(true);
  setFixedHeight(kChipHeight + 8);
  auto* row = new QWidget;
  row->setAutoFillBackground(false);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 4, 0, 4);
  layout->setSpacing(4);
  for (const model::RoomFilter filter : model::kRoomFilters) {
    auto* chip = new FilterChip(filter, row);
    chip->setChecked(filter == filter_);
    chip->setAccessibleDescription(filter == filter_ ? QStringLiteral("selected") : QString());
    connect(chip, &QAbstractButton::clicked, this, [this, filter] { choose(filter); });
    layout->addWidget(chip, 0, Qt::AlignVCenter);
    chips_.append(chip);
  }
  layout->addStretch(1);
  setWidget(row);
  // Taking the row makes it fill its background; the chips sit on whatever is behind the area.
  row->setAutoFillBackground(false);
  viewport()->setAutoFillBackground(false);
}

void FilterChips::setFilter(model::RoomFilter filter) {
  filter_ = filter;
  for (FilterChip* chip : chips_) {
    chip->setChecked(chip->filter() == filter);
    chip->setAccessibleDescription(chip->filter() == filter ? QStringLiteral("selected") : QString());
  }
}

void FilterChips::choose(model::RoomFilter filter) {
  const bool changed = filter != filter_;
  setFilter(filter);
  if (changed) emit filterChanged(filter);
}

}  // namespace corvane::app::desktop
