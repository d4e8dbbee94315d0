/*
 * Measures a reaction's emoji and count in their own fonts and draws them centred on a capsule.
 * The size hint and the painting take their widths from the same helper, so the space asked for
 * matches what is drawn. The chip's data is copied at construction and has no setter, while the
 * appearance is held by reference, must outlive the button and is asked for its colours at each
 * paint.
 */
#include "app/desktop/conversation/ReactionChipButton.h"

#include <algorithm>

#include <QContextMenuEvent>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include "app/desktop/components/PlainToolTip.h"
#include "app/desktop/components/RoundedSurface.h"
#include "app/desktop/components/TypeScale.h"
#include "app/look/Color.h"
#include "app/look/EmojiFont.h"
#include "app/look/Palette.h"
#include "app/look/Utf8Text.h"

namespace corvane::app::desktop {

namespace {

// A reaction chip's emoji and its count, side by side: the emoji in the colour emoji font, whatever
// its presentation, since a reaction is always an emoji.
struct ChipTexts {
  QString emoji;
  QString count;
  QFont emojiFont;
  qreal emojiWidth;
  qreal countWidth;
  qreal height;
};

ChipTexts chipTexts(const ReactionChip& chip, const QFont& font) {
  // The count carries a leading space, which is the gap between the two texts. The sizes start at
  // zero because measuring needs the emoji font stored here first.
  ChipTexts texts{look::utf8Text(chip.emoji), QStringLiteral(" ") + QString::number(chip.count), look::emojiFont(font),
                  0, 0, 0};
  const QFontMetricsF emojiMetrics(texts.emojiFont);
  const QFontMetricsF countMetrics(font);
  texts.emojiWidth = emojiMetrics.horizontalAdvance(texts.emoji);
  texts.countWidth = countMetrics.horizontalAdvance(texts.count);
  texts.height = std::max(emojiMetrics.height(), countMetrics.height());
  return texts;
}

}  // namespace

ReactionChipButton::ReactionChipButton(const ReactionChip& chip, const look::CurrentAppearance& appearance,
                                       QWidget* parent)
    : QAbstractButton(parent), chip_(chip), appearance_(appearance) {
  setText(look::utf8Text(chip.emoji) + QStringLiteral(" ") + QString::number(chip.count));
  setFont(textFont(look::TextStyle::caption, QFont::DemiBold));
  setAccessibleName(chip.accessibleText);
  setPlainToolTip(*this, chip.menuNames.join(QStringLiteral(", ")));
  // Makes Qt repaint as the pointer enters and leaves, which the outline chosen from underMouse()
  // depends on.
  setAttribute(Qt::WA_Hover);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::TabFocus);
}

QSize ReactionChipButton::sizeHint() const {
  const ChipTexts texts = chipTexts(chip_, font());
  // Rounding up comes before the padding: texts 20.4 and 12.3 wide give 33 + 18 = 51.
  return {qCeil(texts.emojiWidth + texts.countWidth) + 16 + 2, qCeil(texts.height) + 8 + 2};
}

void ReactionChipButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Half a pixel in on each side, so the 1-wide outline, centred on this edge, stays inside the
  // widget.
  const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  const QColor text = appearance_.resolve(look::Palette::text);
  // Hovering strengthens only the outline; the user's own reaction also changes the fill.
  const bool emphasised = chip_.reacted || underMouse();
  RoundedSurface{chip_.reacted ? look::withOpacity(text, 0.12) : appearance_.resolve(look::Palette::surface),
                 QPen(emphasised ? look::withOpacity(text, 0.5) : appearance_.resolve(look::Palette::line), 1),
                 RoundedSurface::kCapsule}
      .paint(painter, area);
  painter.setPen(text);
  const ChipTexts texts = chipTexts(chip_, font());
  const qreal left = (width() - texts.emojiWidth - texts.countWidth) / 2;
  painter.setFont(texts.emojiFont);
  painter.drawText(QRectF(left, 0, texts.emojiWidth, height()), Qt::AlignCenter, texts.emoji);
  painter.setFont(font());
  painter.drawText(QRectF(left + texts.emojiWidth, 0, texts.countWidth, height()), Qt::AlignCenter, texts.count);
}

void ReactionChipButton::contextMenuEvent(QContextMenuEvent* event) {
  auto* menu = new QMenu(this);
  // popup() returns at once, so the menu has to delete itself when it closes.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  for (const QString& name : chip_.menuNames) menu->addAction(name);
  menu->popup(event->globalPos());
}

}  // namespace corvane::app::desktop
