#include "app/desktop/testing/OffscreenWidgets.h"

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

QImage saveScreenshot(QWidget& widget, const QString& area, const QString& name, look::Appearance appearance,
                      QSize size) {
  applyAppearance(widget, appearance);
  widget.setAttribute(Qt::WA_DontShowOnScreen);
  widget.show();
  widget.resize(size.isEmpty() ? widget.sizeHint().expandedTo(QSize(40, 40)) : size);
  QApplication::processEvents();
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
