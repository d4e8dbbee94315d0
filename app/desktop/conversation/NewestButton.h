#pragma once
// The round "Newest messages" button floating over the history: a circle of the surface colour on a
// soft shadow, with a down arrow. The widget is larger than the circle by the shadow's reach, so the
// shadow is painted inside it; place it by the circle with placeCircle(). It comes and goes with a
// scale and a fade (setShown), hidden once it has gone.
#include <QMargins>
#include <QToolButton>

#include "app/desktop/components/SurfaceShadow.h"
#include "app/look/CurrentAppearance.h"

class QVariantAnimation;

namespace corvane::app::desktop {

class NewestButton final : public QToolButton {
 public:
  static constexpr int kSide = 40;  // the circle's

  NewestButton(const look::CurrentAppearance& appearance, QWidget* parent);

  // Moves the button so that its circle's top left is at `topLeft` in the parent.
  void placeCircle(const QPoint& topLeft);

  // Brings the button in or takes it away, animated unless setAnimated(false).
  void setShown(bool shown);
  bool shown() const { return shown_; }
  void setAnimated(bool animated) { animated_ = animated; }
  // How far in the button is: 0 gone, 1 fully shown; its scale and opacity follow.
  double presence() const { return presence_; }
  // The scale it is drawn at about its centre, from next to nothing (gone) to 1 (shown).
  double scale() const;
  QVariantAnimation* presenceAnimation() const { return motion_; }
  // The shadow its circle casts.
  static const SurfaceShadow& shadow();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool shown_ = false;
  bool animated_ = true;
  double presence_ = 0;
  QVariantAnimation* motion_;
  const look::CurrentAppearance& appearance_;
  SurfaceShadows shadows_;
};

}  // namespace corvane::app::desktop
