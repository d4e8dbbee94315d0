#pragma once
// Between a field that maps room ids to values and the model's observer: each time the field is
// told, the rooms whose entry came, went or differs from the one last told are said by room (to a
// note of ModelChanges), then the observer is told as before. Every writer of the field is covered
// without saying its rooms itself; the comparison walks both maps once and copies only what
// changed. Other fields pass through untouched.
#include <functional>
#include <map>
#include <string>

#include "app/model/AppField.h"

namespace corvane::app::model {

template <class Value, class Same = std::equal_to<Value>>
class KeyedMapNotices final : public FieldObserver {
 public:
  using Map = std::map<std::string, Value>;
  using Note = std::function<void(const std::string& room)>;

  KeyedMapNotices(FieldObserver& observer, AppField field, Note note)
      : observer_(observer), field_(field), note_(std::move(note)) {}
  KeyedMapNotices(const KeyedMapNotices&) = delete;
  KeyedMapNotices& operator=(const KeyedMapNotices&) = delete;

  // The field's value, read at each tell; it must outlive this object. What it holds now counts
  // as told.
  void attach(const Map& field) {
    watched_ = &field;
    told_ = field;
  }

  void fieldChanged(AppField field) override {
    if (field == field_ && watched_ != nullptr) compare(*watched_);
    observer_.fieldChanged(field);
  }

 private:
  void compare(const Map& now) {
    auto told = told_.begin();
    auto current = now.begin();
    while (told != told_.end() || current != now.end()) {
      if (current == now.end() || (told != told_.end() && told->first < current->first)) {
        note_(told->first);
        told = told_.erase(told);
      } else if (told == told_.end() || current->first < told->first) {
        note_(current->first);
        told = std::next(told_.emplace_hint(told, *current));
        ++current;
      } else {
        if (!same_(told->second, current->second)) {
          note_(current->first);
          told->second = current->second;
        }
        ++told;
        ++current;
      }
    }
  }

  FieldObserver& observer_;
  AppField field_;
  Note note_;
  Same same_{};
  const Map* watched_ = nullptr;
  Map told_;
};

}  // namespace corvane::app::model
