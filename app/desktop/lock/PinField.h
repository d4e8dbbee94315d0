#pragma once
// The six-position PIN entry: a line edit that keeps only numbers (the first six) and paints six
// dots instead of its text, filled in the accent colour up to the number entered. It reports the
// six once they are complete; the owner then empties it. Disabled, it refuses entry and is drawn
// at half opacity. A refused PIN shakes it sideways.
#include <QLineEdit>

#include "app/desktop/lock/ShakeEffect.h"
#include "app/look/CurrentAppearance.h"

namespace corvane::app::desktop {

class PinField final : public QLineEdit {
  Q_OBJECT

 public:
  explicit PinField(const look::CurrentAppearance& appearance, QWidget* parent = nullptr);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

  // Shakes once more: the amount animates from its count to the next.
  void shake() { shake_.shake(); }
  int shakes() const { return shake_.shakes(); }

 signals:
  void completed(const QString& pin);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void filter(const QString& typed);

  const look::CurrentAppearance& appearance_;
  ShakeEffect shake_;
};

}  // namespace corvane::app::desktop
