#pragma once
// The keyboard focus ring: when Tab, Backtab or a shortcut moves focus to a control, a ring in the
// accent colour is drawn just outside it (or outside the control's host, such as a field's rounded
// frame); a click that moves focus takes the ring away. One watch for the whole application,
// owned by the application object; the ring takes its colour from the appearance the watch follows.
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

// The ring itself: a sibling of the control, stacked over it and transparent for the mouse, that
// follows the control while it moves, resizes, shows and hides.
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

  const look::CurrentAppearance& appearance_;
  QPointer<QWidget> target_;
};

}  // namespace corvane::app::desktop
