/*
 * Keeps the whole text in full_ and shows a copy cut to the current width. A new text, a resize or
 * a font change cuts it again from full_, so a label that widens gets its words back.
 */
#include "app/desktop/components/LineLabel.h"

#include <algorithm>

#include <QEvent>

namespace corvane::app::desktop {

LineLabel::LineLabel(QString text, QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  setWordWrap(false);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  setFullText(std::move(text));
}

void LineLabel::setFullText(QString text) {
  // One line: a line break from someone's name shows as a space.
  text.replace(QChar::LineFeed, QChar::Space).replace(QChar::CarriageReturn, QChar::Space);
  full_ = std::move(text);
  setAccessibleName(full_);
  elide();
  updateGeometry();
}

QSize LineLabel::minimumSizeHint() const { return {0, fontMetrics().height()}; }

QSize LineLabel::sizeHint() const {
  const QMargins margins = contentsMargins();
  // Measured from full_, not the elided text, so a narrowed label still asks for its whole width;
  // the extra pixel leaves spare room against eliding.
  return {fontMetrics().horizontalAdvance(full_) + margins.left() + margins.right() + 1,
          fontMetrics().height() + margins.top() + margins.bottom()};
}

void LineLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  elide();
}

void LineLabel::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  // A new font measures the text anew.
  if (event->type() == QEvent::FontChange) {
    elide();
    updateGeometry();
  }
}

void LineLabel::elide() {
  const QMargins margins = contentsMargins();
  // Margins wider than the label would otherwise give a negative room.
  const int room = std::max(0, width() - margins.left() - margins.right());
  setText(fontMetrics().elidedText(full_, Qt::ElideRight, room));
}

}  // namespace corvane::app::desktop
