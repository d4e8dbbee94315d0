#pragma once
// A mention suggestion of the composer: the person's avatar, name and handle in an outlined capsule.
#include <QPushButton>

#include "app/look/Color.h"
#include "app/look/CurrentAppearance.h"

namespace corvane::app::desktop {

class MentionChipButton final : public QPushButton {
 public:
  MentionChipButton(const look::CurrentAppearance& appearance, QWidget* parent);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  const look::CurrentAppearance& appearance_;
};

}  // namespace corvane::app::desktop
