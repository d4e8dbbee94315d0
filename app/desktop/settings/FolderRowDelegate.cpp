#include "app/desktop/settings/FolderRowDelegate.h"

#include <algorithm>

#include <QApplication>
#include <QPainter>

#include "app/desktop/components/RoundedSurface.h"
#include "app/desktop/components/WidgetLook.h"
#include "app/desktop/settings/FolderItems.h"
#include "app/look/MoreMenuRow.h"
#include "app/look/Palette.h"

namespace corvane::app::desktop {
namespace {

// The least height of a folder row: a form row's, room for a line of text and its button.
constexpr int kFolderRowHeight = 34;
constexpr int kFolderSymbolSide = 18;
// Between the symbol, the name and the count, as the settings rows space their parts.
constexpr int kFolderSpacing = 6;
// Between the count and the More button: the row's gap and its spacing.
constexpr int kFolderMoreSpacing = 8 + kFolderSpacing;

// One line of text where a label of that text would draw it: from `left`, centred in the row.
void drawFolderRowLine(QPainter& painter, const QRect& row, int left, int width, const QString& text) {
  painter.drawText(QRect(left, row.top(), std::max(0, width), row.height()), Qt::AlignLeft | Qt::AlignVCenter, text);
}

}  // namespace

FolderRowDelegate::FolderRowDelegate(NotNull<const look::CurrentAppearance> appearance, QObject* parent)
    : FormRowDelegate(parent), appearance_(appearance) {}

QSize FolderRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& /*index*/) const {
  // Its own least height, or as tall as its text or its button when they are taller.
  const int tallest =
      std::max({kFolderRowHeight, look::kMoreButtonSide, QFontMetrics(option.font).height(), kFolderSymbolSide});
  return {option.rect.width(), tallest};
}

void FolderRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const look::Appearance shownIn = appearance_->appearance();
  const QRect row = option.rect;
  const qreal ratio = painter->device() != nullptr ? painter->device()->devicePixelRatioF() : 1.0;
  painter->save();
  if (option.state.testFlag(QStyle::State_HasFocus)) {
    painter->setRenderHint(QPainter::Antialiasing);
    RoundedSurface surface;
    surface.fill = resolved(appearance_, look::Palette::fill);
    surface.radius = 8;
    surface.paint(*painter, QRectF(row));
    painter->setRenderHint(QPainter::Antialiasing, false);
  }
  const QPixmap symbol = symbols_.pixmap("folder", kFolderSymbolSide, resolved(appearance_, look::Palette::accent), ratio);
  if (!symbol.isNull()) {
    const QStyle* style = option.widget != nullptr ? option.widget->style() : QApplication::style();
    style->drawItemPixmap(painter, QRect(row.left(), row.top(), kFolderSymbolSide, row.height()),
                          Qt::AlignLeft | Qt::AlignVCenter, symbol);
  }
  const QRect button = look::moreButtonRect(row);
  look::paintMoreButton(*painter, QRectF(button), shownIn, false);

  const QFontMetrics metrics(option.font);
  painter->setFont(option.font);
  const QString count = index.data(FolderItems::CountRole).toString();
  const int countWidth = metrics.boundingRect(QRect(0, 0, 2000, 2000), Qt::AlignLeft | Qt::AlignVCenter, count).width();
  const int countLeft = button.left() - kFolderMoreSpacing - countWidth;
  painter->setPen(resolved(appearance_, look::Palette::secondaryText));
  drawFolderRowLine(*painter, row, countLeft, countWidth, count);

  const int nameLeft = row.left() + kFolderSymbolSide + kFolderSpacing;
  const int nameWidth = countLeft - kFolderSpacing - nameLeft;
  painter->setPen(resolved(appearance_, look::Palette::text));
  drawFolderRowLine(*painter, row, nameLeft, nameWidth,
           metrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, std::max(0, nameWidth)));
  painter->restore();
}

}  // namespace corvane::app::desktop
