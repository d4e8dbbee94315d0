/*
 * Shows the photo under the square, turns input into calls of the cropper's arithmetic, and
 * encodes the chosen square. CropCanvas owns the crop state: mouse, native pinch and Ctrl+wheel
 * change it there, and a zoom change is announced through scaleChanged. CropperView ties that
 * signal to the slider in both directions, blocking the slider's own signal on the way back so
 * that the two don't feed each other. On confirmation it reads the canvas's geometry and state,
 * converts them to a rectangle in image points and passes that to the encoder.
 */
#include "app/desktop/components/CropperView.h"

#include <QDialogButtonBox>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cmath>

#include "app/desktop/components/SheetButtons.h"
#include "app/look/JpegImages.h"

namespace corvane::app::desktop {
namespace {

// The slider counts hundredths of the zoom.
constexpr int kZoomSteps = 100;
// One notch of the wheel (120) zooms by about a fifth.
constexpr double kWheelZoomBase = 1.0015;

// Rounds rather than truncates: 1.15 * 100 comes out just under 115 in binary floating point, and
// a plain cast would give 114.
int zoomSliderValue(double scale) { return static_cast<int>(std::lround(scale * kZoomSteps)); }

}  // namespace

CropCanvas::CropCanvas(QImage image, QWidget* parent) : QWidget(parent), image_(std::move(image)) {
  setMinimumSize(200, 200);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  setAccessibleName(QStringLiteral("Photo"));
  setCursor(Qt::OpenHandCursor);
  setAttribute(Qt::WA_AcceptTouchEvents);
}

// Computed afresh from the widget's current size at each call, so a resize needs no stored sizes
// updated. A null image gives an invalid QSizeF, whose negative sides make the geometry unusable.
CropGeometry CropCanvas::geometry() const {
  const QSizeF points = image_.isNull() ? QSizeF() : image_.deviceIndependentSize();
  return cropGeometry(width(), height(), points.width(), points.height());
}

void CropCanvas::setScale(double scale) {
  cropSetScale(state_, geometry(), scale);
  update();
  emit scaleChanged(state_.scale);
}

void CropCanvas::pinched(double magnification) {
  cropPinchChanged(state_, geometry(), magnification);
  update();
  emit scaleChanged(state_.scale);
}

bool CropCanvas::event(QEvent* event) {
  if (event->type() == QEvent::NativeGesture) {
    const auto* gesture = static_cast<QNativeGestureEvent*>(event);
    switch (gesture->gestureType()) {
      case Qt::BeginNativeGesture: pinch_ = 1; break;
      case Qt::ZoomNativeGesture:
        // The event's value is an increment, so the factors are multiplied up: two events of 0.1
        // give 1.21. cropPinchChanged applies this total to lastScale, which stays put until the
        // gesture ends.
        pinch_ *= 1 + gesture->value();
        pinched(pinch_);
        break;
      case Qt::EndNativeGesture:
        cropPinchEnded(state_);
        pinch_ = 1;
        break;
      default: break;
    }
    return true;
  }
  return QWidget::event(event);
}

void CropCanvas::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::black);
  const CropGeometry geo = geometry();
  // No positive square, or an image without a side: black only.
  if (!geo.usable) return;
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  const QPointF centre = QRectF(rect()).center();
  const QRectF square(centre.x() - geo.side / 2, centre.y() - geo.side / 2, geo.side, geo.side);
  const double shownW = geo.baseW * state_.scale;
  const double shownH = geo.baseH * state_.scale;
  // The offset is measured from centre to centre, so half the shown size is taken off to reach the
  // top-left corner.
  const QRectF shown(centre.x() - shownW / 2 + state_.offset.x, centre.y() - shownH / 2 + state_.offset.y, shownW,
                     shownH);
  painter.save();
  // The clip covers the photo alone. It is lifted before the outline is drawn, because half of the
  // 2-wide stroke falls outside the square.
  painter.setClipRect(square);
  painter.drawImage(shown, image_);
  painter.restore();
  QPainterPath outline;
  outline.addRoundedRect(square, geo.side * 0.16, geo.side * 0.16);
  QColor white(Qt::white);
  white.setAlphaF(0.8f);
  painter.setPen(QPen(white, 2));
  painter.drawPath(outline);
}

