/*
 * Makes the centred, wrapping labels and the canvas background that lock screens share. The label
 * helpers set layout and font but no colour, while the background helper keeps its colour in step
 * with the appearance.
 */
#include "app/desktop/lock/LockLook.h"

#include <QPalette>

#include "app/look/Palette.h"

namespace corvane::app::desktop {

QLabel* lockTextLabel(const QFont& font, QWidget* parent) {
  auto* label = new QLabel(parent);
  // Plain text keeps Qt from guessing at rich text, so markup characters appear as typed.
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  label->setFont(font);
  return label;
}

WrappingText* lockWrappingText(const QFont& font, QWidget* parent) {
  auto* text = new WrappingText(parent);
  text->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  text->setFont(font);
  return text;
}

void paintOnCanvas(const look::CurrentAppearance& appearance, QWidget& widget) {
  widget.setAutoFillBackground(true);
  // The colour is resolved inside the callback, so each call picks up the current appearance. The
  // callback holds `appearance` by reference, so that object must outlive its use.
  appearance.follow(&widget, [target = &widget, &appearance] {
    QPalette palette = target->palette();
    palette.setColor(QPalette::Window, appearance.resolve(look::Palette::canvas));
    target->setPalette(palette);
  });
}

}  // namespace corvane::app::desktop
