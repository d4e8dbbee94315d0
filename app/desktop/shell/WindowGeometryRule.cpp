#include "app/desktop/shell/WindowGeometryRule.h"

#include <QDataStream>
#include <algorithm>

namespace corvane::app::desktop {
namespace {

// QWidget::saveGeometry's head: a magic number and a version, then the frame and normal geometry.
constexpr quint32 kSavedGeometryMagic = 0x1D9D0CB;
constexpr quint16 kNewestSavedGeometryVersion = 3;
// Far beyond any desktop: coordinates outside are refused before any width or overlap is worked
// out from them, so that no sum of them can overflow.
constexpr int kFarthestCoordinate = 1 << 20;

bool withinReach(const QRect& rect) {
  const auto near = [](int coordinate) { return coordinate >= -kFarthestCoordinate && coordinate <= kFarthestCoordinate; };
  return near(rect.left()) && near(rect.top()) && near(rect.right()) && near(rect.bottom());
}

}  // namespace

std::optional<SavedWindowRects> readSavedWindowRects(const QByteArray& saved) {
  QDataStream stream(saved);
  stream.setVersion(QDataStream::Qt_4_0);
  quint32 magic = 0;
  quint16 major = 0;
  quint16 minor = 0;
  SavedWindowRects rects;
  stream >> magic >> major >> minor >> rects.frame >> rects.normal;
  if (stream.status() != QDataStream::Ok || magic != kSavedGeometryMagic || major == 0 ||
      major > kNewestSavedGeometryVersion) {
    return std::nullopt;
  }
  if (!withinReach(rects.frame) || !withinReach(rects.normal)) return std::nullopt;
  if (!rects.frame.isValid() || !rects.normal.isValid()) return std::nullopt;
  return rects;
}

bool savedWindowFits(const SavedWindowRects& saved, std::span<const QRect> screens, QSize minimum) {
  if (saved.normal.width() < minimum.width() || saved.normal.height() < minimum.height()) return false;
  // A window smaller than the visible part needs only to be wholly on a screen.
  const QSize needed = kWindowVisiblePart.boundedTo(saved.frame.size());
  return std::any_of(screens.begin(), screens.end(), [&](const QRect& screen) {
    const QRect shown = screen.intersected(saved.frame);
    return shown.width() >= needed.width() && shown.height() >= needed.height();
  });
}

}  // namespace corvane::app::desktop
