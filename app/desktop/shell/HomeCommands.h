#pragma once
// The application's commands that the home window answers. The menu's "Settings…" reaches the
// home window through `openSettings`; the program holds one object and hands it to both sides,
// so a command given while no home window exists reaches nobody.
#include <QObject>

namespace corvane::app::desktop {

class HomeCommands final : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

 signals:
  // The menu's settings command: emitted by the menu, answered by the home window.
  void openSettings();
};

}  // namespace corvane::app::desktop
