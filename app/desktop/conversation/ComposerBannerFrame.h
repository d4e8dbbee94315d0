#pragma once
// The rounded fill of the composer's reply or edit banner.
#include <QFrame>

#include "app/look/Color.h"

namespace corvane::app::desktop {

class ComposerBannerFrame final : public QFrame {
 public:
  ComposerBannerFrame(look::Appearance appearance, QWidget* parent);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  look::Appearance appearance_;
};

}  // namespace corvane::app::desktop
