#pragma once
// The program's icon in the desktop's tray (a StatusNotifierItem through Qt): the count of unread
// chats in its tooltip and on its picture, a menu to open the window or quit, and a click that opens
// the window. It keeps the program reachable once its last window is closed.
#include <QIcon>
#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>
#include <functional>

namespace corvane::app::desktop {

class TrayIcon : public QObject {
  Q_OBJECT

 public:
  struct Hooks {
    std::function<void()> open;
    std::function<void()> quit;
  };

  // `icon` is the application's; the icon is shown at once (where the desktop has a tray).
  TrayIcon(QIcon icon, Hooks hooks, QObject* parent = nullptr);
  ~TrayIcon() override;

  void setUnreadCount(int count);

  QMenu& menu() { return menu_; }
  QSystemTrayIcon& icon() { return tray_; }

 private:
  void activated(QSystemTrayIcon::ActivationReason reason);

  QIcon base_;
  Hooks hooks_;
  QMenu menu_;
  QSystemTrayIcon tray_;
  int count_ = 0;
};

// The application's icon with `badge` drawn on its top right corner; the icon itself without one.
QIcon badgedTrayIcon(const QIcon& base, const QString& badge);

}  // namespace corvane::app::desktop