void CropCanvas::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  pressedAt_ = event->position();
  dragging_ = false;
}

void CropCanvas::mouseMoveEvent(QMouseEvent* event) {
  if (!pressedAt_ || !(event->buttons() & Qt::LeftButton)) return QWidget::mouseMoveEvent(event);
  const QPointF translation = event->position() - *pressedAt_;
  // The threshold applies until the drag starts; after that, moving back near the press point
  // still counts. The translation is measured from the press, so the photo catches up with the
  // pointer on the first accepted move.
  if (!dragging_ && std::hypot(translation.x(), translation.y()) < kCropDragThreshold) return;
  dragging_ = true;
  cropDragChanged(state_, geometry(), {translation.x(), translation.y()});
  update();
}

void CropCanvas::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
  // A click that never became a drag leaves the saved offset as it was.
  if (dragging_) cropDragEnded(state_);
  pressedAt_.reset();
  dragging_ = false;
}

void CropCanvas::wheelEvent(QWheelEvent* event) {
  if (!(event->modifiers() & Qt::ControlModifier)) return QWidget::wheelEvent(event);
  // One wheel step is a whole pinch, relative to the zoom it starts from.
  pinched(std::pow(kWheelZoomBase, event->angleDelta().y()));
  // Saving at once lets the next step multiply the new zoom: two notches up from 1 give about
  // 1.197 × 1.197 = 1.43.
  cropPinchEnded(state_);
  event->accept();
}

// The canvas is built from image_, not from the parameter, which has already been moved from. This
// relies on image_ being declared before canvas_, as members are initialised in declaration order.
CropperView::CropperView(QImage image, Done done, QWidget* parent, Encoder encoder)
    : QDialog(parent),
      image_(std::move(image)),
      done_(std::move(done)),
      encoder_(encoder ? std::move(encoder) : Encoder(look::croppedJPEG)),
      canvas_(new CropCanvas(image_, this)),
      slider_(new QSlider(Qt::Horizontal, this)) {
  setWindowTitle(QStringLiteral("Move and scale"));
  setAccessibleName(QStringLiteral("Move and scale"));
  setWindowModality(Qt::WindowModal);
  resize(520, 600);

  // Range and starting value are set before valueChanged is connected, so the set-up doesn't call
  // back into the canvas.
  slider_->setRange(zoomSliderValue(kCropMinScale), zoomSliderValue(kCropMaxScale));
  slider_->setValue(zoomSliderValue(1));
  slider_->setAccessibleName(QStringLiteral("Zoom"));
  connect(slider_, &QSlider::valueChanged, this,
          [this](int value) { canvas_->setScale(static_cast<double>(value) / kZoomSteps); });
  connect(canvas_, &CropCanvas::scaleChanged, this, [this](double scale) {
    // Without the blocker, a pinch to 1.234 would set the slider to 123, whose valueChanged would
    // call setScale(1.23) and overwrite both the zoom and the lastScale that the running pinch
    // works from.
    const QSignalBlocker quiet(slider_);
    slider_->setValue(zoomSliderValue(scale));
  });

  const SheetButtons buttons = makeSheetButtons(this, QStringLiteral("Use photo"));
  connect(buttons.confirm, &QPushButton::clicked, this, &CropperView::usePhoto);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(canvas_, 1);
  auto* sliderRow = new QVBoxLayout;
  sliderRow->setContentsMargins(40, 0, 40, 20);
  sliderRow->addWidget(slider_);
  layout->addLayout(sliderRow);
  layout->addWidget(buttons.box);
}

void CropperView::usePhoto() {
  const CropGeometry geo = canvas_->geometry();
  const QSizeF points = image_.isNull() ? QSizeF() : image_.deviceIndependentSize();
  const std::optional<CropRect> visible = cropVisibleRect(geo, canvas_->state(), points.width());
  std::optional<QByteArray> jpeg;
  if (visible) jpeg = encoder_(image_, kOutputSide, QRectF(visible->x, visible->y, visible->side, visible->side));
  // Reached with no value when the geometry is unusable or the encoder returned none; the sheet is
  // then rejected and done_ is not called.
  if (!jpeg) {
    reject();
    return;
  }
  if (done_) done_(*jpeg);
  accept();
}

}  // namespace corvane::app::desktop
