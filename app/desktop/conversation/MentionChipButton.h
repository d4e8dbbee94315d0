#pragma once
// A mention suggestion of the composer: the person's avatar, name and handle in an outlined capsule.
#include <QPushButton>

#include "app/look/Color.h"

namespace corvane::app::desktop {

class MentionChipButton final : public QPushButton {
 public:
  MentionChipButton(look::Appearance appearance, QWidget* parent);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  look::Appearance appearance_;
};

}  // namespace corvane::app::desktop
