/*
 * Draws the sheet's two kinds of checkable button, picture tiles and colour swatches, entirely by
 * hand from their checked state and the current appearance. Colours are resolved at each paint, so
 * following the appearance only has to trigger update(). Nothing here makes the buttons exclusive
 * or acts on a click: whoever creates them must keep the checked states in line with the chosen
 * icon and colour.
 */
#include "app/desktop/rooms/CustomizeTiles.h"

#include <QPainter>

#include "app/desktop/components/RoundedSurface.h"
#include "app/desktop/components/TypeScale.h"
#include "app/desktop/components/WidgetLook.h"
#include "app/look/EmojiFont.h"
#include "app/look/Palette.h"
#include "app/look/RoomLook.h"

namespace corvane::app::desktop {
namespace {

// sizeHint and paintEvent both build on these two numbers, so that the space asked for matches
// what is drawn.
constexpr int kSwatchCircle = 38;
constexpr int kSwatchSpacing = 4;

}  // namespace

PictureTileButton::PictureTileButton(NotNull<const look::CurrentAppearance> appearance, PictureTile tile,
                                     QWidget* parent)
    : QAbstractButton(parent), appearance_(appearance), tile_(std::move(tile)) {
  setCheckable(true);
  setCursor(Qt::PointingHandCursor);
  // The width stretches with the layout while the height stays at 44, so tiles in a row can share
  // its width.
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setFixedHeight(44);
  // The picture is only painted and the button has no text of its own, so the accessible name has
  // to be set here.
  switch (tile_.kind) {
    case PictureTile::Kind::initials: setAccessibleName(QStringLiteral("Initials")); break;
    case PictureTile::Kind::symbol: setAccessibleName(QString::fromStdString(tile_.key)); break;
    case PictureTile::Kind::emoji: setAccessibleName(QString::fromStdString(tile_.key)); break;
  }
  appearance_->follow(this, [this] { update(); });
}

// May be called on a tile of any kind, but only the initials tile draws the letters.
void PictureTileButton::setInitials(const QString& initials) {
  if (initials == initials_) return;
  initials_ = initials;
  update();
}

void PictureTileButton::setColorSymbols(bool colorSymbols) {
  if (colorSymbols == colorSymbols_) return;
  colorSymbols_ = colorSymbols;
  update();
}

void PictureTileButton::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor text = resolved(appearance_, look::Palette::text);
  RoundedSurface surface;
  surface.radius = 12;
  // The checked fill is the text colour at 12 percent, so it follows the appearance just as the
  // outline does.
  surface.fill = isChecked() ? look::withOpacity(text, 0.12) : resolved(appearance_, look::Palette::fill);
  if (isChecked()) surface.border = QPen(text, 2);
  // The inset of 1 is half the width of the selected outline, leaving room for a stroke centred on
  // the box's edge.
  const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
  surface.paint(painter, box);
  // Set after the surface is painted, so the letters take the text colour whatever pen the surface
  // used.
  painter.setPen(text);
  switch (tile_.kind) {
    case PictureTile::Kind::initials:
      painter.setFont(textFont(look::TextStyle::headline));
      painter.drawText(box, Qt::AlignCenter, initials_);
      break;
    case PictureTile::Kind::symbol: {
      const look::SymbolArt art{tile_.key, colorSymbols_, 24};
      // A 24 square around the centre, the same size that the artwork was asked for.
      art.paint(painter, QRectF(box.center() - QPointF(12, 12), QSizeF(24, 24)), text);
      break;
    }
    case PictureTile::Kind::emoji:
      painter.setFont(look::emojiFont(textFont(look::TextStyle::title3)));
      painter.drawText(box, Qt::AlignCenter, QString::fromStdString(tile_.key));
      break;
  }
}

ColorSwatchButton::ColorSwatchButton(NotNull<const look::CurrentAppearance> appearance, std::string id, QString label,
                                     QWidget* parent)
    : QAbstractButton(parent), appearance_(appearance), id_(std::move(id)), label_(std::move(label)) {
  setCheckable(true);
  setCursor(Qt::PointingHandCursor);
  setAccessibleName(label_);
  // Set on the widget and not on the painter, so fontMetrics() in sizeHint measures the very font
  // that paintEvent draws the label with.
  setFont(textFont(look::TextStyle::caption2));
  appearance_->follow(this, [this] { update(); });
}

QSize ColorSwatchButton::sizeHint() const {
  // A label 30 wide leaves the width at 38 + 6 = 44, while one 50 wide asks for 54. The height is
  // 38 + 4 + 4 plus the label's line.
  return {std::max(kSwatchCircle + 6, fontMetrics().horizontalAdvance(label_) + 4),
          kSwatchCircle + 4 + kSwatchSpacing + fontMetrics().height()};
}

void ColorSwatchButton::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Centred across the width: at 60 wide it starts at x = 11. The 2 above it hold the selected
  // ring, whose 2.5 pen reaches 1.25 outside the circle.
  const QRectF circle((width() - kSwatchCircle) / 2.0, 2, kSwatchCircle, kSwatchCircle);
  painter.setBrush(resolved(appearance_, look::roomColor(id_)));
  if (isChecked()) {
    painter.setPen(QPen(resolved(appearance_, look::Palette::text), 2.5));
  } else {
    painter.setPen(QPen(resolved(appearance_, look::Palette::line), 1));
  }
  painter.drawEllipse(circle);
  painter.setPen(resolved(appearance_, look::Palette::secondaryText));
  // The circle ends at 2 + 38 = 40, so the label starts at 46, the same 38 + 4 + 4 that sizeHint
  // reserves above the text.
  const QRectF labelBox(0, circle.bottom() + 2 + kSwatchSpacing, width(), fontMetrics().height());
  painter.drawText(labelBox, Qt::AlignHCenter | Qt::AlignTop, label_);
}

}  // namespace corvane::app::desktop
