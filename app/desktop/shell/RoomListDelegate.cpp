/*
 * Gives each item of the room list its height and paints it, by the item's kind. Sizing and
 * painting share the same fonts, paddings and helpers, so a change to one of these has to suit
 * both. While a section opens or closes, sizeHint scales the heights of its items, and paint lays
 * each item out at full height, then clips and fades it. The symbols, text lines and date formats
 * are kept in mutable members that the const paint methods fill.
 */
#include "app/desktop/shell/RoomListDelegate.h"

#include <algorithm>

#include <QAbstractItemView>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QToolTip>
#include <QtMath>
#include <algorithm>

#include "app/desktop/components/PlainToolTip.h"
#include "app/desktop/components/TypeScale.h"
#include "app/desktop/components/WidgetLook.h"
#include "app/desktop/shell/RoomRowPainter.h"
#include "app/look/EmojiTextLine.h"
#include "app/look/Palette.h"
#include "app/look/Utf8Text.h"

namespace corvane::app::desktop {
namespace {

constexpr int kHeaderTopPadding = 12;
constexpr int kHeaderBottomPadding = 4;
constexpr int kListTextPadding = 10;  // horizontal, for the headers, the paused banner and the folder hint
constexpr int kListTextVertical = 6;  // vertical, for the paused banner and the folder hint
constexpr int kEmptyTextTop = 30;
constexpr qreal kHeaderGap = 5;

// Used both to measure the header and to paint it, so the letter spacing counts in both.
QFont headerTitleFont() {
  QFont font = pixelFont(11, QFont::Bold);
  font.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
  return font;
}

// Rounded up, so a fractional font height does not cut the bottom of the text.
int lineHeight(const QFont& font) { return qCeil(QFontMetricsF(font).height()); }

// The empty-list sentence wraps inside the column, centred line by line, so a narrow list cuts none
// of it.
constexpr int kEmptyTextFlags = Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap;
QRect emptyTextBox(const QRect& content) { return content.adjusted(kListTextPadding, kEmptyTextTop, -kListTextPadding, 0); }
// Only the box's width matters here: a content width of 288 leaves 268 for the text, and the
// wrapped lines grow down from a height of 0.
int emptyTextHeight(const QString& text, int contentWidth) {
  const QRect box = emptyTextBox(QRect(0, 0, contentWidth, 0));
  return qCeil(QFontMetricsF(pixelFont(13)).boundingRect(QRectF(0, 0, box.width(), 0), kEmptyTextFlags, text).height());
}

void drawListSymbol(QPainter& painter, look::SymbolPixmaps& symbols, std::string_view name, const QRectF& square,
                    const QColor& color, qreal rotation = 0) {
  // The symbol is made at a whole size and then fitted to the exact square: a side of 12.5 uses a
  // symbol of 13.
  const QPixmap symbol = symbols.pixmap(name, qRound(square.width()), color, kSymbolRatio);
  if (symbol.isNull()) return;
  painter.save();
  // Moving the origin to the square's centre makes the symbol turn in place.
  painter.translate(square.center());
  painter.rotate(rotation);
  painter.drawPixmap(QRectF(-square.width() / 2, -square.height() / 2, square.width(), square.height()), symbol,
                     QRectF(symbol.rect()));
  painter.restore();
}

// The width the list gives its items: its viewport's.
int listWidth(const QStyleOptionViewItem& option) {
  const auto* itemView = qobject_cast<const QAbstractItemView*>(option.widget);
  // Without an item view as the option's widget, the width of the option's rectangle has to do.
  return itemView ? itemView->viewport()->width() : option.rect.width();
}

// An item's rectangle without the list's side padding and the gap under it.
QRect listItemContent(const QRect& rect) {
  return rect.adjusted(kRoomListSidePadding, 0, -kRoomListSidePadding, -kRoomListItemGap);
}

}  // namespace

RoomListDelegate::RoomListDelegate(const RoomListItems& items, RoomListAvatars& avatars,
                                   const look::CurrentAppearance& appearance,
                                   std::function<int(const QModelIndex&, int)> widgetHeight, QObject* parent)
    : QStyledItemDelegate(parent),
      items_(items),
      avatars_(avatars),
      appearance_(appearance),
      widgetHeight_(std::move(widgetHeight)) {}

// The clamp keeps the spring's overshoot out of heights and opacity: progress 1.05 gives 1 when
// opening and 0, not -0.05, when closing. At 0.3 a closing section still shows 0.7.
double SectionMotion::shown() const {
  const double done = std::clamp(progress, 0.0, 1.0);
  return closing ? 1 - done : done;
}

QSize RoomListDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const int height = fullHeight(option, index);
  // A section's items fold in and out with its spring.
  if (motion_ && motion_->moves(index.row())) return {listWidth(option), qRound(height * motion_->shown())};
  return {listWidth(option), height};
}

