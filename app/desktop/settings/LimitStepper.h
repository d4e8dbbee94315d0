#pragma once
// The daily limit's stepper: 10 to 5000 in steps of 10, changed by its buttons and the arrow keys
// only (no typing, no wheel), showing "<n> answers a day".
#include <QSpinBox>

namespace corvane::app::desktop {

class LimitStepper final : public QSpinBox {
  Q_OBJECT

 public:
  explicit LimitStepper(QWidget* parent = nullptr);

 protected:
  void wheelEvent(QWheelEvent* event) override;
};

}  // namespace corvane::app::desktop
