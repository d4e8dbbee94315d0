/*
 * Checks QR drawing by reading the result back with zbar, an independent decoder, and by
 * inspecting single pixels. The image made from a text must decode to that text's UTF-8 bytes and
 * keep to a grid of whole modules inside a white border. The widget must draw the same kind of
 * code sharply at its own size, and leave its surroundings untouched.
 */
#include <gtest/gtest.h>
#include <zbar.h>

#include <QImage>
#include <QPainter>
#include <memory>
#include <optional>

#include "app/desktop/lock/QRCode.h"
#include "app/desktop/lock/QRImage.h"

namespace corvane::app::desktop {
namespace {

// The bytes zbar reads from a QR code in the image, in binary mode (no guessing of the text's
// encoding); none when it finds no code.
std::optional<QByteArray> decodeQr(const QImage& image) {
  const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
  QByteArray pixels;
  for (int y = 0; y < grey.height(); ++y) pixels.append(reinterpret_cast<const char*>(grey.constScanLine(y)), grey.width());
  // The C objects are held with their own destroy functions, so the early returns below release
  // them too.
  std::unique_ptr<zbar::zbar_image_scanner_t, void (*)(zbar::zbar_image_scanner_t*)> scanner(
      zbar::zbar_image_scanner_create(), zbar::zbar_image_scanner_destroy);
  // ZBAR_NONE applies the setting to every kind of symbol, so this has to come before QR is
  // switched on; the other way round would switch QR off again.
  zbar::zbar_image_scanner_set_config(scanner.get(), zbar::ZBAR_NONE, zbar::ZBAR_CFG_ENABLE, 0);
  zbar::zbar_image_scanner_set_config(scanner.get(), zbar::ZBAR_QRCODE, zbar::ZBAR_CFG_ENABLE, 1);
  zbar::zbar_image_scanner_set_config(scanner.get(), zbar::ZBAR_QRCODE, zbar::ZBAR_CFG_BINARY, 1);
  std::unique_ptr<zbar::zbar_image_t, void (*)(zbar::zbar_image_t*)> frame(zbar::zbar_image_create(),
                                                                           zbar::zbar_image_destroy);
  zbar::zbar_image_set_format(frame.get(), zbar_fourcc('Y', '8', '0', '0'));
  zbar::zbar_image_set_size(frame.get(), static_cast<unsigned>(grey.width()), static_cast<unsigned>(grey.height()));
  // The null handler leaves the memory with us: zbar reads pixels in place, and pixels is declared
  // before frame so that it outlives it.
  zbar::zbar_image_set_data(frame.get(), pixels.constData(), static_cast<unsigned long>(pixels.size()), nullptr);
  // Zero means no symbol and a negative number an error; both count as nothing read.
  if (zbar::zbar_scan_image(scanner.get(), frame.get()) <= 0) return std::nullopt;
  const zbar::zbar_symbol_t* symbol = zbar::zbar_image_first_symbol(frame.get());
  if (symbol == nullptr) return std::nullopt;
  // Copies by length, since binary data may contain zero bytes, and the copy survives the frame
  // that owns the symbol.
  return QByteArray(zbar::zbar_symbol_get_data(symbol), static_cast<qsizetype>(zbar::zbar_symbol_get_data_length(symbol)));
}

bool onlyBlackAndWhite(const QImage& image, const QRect& area) {
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      // The mask removes alpha, so only the colour counts. A single grey pixel from smoothing is
      // enough to fail.
      const QRgb pixel = image.pixel(x, y) & 0xFFFFFFU;
      if (pixel != 0x000000U && pixel != 0xFFFFFFU) return false;
    }
  }
  return true;
}

TEST(QRImage, ReadsBackAsTheTextsUtf8BytesExactly) {
  // The second text has 11 characters but 14 bytes, as "é" takes two and "✓" three, so a code
  // built from another encoding would not match.
  const QString texts[] = {
      QStringLiteral("corvane-link:v1:session-42:ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"),
      QString::fromUtf8("Caf\xc3\xa9 \xe2\x9c\x93 link"),  // "é" and "✓"
  };
  for (const QString& text : texts) {
    const std::optional<QImage> image = qrImage(text);
    ASSERT_TRUE(image.has_value()) << text.toStdString();
    EXPECT_EQ(decodeQr(*image), std::optional<QByteArray>(text.toUtf8())) << text.toStdString();
  }
}