int RoomListDelegate::fullHeight(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const int width = listWidth(option);
  const PlanItem& item = items_.item(index.row());
  int height = 0;
  switch (item.kind) {
    case PlanItem::Kind::keysBanner:
    // Returned without the item gap that the other kinds get, so the callback's height has to
    // include any space under the widget. Without a callback the height is 0.
    case PlanItem::Kind::searchResults: return widgetHeight_ ? widgetHeight_(index, width) : 0;
    case PlanItem::Kind::pausedBanner:
      height = 2 * kListTextVertical + lineHeight(pixelFont(13, QFont::Medium));
      break;
    case PlanItem::Kind::folderHint: height = 2 * kListTextVertical + lineHeight(pixelFont(13)); break;
    case PlanItem::Kind::emptyText:
      // Measured at the width paint will use, without the side padding; an empty sentence still
      // gets one line.
      height = kEmptyTextTop + std::max(lineHeight(pixelFont(13)),
                                        emptyTextHeight(look::utf8Text(item.title), width - 2 * kRoomListSidePadding));
      break;
    case PlanItem::Kind::header:
      height = kHeaderTopPadding + kHeaderBottomPadding + lineHeight(headerTitleFont());
      break;
    case PlanItem::Kind::row: height = kRoomRowHeight; break;
  }
  return height + kRoomListItemGap;
}

void RoomListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const PlanItem& item = items_.item(index.row());
  QRect content = listItemContent(option.rect);
  // The view uses one painter for many items, so the clip, opacity, font and pen set here must not
  // reach the next one.
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  if (motion_ && motion_->moves(index.row())) {
    // Drawn whole and cut to the part that shows, fading with it.
    painter->setClipRect(option.rect);
    painter->setOpacity(motion_->shown());
    // The option's rectangle has already shrunk with sizeHint, so the layout is rebuilt at full
    // height from the same top-left corner. The clip then cuts the item from below instead of
    // squeezing it.
    content = listItemContent(QRect(option.rect.topLeft(), QSize(option.rect.width(), fullHeight(option, index))));
  }
  switch (item.kind) {
    case PlanItem::Kind::keysBanner:
    // Nothing to paint: a widget lies over these items.
    case PlanItem::Kind::searchResults: break;
    case PlanItem::Kind::pausedBanner: {
      const QRect inner = content.adjusted(kListTextPadding, kListTextVertical, -kListTextPadding, -kListTextVertical);
      const QFont font = pixelFont(13, QFont::Medium);
      const QColor color = appearance_.resolve(look::Palette::secondaryText);
      const qreal side = 12.5;
      drawListSymbol(*painter, symbols_, "bell.slash.fill",
                     QRectF(inner.left(), inner.center().y() - side / 2, side, side), color);
      painter->setFont(font);
      painter->setPen(color);
      // The text starts 19 to the right of the symbol's left edge: 12.5 rounded to 13, plus a gap
      // of 6.
      painter->drawText(inner.adjusted(qRound(side) + 6, 0, 0, 0),
                        Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, look::utf8Text(item.title));
      break;
    }
    case PlanItem::Kind::folderHint: {
      const QRect inner = content.adjusted(kListTextPadding, kListTextVertical, -kListTextPadding, -kListTextVertical);
      // Set before the text is shortened, because the elision measures with the painter's font.
      painter->setFont(pixelFont(13));
      painter->setPen(appearance_.resolve(look::Palette::secondaryText));
      painter->drawText(
          inner, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
          QFontMetrics(painter->font()).elidedText(look::utf8Text(item.title), Qt::ElideRight, inner.width()));
      break;
    }
    case PlanItem::Kind::emptyText:
      painter->setFont(pixelFont(13));
      painter->setPen(appearance_.resolve(look::Palette::secondaryText));
      painter->drawText(emptyTextBox(content), kEmptyTextFlags, look::utf8Text(item.title));
      break;
    case PlanItem::Kind::header: paintHeader(*painter, content, item); break;
    case PlanItem::Kind::row: {
      // Selection comes from the model's own role, hover from the view's option state.
      const bool selected = index.data(RoomListItems::SelectedRole).toBool();
      const bool hover = option.state.testFlag(QStyle::State_MouseOver);
      // An item of kind row must hold its room, which is dereferenced here.
      paintRoomRow(*painter, content, RoomRowContent{*item.room, items_.display(index.row())}, selected, hover,
                   RoomRowCaches{avatars_, symbols_, lines_, dates_, zone_, locale_}, appearance_.appearance());
      break;
    }
  }
  painter->restore();
}

