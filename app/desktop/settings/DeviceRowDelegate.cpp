/*
 * Measures and draws a device row straight from the model's roles. paint() works inwards from both
 * edges: the symbol takes a fixed column on the left, the More button takes its place on the right
 * when sign-out is offered, and the texts get the width between.
 */
#include "app/desktop/settings/DeviceRowDelegate.h"

#include <algorithm>

#include <QPainter>

#include "app/desktop/components/RoundedSurface.h"
#include "app/desktop/components/TypeScale.h"
#include "app/desktop/components/WidgetLook.h"
#include "app/desktop/settings/DeviceItems.h"
#include "app/look/MoreMenuRow.h"
#include "app/look/Palette.h"

namespace corvane::app::desktop {
namespace {

constexpr int kVertical = 4;
constexpr int kSymbolColumn = 28;
constexpr int kSymbolSide = 24;
constexpr int kSpacing = 12;
constexpr int kLineSpacing = 2;
constexpr int kMoreSpacing = 8;

// The line that says when the device was added.
QFont addedFont() { return textFont(look::TextStyle::subheadline); }

}  // namespace

DeviceRowDelegate::DeviceRowDelegate(NotNull<const look::CurrentAppearance> appearance, QObject* parent)
    : FormRowDelegate(parent), appearance_(appearance) {}

QSize DeviceRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& /*index*/) const {
  // Every row as tall as one with its date, so the rows are of one height.
  const int texts = QFontMetrics(option.font).height() + kLineSpacing + QFontMetrics(addedFont()).height();
  return {option.rect.width(), std::max(texts, kSymbolSide) + 2 * kVertical};
}

void DeviceRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const look::Appearance shownIn = appearance_->appearance();
  const QRect row = option.rect;
  // Lets the symbol be rendered for the screen's real pixels; 1.0 serves a painter without a
  // device.
  const qreal ratio = painter->device() != nullptr ? painter->device()->devicePixelRatioF() : 1.0;
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  if (option.state.testFlag(QStyle::State_HasFocus)) {
    RoundedSurface surface;
    surface.fill = resolved(appearance_, look::Palette::fill);
    surface.radius = 8;
    surface.paint(*painter, QRectF(row));
  }
  const QColor secondary = resolved(appearance_, look::Palette::secondaryText);
  const std::string symbol = index.data(DeviceItems::SymbolRole).toString().toStdString();
  const QPixmap pixmap = symbols_.pixmap(symbol, kSymbolSide, secondary, ratio);
  if (!pixmap.isNull()) {
    // center() is a whole pixel, so 0.5 moves to its middle: a row 41 high from 0 gives 20 + 0.5 -
    // 12 = 8.5.
    painter->drawPixmap(QRectF(row.left(), row.center().y() + 0.5 - kSymbolSide / 2.0, kSymbolSide, kSymbolSide),
                        pixmap, QRectF(pixmap.rect()));
  }
  // QRect::right() is the last pixel inside, so a row 300 wide from 0 gives 299, and adding 1
  // gives the true edge.
  int right = row.right() + 1;
  if (index.data(DeviceItems::SignOutRole).toBool()) {
    const QRect button = look::moreButtonRect(row);
    look::paintMoreButton(*painter, QRectF(button), shownIn, false);
    right = button.left() - kMoreSpacing;
  }
  const int left = row.left() + kSymbolColumn + kSpacing;
  // Never negative, even when the row is narrower than the symbol column and the button together.
  const int width = std::max(0, right - left);
  const QFontMetrics titleMetrics(option.font);
  const QFont small = addedFont();
  const QFontMetrics addedMetrics(small);
  const QVariant added = index.data(DeviceItems::AddedRole);
  // The texts are centred as one block. In a row 41 high, heights of 17 and 14 start at 4 with a
  // date, and a title alone starts at 12.
  const int block = titleMetrics.height() + (added.isValid() ? kLineSpacing + addedMetrics.height() : 0);
  const int top = row.top() + (row.height() - block) / 2;
  painter->setFont(option.font);
  painter->setPen(resolved(appearance_, look::Palette::text));
  painter->drawText(QRect(left, top, width, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                    titleMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, width));
  if (added.isValid()) {
    painter->setFont(small);
    painter->setPen(secondary);
    painter->drawText(QRect(left, top + titleMetrics.height() + kLineSpacing, width, addedMetrics.height()),
                      Qt::AlignLeft | Qt::AlignVCenter, addedMetrics.elidedText(added.toString(), Qt::ElideRight, width));
  }
  painter->restore();
}

}  // namespace corvane::app::desktop
