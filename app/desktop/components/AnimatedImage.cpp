#include "app/desktop/components/AnimatedImage.h"

#include <QImageReader>
#include <QPainter>

namespace corvane::app::desktop {

void limitImageDecoding() { QImageReader::setAllocationLimit(kImageAllocationLimitMiB); }

AnimatedImage::AnimatedImage(QByteArray bytes, QWidget* parent) : QWidget(parent), data_(std::move(bytes)) {
  limitImageDecoding();
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  buffer_ = std::make_unique<QBuffer>(&data_);
  buffer_->open(QIODevice::ReadOnly);
  movie_ = std::make_unique<QMovie>(buffer_.get());
  valid_ = movie_->isValid();
  if (!valid_) {
    movie_.reset();
    return;
  }
  connect(movie_.get(), &QMovie::frameChanged, this, [this](int frame) {
    update();
    emit frameShown(frame);
  });
  // A frame that fails to decode stops the movie; what was shown stays.
  movie_->start();
}

AnimatedImage::~AnimatedImage() {
  if (movie_) movie_->stop();
  movie_.reset();
}

void AnimatedImage::paintEvent(QPaintEvent*) {
  if (!movie_) return;
  const QImage frame = movie_->currentImage();
  if (frame.isNull() || width() <= 0 || height() <= 0) return;
  const QSize fitted = frame.size().scaled(size(), Qt::KeepAspectRatio);
  const QRect target(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
  QPainter painter(this);
  painter.setClipRect(rect());
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(target, frame);
}

}  // namespace corvane::app::desktop
