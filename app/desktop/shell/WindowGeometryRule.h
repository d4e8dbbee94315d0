#pragma once
// When a window's saved geometry (QWidget::saveGeometry's bytes, kept in the settings) may be put
// back: only a rectangle that a person can still see and grab, at least the window's minimum size.
// Anything else (a screen unplugged since, a settings file edited by hand, bytes of another program)
// gives the default geometry instead. Qt Core only.
#include <QByteArray>
#include <QRect>
#include <QSize>
#include <optional>
#include <span>

namespace corvane::app::desktop {

// The part of a restored window that must lie on one screen's available area, so that its title
// bar can be reached.
inline constexpr QSize kWindowVisiblePart{100, 50};

// The saved bytes' rectangles: the frame (title bar included) and the normal (un-maximized)
// geometry. Nothing for bytes that are not a saved geometry of a version Qt can read.
struct SavedWindowRects {
  QRect frame;
  QRect normal;
};
std::optional<SavedWindowRects> readSavedWindowRects(const QByteArray& saved);

// True when the saved normal geometry is at least `minimum` and the frame shows at least
// kWindowVisiblePart of itself on one of `screens` (their available areas).
bool savedWindowFits(const SavedWindowRects& saved, std::span<const QRect> screens, QSize minimum);

}  // namespace corvane::app::desktop
