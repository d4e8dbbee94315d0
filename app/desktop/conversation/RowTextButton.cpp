#include "app/desktop/conversation/RowTextButton.h"

#include <QPainter>

#include "app/desktop/components/WidgetLook.h"

namespace corvane::app::desktop {

RowTextButton::RowTextButton(std::string_view symbol, const QString& text, const QFont& font, const QColor& colour,
                             QWidget* parent)
    : QAbstractButton(parent), colour_(colour) {
  setText(text);
  setFont(font);
  setAccessibleName(text);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::TabFocus);
  icon_ = symbolPixmap(symbol, colour, QFontMetrics(font).height() - 2);
}

QSize RowTextButton::sizeHint() const {
  const QFontMetrics metrics(font());
  return {iconWidth() + metrics.horizontalAdvance(text()) + 2, metrics.height() + 2};
}

void RowTextButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const int side = QFontMetrics(font()).height() - 2;
  if (!icon_.isNull()) painter.drawPixmap(QRect(0, (height() - side) / 2, side, side), icon_);
  painter.setPen(colour_);
  painter.drawText(rect().adjusted(iconWidth(), 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, text());
}

int RowTextButton::iconWidth() const { return icon_.isNull() ? 0 : QFontMetrics(font()).height() + 2; }

}  // namespace corvane::app::desktop
