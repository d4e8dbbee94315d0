#pragma once
// The rounded fill of the composer's reply or edit banner.
#include <QFrame>

#include "app/look/Color.h"
#include "app/look/CurrentAppearance.h"

namespace corvane::app::desktop {

class ComposerBannerFrame final : public QFrame {
 public:
  ComposerBannerFrame(const look::CurrentAppearance& appearance, QWidget* parent);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  const look::CurrentAppearance& appearance_;
};

}  // namespace corvane::app::desktop
