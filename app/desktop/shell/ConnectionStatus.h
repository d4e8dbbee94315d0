#pragma once
// The one-line connection indicator under the list's title: a dot (with a halo while connected) and
// a text that follow the model's `connected`, and say while connected that the room list is still
// being read, or why it could not be read.
#include <QWidget>

#include "app/desktop/shell/ConnectionDot.h"
#include "app/desktop/shell/ShellScreenModel.h"
#include "app/look/CurrentAppearance.h"

class QLabel;

namespace corvane::app::desktop {

class ConnectionStatus : public QWidget {
  Q_OBJECT

 public:
  ConnectionStatus(ShellScreenModel& model, const look::CurrentAppearance& appearance, QWidget* parent = nullptr);

  QString text() const;
  bool showsHalo() const { return connected_; }

 private:
  void update(const ShellScreenModel& model);

  ConnectionDot* dot_;
  QLabel* label_;
  bool connected_ = false;
};

}  // namespace corvane::app::desktop
