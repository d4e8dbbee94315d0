/*
 * Lays out and paints one room row straight onto the caller's painter. roomRowGeometry divides the
 * rectangle into avatar and two text lines, and paintRoomRow fills them from the display data. On
 * both lines the parts at the right end are measured first and the text gets the width left over,
 * so a long title or preview is elided instead of running under them. Symbols, text lines and date
 * formats come from the caches the caller passes in.
 */
#include "app/desktop/shell/RoomRowPainter.h"

#include <algorithm>
#include <vector>

#include <QDateTime>
#include <QFontMetricsF>
#include <QPainterPath>

#include "app/desktop/components/RoundedSurface.h"
#include "app/desktop/components/TypeScale.h"
#include "app/desktop/components/WidgetLook.h"
#include "app/look/DayLabels.h"
#include "app/look/EmojiTextLine.h"
#include "app/look/Palette.h"
#include "app/look/Presence.h"
#include "app/look/Utf8Text.h"

namespace corvane::app::desktop {
namespace {

// Twice the padding plus the avatar is 10 + 46 + 10 = 66, which is kRoomRowHeight: change these
// together.
constexpr qreal kRowPadding = 10;
constexpr qreal kRowAvatar = 46;
constexpr qreal kRowAvatarGap = 12;
constexpr qreal kRowLineGap = 2;
constexpr qreal kRowItemGap = 8;
// The least width the flexible space keeps between a line's text and what stands at its right end.
constexpr qreal kRowMinFlexible = 4;
constexpr qreal kRowIconSide = 9;
constexpr qreal kRowMarkerSide = 11;
constexpr qreal kRowDotSide = 9;

QFont rowTitleFont(bool unread) { return pixelFont(14, unread ? QFont::Bold : QFont::DemiBold); }
QFont rowTimeFont(bool unread) { return pixelFont(12, unread ? QFont::DemiBold : QFont::Normal); }
QFont rowPreviewFont(bool unread) { return pixelFont(14, unread ? QFont::Medium : QFont::Normal); }

// The moment is expressed in UTC; the zone it is told in goes to shortTime separately, through the
// DateContext.
QDateTime rowTimeDate(model::Instant at) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
  return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(ms), QTimeZone::utc());
}

void drawRowSymbol(QPainter& painter, look::SymbolPixmaps& symbols, std::string_view name, const QRectF& square,
                   const QColor& color) {
  const QPixmap symbol = symbols.pixmap(name, qRound(square.width()), color, kSymbolRatio);
  // The source rectangle is the pixmap's full pixel size, which is scaled into the square. A null
  // pixmap draws nothing, but its place in the row stays taken.
  if (!symbol.isNull()) painter.drawPixmap(square, symbol, QRectF(symbol.rect()));
}

// Draws one line of plain text, its emoji in colour, elided with "…" at `width`; gives the width it took.
qreal drawRowText(QPainter& painter, look::EmojiTextLines& lines, const QString& text, const QFont& font,
                  const QColor& color, QPointF leftCentre, qreal width) {
  const QFontMetricsF metrics(font);
  painter.setPen(color);
  // A negative width, left when icons and time need more than the line has, becomes an empty box.
  const QRectF box(leftCentre.x(), leftCentre.y() - metrics.height() / 2, std::max<qreal>(0, width), metrics.height());
  return lines.draw(painter, box, Qt::AlignLeft | Qt::AlignVCenter, text, font);
}

}  // namespace

// For a row 300 wide and 66 high at the origin, the avatar spans 10 to 56 both ways, the text
// starts at 56 + 12 = 68 and is 290 - 68 = 222 wide.
RoomRowGeometry roomRowGeometry(const QRect& row) {
  RoomRowGeometry geometry;
  geometry.background = QRectF(row);
  const QRectF content = geometry.background.adjusted(kRowPadding, kRowPadding, -kRowPadding, -kRowPadding);
  geometry.avatar = QRectF(content.left(), content.center().y() - kRowAvatar / 2, kRowAvatar, kRowAvatar);
  const qreal textLeft = geometry.avatar.right() + kRowAvatarGap;
  // Both heights are measured in the unread fonts whatever the row's state, so the lines don't
  // move when a room is read.
  const qreal titleHeight = QFontMetricsF(rowTitleFont(true)).height();
  const qreal previewHeight = QFontMetricsF(rowPreviewFont(true)).height();
  const qreal top = content.center().y() - (titleHeight + kRowLineGap + previewHeight) / 2;
  // A row narrower than 78 has no room for text; the clamp keeps the width from going negative.
  const qreal width = std::max<qreal>(0, content.right() - textLeft);
  geometry.titleLine = QRectF(textLeft, top, width, titleHeight);
  geometry.previewLine = QRectF(textLeft, top + titleHeight + kRowLineGap, width, previewHeight);
  geometry.markerSlot = QRectF(geometry.previewLine.right() - kRowMarkerSide,
                               geometry.previewLine.center().y() - kRowMarkerSide / 2, kRowMarkerSide, kRowMarkerSide);
  return geometry;
}