qreal RoomListDelegate::chevronAngle(const PlanItem& header) const {
  const qreal rest = header.collapsed ? -90 : 0;
  // Only the header whose section is moving turns; the others stay at their resting angle.
  if (!motion_ || motion_->key != header.key) return rest;
  // From the other end towards `rest`, as far as the spring has come.
  const qreal from = header.collapsed ? 0 : -90;
  // `collapsed` already holds the state being moved to. When opening, progress 0.25 gives -67.5
  // degrees, and 1.05 gives 4.5, as the overshoot is left in on purpose for the turn.
  return from + (rest - from) * motion_->progress;
}

void RoomListDelegate::paintHeader(QPainter& painter, const QRect& rect, const PlanItem& item) const {
  const QRect inner = rect.adjusted(kListTextPadding, kHeaderTopPadding, -kListTextPadding, -kHeaderBottomPadding);
  const QColor color = appearance_.resolve(look::Palette::secondaryText);
  // QRect's centre is a whole pixel, so half a pixel is added: top 12 and height 13 give 18, and
  // the true middle is 18.5.
  const qreal middle = inner.center().y() + 0.5;
  qreal left = inner.left();
  const qreal chevron = 9;
  drawListSymbol(painter, symbols_, "chevron.down", QRectF(left, middle - chevron / 2, chevron, chevron), color,
                 chevronAngle(item));
  left += chevron + kHeaderGap;
  // Without a symbol neither its width nor its gap is taken: the title starts 14 from the inner
  // left edge, against 29 with one.
  if (!item.symbol.empty()) {
    const qreal side = 10;
    drawListSymbol(painter, symbols_, item.symbol, QRectF(left, middle - side / 2, side, side), color);
    left += side + kHeaderGap;
  }
  const QFont titleFont = headerTitleFont();
  const QFont countFont = pixelFont(11, QFont::DemiBold);
  const QString count = QString::number(item.count);
  const qreal countWidth = QFontMetricsF(countFont).horizontalAdvance(count);
  // The count and its gap are set aside first, so a long title cannot push the count out. In a
  // very narrow list the title's room stops at 0 instead of going negative.
  const qreal titleRoom = std::max<qreal>(0, inner.right() - left - kHeaderGap - countWidth);
  painter.setPen(color);
  const qreal titleWidth =
      lines_.draw(painter, QRectF(left, inner.top(), titleRoom, inner.height()), Qt::AlignLeft | Qt::AlignVCenter,
                  look::utf8Text(item.title).toUpper(), titleFont);
  // The count follows the title's drawn width, not the room it was offered, so it sits right
  // beside a short title.
  left += titleWidth + kHeaderGap;
  painter.setFont(countFont);
  painter.setPen(appearance_.resolve(look::Palette::tertiaryText));
  // The extra pixel leaves slack for a fractional width, since drawText clips to its rectangle.
  painter.drawText(QRectF(left, inner.top(), countWidth + 1, inner.height()),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, count);
}

bool RoomListDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) {
  if (!event || !view || event->type() != QEvent::ToolTip || !index.isValid()) {
    return QStyledItemDelegate::helpEvent(event, view, option, index);
  }
  const QString tip = index.data(Qt::ToolTipRole).toString();
  // Taken from the item's content rectangle, as in paint, and widened by 4 on each side to make
  // the marker easier to hit.
  const QRectF marker = roomRowGeometry(listItemContent(option.rect)).markerSlot.adjusted(-4, -4, 4, 4);
  if (!tip.isEmpty() && marker.contains(event->pos())) {
    QToolTip::showText(event->globalPos(), plainToolTip(tip), view);
  } else {
    // Also takes down a tip still showing after the pointer has left the marker.
    QToolTip::hideText();
    event->ignore();
  }
  // Handled in both cases; the base class would show the tip anywhere over the item.
  return true;
}

}  // namespace corvane::app::desktop
