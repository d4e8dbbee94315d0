#pragma once
// Paints the room list's items: the paused banner, texts, section headers and rooms. The keys
// banner and the search results are widgets the view places over their items; the delegate only
// gives them their height.
#include <functional>
#include <optional>
#include <string>

#include <QLocale>
#include <QStyledItemDelegate>
#include <QTimeZone>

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

// A section header's collapse under way: its chevron turns with `progress` (a spring: 0 to 1, a
// little past 1 on the way), and the items under it, `firstRow` to `lastRow`, grow and fade in
// with it while it opens, or shrink and fade out while it closes (they leave the list at the end).
struct SectionMotion {
  std::string key;
  double progress = 1;
  int firstRow = -1;
  int lastRow = -2;
  bool closing = false;

  bool moves(int row) const { return row >= firstRow && row <= lastRow; }
  // How much of a moving item shows, height and opacity: 0 to 1.
  double shown() const;
};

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

  void setSectionMotion(std::optional<SectionMotion> motion) { motion_ = std::move(motion); }
  const std::optional<SectionMotion>& sectionMotion() const { return motion_; }
  // The chevron's turn of a header now, in degrees: −90 collapsed, 0 open, between while moving.
  qreal chevronAngle(const PlanItem& header) const;

 private:
  void paintHeader(QPainter& painter, const QRect& rect, const PlanItem& item) const;
  // The item's height when it shows in full, the gap under it included.
  int fullHeight(const QStyleOptionViewItem& option, const QModelIndex& index) const;

  const RoomListItems& items_;
  RoomListAvatars& avatars_;
  const look::CurrentAppearance& appearance_;
  std::function<int(const QModelIndex&, int)> widgetHeight_;
  std::optional<SectionMotion> motion_;
  // Kept between paints (painting is const to Qt): a repaint draws no symbol, lays out no line and
  // makes no date format anew.
  mutable look::SymbolPixmaps symbols_;
  mutable look::EmojiTextLines lines_;
  mutable look::DateFormats dates_;
  // The system's time zone and locale, read once.
  const QTimeZone zone_ = QTimeZone::systemTimeZone();
  const QLocale locale_ = QLocale::system();
};

}  // namespace corvane::app::desktop
