/*
 * Exercises the helpers that touch the platform: JPEG encoding and cropping, the clipboard, a row
 * with a pop-up menu, and a scrolling form. The image tests draw vertical stripes, encode them,
 * decode the result and sample pixels, so a wrong scale or offset shows up as a wrong colour. The
 * clipboard and widget tests need a running QApplication, and the clipboard is shared by the whole
 * process.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMimeData>
#include <QTest>

#include "app/look/Form.h"
#include "app/look/JpegImages.h"
#include "app/look/MoreMenuRow.h"
#include "app/look/Pasteboard.h"

namespace corvane::app::look {
namespace {

// Gives a null image both when there is no data and when decoding fails, so the size assertions in
// the callers fail cleanly before any pixel is read.
QImage decodedJpeg(const std::optional<QByteArray>& data) {
  if (!data) return {};
  QImage image;
  image.loadFromData(*data, "JPEG");
  return image;
}

// Within JPEG's loss of the colour.
bool closeTo(const QColor& actual, const QColor& expected) {
  // Pure red, green and blue differ by 255 in two channels, so a tolerance of 40 cannot mistake
  // one stripe for another.
  return std::abs(actual.red() - expected.red()) < 40 && std::abs(actual.green() - expected.green()) < 40 &&
         std::abs(actual.blue() - expected.blue()) < 40;
}

// Columns [0, first) green, [first, second) red, the rest blue, in an RGB image with alpha.
QImage stripedImage(int width, int height, int first, int second) {
  QImage image(width, height, QImage::Format_ARGB32);
  for (int x = 0; x < width; ++x) {
    const QColor color = x < first ? QColor(Qt::green) : x < second ? QColor(Qt::red) : QColor(Qt::blue);
    for (int y = 0; y < height; ++y) image.setPixelColor(x, y, color);
  }
  return image;
}

TEST(LookJpegData, SqueezesTheWholeImageIntoTheSize) {
  // Squeezing 400 columns into 100 divides the stripe edges by four: green ends at 25 and red at
  // 50. The samples at 10, 40 and 80 lie well inside their stripes, away from the blur at the
  // edges.
  const QImage jpeg = decodedJpeg(jpegData(stripedImage(400, 200, 100, 200), 100, 100));
  ASSERT_EQ(jpeg.size(), QSize(100, 100));
  // The source format has an alpha channel and JPEG has none, so it must be gone after the round
  // trip.
  EXPECT_FALSE(jpeg.hasAlphaChannel());
  EXPECT_TRUE(closeTo(jpeg.pixelColor(10, 50), Qt::green));  // cropping would have lost the green
  EXPECT_TRUE(closeTo(jpeg.pixelColor(40, 50), Qt::red));
  EXPECT_TRUE(closeTo(jpeg.pixelColor(80, 50), Qt::blue));
}

TEST(LookJpegData, RefusesWhatItCannotMake) {
  // With both edges at 5 the red stripe is empty. The image itself is valid, so the refusals below
  // come from the requested size, apart from the null image.
  const QImage image = stripedImage(10, 10, 5, 5);
  EXPECT_FALSE(jpegData(image, 0, 10).has_value());
  EXPECT_FALSE(jpegData(image, 10, -1).has_value());
  EXPECT_FALSE(jpegData(QImage(), 10, 10).has_value());
  // Each side fits an int, but the area is 2^40 pixels, which does not; the call must return
  // nothing.
  EXPECT_FALSE(jpegData(image, 1 << 20, 1 << 20).has_value());
}

TEST(LookCroppedJpeg, MapsPointsToPixelsAtTheDevicePixelRatio) {
  // 200 × 200 pixels, 100 × 100 points; pixels 20 to 40 across are red.
  QImage image = stripedImage(200, 200, 20, 40);
  image.setDevicePixelRatio(2);
  const QImage jpeg = decodedJpeg(croppedJPEG(image, 20, QRectF(10, 10, 10, 10)));
  // Points 10 to 20 at a ratio of 2 are pixels 20 to 40, exactly the red stripe. Read as pixels,
  // the rectangle would have cut columns 10 to 20, which are green. The second argument is the
  // side of the square result in pixels.
  ASSERT_EQ(jpeg.size(), QSize(20, 20));
  EXPECT_FALSE(jpeg.hasAlphaChannel());
  // Samples near both sides as well as the middle catch a crop that is shifted by a few columns.
  for (const QPoint point : {QPoint(2, 10), QPoint(10, 10), QPoint(17, 10)}) {
    EXPECT_TRUE(closeTo(jpeg.pixelColor(point), Qt::red)) << point.x();
  }
  // A rectangle of negative size is read the other way round.
  const QImage flipped = decodedJpeg(croppedJPEG(image, 20, QRectF(20, 20, -10, -10)));
  // From 20 back by 10 covers points 10 to 20 again, so the result must match the crop above.
  ASSERT_EQ(flipped.size(), QSize(20, 20));
  EXPECT_TRUE(closeTo(flipped.pixelColor(10, 10), Qt::red));
}

TEST(LookCroppedJpeg, CutsToTheImageAndGrowsToWholePixels) {
  // Partly outside: only the part inside is taken (columns 180 to 200, all blue here).
  QImage image = stripedImage(200, 200, 20, 180);
  image.setDevicePixelRatio(2);
  // Points 90 to 110 are pixels 180 to 220, of which 180 to 200 exist; those 20 pixels are scaled
  // up to 40.
  const QImage cut = decodedJpeg(croppedJPEG(image, 40, QRectF(90, 90, 20, 20)));
  ASSERT_EQ(cut.size(), QSize(40, 40));
  // Blue near both opposite corners shows that the missing part was not filled with padding and
  // that no red column slipped in.
  EXPECT_TRUE(closeTo(cut.pixelColor(5, 5), Qt::blue));
  EXPECT_TRUE(closeTo(cut.pixelColor(35, 35), Qt::blue));

  // Point 150 is pixel 300, well outside the 200 pixel image.
  EXPECT_FALSE(croppedJPEG(image, 40, QRectF(150, 150, 10, 10)).has_value());
  EXPECT_FALSE(croppedJPEG(image, 40, QRectF(100, 0, 10, 10)).has_value());  // touches the edge only
  EXPECT_FALSE(croppedJPEG(image, 40, QRectF(0, 0, 0, 0)).has_value());
  EXPECT_FALSE(croppedJPEG(image, 40, QRectF(qQNaN(), 0, 10, 10)).has_value());
  EXPECT_FALSE(croppedJPEG(QImage(), 40, QRectF(0, 0, 10, 10)).has_value());

  // Column 10 is green, 11 to 19 red: a crop from 10.5 grows to take column 10.
  const QImage fractional = decodedJpeg(croppedJPEG(stripedImage(40, 40, 11, 20).copy(), 100,
                                                    QRectF(10.5, 10.5, 9, 9)));
  // At a ratio of 1, the span 10.5 to 19.5 grows to columns 10 to 20. Ten columns become 100, so
  // column 10 fills output columns 0 to 10, where the sample at 2 falls, and the sample at 50
  // comes from column 15, which is red.
  ASSERT_EQ(fractional.size(), QSize(100, 100));
  EXPECT_FALSE(closeTo(fractional.pixelColor(2, 50), Qt::red));
  EXPECT_TRUE(closeTo(fractional.pixelColor(50, 50), Qt::red));
}

TEST(LookPasteboard, CopyReplacesAndEmptyTextEmpties) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  copyToPasteboard(QStringLiteral("first"));
  EXPECT_EQ(clipboard->text(), QStringLiteral("first"));
  copyToPasteboard(QString());
  EXPECT_TRUE(clipboard->text().isEmpty());
  const QMimeData* data = clipboard->mimeData();
  // Empty text must leave no format on the clipboard at all, not a text entry of length zero. Qt
  // may report an empty clipboard as a null pointer, so both outcomes are accepted.
  EXPECT_TRUE(data == nullptr || data->formats().isEmpty());
}

TEST(LookMoreMenuRow, TheMoreButtonOpensTheItems) {
  QWidget window;
  window.resize(300, 60);
  // The label starts without a parent. The row becomes its parent, and with that takes on deleting
  // it.
  auto* label = new QLabel(QStringLiteral("Ada Lovelace"));
  QWidget* row = moreMenuRow(label, [](QMenu& menu) {
    menu.addAction(QStringLiteral("Make admin"));
    menu.addAction(QStringLiteral("Remove"));
  }, &window);
  row->resize(300, 40);
  window.show();
  MoreMenuButton* more = nullptr;
  // The button is found by its accessible name, so renaming it for screen readers breaks this
  // search.
  for (auto* button : row->findChildren<MoreMenuButton*>()) {
    if (button->accessibleName() == u"More") more = button;
  }
  ASSERT_NE(more, nullptr);
  EXPECT_EQ(label->parentWidget(), row);
  EXPECT_EQ(more->size(), QSize(28, 28));
  EXPECT_FALSE(more->menu()->isVisible());
  QTest::mouseClick(more, Qt::LeftButton, {}, QPoint(14, 14));
  // A pop-up may appear only after events are processed, so the check polls for up to five
  // seconds.
  ASSERT_TRUE(QTest::qWaitFor([more] { return more->menu()->isVisible(); }, 5000));
  // The actions are read while the menu is open, so the check holds whether they are built in
  // advance or on opening.
  QStringList items;
  for (const QAction* action : more->menu()->actions()) items << action->text();
  EXPECT_EQ(items, (QStringList{QStringLiteral("Make admin"), QStringLiteral("Remove")}));
  more->menu()->close();
  // The corner outside the circle is not the button.
  QTest::mouseClick(more, Qt::LeftButton, {}, QPoint(1, 1));
  // Point (1, 1) lies about 18 from the centre at (14, 14), beyond the radius of 14. Pending
  // events are handled first, so a menu opened late would still be noticed.
  QCoreApplication::processEvents();
  EXPECT_FALSE(more->menu()->isVisible());
}

TEST(LookForm, HoldsItsContentOnce) {
  // Counts calls of the builder; a second call would create a second content widget.
  int built = 0;
  Form form([&built] {
    ++built;
    return new QLabel(QStringLiteral("Notifications"));
  });
  EXPECT_EQ(built, 1);
  ASSERT_NE(form.content(), nullptr);
  EXPECT_TRUE(form.widget()->isAncestorOf(form.content()));
  // A resizable QScrollArea stretches its widget with the viewport instead of leaving it at its
  // own size.
  EXPECT_TRUE(form.widgetResizable());
}

}  // namespace
}  // namespace corvane::app::look
