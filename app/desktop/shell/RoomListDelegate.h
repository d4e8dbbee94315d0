#pragma once
// Paints the room list's items: the paused banner, texts, section headers and rooms. The keys
// banner and the search results are widgets the view places over their items; the delegate only
// gives them their height.
#include <functional>

#include <QStyledItemDelegate>

#include "app/desktop/shell/RoomListAvatars.h"
#include "app/desktop/shell/RoomListItems.h"
#include "app/look/CurrentAppearance.h"
#include "app/look/DateFormats.h"
#include "app/look/EmojiTextLine.h"
#include "app/look/SymbolPixmaps.h"

namespace corvane::app::desktop {

// The list's side padding and the space under every item.
inline constexpr int kRoomListSidePadding = 6;
inline constexpr int kRoomListItemGap = 2;

class RoomListDelegate final : public QStyledItemDelegate {
 public:
  // `widgetHeight` gives the height of the widget shown over an item at a width.
  RoomListDelegate(const RoomListItems& items, RoomListAvatars& avatars, const look::CurrentAppearance& appearance,
                   std::function<int(const QModelIndex& index, int width)> widgetHeight, QObject* parent = nullptr);

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  // The failure marker's tooltip, over the marker only.
  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override;

 private:
  void paintHeader(QPainter& painter, const QRect& rect, const PlanItem& item) const;

  const RoomListItems& items_;
  RoomListAvatars& avatars_;
  const look::CurrentAppearance& appearance_;
  std::function<int(const QModelIndex&, int)> widgetHeight_;
  // Kept between paints (painting is const to Qt): a repaint draws no symbol, lays out no line and
  // makes no date format anew.
  mutable look::SymbolPixmaps symbols_;
  mutable look::EmojiTextLines lines_;
  mutable look::DateFormats dates_;
};

}  // namespace corvane::app::desktop
