#pragma once
// The sideways shake of a refused PIN: each shake animates its amount from its count to the next
// over 350 ms, ease-in-out, and the shaken view moves by sin(amount × π × 4) × 10 points, twice to
// either side and back to rest.
#include <QObject>
#include <QVariantAnimation>

namespace corvane::app::desktop {

class ShakeEffect final : public QObject {
  Q_OBJECT

 public:
  explicit ShakeEffect(QObject* parent = nullptr);

  void shake();
  int shakes() const { return shakes_; }
  // The amount now: the count at rest, between it and the next while moving.
  double amount() const { return amount_; }
  // The view's sideways offset now, in points.
  double offset() const;

 signals:
  void moved();

 private:
  QVariantAnimation animation_;
  int shakes_ = 0;
  double amount_ = 0;
};

}  // namespace corvane::app::desktop
