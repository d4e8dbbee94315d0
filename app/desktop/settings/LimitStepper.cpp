#include "app/desktop/settings/LimitStepper.h"

#include <QLineEdit>
#include <QWheelEvent>

#include "app/desktop/settings/AssistantDraft.h"

namespace corvane::app::desktop {

LimitStepper::LimitStepper(QWidget* parent) : QSpinBox(parent) {
  setRange(static_cast<int>(kDailyLimitMin), static_cast<int>(kDailyLimitMax));
  setSingleStep(static_cast<int>(kDailyLimitStep));
  setSuffix(QStringLiteral(" answers a day"));
  setAccelerated(false);
  setKeyboardTracking(false);
  // The buttons and the arrow keys step; the text is shown, never typed.
  lineEdit()->setReadOnly(true);
}

void LimitStepper::wheelEvent(QWheelEvent* event) { event->ignore(); }

}  // namespace corvane::app::desktop
