#pragma once
// The sheet that lets the user move and zoom a photo under a fixed square and hands back that
// square as a 512 × 512 JPEG. Drag (after 10 points), pinch, Ctrl+wheel and the slider move and zoom;
// the photo always covers the square.
#include <functional>
#include <optional>

#include <QByteArray>
#include <QDialog>
#include <QImage>
#include <QRectF>

#include "app/desktop/components/CropperRules.h"

class QSlider;

namespace corvane::app::desktop {

// The area the photo moves in: black, the photo clipped to the square, the square's outline.
class CropCanvas final : public QWidget {
  Q_OBJECT

 public:
  CropCanvas(QImage image, QWidget* parent = nullptr);

  CropGeometry geometry() const;
  const CropState& state() const { return state_; }
  void setScale(double scale);

 signals:
  void scaleChanged(double scale);

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  void pinched(double magnification);

  QImage image_;
  CropState state_;
  std::optional<QPointF> pressedAt_;
  bool dragging_ = false;
  double pinch_ = 1;  // the running magnification of a native pinch
};

class CropperView final : public QDialog {
  Q_OBJECT

 public:
  using Done = std::function<void(const QByteArray& jpeg)>;
  // Crops and encodes; look::croppedJPEG unless a test hands another.
  using Encoder = std::function<std::optional<QByteArray>(const QImage& image, int side, const QRectF& rect)>;
  static constexpr int kOutputSide = 512;

  CropperView(QImage image, Done done, QWidget* parent = nullptr, Encoder encoder = {});

  CropCanvas* canvas() const { return canvas_; }
  // "Use photo": `done` with the square when it encodes; the sheet closes either way.
  void usePhoto();

 private:
  QImage image_;
  Done done_;
  Encoder encoder_;
  CropCanvas* canvas_;
  QSlider* slider_;
};

}  // namespace corvane::app::desktop
