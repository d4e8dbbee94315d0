#include "app/desktop/conversation/ThumbnailButton.h"

#include <QHBoxLayout>

#include "app/desktop/components/PictureViews.h"

namespace corvane::app::desktop {

ThumbnailButton::ThumbnailButton(ImageThumb* thumb, QWidget* parent) : QAbstractButton(parent), thumb_(thumb) {
  thumb_->setParent(this);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(thumb_);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::TabFocus);
}

QSize ThumbnailButton::sizeHint() const { return thumb_->sizeHint(); }

// The thumbnail draws itself; the button has nothing of its own to draw.
void ThumbnailButton::paintEvent(QPaintEvent*) {}

}  // namespace corvane::app::desktop
