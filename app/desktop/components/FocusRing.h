#pragma once
// The keyboard focus ring: when Tab, Backtab or a shortcut moves focus to a control, a ring in the
// accent colour is drawn just outside it (or outside the control's host, such as a field's rounded
// frame); a click that moves focus takes the ring away. One watch for the whole application,
// owned by the application object; the ring takes its colour from the appearance the watch follows.
#include <vector>

#include <QPointer>
#include <QWidget>

#include "app/look/CurrentAppearance.h"

namespace corvane::app::desktop {

// Starts the watch; once per application.
void installFocusRing();

// The corner radius of the control's own shape, which the ring follows (8 unless set).
void setFocusRingRadius(QWidget* control, qreal radius);
// Focus on `control` shows the ring around `host` instead (its parent or another ancestor).
void setFocusRingHost(QWidget* control, QWidget* host);

// The ring itself: a sibling of the control (or a child of the nearest ancestor that holds the whole
// ring), stacked over it and transparent for the mouse, that follows the control while it, or what
// lies between, moves, resizes, shows and hides.
class FocusRingFrame final : public QWidget {
 public:
  static constexpr int kOutset = 3;  // the ring's line and a pixel's gap

  // `appearance` outlives the frame.
  FocusRingFrame(const look::CurrentAppearance& appearance, QWidget* parent);
  // The control ringed now; null hides the ring.
  void setTarget(QWidget* control);
  QWidget* target() const { return target_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void follow();
  // Watches the widgets from the control's parent up to, not including, the ring's holder.
  void watchBetween(QWidget* control, QWidget* holder);

  const look::CurrentAppearance& appearance_;
  QPointer<QWidget> target_;
  std::vector<QPointer<QWidget>> between_;
};

}  // namespace corvane::app::desktop
