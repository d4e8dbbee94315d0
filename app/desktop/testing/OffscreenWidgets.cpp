#include "app/desktop/testing/OffscreenWidgets.h"

#include <algorithm>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHelpEvent>
#include <QImage>
#include <QPainter>
#include <QTextDocument>
#include <QToolTip>

#include <cstdlib>

#include "app/look/LookAppearance.h"
#include "testing/build_paths.h"

namespace corvane::app::desktop::testing {

void applyAppearance(QWidget& widget, look::Appearance appearance) {
  widget.setPalette(look::LookAppearance::paletteFor(appearance));
}

AppearanceScope::AppearanceScope(look::Appearance appearance) : saved_(QApplication::palette()) {
  QApplication::setPalette(look::LookAppearance::paletteFor(appearance));
}

AppearanceScope::~AppearanceScope() { QApplication::setPalette(saved_); }

QString hoveredToolTipText(QWidget& widget, QPoint at) {
  const QPoint local = at.isNull() ? widget.rect().center() : at;
  QHelpEvent event(QEvent::ToolTip, local, widget.mapToGlobal(local));
  QApplication::sendEvent(&widget, &event);
  if (!QToolTip::isVisible()) return {};
  const QString tip = QToolTip::text();
  QToolTip::hideText();
  if (!Qt::mightBeRichText(tip)) return tip;
  QTextDocument document;
  document.setHtml(tip);
  return document.toPlainText();
}

namespace {

bool coloured(const QColor& pixel) {
  const int highest = std::max({pixel.red(), pixel.green(), pixel.blue()});
  const int lowest = std::min({pixel.red(), pixel.green(), pixel.blue()});
  return highest - lowest > 60;
}

}  // namespace

int colouredPixels(const QImage& image) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) count += coloured(image.pixelColor(x, y)) ? 1 : 0;
  }
  return count;
}

bool colourTouchesEdge(const QImage& image) {
  for (int x = 0; x < image.width(); ++x) {
    if (coloured(image.pixelColor(x, 0)) || coloured(image.pixelColor(x, image.height() - 1))) return true;
  }
  for (int y = 0; y < image.height(); ++y) {
    if (coloured(image.pixelColor(0, y)) || coloured(image.pixelColor(image.width() - 1, y))) return true;
  }
  return false;
}

QImage saveScreenshot(QWidget& widget, const QString& area, const QString& name, look::Appearance appearance,
                      QSize size) {
  const AppearanceScope scope(appearance);
  applyAppearance(widget, appearance);
  widget.setAttribute(Qt::WA_DontShowOnScreen);
  widget.show();
  widget.resize(size.isEmpty() ? widget.sizeHint().expandedTo(QSize(40, 40)) : size);
  // Views that rebuild on a palette change lay their new parts out over a few turns of the loop.
  for (int turn = 0; turn < 3; ++turn) {
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  }
  QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(widget.palette().color(QPalette::Window));
  widget.render(&image);
  const QString folder = QString::fromUtf8(corvane::build_paths::screenshots_dir) + QStringLiteral("/") + area;
  QDir().mkpath(folder);
  const QString path = folder + u'/' + name + (appearance == look::Appearance::dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png"));
  EXPECT_TRUE(image.save(path)) << path.toStdString();
  EXPECT_GT(QFileInfo(path).size(), 0) << path.toStdString();
  return image;
}

std::optional<InkRows> inkRows(const QImage& image, const QRect& area) {
  const QRect inside = area & image.rect();
  if (inside.isEmpty()) return std::nullopt;
  const QColor blank = image.pixelColor(inside.bottomRight());
  std::optional<InkRows> rows;
  for (int y = inside.top(); y <= inside.bottom(); ++y) {
    for (int x = inside.left(); x <= inside.right(); ++x) {
      const QColor pixel = image.pixelColor(x, y);
      const int apart = std::abs(pixel.red() - blank.red()) + std::abs(pixel.green() - blank.green()) +
                        std::abs(pixel.blue() - blank.blue());
      if (apart < 48) continue;
      rows = rows ? InkRows{rows->first, y} : InkRows{y, y};
      break;
    }
  }
  return rows;
}

}  // namespace corvane::app::desktop::testing
