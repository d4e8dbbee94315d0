#pragma once
// An image attachment's thumbnail as a button that opens the file.
#include <QAbstractButton>

namespace corvane::app::desktop {

class ImageThumb;

class ThumbnailButton final : public QAbstractButton {
 public:
  // Takes the thumbnail as its child.
  ThumbnailButton(ImageThumb* thumb, QWidget* parent);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  ImageThumb* thumb_;
};

}  // namespace corvane::app::desktop
