#pragma once
// Plays a GIF's bytes (its frames with their own delays and loops): each frame scaled
// proportionally to fit the widget, centred and clipped to it. It asks for no size of its own; the
// enclosing frame decides. Only a GIF is played, and only one whose canvas and frame count are
// small enough to play (a GIF of too many frames shows its first); frames follow each other no
// faster than the least delay. Other bytes leave it empty.
#include <chrono>
#include <memory>

#include <QBuffer>
#include <QByteArray>
#include <QMovie>
#include <QTimer>
#include <QWidget>

#include "app/model/values/GifShape.h"

namespace corvane::app::desktop {

// The most memory, in MiB, that decoding one picture may take.
inline constexpr int kImageAllocationLimitMiB = 128;
// Puts every image decoding of the process under that limit.
void limitImageDecoding();

class AnimatedImage final : public QWidget {
  Q_OBJECT

 public:
  explicit AnimatedImage(QByteArray bytes, QWidget* parent = nullptr);
  ~AnimatedImage() override;

  bool hasImage() const { return valid_; }
  model::GifPlayback playback() const { return playback_; }
  int frameNumber() const { return movie_ ? movie_->currentFrameNumber() : -1; }
  QImage currentImage() const { return movie_ ? movie_->currentImage() : QImage(); }
  // The wait before the next frame while playing; none when it shows one frame only.
  std::optional<std::chrono::milliseconds> nextFrameDelay() const;
  QSize sizeHint() const override { return {100, 100}; }

 signals:
  void frameShown(int frame);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void showNextFrame();

  QByteArray data_;
  std::unique_ptr<QBuffer> buffer_;
  std::unique_ptr<QMovie> movie_;
  QTimer frameTimer_;
  model::GifPlayback playback_ = model::GifPlayback::refuse;
  bool valid_ = false;
};

}  // namespace corvane::app::desktop
