#pragma once
// The round "Newest messages" button floating over the history: a circle of the surface colour on a
// soft shadow, with a down arrow. The widget is larger than the circle by the shadow's reach, so the
// shadow is painted inside it; place it by the circle with placeCircle().
#include <QMargins>
#include <QToolButton>

#include "app/desktop/components/SurfaceShadow.h"
#include "app/look/CurrentAppearance.h"

namespace corvane::app::desktop {

class NewestButton final : public QToolButton {
 public:
  static constexpr int kSide = 40;  // the circle's

  NewestButton(const look::CurrentAppearance& appearance, QWidget* parent);

  // Moves the button so that its circle's top left is at `topLeft` in the parent.
  void placeCircle(const QPoint& topLeft);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  const look::CurrentAppearance& appearance_;
  SurfaceShadows shadows_;
};

}  // namespace corvane::app::desktop
