#pragma once
// The settings sheet's pill button: a capsule push button, its text in the danger colour for
// destructive actions, painted from the current appearance and never a dialog's default. The theme's
// segmented control is the sheets' shared one (components/Segmented).
#include <QPushButton>
#include <QString>
#include <QWidget>

#include "app/desktop/components/TypeScale.h"
#include "app/look/CurrentAppearance.h"

namespace corvane::app::desktop {

class PillButton final : public QPushButton {
  Q_OBJECT

 public:
  PillButton(const look::CurrentAppearance* appearance, const QString& text, bool danger, QWidget* parent = nullptr);

  bool danger() const { return danger_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  const look::CurrentAppearance* appearance_;
  bool danger_;
};

}  // namespace corvane::app::desktop
