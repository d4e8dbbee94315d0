#pragma once
// Where a recovery key is typed: fixed-pitch, wrapping, as tall as its lines (from two up to six,
// then it scrolls). Its text is a secret: nothing logs it, and the undo history goes with the text
// when the field is cleared.
#include <QPlainTextEdit>

namespace corvane::app::desktop {

class RecoveryKeyField final : public QPlainTextEdit {
  Q_OBJECT

 public:
  explicit RecoveryKeyField(QWidget* parent = nullptr);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 private:
  int heightForLines(int lines) const;
};

}  // namespace corvane::app::desktop
