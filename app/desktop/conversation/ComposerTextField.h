#pragma once
// The composer's text field, as tall as the lines its text wraps into at a width: 1 to 8, then it
// scrolls. Its text and placeholder take their colours from the appearance. A paste or a drop takes
// only the room a message's limit leaves (LimitedTextEdit).
#include "app/desktop/components/TextBounds.h"
#include "app/look/CurrentAppearance.h"

namespace corvane::app::desktop {

class ComposerTextField final : public LimitedTextEdit {
 public:
  // `appearance` outlives the field.
  ComposerTextField(const look::CurrentAppearance& appearance, QWidget* parent);

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  // Only the text's own lines: wrapping at a made-up narrow width would ask for more than it gets.
  QSize minimumSizeHint() const override;

 protected:
  // Qt wraps a placeholder wider than the field onto a second line, which the empty field's one
  // line cuts through. Qt's own is drawn clear; this draws it on one line, cut short with "…".
  void paintEvent(QPaintEvent* event) override;

 private:
  void restyle();

  const look::CurrentAppearance& appearance_;
};

}  // namespace corvane::app::desktop
