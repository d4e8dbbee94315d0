/*
 * Draws one capsule chip for each room filter and keeps exactly the chosen one checked. A click
 * goes to choose, which updates the chips through setFilter and then emits filterChanged if the
 * choice is new. Callers can use setFilter directly to bring the row into line without a signal.
 */
#include "app/desktop/components/FilterChips.h"

#include <QPainter>
#include <QPainterPath>

#include "app/desktop/components/FlowLayout.h"
#include "app/desktop/components/RoundedSurface.h"
#include "app/desktop/components/TypeScale.h"
#include "app/desktop/components/WidgetLook.h"
#include "app/look/Palette.h"

namespace corvane::app::desktop {
namespace {

constexpr int kChipHeight = 30;
constexpr int kChipPadding = 10;
constexpr int kChipSpacing = 4;

}  // namespace

FilterChip::FilterChip(const look::CurrentAppearance& appearance, model::RoomFilter filter, QWidget* parent)
    : QAbstractButton(parent), appearance_(appearance), filter_(filter) {
  setCheckable(true);
  setText(qtText(model::label(filter)));
  setAccessibleName(text());
  setFont(pixelFont(13, QFont::DemiBold));
  setCursor(Qt::PointingHandCursor);
  // Comes after the text and font are set, because sizeHint measures both: a label 40 wide gives a
  // chip of 60 × 30.
  setFixedSize(sizeHint());
  appearance_.follow(this, [this] { update(); });
}

QSize FilterChip::sizeHint() const {
  return {fontMetrics().horizontalAdvance(text()) + 2 * kChipPadding, kChipHeight};
}

void FilterChip::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const look::Appearance appearance = appearance_.appearance();
  // An unchecked chip has no background of its own, just its text in the secondary colour.
  if (isChecked()) {
    RoundedSurface{look::Palette::selectedFill.resolve(appearance), {}, RoundedSurface::kCapsule}.paint(painter,
                                                                                                        QRectF(rect()));
  }
  painter.setPen((isChecked() ? look::Palette::selectedText : look::Palette::secondaryText).resolve(appearance));
  painter.drawText(rect(), Qt::AlignCenter, text());
}

FilterChips::FilterChips(const look::CurrentAppearance& appearance, QWidget* parent) : QWidget(parent) {
  setAccessibleName(QStringLiteral("Filters"));
  // Not fixed in height: a fixed policy holds it to one row's height however many rows it has.
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // Tells the parent layout to ask for a height at the given width, so that chips wrapping onto
  // more rows get the room.
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  auto* layout = new FlowLayout(kChipSpacing, this);
  layout->setContentsMargins(0, 4, 0, 4);
  for (const model::RoomFilter filter : model::kRoomFilters) {
    auto* chip = new FilterChip(appearance, filter, this);
    chip->setChecked(filter == filter_);
    chip->setAccessibleDescription(filter == filter_ ? QStringLiteral("selected") : QString());
    // Uses clicked, not toggled: setChecked emits toggled, so the updates in setFilter would
    // otherwise lead back into choose.
    connect(chip, &QAbstractButton::clicked, this, [this, filter] { choose(filter); });
    layout->addWidget(chip);
    chips_.append(chip);
  }
}

void FilterChips::setFilter(model::RoomFilter filter) {
  filter_ = filter;
  for (FilterChip* chip : chips_) {
    chip->setChecked(chip->filter() == filter);
    chip->setAccessibleDescription(chip->filter() == filter ? QStringLiteral("selected") : QString());
  }
}

// Qt has already toggled the chip when clicked arrives, so a click on the selected chip unchecks
// it. Calling setFilter even for an unchanged filter checks it again, and filterChanged stays
// quiet.
void FilterChips::choose(model::RoomFilter filter) {
  // Compared before setFilter overwrites filter_; afterwards the two would be equal every time.
  const bool changed = filter != filter_;
  setFilter(filter);
  if (changed) emit filterChanged(filter);
}

}  // namespace corvane::app::desktop