TEST(QRImage, ModulesAreEightPixelBlocksInsideAWhiteQuietZoneOfFourModules) {
  const std::optional<QImage> image = qrImage(QStringLiteral("hello"));
  ASSERT_TRUE(image.has_value());
  // "hello" fits version 1 at level M: 21 modules, plus 4 of quiet zone on each side.
  EXPECT_EQ(image->width(), (21 + 2 * kQrQuietModules) * kQrModulePixels);
  EXPECT_EQ(image->height(), image->width());
  EXPECT_TRUE(onlyBlackAndWhite(*image, image->rect()));
  // With four modules of eight pixels this is 32, so in an image of 232 the modules lie from 32 to
  // 199.
  const int quiet = kQrQuietModules * kQrModulePixels;
  for (int y = 0; y < image->height(); ++y) {
    for (int x = 0; x < image->width(); ++x) {
      const bool inQuietZone = x < quiet || y < quiet || x >= image->width() - quiet || y >= image->height() - quiet;
      if (inQuietZone) {
        // ASSERT stops at the first wrong pixel, where EXPECT could report thousands.
        ASSERT_EQ(image->pixel(x, y) & 0xFFFFFFU, 0xFFFFFFU) << x << "," << y;
      }
      // Each module is one colour over its whole block.
      const int blockX = x - x % kQrModulePixels;
      // Rounds down to the start of the block: y = 45 gives 45 - 5 = 40. This works from the
      // image's edge because the quiet zone is itself a whole number of modules.
      const int blockY = y - y % kQrModulePixels;
      ASSERT_EQ(image->pixel(x, y), image->pixel(blockX, blockY)) << x << "," << y;
    }
  }
  // The finder pattern's corner module is dark.
  EXPECT_EQ(image->pixel(quiet, quiet) & 0xFFFFFFU, 0x000000U);
}

TEST(QRImage, NothingToDrawForAnEmptyTextOrOneTooLongForAnyVersion) {
  EXPECT_FALSE(qrImage(QString()).has_value());
  // The largest version holds 2331 bytes at level M, between the two lengths tried here.
  // Lower-case letters matter: they force one byte per character, while capitals would pack more
  // tightly and fit.
  EXPECT_FALSE(qrImage(QString(2400, QChar(u'a'))).has_value());
  EXPECT_TRUE(qrImage(QString(2000, QChar(u'a'))).has_value());
}

TEST(QrCodeWidget, DrawsASquareSharpCodeThatScansAndNothingWithoutASymbol) {
  QRCode code(QStringLiteral("corvane-link:v1:session-7"));
  EXPECT_EQ(code.accessibleName(), QStringLiteral("Link code"));
  // A widget taller than it is wide: the square takes the full 200 of width and is centred,
  // leaving 50 above and below.
  code.resize(200, 300);
  QImage drawn(code.size(), QImage::Format_RGB32);
  // Neither black nor white, so any pixel the code fails to cover shows up in the checks.
  drawn.fill(QColor(0x20, 0x40, 0x80));
  code.render(&drawn, {}, {}, QWidget::DrawChildren);
  EXPECT_EQ(code.codeRect(), QRect(0, 50, 200, 200));
  EXPECT_TRUE(onlyBlackAndWhite(drawn, code.codeRect()));
  EXPECT_EQ(decodeQr(drawn), std::optional<QByteArray>("corvane-link:v1:session-7"));
  // Outside its square the widget paints nothing.
  EXPECT_EQ(drawn.pixelColor(100, 10), QColor(0x20, 0x40, 0x80));

  code.setText(QString());
  EXPECT_FALSE(code.hasSymbol());
  QImage empty(code.size(), QImage::Format_RGB32);
  empty.fill(QColor(0x20, 0x40, 0x80));
  code.render(&empty, {}, {}, QWidget::DrawChildren);
  // This point is the middle of the square where the code was drawn before, so it would catch a
  // leftover symbol.
  EXPECT_EQ(empty.pixelColor(100, 150), QColor(0x20, 0x40, 0x80));
}

}  // namespace
}  // namespace corvane::app::desktop
