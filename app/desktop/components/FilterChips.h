#pragma once
// The chips above the room list: one chip per filter, in order; the bound filter's chip is
// selected, and a click selects its filter (clicking the selected chip keeps it). The chips flow
// into a second row when the column is too narrow for one, so that every filter stays in sight
// and a click away: a row scrolled sideways hides its last chips from a mouse without a
// horizontal wheel.
#include <QAbstractButton>
#include <QList>
#include <QWidget>

#include "app/look/CurrentAppearance.h"
#include "app/model/RoomFilter.h"

namespace corvane::app::desktop {

// One capsule: the filter's label, filled when selected.
class FilterChip final : public QAbstractButton {
  Q_OBJECT

 public:
  FilterChip(const look::CurrentAppearance& appearance, model::RoomFilter filter, QWidget* parent = nullptr);
  model::RoomFilter filter() const { return filter_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  const look::CurrentAppearance& appearance_;
  model::RoomFilter filter_;
};

class FilterChips final : public QWidget {
  Q_OBJECT

 public:
  explicit FilterChips(const look::CurrentAppearance& appearance, QWidget* parent = nullptr);

  model::RoomFilter filter() const { return filter_; }
  // Sets the bound filter without telling it back.
  void setFilter(model::RoomFilter filter);

 signals:
  void filterChanged(corvane::app::model::RoomFilter filter);

 private:
  void choose(model::RoomFilter filter);

  model::RoomFilter filter_ = model::RoomFilter::all;
  QList<FilterChip*> chips_;
};

}  // namespace corvane::app::desktop
