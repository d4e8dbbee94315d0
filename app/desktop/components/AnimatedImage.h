#pragma once
// Plays image bytes (a GIF's frames with their own delays and loops, or a still picture): each
// frame scaled proportionally to fit the widget, centred and clipped to it. It asks for no size of
// its own; the enclosing frame decides. Bytes that do not decode leave it empty.
#include <memory>

#include <QBuffer>
#include <QByteArray>
#include <QMovie>
#include <QWidget>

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
  int frameNumber() const { return movie_ ? movie_->currentFrameNumber() : -1; }
  QImage currentImage() const { return movie_ ? movie_->currentImage() : QImage(); }
  QSize sizeHint() const override { return {100, 100}; }

 signals:
  void frameShown(int frame);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QByteArray data_;
  std::unique_ptr<QBuffer> buffer_;
  std::unique_ptr<QMovie> movie_;
  bool valid_ = false;
};

}  // namespace corvane::app::desktop
