#include "app/desktop/components/AnimatedImage.h"

#include <QImageReader>
#include <QPainter>
#include <cstdint>
#include <span>

namespace corvane::app::desktop {

void limitImageDecoding() { QImageReader::setAllocationLimit(kImageAllocationLimitMiB); }

AnimatedImage::AnimatedImage(QByteArray bytes, QWidget* parent) : QWidget(parent), data_(std::move(bytes)) {
  limitImageDecoding();
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  // The shape is read from the blocks before any frame is decoded: a huge canvas costs its full
  // size in every frame, many frames cost the event loop.
  playback_ = model::gifPlayback(
      std::span(reinterpret_cast<const std::uint8_t*>(data_.constData()), static_cast<std::size_t>(data_.size())));
  if (playback_ == model::GifPlayback::refuse) return;
  buffer_ = std::make_unique<QBuffer>(&data_);
  buffer_->open(QIODevice::ReadOnly);
  // The GIF reader only: never one that another format's reader would take.
  movie_ = std::make_unique<QMovie>(buffer_.get(), QByteArrayLiteral("gif"));
  movie_->setCacheMode(QMovie::CacheNone);
  connect(movie_.get(), &QMovie::frameChanged, this, [this](int frame) {
    update();
    emit frameShown(frame);
  });
  valid_ = movie_->isValid() && movie_->jumpToFrame(0);
  if (!valid_) {
    movie_.reset();
    return;
  }
  // The frames are stepped by a timer of our own: the movie's own timer shortens a frame's delay
  // by the time its decoding took, down to none.
  frameTimer_.setSingleShot(true);
  connect(&frameTimer_, &QTimer::timeout, this, &AnimatedImage::showNextFrame);
  if (playback_ == model::GifPlayback::play && movie_->frameCount() != 1) {
    frameTimer_.start(*nextFrameDelay());
  }
}

AnimatedImage::~AnimatedImage() {
  frameTimer_.stop();
  movie_.reset();
}

std::optional<std::chrono::milliseconds> AnimatedImage::nextFrameDelay() const {
  if (!movie_ || playback_ != model::GifPlayback::play) return std::nullopt;
  return model::playedGifDelay(movie_->nextFrameDelay());
}

void AnimatedImage::showNextFrame() {
  if (!movie_) return;
  // A frame that fails to decode, or the last of the last loop, stops it; what was shown stays.
  if (!movie_->jumpToNextFrame()) return;
  frameTimer_.start(*nextFrameDelay());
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
