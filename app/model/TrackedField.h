#pragma once
// One tracked field of the application model. A whole-value assignment of an equal value is stored
// silently; a different value, a value of a type without equality (`always`), and every in-place
// change tell the observer.
#include <utility>

#include "app/model/AppField.h"

namespace corvane::app::model {

enum class FieldEquality { compared, always };

template <class T, FieldEquality equality = FieldEquality::compared>
class TrackedField {
 public:
  TrackedField(AppField field, FieldObserver& observer, T initial = T{})
      : field_(field), observer_(&observer), value_(std::move(initial)) {}
  TrackedField(const TrackedField&) = delete;
  TrackedField& operator=(const TrackedField&) = delete;

  const T& get() const noexcept { return value_; }

  // Stores the value; true when observers were told.
  bool set(T value) {
    bool tell = true;
    if constexpr (equality == FieldEquality::compared) tell = !(value == value_);
    value_ = std::move(value);
    if (tell) observer_->fieldChanged(field_);
    return tell;
  }

  // Changes the value in place through `change(T&)`; observers are always told.
  template <class Change>
  void edit(Change&& change) {
    std::forward<Change>(change)(value_);
    observer_->fieldChanged(field_);
  }

 private:
  AppField field_;
  FieldObserver* observer_;
  T value_;
};

}  // namespace corvane::app::model
