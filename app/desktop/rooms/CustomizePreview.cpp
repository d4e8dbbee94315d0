/*
 * Paints the preview tile and the row that centres it. show() stores the room id, content and
 * photo and asks for a repaint; paintEvent then draws either the photo alone or a background with
 * a symbol, emoji or initials over it. Colours are resolved while painting, so a change of
 * appearance needs no more than update(), which both widgets request by following the appearance.
 */
#include "app/desktop/rooms/CustomizePreview.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

#include "app/desktop/components/AvatarRules.h"
#include "app/desktop/components/RoundedSurface.h"
#include "app/desktop/components/TypeScale.h"
#include "app/desktop/components/WidgetLook.h"
#include "app/look/EmojiFont.h"
#include "app/look/Palette.h"
#include "app/look/RoomLook.h"

namespace corvane::app::desktop {

CustomizePreview::CustomizePreview(NotNull<const look::CurrentAppearance> appearance, QWidget* parent)
    : QWidget(parent), appearance_(appearance) {
  setFixedSize(kSide, kSide);
  setAccessibleName(QStringLiteral("Preview"));
  // The shadow is made from what the widget paints, so it follows the rounded tile and not the
  // square widget. The alpha of 26 out of 255 is about a tenth.
  auto* shadow = new QGraphicsDropShadowEffect(this);
  shadow->setColor(QColor(0, 0, 0, 26));
  shadow->setBlurRadius(8);
  shadow->setOffset(0, 3);
  setGraphicsEffect(shadow);
  appearance_->follow(this, [this] { update(); });
}

void CustomizePreview::show(const std::string& roomId, const PreviewContent& content, const std::optional<QImage>& photo) {
  roomId_ = roomId;
  content_ = content;
  photo_ = photo;
  update();
}

void CustomizePreview::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  const QRectF box(0, 0, kSide, kSide);
  QPainterPath clip;
  clip.addRoundedRect(box, kRadius, kRadius);
  // Set before anything is drawn, so photo, flat colour and gradient all get the same rounded
  // corners.
  painter.setClipPath(clip);
  if (photo_) {
    // Scaled to fill the square, its overflow cut.
    const QSizeF size = QSizeF(photo_->size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
    // A 200 by 100 photo scales to 176 by 88 and is drawn from x = -44 to 132, so the clip cuts 44
    // from each side.
    painter.drawImage(QRectF(box.center() - QPointF(size.width() / 2, size.height() / 2), size), *photo_);
    return;
  }
  // previewContent gives a background only for a symbol or an emoji. Initials come without one and
  // take the gradient, whose hue depends on the room id and not on the chosen colour.
  if (content_.background) {
    painter.fillRect(box, resolved(appearance_, look::roomColor(*content_.background)));
  } else {
    const HueGradient hue = hueGradient(roomId_);
    QLinearGradient gradient(box.topLeft(), box.bottomRight());
    gradient.setColorAt(0, hue.first);
    gradient.setColorAt(1, hue.last);
    painter.fillRect(box, gradient);
  }
  switch (content_.kind) {
    case PreviewContent::Kind::symbol: {
      const look::SymbolArt art = look::SymbolArt::of(content_.symbol, 48);
      // The offset of 24 is half the artwork's 48, which centres it; the two must change together.
      art.paint(painter, QRectF(box.center() - QPointF(24, 24), QSizeF(48, 48)),
                resolved(appearance_, look::Palette::text));
      break;
    }
    case PreviewContent::Kind::emoji: {
      painter.setFont(look::emojiFont(pixelFont(44)));
      painter.drawText(box, Qt::AlignCenter, QString::fromStdString(content_.text));
      break;
    }
    case PreviewContent::Kind::initials: {
      painter.setFont(pixelFont(32, QFont::DemiBold));
      painter.setPen(Qt::white);
      painter.drawText(box, Qt::AlignCenter, QString::fromStdString(content_.text));
      break;
    }
  }
}

// Starts on the "default" background until setBackgroundColor is called.
CustomizePreviewRow::CustomizePreviewRow(NotNull<const look::CurrentAppearance> appearance, QWidget* parent)
    : FilledPanel(appearance, look::roomBackground("default"), parent, kBackgroundRadius) {
  auto* row = new QHBoxLayout(this);
  // With 14 above and 14 below, the 88 tile makes the row 116 high.
  row->setContentsMargins(0, 8 + 6, 0, 8 + 6);
  row->addStretch(1);
  preview_ = new CustomizePreview(appearance, this);
  row->addWidget(preview_);
  row->addStretch(1);
  appearance->follow(this, [this] { update(); });
}

void CustomizePreviewRow::setBackgroundColor(const std::string& colorId) { setFill(look::roomBackground(colorId)); }

// A hidden widget gives up its space in the layout, so the tile no longer adds to the row's
// height.
void CustomizePreviewRow::setEmpty(bool empty) { preview_->setVisible(!empty); }

}  // namespace corvane::app::desktop
