/*
 * Drives the real cropper dialog with mouse, gesture, wheel, slider and button input, then reads
 * the canvas's crop state or the JPEG handed to the callback. The harness opens the dialog and
 * fixes the canvas size before any input is sent, so the expected offsets can be worked out from a
 * 500-point square. Input events are delivered synchronously, and the state can be read straight
 * after. Screenshots of a zoomed photo come last.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QWheelEvent>

#include "app/desktop/components/CropperView.h"
#include "app/desktop/testing/OffscreenWidgets.h"

namespace corvane::app::desktop {
namespace {

using testing::widgetNamed;

// A photo whose middle square is green with red and blue bands beside it (wide) or above and below
// it (tall).
QImage bandedPhoto(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::green);
  // Half of what the longer side has over the shorter: 300 × 200 gives 50, so green runs from x =
  // 50 to 249. A square photo gives 0 and stays all green.
  const int band = std::abs(width - height) / 2;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int along = width > height ? x : y;
      const int length = std::max(width, height);
      if (along < band) image.setPixelColor(x, y, Qt::red);
      if (along >= length - band) image.setPixelColor(x, y, Qt::blue);
    }
  }
  return image;
}

// sendEvent delivers at once, without the event queue, so the widget has handled the event when
// this returns.
void sendMouse(QWidget* widget, QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
  QMouseEvent event(type, at, widget->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
  QApplication::sendEvent(widget, &event);
}

void dragCanvas(QWidget* canvas, QPointF from, QPointF to) {
  sendMouse(canvas, QEvent::MouseButtonPress, from, Qt::LeftButton);
  // The pointer travels in four equal moves, so 270 to 370 passes 295, 320 and 345. An expected
  // offset of 100 then means that the drag counts from the press, not from where the ten points
  // were passed.
  for (int step = 1; step <= 4; ++step) {
    sendMouse(canvas, QEvent::MouseMove, from + (to - from) * step / 4.0, Qt::LeftButton);
  }
  // The buttons argument is what is still held after the event, so a release passes none.
  sendMouse(canvas, QEvent::MouseButtonRelease, to, Qt::NoButton);
}

// A pinch is a begin, one zoom and an end. Qt's zoom value is the change in scale rather than the
// factor, so 9 is sent as 8 and 0.1 as -0.9. The end lets the next pinch start from the scale
// reached here.
void pinchCanvas(QWidget* canvas, double magnification) {
  const QPointF at(50, 50);
  QNativeGestureEvent begin(Qt::BeginNativeGesture, QPointingDevice::primaryPointingDevice(), 0, at, at, at, 0, {}, {});
  QApplication::sendEvent(canvas, &begin);
  QNativeGestureEvent zoom(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(), 0, at, at, at,
                           magnification - 1, {}, {});
  QApplication::sendEvent(canvas, &zoom);
  QNativeGestureEvent end(Qt::EndNativeGesture, QPointingDevice::primaryPointingDevice(), 0, at, at, at, 0, {}, {});
  QApplication::sendEvent(canvas, &end);
}

// A cropper laid out offscreen with a 540 × 540 canvas (a 500-point square).
struct CropperHarness {
  // One entry for each call of the callback, so the size tells whether and how often it ran.
  // Declared before the view, so it outlives it.
  std::vector<QByteArray> results;
  CropperView view;

  // The callback captures this, so a harness must stay where it was built. Without an encoder
  // given, the view's own is used, and its result is decodable JPEG.
  explicit CropperHarness(QImage image, CropperView::Encoder encoder = {})
      : view(std::move(image), [this](const QByteArray& jpeg) { results.push_back(jpeg); }, nullptr,
             std::move(encoder)) {
    view.open();
    // The size has to be settled before the first gesture, because the offsets' limits follow from
    // it.
    view.canvas()->setFixedSize(540, 540);
    view.adjustSize();
    QApplication::processEvents();
  }
  CropCanvas* canvas() { return view.canvas(); }
  QSlider* slider() { return widgetNamed<QSlider>(&view, QStringLiteral("Zoom")); }
  void usePhoto() { QTest::mouseClick(widgetNamed<QPushButton>(&view, QStringLiteral("Use photo")), Qt::LeftButton); }
};

// Shown at zoom 1, the wide photo is 750 × 500 and may move ±125, the tall one 500 × 1000 and
// ±250. A drag of 100 stays inside both, so the long side follows the pointer exactly and the
// short side has nowhere to go.
TEST(CropperViewWidget, DragsOnlyAlongTheLongerSideAndOnlyAfterTenPoints) {
  struct Case {
    const char* what;
    int width, height;
    CropVector dragged;
  };
  const Case cases[] = {{"wide", 300, 200, {100, 0}}, {"tall", 200, 400, {0, 100}}, {"square", 300, 300, {0, 0}}};
  for (const Case& c : cases) {
    CropperHarness harness(bandedPhoto(c.width, c.height));
    // 6 by 6 is about 8.5 points in a straight line but 12 with the axes added, so a threshold of
    // ten on Qt's manhattanLength would fail here.
    dragCanvas(harness.canvas(), {270, 270}, {276, 276});  // under 10 points: no drag
    EXPECT_EQ(harness.canvas()->state().offset, (CropVector{0, 0})) << c.what;
    dragCanvas(harness.canvas(), {270, 270}, {370, 370});
    const CropVector offset = harness.canvas()->state().offset;
    EXPECT_NEAR(offset.x, c.dragged.x, 1e-6) << c.what;
    EXPECT_NEAR(offset.y, c.dragged.y, 1e-6) << c.what;
    // Equal values show that the release stored the offset for the next drag.
    EXPECT_EQ(harness.canvas()->state().lastOffset, offset) << c.what;
  }
}

TEST(CropperViewWidget, ZoomHeldWithinOneAndFiveByPinchWheelAndSlider) {
  CropperHarness harness(bandedPhoto(300, 200));
  pinchCanvas(harness.canvas(), 9);
  EXPECT_EQ(harness.canvas()->state().scale, 5);
  // The slider counts hundredths of the scale and has to follow a pinch as well as cause a zoom.
  EXPECT_EQ(harness.slider()->value(), 500);
  // 5 × 0.1 is 0.5, held at 1.
  pinchCanvas(harness.canvas(), 0.1);
  EXPECT_EQ(harness.canvas()->state().scale, 1);

  // Forty wheel notches with Control held are 4800 units. At a factor of 1.0015 per unit that is
  // far beyond 5, so the limit decides.
  QWheelEvent up(QPointF(50, 50), QPointF(50, 50), {}, QPoint(0, 120 * 40), Qt::NoButton, Qt::ControlModifier,
                 Qt::NoScrollPhase, false);
  QApplication::sendEvent(harness.canvas(), &up);
  EXPECT_EQ(harness.canvas()->state().scale, 5);
  QWheelEvent down(QPointF(50, 50), QPointF(50, 50), {}, QPoint(0, -120), Qt::NoButton, Qt::ControlModifier,
                   Qt::NoScrollPhase, false);
  QApplication::sendEvent(harness.canvas(), &down);
  // One notch down from 5 gives about 4.18; zoom by wheel is exponential, so equal turns change
  // the scale by equal factors.
  EXPECT_NEAR(harness.canvas()->state().scale, 5 * std::pow(1.0015, -120), 1e-9);

  harness.slider()->setValue(250);
  EXPECT_EQ(harness.canvas()->state().scale, 2.5);
  // Values outside 100 to 500 must end at the limits, whether the slider or the canvas holds them
  // there.
  harness.slider()->setValue(9000);
  EXPECT_EQ(harness.canvas()->state().scale, 5);
  harness.slider()->setValue(0);
  EXPECT_EQ(harness.canvas()->state().scale, 1);
}

TEST(CropperViewWidget, ZoomingOutAfterADragToAnEdgePullsBack) {
  CropperHarness harness(bandedPhoto(300, 300));
  harness.slider()->setValue(300);  // 1500 shown over a 500 square: ±500
  dragCanvas(harness.canvas(), {100, 100}, {500, 500});
  EXPECT_EQ(harness.canvas()->state().offset, (CropVector{400, 400}));
  // Another 300 on top of 400 would be 700, past the limit of 500.
  dragCanvas(harness.canvas(), {100, 100}, {400, 400});
  EXPECT_EQ(harness.canvas()->state().offset, (CropVector{500, 500}));
  // No drag follows: the change of scale by itself has to pull the offset back inside.
  harness.slider()->setValue(150);  // ±125
  EXPECT_EQ(harness.canvas()->state().offset, (CropVector{125, 125}));
}

TEST(CropperViewWidget, UntouchedUsePhotoGivesTheCentredSquare) {
  CropperHarness harness(bandedPhoto(300, 200));
  QSignalSpy accepted(&harness.view, &QDialog::accepted);
  harness.usePhoto();
  ASSERT_EQ(harness.results.size(), 1u);
  EXPECT_EQ(accepted.count(), 1);
  const QImage out = QImage::fromData(harness.results[0], "JPEG");
  ASSERT_EQ(out.size(), QSize(512, 512));
  // The 200-pixel green middle is enlarged to 512, 2.56 to a pixel. Points 4 from the edge lie
  // less than two source pixels from the red and blue bands, so a slightly shifted crop shows up.
  // JPEG loses some colour, hence ranges instead of exact values.
  for (const QPoint at : {QPoint(4, 4), QPoint(256, 256), QPoint(507, 507), QPoint(4, 507)}) {
    const QColor pixel = out.pixelColor(at);
    EXPECT_GT(pixel.green(), 200) << at.x() << "," << at.y();
    EXPECT_LT(pixel.red(), 60) << at.x() << "," << at.y();
    EXPECT_LT(pixel.blue(), 60) << at.x() << "," << at.y();
  }
}

TEST(CropperViewWidget, AFailedEncodingOrAnEmptyImageClosesWithoutDone) {
  {
    // An encoder that gives nothing: the dialog must still close, as rejected and with no
    // callback.
    CropperHarness harness(bandedPhoto(300, 200),
                           [](const QImage&, int, const QRectF&) { return std::optional<QByteArray>(); });
    QSignalSpy rejected(&harness.view, &QDialog::rejected);
    harness.usePhoto();
    EXPECT_TRUE(harness.results.empty());
    EXPECT_EQ(rejected.count(), 1);
  }
  {
    // This encoder would succeed, so an empty result here can come only from the image having no
    // width. The counter shows that encoding was not even tried.
    int encodes = 0;
    CropperHarness harness(QImage(0, 10, QImage::Format_RGB32), [&](const QImage&, int, const QRectF&) {
      ++encodes;
      return std::optional<QByteArray>(QByteArray("x"));
    });
    // A drag over an image without width must pass without harm before the button is pressed.
    dragCanvas(harness.canvas(), {100, 100}, {300, 300});
    harness.usePhoto();
    EXPECT_TRUE(harness.results.empty());
    EXPECT_EQ(encodes, 0);
    EXPECT_FALSE(harness.view.isVisible());
  }
  {
    CropperHarness harness(bandedPhoto(300, 200));
    QTest::mouseClick(widgetNamed<QPushButton>(&harness.view, QStringLiteral("Cancel")), Qt::LeftButton);
    EXPECT_TRUE(harness.results.empty());
    EXPECT_FALSE(harness.view.isVisible());
  }
}

// The parameter is the appearance, so the test below runs once for each entry of
// kScreenshotAppearances.
class CropperScreenshots : public ::testing::TestWithParam<look::Appearance> {};

TEST_P(CropperScreenshots, AWidePhotoZoomed) {
  CropperView view(bandedPhoto(300, 200), [](const QByteArray&) {});
  // Set on the canvas itself, with no gesture needed, so the picture shows a zoomed photo.
  view.canvas()->setScale(1.4);
  testing::saveScreenshot(view, QStringLiteral("components"), QStringLiteral("cropper"), GetParam(), QSize(520, 600));
}

INSTANTIATE_TEST_SUITE_P(Appearances, CropperScreenshots, ::testing::ValuesIn(testing::kScreenshotAppearances));

}  // namespace
}  // namespace corvane::app::desktop