void paintRoomRow(QPainter& painter, const QRect& row, const RoomRowContent& content, bool selected, bool hover,
                  const RoomRowCaches& caches, look::Appearance appearance) {
  const auto colorOf = [appearance](const look::DynamicColor& color) { return color.resolve(appearance); };
  const RoomRowDisplay& display = content.display;
  const RoomRowGeometry geometry = roomRowGeometry(row);
  // The pen, brush, font and render hint changed below must not leak into what the caller paints
  // next.
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  // Selection wins over hover when both hold.
  if (selected || hover) {
    RoundedSurface{colorOf(selected ? look::Palette::field : look::Palette::fill), {}, 18}.paint(painter,
                                                                                                 geometry.background);
  }
  caches.avatars.paint(painter, geometry.avatar, content.room, appearance);

  // Title line: title, pin, muted, flag, a flexible space, time.
  const QRectF title = geometry.titleLine;
  // The time is drawn before the title because its width limits the title's.
  qreal timeWidth = 0;
  QString time;
  if (display.time) {
    // The current time is read at each paint, so the label follows the clock only when the row is
    // painted again.
    const look::DateContext now{QDateTime::currentDateTime(), caches.zone, caches.locale};
    time = look::shortTime(rowTimeDate(*display.time), now, caches.dates);
    const QFont font = rowTimeFont(display.unread);
    timeWidth = QFontMetricsF(font).horizontalAdvance(time);
    painter.setFont(font);
    painter.setPen(colorOf(display.unread ? look::Palette::text : look::Palette::tertiaryText));
    painter.drawText(QRectF(title.right() - timeWidth, title.top(), timeWidth, title.height()),
                     Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, time);
  }
  struct RowIcon {
    std::string_view symbol;
    QColor color;
  };
  // Icons appear from left to right in the order they are added here.
  std::vector<RowIcon> icons;
  if (display.pinned) icons.push_back({"pin.fill", colorOf(look::Palette::tertiaryText)});
  if (display.muted) icons.push_back({"bell.slash.fill", colorOf(look::Palette::tertiaryText)});
  if (display.flagged) icons.push_back({"flag.fill", colorOf(look::kPresenceOrange)});
  // Each icon takes its gap and side, 8 + 9 = 17, so three take 51.
  const qreal iconsWidth = static_cast<qreal>(icons.size()) * (kRowItemGap + kRowIconSide);
  const qreal timeReserve = display.time ? timeWidth + kRowMinFlexible + kRowItemGap : 0;
  // With a line of 222, two icons and a time 40 wide, the title gets 222 - 34 - (40 + 4 + 8) =
  // 136.
  const qreal titleRoom = title.width() - iconsWidth - timeReserve;
  const QColor titleColor = colorOf(display.loading ? look::Palette::secondaryText : look::Palette::text);
  const qreal titleWidth =
      drawRowText(painter, caches.lines, look::utf8Text(display.title), rowTitleFont(display.unread), titleColor,
                  QPointF(title.left(), title.center().y()), titleRoom);
  // Icons start after the width the title really took, so they stay beside a short title and not
  // at the end of its allowance.
  qreal iconLeft = title.left() + titleWidth;
  for (const RowIcon& icon : icons) {
    iconLeft += kRowItemGap;
    drawRowSymbol(painter, caches.symbols, icon.symbol,
                  QRectF(iconLeft, title.center().y() - kRowIconSide / 2, kRowIconSide, kRowIconSide), icon.color);
    iconLeft += kRowIconSide;
  }

  // Preview line: the preview, a flexible space, the marker slot.
  const QRectF preview = geometry.previewLine;
  qreal slotReserve = 0;
  if (display.marker == RowMarker::loadFailed) {
    drawRowSymbol(painter, caches.symbols, "exclamationmark.circle", geometry.markerSlot,
                  colorOf(look::Palette::danger));
    // Keeps 11 + 4 + 8 = 23 free of preview text; the smaller dot below keeps 21.
    slotReserve = kRowMarkerSide + kRowMinFlexible + kRowItemGap;
  } else if (display.marker == RowMarker::unreadDot) {
    // The dot is placed against the line's right edge, not centred in the wider markerSlot.
    const QRectF dot(preview.right() - kRowDotSide, preview.center().y() - kRowDotSide / 2, kRowDotSide, kRowDotSide);
    // Without this the dot would get an outline in the pen left by the title.
    painter.setPen(Qt::NoPen);
    painter.setBrush(colorOf(look::Palette::selectedFill));
    painter.drawEllipse(dot);
    slotReserve = kRowDotSide + kRowMinFlexible + kRowItemGap;
  }
  const QColor previewColor =
      display.unread ? look::withOpacity(colorOf(look::Palette::text), 0.85) : colorOf(look::Palette::secondaryText);
  // With no marker the reserve is 0 and the preview may use the whole line.
  drawRowText(painter, caches.lines, look::utf8Text(display.preview), rowPreviewFont(display.unread), previewColor,
              QPointF(preview.left(), preview.center().y()), preview.width() - slotReserve);
  painter.restore();
}

}  // namespace corvane::app::desktop
