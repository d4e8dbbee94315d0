#pragma once
// Paints the search's hits (no widget per hit): on the hovered or selected hit a rounded fill, the
// sender's avatar, the room's title with the message's time, and the message in at most two lines.
#include <QStyledItemDelegate>

#include "app/desktop/components/ListPersonAvatars.h"
#include "app/desktop/shell/SearchResultItems.h"
#include "app/look/CurrentAppearance.h"

namespace corvane::app::desktop {

// A hit's colours in `appearance`, resolved at each paint.
struct SearchHitColors {
  QColor highlight;  // the hovered or selected hit's fill
  QColor title;
  QColor time;
  QColor message;
};
SearchHitColors searchHitColors(look::Appearance appearance);

// The fonts of a hit's texts.
QFont searchHitTitleFont();
QFont searchHitTimeFont();
QFont searchHitMessageFont();

// Where a hit's parts sit in its rectangle, the message's lines at `messageHeight`.
struct SearchHitGeometry {
  QRectF avatar;
  QRectF title;  // before the time
  QRectF time;
  QRectF message;
};
// `timeWidth` is the width of the hit's time text; the title takes what is left beside it.
SearchHitGeometry searchHitGeometry(const QRect& rect, qreal timeWidth, int messageHeight);
// The width the message's lines get in a hit as wide as `width`.
int searchHitMessageWidth(int width);
// The height of a hit whose message's lines take `messageHeight`.
int searchHitHeight(int messageHeight);

class SearchResultDelegate final : public QStyledItemDelegate {
 public:
  // Without `avatars`, the avatar's place stays blank.
  SearchResultDelegate(const SearchResultItems& items, ListPersonAvatars* avatars,
                       const look::CurrentAppearance& appearance, QObject* parent = nullptr);

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  // The hit's height when the list is `width` wide.
  int heightAt(int row, int width) const;

 private:
  const SearchResultItems& items_;
  ListPersonAvatars* avatars_;
  const look::CurrentAppearance& appearance_;
};

}  // namespace corvane::app::desktop
