/*
 * Paints a row from the roles its index gives. The ends are placed first: the avatar at the left,
 * then the More button and the badge from the right, each moving the limit in `right` further
 * inwards. The name and the subtitle share what is left between them and are cut with an ellipsis
 * when it is too narrow. The row's height is fixed, so the text is centred in it as one block.
 */
#include "app/desktop/rooms/MemberRowDelegate.h"

#include <algorithm>

#include <QPainter>

#include "app/desktop/components/RoundedSurface.h"
#include "app/desktop/components/TypeScale.h"
#include "app/desktop/components/WidgetLook.h"
#include "app/desktop/rooms/MemberItems.h"
#include "app/look/MoreMenuRow.h"
#include "app/look/Palette.h"

namespace corvane::app::desktop {
namespace {

constexpr int kAvatar = 34;
constexpr int kRowHeight = kAvatar + 10;
constexpr int kSpacing = 12;
constexpr int kMoreSpacing = 8;
constexpr int kLineSpacing = 1;
constexpr int kBadgeHorizontal = 8;
constexpr int kBadgeVertical = 3;

}  // namespace

// context_ is declared before avatars_, so it is copied first and the parameter can then be moved
// on.
MemberRowDelegate::MemberRowDelegate(ComponentContext context, std::function<void(const std::string&)> photoArrived,
                                     QObject* parent)
    : FormRowDelegate(parent), context_(context), avatars_(std::move(context), std::move(photoArrived)) {}

QSize MemberRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& /*index*/) const {
  // The height is 34 + 10 = 44 with or without a subtitle, so a presence that comes or goes needs
  // a repaint but no new layout.
  return {option.rect.width(), kRowHeight};
}

void MemberRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  NotNull<const look::CurrentAppearance> appearance = context_.appearance;
  const look::Appearance shownIn = appearance->appearance();
  const std::string user = index.data(MemberItems::UserRole).toString().toStdString();
  const QString name = index.data(Qt::DisplayRole).toString();
  const QVariant subtitle = index.data(MemberItems::SubtitleRole);
  const QVariant badge = index.data(MemberItems::BadgeRole);
  const bool more = index.data(MemberItems::MoreRole).toBool();
  const bool online = index.data(MemberItems::OnlineRole).toBool();

  // The view's painter is shared with the other rows, so restore() at the end puts back the pen,
  // brush, font and hint changed below.
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  const QRect row = option.rect;
  if (option.state.testFlag(QStyle::State_HasFocus)) {
    RoundedSurface surface;
    surface.fill = resolved(appearance, look::Palette::fill);
    surface.radius = 8;
    surface.paint(*painter, QRectF(row));
  }
  const QRectF avatar(row.left(), row.center().y() + 0.5 - kAvatar / 2.0, kAvatar, kAvatar);
  avatars_.paint(*painter, avatar, user, shownIn, online);

  // The first x past the free space. QRect::right() is left + width - 1, so adding 1 gives the
  // real edge: 300 for a row 300 wide from 0.
  int right = row.right() + 1;
  if (more) {
    const QRect button = look::moreButtonRect(row);
    look::paintMoreButton(*painter, QRectF(button), shownIn, false);
    right = button.left() - kMoreSpacing;
  }
  const QColor secondary = resolved(appearance, look::Palette::secondaryText);
  if (badge.isValid()) {
    const QFont font = textFont(look::TextStyle::caption, QFont::DemiBold);
    const QFontMetrics metrics(font);
    const QString text = badge.toString();
    const QSize size(metrics.horizontalAdvance(text) + 2 * kBadgeHorizontal, metrics.height() + 2 * kBadgeVertical);
    const QRectF capsule(right - size.width(), row.center().y() + 0.5 - size.height() / 2.0, size.width(),
                         size.height());
    const QRectF box = capsule.adjusted(0.5, 0.5, -0.5, -0.5);
    painter->setPen(Qt::NoPen);
    painter->setBrush(resolved(appearance, look::Palette::fill));
    painter->drawRoundedRect(box, box.height() / 2, box.height() / 2);
    painter->setFont(font);
    painter->setPen(secondary);
    painter->drawText(capsule, Qt::AlignCenter, text);
    // In that row without a button, a text 40 wide makes a capsule of 56 from x 244, so the name
    // must end by 232.
    right = static_cast<int>(capsule.left()) - kSpacing;
  }

  const int left = static_cast<int>(avatar.right()) + kSpacing;
  // There the name starts at 34 + 12 = 46 and gets 186. In a very narrow row the difference can
  // fall below zero, so it is held at 0.
  const int width = std::max(0, right - left);
  const QFont nameFont = textFont(look::TextStyle::body);
  const QFontMetrics nameMetrics(nameFont);
  const QFont subtitleFont = textFont(look::TextStyle::caption);
  const QFontMetrics subtitleMetrics(subtitleFont);
  // With font heights of 20 and 15 the block is 36 and starts 4 below the row's top; a name alone
  // starts 12 below.
  const int block = nameMetrics.height() + (subtitle.isValid() ? kLineSpacing + subtitleMetrics.height() : 0);
  const int top = row.top() + (row.height() - block) / 2;
  painter->setFont(nameFont);
  painter->setPen(resolved(appearance, look::Palette::text));
  painter->drawText(QRect(left, top, width, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                    nameMetrics.elidedText(name, Qt::ElideRight, width));
  if (subtitle.isValid()) {
    painter->setFont(subtitleFont);
    painter->setPen(secondary);
    painter->drawText(QRect(left, top + nameMetrics.height() + kLineSpacing, width, subtitleMetrics.height()),
                      Qt::AlignLeft | Qt::AlignVCenter,
                      subtitleMetrics.elidedText(subtitle.toString(), Qt::ElideRight, width));
  }
  painter->restore();
}

}  // namespace corvane::app::desktop
