/*
 * Shows widgets without putting them on a screen and reads back what they look like: a colour, a
 * tooltip's text or an image. AppearanceScope swaps the palette of the whole application and
 * restores it on destruction, so scopes nest and must end in reverse order. The reads across a
 * switch and the screenshots both rely on it, and both let the event loop run after a change
 * before reading, since layout and restyling happen in posted events. The pixel helpers at the end
 * work on plain images and touch no shared state.
 */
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

namespace {

// Shows the widget offscreen in a host with a light palette of its own, and lets its layout and
// restyling run.
struct Hosted {
  // Owns the widget too once hostShown has parented it, so `widget` is valid only while this
  // lives.
  std::unique_ptr<QWidget> host;
  QWidget* widget = nullptr;  // the host's
};
Hosted hostShown(std::unique_ptr<QWidget> made) {
  // Initialised left to right: the host exists before `made` gives up the widget, which is then
  // owned by nobody until setParent below.
  Hosted hosted{std::make_unique<QWidget>(), made.release()};
  QWidget& widget = *hosted.widget;
  hosted.host->setAttribute(Qt::WA_DontShowOnScreen);
  hosted.host->setPalette(look::LookAppearance::paletteFor(look::Appearance::light));
  // A popup (a menu) stays one, over the host; anything else becomes the host's child.
  widget.setParent(hosted.host.get(), widget.windowType() == Qt::Popup ? widget.windowFlags() : Qt::Widget);
  // A popup is a window of its own, so the host's attribute does not keep it off the screen.
  widget.setAttribute(Qt::WA_DontShowOnScreen);
  hosted.host->resize(widget.size());
  hosted.host->show();
  // setParent hides a widget, so it needs a show of its own.
  widget.show();
  // One turn can post further layout or style events, hence several.
  for (int turn = 0; turn < 3; ++turn) {
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  }
  return hosted;
}

void settle() {
  for (int turn = 0; turn < 3; ++turn) QApplication::processEvents();
}

}  // namespace

// A widget that fixes its colours when made reads its light colour in `switched` but the dark one
// in `madeDark`, which is how the two tell it apart. The scopes are declared before the widgets
// they cover, so each widget is destroyed before its palette is taken away.
AppearanceSwitchReads readAcrossAppearanceSwitch(const std::function<std::unique_ptr<QWidget>()>& make,
                                                 const std::function<QColor(QWidget&)>& probe) {
  AppearanceSwitchReads reads;
  const AppearanceScope light(look::Appearance::light);
  const Hosted first = hostShown(make());
  reads.light = probe(*first.widget);
  {
    const AppearanceScope dark(look::Appearance::dark);
    settle();
    reads.switched = probe(*first.widget);
    const Hosted fresh = hostShown(make());
    reads.madeDark = probe(*fresh.widget);
  }
  // The dark scope has just ended and put the light palette back; the first widget needs its turns
  // to take that in.
  settle();
  reads.back = probe(*first.widget);
  return reads;
}

// The event is sent, not posted, so the widget has answered by the next line. A point of (0, 0)
// counts as null and means the centre: (49, 19) in a widget of 100 by 40.
QString hoveredToolTipText(QWidget& widget, QPoint at) {
  const QPoint local = at.isNull() ? widget.rect().center() : at;
  QHelpEvent event(QEvent::ToolTip, local, widget.mapToGlobal(local));
  QApplication::sendEvent(&widget, &event);
  if (!QToolTip::isVisible()) return {};
  const QString tip = QToolTip::text();
  QToolTip::hideText();
  // Plain text is returned untouched, because reading it as HTML would fold its line breaks into
  // spaces.
  if (!Qt::mightBeRichText(tip)) return tip;
  QTextDocument document;
  document.setHtml(tip);
  return document.toPlainText();
}

namespace {

// Greys have equal channels and a spread near 0. The bound is strict: (200, 180, 140) spreads 60
// and is not coloured, (200, 180, 139) is.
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

// The application's palette comes back on return, but the widget keeps the one given here.
QImage saveScreenshot(QWidget& widget, const QString& area, const QString& name, look::Appearance appearance,
                      QSize size) {
  const AppearanceScope scope(appearance);
  applyAppearance(widget, appearance);
  widget.setAttribute(Qt::WA_DontShowOnScreen);
  widget.show();
  // A size with either side zero or less counts as empty. The 40 by 40 floor keeps a widget
  // without a size hint from giving an empty image.
  widget.resize(size.isEmpty() ? widget.sizeHint().expandedTo(QSize(40, 40)) : size);
  // Views that rebuild on a palette change lay their new parts out over a few turns of the loop.
  for (int turn = 0; turn < 3; ++turn) {
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  }
  // Taken from the widget, not from `size`, as its minimum or maximum size can limit the resize.
  QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds uninitialised memory, which would show wherever the widget paints nothing.
  image.fill(widget.palette().color(QPalette::Window));
  widget.render(&image);
  const QString folder = QString::fromUtf8(corvane::build_paths::screenshots_dir) + QStringLiteral("/") + area;
  QDir().mkpath(folder);
  const QString path = folder + u'/' + name + (appearance == look::Appearance::dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png"));
  EXPECT_TRUE(image.save(path)) << path.toStdString();
  // The size is also 0 when the file does not exist. Both checks let the test go on, so the image
  // is returned either way.
  EXPECT_GT(QFileInfo(path).size(), 0) << path.toStdString();
  return image;
}

std::optional<InkRows> inkRows(const QImage& image, const QRect& area) {
  const QRect inside = area & image.rect();
  if (inside.isEmpty()) return std::nullopt;
  // The corner must be blank: were there ink in it, the real background would count as ink.
  const QColor blank = image.pixelColor(inside.bottomRight());
  std::optional<InkRows> rows;
  for (int y = inside.top(); y <= inside.bottom(); ++y) {
    for (int x = inside.left(); x <= inside.right(); ++x) {
      const QColor pixel = image.pixelColor(x, y);
      const int apart = std::abs(pixel.red() - blank.red()) + std::abs(pixel.green() - blank.green()) +
                        std::abs(pixel.blue() - blank.blue());
      // The three channel differences are summed: on white, a grey of 239 is 48 apart and counts,
      // 240 is 45 apart and does not.
      if (apart < 48) continue;
      // The first inked row stays and the last moves down, so blank rows between are spanned: ink
      // in rows 4 and 9 gives {4, 9}, a height of 6.
      rows = rows ? InkRows{rows->first, y} : InkRows{y, y};
      break;
    }
  }
  return rows;
}

}  // namespace corvane::app::desktop::testing
