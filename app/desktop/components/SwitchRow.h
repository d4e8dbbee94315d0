#pragma once
// An on/off setting as a form row: its label (plain text, elided) leading and a painted switch
// trailing. The switch is a check box underneath: Space and a click toggle it, and assistive tools
// read it as checkable, with its state and the label as its name.
#include <optional>

#include <QCheckBox>
#include <QFont>
#include <QString>
#include <QWidget>

#include "app/desktop/components/NotNull.h"
#include "app/look/CurrentAppearance.h"

namespace corvane::app::desktop {

class FormSection;
class LineLabel;

// The switch: a capsule in the accent colour when on, the fill colour when off, with a round knob and,
// while it has focus, a ring in the accent colour; its colours resolved at paint. Named by its
// accessible name.
class SwitchBox final : public QCheckBox {
  Q_OBJECT

 public:
  SwitchBox(NotNull<const look::CurrentAppearance> appearance, const QString& accessibleName, QWidget* parent = nullptr);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool hitButton(const QPoint& position) const override;

 private:
  NotNull<const look::CurrentAppearance> appearance_;
};

class SwitchRow final : public QWidget {
  Q_OBJECT

 public:
  // The label takes the font it inherits.
  SwitchRow(NotNull<const look::CurrentAppearance> appearance, const QString& label, QWidget* parent = nullptr);
  SwitchBox* toggle() const { return toggle_; }
  LineLabel* label() const { return label_; }

 private:
  LineLabel* label_;
  SwitchBox* toggle_;
};

// A switch row added as the last of `section`'s rows, its label in `labelFont` when given (else the
// section's); its switch.
SwitchBox* addSwitchRow(FormSection& section, NotNull<const look::CurrentAppearance> appearance, const QString& label,
                        const std::optional<QFont>& labelFont = std::nullopt);

}  // namespace corvane::app::desktop
