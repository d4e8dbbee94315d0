#pragma once
// A form's push button, painted from the current appearance and never a dialog's default; named by
// its text. Plain, it sits in a form row as its symbol and text, leading; as a capsule, it is a
// row's trailing control, its text centred. A destructive one is in the danger colour
// (FormButtonLook says how each state looks).
#include <string>
#include <string_view>

#include <QPushButton>
#include <QString>

#include "app/desktop/components/FormButtonLook.h"
#include "app/desktop/components/NotNull.h"
#include "app/look/CurrentAppearance.h"

namespace corvane::app::desktop {

class FormButton final : public QPushButton {
  Q_OBJECT

 public:
  using Role = FormButtonRole;
  using Shape = FormButtonShape;

  // A plain button, its symbol (when given) before its text.
  FormButton(NotNull<const look::CurrentAppearance> appearance, const QString& text, Role role = Role::normal,
             std::string_view symbol = {}, QWidget* parent = nullptr);
  // A button of `shape`, without symbol.
  FormButton(NotNull<const look::CurrentAppearance> appearance, const QString& text, Role role, Shape shape,
             QWidget* parent = nullptr);

  Role role() const { return role_; }
  Shape shape() const { return shape_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void paintPlain(QPainter& painter, const QColor& ink);
  void paintCapsule(QPainter& painter, const FormButtonLook& look, const QColor& ink);

  NotNull<const look::CurrentAppearance> appearance_;
  Role role_;
  Shape shape_;
  std::string symbol_;
};

}  // namespace corvane::app::desktop
