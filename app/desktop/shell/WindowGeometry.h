#pragma once
// A window's size and position kept in the application's settings: put back when the window is
// made, written when it closes (and whenever the owner asks, as the program does when it ends).
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

namespace corvane::app::desktop {

// Puts `saved` (QWidget::saveGeometry's bytes) back on `window` when it fits one of the screens
// and the window's minimum size; otherwise the window keeps the geometry it has, its default.
// True when the saved geometry was put back.
bool restoreWindowGeometry(QWidget& window, const QByteArray& saved);

class WindowGeometryKeeper final : public QObject {
 public:
  // Restores `window` from the settings' `key` at once. The window must outlive the keeper, or be
  // gone before the keeper saves.
  WindowGeometryKeeper(QWidget& window, QString key);

  void save();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPointer<QWidget> window_;
  QString key_;
};

}  // namespace corvane::app::desktop
