#pragma once
// The composer's text field, as tall as the lines its text wraps into at a width: 1 to 8, then it
// scrolls.
#include <QColor>
#include <QPlainTextEdit>

namespace corvane::app::desktop {

class ComposerTextField final : public QPlainTextEdit {
 public:
  explicit ComposerTextField(QWidget* parent);

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  // Only the text's own lines: wrapping at a made-up narrow width would ask for more than it gets.
  QSize minimumSizeHint() const override;

 protected:
  // Qt wraps a placeholder wider than the field onto a second line, which the empty field's one
  // line cuts through. Qt's own is drawn clear; this draws it on one line, cut short with "…".
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  // Keeps the placeholder colour the palette (or style sheet) gives, and clears it for Qt.
  void takePlaceholderColor();

  QColor placeholderColor_;
};

}  // namespace corvane::app::desktop
