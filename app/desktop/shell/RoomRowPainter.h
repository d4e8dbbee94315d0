#pragma once
// One room of the room list, painted by the list's delegate (no widget per row): the rounded
// background of the selected or hovered row, the room's avatar, the title line with its state
// icons and time, and the one-line preview with the failure marker or the unread dot.
#include <QLocale>
#include <QPainter>
#include <QRect>
#include <QTimeZone>

#include "app/desktop/shell/RoomListAvatars.h"
#include "app/desktop/shell/RoomRowDisplay.h"
#include "app/look/Color.h"
#include "app/look/DateFormats.h"
#include "app/look/EmojiTextLine.h"
#include "app/look/SymbolPixmaps.h"

namespace corvane::app::desktop {

// A row's height: the avatar and 10 points of padding above and below.
inline constexpr int kRoomRowHeight = 66;

// Where the row's parts sit inside the row's rectangle.
struct RoomRowGeometry {
  QRectF background;  // the hit and highlight shape, rounded by 18
  QRectF avatar;
  QRectF titleLine;
  QRectF previewLine;
  QRectF markerSlot;  // the failure marker or the unread dot, at the preview line's end
};
RoomRowGeometry roomRowGeometry(const QRect& row);

// What a row shows, from the model.
struct RoomRowContent {
  const model::RoomSummary& room;
  const RoomRowDisplay& display;
};

// What rows keep between paints: the avatars and their photos, the symbols, the laid-out lines,
// the date formats, and the time zone and locale their times are told in (reading the system's
// time zone costs more than painting a row).
struct RoomRowCaches {
  RoomListAvatars& avatars;
  look::SymbolPixmaps& symbols;
  look::EmojiTextLines& lines;
  look::DateFormats& dates;
  const QTimeZone& zone;
  const QLocale& locale;
};

// Paints the row into `row`, in `appearance`.
void paintRoomRow(QPainter& painter, const QRect& row, const RoomRowContent& content, bool selected, bool hover,
                  const RoomRowCaches& caches, look::Appearance appearance);

}  // namespace corvane::app::desktop
