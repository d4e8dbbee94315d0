#pragma once
// The six-position PIN entry: a line edit that keeps only numbers (the first six) and paints six
// dots instead of its text, filled in the accent colour up to the number entered. It reports the
// six once they are complete; the owner then empties it. Disabled, it refuses entry and is drawn
// at half opacity. A refused PIN shakes it sideways.
#include <QLineEdit>
#include <QVariantAnimation>

#include "app/look/CurrentAppearance.h"

namespace corvane::app::desktop {

class PinField final : public QLineEdit {
  Q_OBJECT

 public:
  explicit PinField(const look::CurrentAppearance& appearance, QWidget* parent = nullptr);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

  // Shakes once more: the amount animates from its count to the next.
  void shake();
  int shakes() const { return shakes_; }
  // The sideways offset the dots are drawn at now.
  double shakeOffsetNow() const { return offset_; }

 signals:
  void completed(const QString& pin);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void filter(const QString& typed);

  const look::CurrentAppearance& appearance_;
  QVariantAnimation shake_;
  int shakes_ = 0;
  double offset_ = 0;
};

}  // namespace corvane::app::desktop
