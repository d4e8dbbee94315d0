#pragma once
// The connection's dot: a 7 pt dot in front of a 13 pt halo, green with a faint halo while
// connected, amber alone while not. The connection status and the opening's state show it.
#include <QWidget>

#include "app/look/CurrentAppearance.h"

namespace corvane::app::desktop {

class ConnectionDot : public QWidget {
 public:
  ConnectionDot(const look::CurrentAppearance& appearance, QWidget* parent);

  bool connected() const { return connected_; }
  void setConnected(bool connected);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  const look::CurrentAppearance& appearance_;
  bool connected_ = false;
};

}  // namespace corvane::app::desktop
