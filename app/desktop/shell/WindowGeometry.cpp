/*
 * Puts a window's saved geometry back only when its rectangles can be read and fit the present
 * screens, and stores it again on close. WindowGeometryKeeper restores first and then filters the
 * window's events. It is the window's child, so the window deletes it.
 */
#include "app/desktop/shell/WindowGeometry.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <vector>

#include "app/desktop/shell/WindowGeometryRule.h"

namespace corvane::app::desktop {

bool restoreWindowGeometry(QWidget& window, const QByteArray& saved) {
  const std::optional<SavedWindowRects> rects = readSavedWindowRects(saved);
  if (!rects) return false;
  std::vector<QRect> screens;
  for (const QScreen* screen : QGuiApplication::screens()) screens.push_back(screen->availableGeometry());
  if (!savedWindowFits(*rects, screens, window.minimumSize())) return false;
  return window.restoreGeometry(saved);
}

WindowGeometryKeeper::WindowGeometryKeeper(QWidget& window, QString key)
    : QObject(&window), window_(&window), key_(std::move(key)) {
  // A key never written gives empty bytes, which fail to read as a geometry and leave the window's
  // default.
  restoreWindowGeometry(window, QSettings().value(key_).toByteArray());
  window.installEventFilter(this);
}

void WindowGeometryKeeper::save() {
  if (window_) QSettings().setValue(key_, window_->saveGeometry());
}

bool WindowGeometryKeeper::eventFilter(QObject* watched, QEvent* event) {
  // The filter runs before the window handles the close, so the geometry is saved even if the
  // window then refuses to close.
  if (watched == window_.data() && event->type() == QEvent::Close) save();
  return QObject::eventFilter(watched, event);
}

}  // namespace corvane::app::desktop
