#pragma once
// One room of the room list, painted by the list's delegate (no widget per row): the rounded
// background of the selected or hovered row, the room's avatar, the title line with its state
// icons and time, and the one-line preview with the failure marker or the unread dot.
#include <QPainter>
#include <QRect>

#include "app/desktop/shell/RoomListAvatars.h"
#include "app/desktop/shell/RoomRowDisplay.h"

namespace corvane::app::desktop {

// A row's height: the avatar and 10 points of padding above and below.
inline constexpr int kMacRoomRowHeight = 66;

// Where the row's parts sit inside the row's rectangle.
struct MacRoomRowGeometry {
  QRectF background;  // the hit and highlight shape, rounded by 18
  QRectF avatar;
  QRectF titleLine;
  QRectF previewLine;
  QRectF markerSlot;  // the failure marker or the unread dot, at the preview line's end
};
MacRoomRowGeometry macRoomRowGeometry(const QRect& row);

// What a row shows, from the model.
struct MacRoomRowContent {
  const model::RoomSummary& room;
  const RoomRowDisplay& display;
};

// Paints the row into `row`, in the look of the application palette.
void paintMacRoomRow(QPainter& painter, const QRect& row, const MacRoomRowContent& content, bool selected, bool hover,
                     RoomListAvatars& avatars);

}  // namespace corvane::app::desktop
