#pragma once
// The composer's field box: a rounded rectangle with a thin line, or a red one while urgent is on.
#include <QFrame>

#include "app/look/Color.h"
#include "app/look/CurrentAppearance.h"

namespace corvane::app::desktop {

// The corner radius of the field's rounded box.
inline constexpr qreal kFieldBoxRadius = 20;

class ComposerFieldBox final : public QFrame {
 public:
  ComposerFieldBox(const look::CurrentAppearance& appearance, QWidget* parent);
  void setUrgent(bool urgent);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  const look::CurrentAppearance& appearance_;
  bool urgent_ = false;
};

}  // namespace corvane::app::desktop
