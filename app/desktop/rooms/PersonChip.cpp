/*
 * Builds a fixed-size button from three child widgets placed by computed coordinates, with no
 * layout. The children let mouse events through, so a press on the avatar, handle or badge lands
 * on the button itself. Building sets geometry and fonts, while restyle supplies the colours and
 * redraws the badge. It is registered with the appearance last, because it uses the handle and
 * badge made before it.
 */
#include "app/desktop/rooms/PersonChip.h"

#include <QLabel>
#include <QPainter>

#include "app/desktop/components/Avatars.h"
#include "app/desktop/components/LineLabel.h"
#include "app/desktop/components/TypeScale.h"
#include "app/desktop/components/WidgetLook.h"
#include "app/look/Palette.h"

namespace corvane::app::desktop {
namespace {

constexpr double kChipAvatar = 40;
constexpr int kChipWidth = 56;
constexpr int kBadgeSide = 16;

}  // namespace

PersonChip::PersonChip(ComponentContext context, std::string user, const QString& handle, QWidget* parent)
    : QAbstractButton(parent), context_(std::move(context)), user_(std::move(user)) {
  setAccessibleName(handle);
  setCursor(Qt::PointingHandCursor);
  constexpr int top = 4;
  const int avatarLeft = (kChipWidth - static_cast<int>(kChipAvatar)) / 2;
  avatar_ = new PersonAvatar(context_, user_, kChipAvatar, false, this);
  avatar_->setAttribute(Qt::WA_TransparentForMouseEvents);
  avatar_->setGeometry(avatarLeft, top, static_cast<int>(kChipAvatar), static_cast<int>(kChipAvatar));
  handle_ = new LineLabel(handle, this);
  handle_->setFont(textFont(look::TextStyle::caption2));
  handle_->setAlignment(Qt::AlignHCenter);
  handle_->setAttribute(Qt::WA_TransparentForMouseEvents);
  const int handleTop = top + static_cast<int>(kChipAvatar) + 4;
  handle_->setGeometry(0, handleTop, kChipWidth, handle_->fontMetrics().height());
  setFixedSize(kChipWidth, handleTop + handle_->fontMetrics().height() + 2);
  // The cross over the avatar's top-trailing corner, made after the avatar so that it lies above it.
  badge_ = new QLabel(this);
  badge_->setAttribute(Qt::WA_TransparentForMouseEvents);
  // The left edge is 8 + 40 - 16 + 4 = 36 and the top is 2, so the badge overhangs the avatar by 4
  // pixels at the right and 2 above. It ends at 52, inside the 56-pixel chip that would otherwise
  // clip it.
  badge_->setGeometry(avatarLeft + static_cast<int>(kChipAvatar) - kBadgeSide + 4, top - 2, kBadgeSide, kBadgeSide);
  context_.appearance->follow(this, [this] { restyle(); });
}

QSize PersonChip::sizeHint() const { return size(); }

// Empty because the children do the drawing; QAbstractButton leaves paintEvent pure virtual, so an
// override must exist.
void PersonChip::paintEvent(QPaintEvent* /*event*/) {}

void PersonChip::restyle() {
  setTextColor(handle_, resolved(context_.appearance, look::Palette::text));
  // The cross on a disc of the surface colour.
  const qreal ratio = devicePixelRatioF();
  // Allocated in device pixels, 32 by 32 at a ratio of 2; the ratio set next keeps the drawing
  // coordinates at 0 to 16.
  QPixmap disc(QSize(kBadgeSide, kBadgeSide) * ratio);
  disc.setDevicePixelRatio(ratio);
  disc.fill(Qt::transparent);
  QPainter painter(&disc);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(resolved(context_.appearance, look::Palette::surface));
  painter.drawEllipse(QRectF(0, 0, kBadgeSide, kBadgeSide));
  painter.drawPixmap(QRect(0, 0, kBadgeSide, kBadgeSide),
                     symbolPixmap("xmark.circle.fill",
                                  resolved(context_.appearance, look::Palette::secondaryText), kBadgeSide, ratio));
  painter.end();
  badge_->setPixmap(disc);
}

}  // namespace corvane::app::desktop
