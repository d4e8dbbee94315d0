/*
 * Measures and paints search hits straight from the list model's prepared texts. The free
 * functions hold the layout rules, and sizing and painting both go through them, so a row's
 * reserved height and its drawn parts agree. A paint takes the hit, measures its time text, asks
 * for the geometry, then draws the fill, avatar, title, time and message in that order. The
 * message breaks its own lines for the width it is given.
 */
#include "app/desktop/shell/SearchResultDelegate.h"

#include <algorithm>

#include <QAbstractItemView>
#include <QFontMetrics>
#include <QtMath>

#include "app/desktop/components/RoundedSurface.h"
#include "app/desktop/components/TypeScale.h"
#include "app/look/Palette.h"

namespace corvane::app::desktop {
namespace {

constexpr int kHitPadding = 10;
constexpr int kHitAvatar = 34;
constexpr int kHitAvatarGap = 12;
constexpr int kHitLineGap = 2;   // under the title line, and between the title and the time
constexpr qreal kHitRadius = 14;

// The height of a line of text in `font`, as a label of it takes.
int labelHeight(const QFont& font) {
  return QFontMetrics(font).boundingRect(QRect(0, 0, 2000, 2000), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("X"))
      .height();
}

// Title and time share one line, so the taller of the two fonts sets its height.
int titleLineHeight() { return std::max(labelHeight(searchHitTitleFont()), labelHeight(searchHitTimeFont())); }

}  // namespace

SearchHitColors searchHitColors(look::Appearance appearance) {
  // The values are matched by position: highlight, title, time, message. Reordering the struct's
  // fields would swap colours without an error.
  return {look::Palette::fill.resolve(appearance), look::Palette::text.resolve(appearance),
          look::Palette::tertiaryText.resolve(appearance), look::Palette::secondaryText.resolve(appearance)};
}

QFont searchHitTitleFont() { return pixelFont(13, QFont::DemiBold); }
QFont searchHitTimeFont() { return pixelFont(11); }
QFont searchHitMessageFont() { return pixelFont(13); }

// A hit 300 wide leaves 300 - 20 - 34 - 12 = 234 for the message; at 66 or less the result is 0,
// never negative.
int searchHitMessageWidth(int width) { return std::max(0, width - 2 * kHitPadding - kHitAvatar - kHitAvatarGap); }

int searchHitHeight(int messageHeight) {
  // The avatar sets the least height. With a title line of 16, a message of 32 gives 20 + max(34,
  // 50) = 70, and an empty space of 0 gives 20 + 34 = 54.
  return 2 * kHitPadding + std::max(kHitAvatar, titleLineHeight() + kHitLineGap + messageHeight);
}

SearchHitGeometry searchHitGeometry(const QRect& rect, qreal timeWidth, int messageHeight) {
  const QRectF content = QRectF(rect).adjusted(kHitPadding, kHitPadding, -kHitPadding, -kHitPadding);
  SearchHitGeometry geometry;
  geometry.avatar = QRectF(content.topLeft(), QSizeF(kHitAvatar, kHitAvatar));
  const qreal left = geometry.avatar.right() + kHitAvatarGap;
  // This has to equal searchHitMessageWidth for the same rectangle, or the message would be broken
  // for another width than its place. For a rectangle from 0 to 300, the avatar spans 10 to 44,
  // the text starts at 56 and 234 remain.
  const qreal width = std::max<qreal>(0, content.right() - left);
  const qreal head = titleLineHeight();
  // In a narrow hit the time may take the whole text column, and the title's width then falls to
  // 0. With 234 available and a time of 40, the title gets 192.
  timeWidth = std::min(timeWidth, width);
  geometry.time = QRectF(content.right() - timeWidth, content.top(), timeWidth, head);
  geometry.title = QRectF(left, content.top(), std::max<qreal>(0, width - timeWidth - kHitLineGap), head);
  geometry.message = QRectF(left, content.top() + head + kHitLineGap, width, messageHeight);
  return geometry;
}

SearchResultDelegate::SearchResultDelegate(const SearchResultItems& items, ListPersonAvatars* avatars,
                                           const look::CurrentAppearance& appearance, QObject* parent)
    : QStyledItemDelegate(parent), items_(items), avatars_(avatars), appearance_(appearance) {}

int SearchResultDelegate::heightAt(int row, int width) const {
  return searchHitHeight(items_.hit(row).message->heightForWidth(searchHitMessageWidth(width)));
}

QSize SearchResultDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
  // The viewport's width leaves out a vertical scroll bar. The option's rectangle serves only when
  // the widget is not an item view.
  const int width = view ? view->viewport()->width() : option.rect.width();
  return {width, heightAt(index.row(), width)};
}

void SearchResultDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const SearchHit& hit = items_.hit(index.row());
  const look::Appearance appearance = appearance_.appearance();
  const SearchHitColors colors = searchHitColors(appearance);
  const QRect rect = option.rect;
  // The same width as in heightAt, so the lines broken for the size can be reused here.
  const int messageWidth = searchHitMessageWidth(rect.width());
  const QFont timeFont = searchHitTimeFont();
  const int timeWidth = QFontMetrics(timeFont).horizontalAdvance(hit.time);
  const SearchHitGeometry geometry =
      searchHitGeometry(rect, timeWidth, hit.message->heightForWidth(messageWidth));
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  if (option.state.testAnyFlags(QStyle::State_MouseOver | QStyle::State_Selected)) {
    RoundedSurface{colors.highlight, std::nullopt, kHitRadius}.paint(*painter, QRectF(rect));
  }
  if (avatars_ != nullptr) {
    painter->setFont(option.font);
    avatars_->paint(*painter, geometry.avatar, items_.row(index.row()).user, appearance);
  }
  const QFont titleFont = searchHitTitleFont();
  painter->setFont(titleFont);
  painter->setPen(colors.title);
  // The width is rounded down, so the shortened title is not measured against more room than its
  // rectangle has.
  painter->drawText(geometry.title, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                    QFontMetrics(titleFont).elidedText(hit.title, Qt::ElideRight, qFloor(geometry.title.width())));
  painter->setFont(timeFont);
  painter->setPen(colors.time);
  painter->drawText(geometry.time, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, hit.time);
  hit.message->paint(*painter, geometry.message.topLeft(), messageWidth, colors.message);
  painter->restore();
}

}  // namespace corvane::app::desktop
