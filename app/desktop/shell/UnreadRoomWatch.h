#pragma once
// The count of unread rooms that count (unreadRoomCount), kept by room from the model's keyed
// changes: a change costs the rooms it names, not a pass over the whole list, and the count is told
// once per turn, after the changes of the turn, when they named a room.
#include <cstddef>
#include <functional>
#include <unordered_set>
#include <string>

#include <QObject>

#include "app/desktop/shell/ShellScreenModel.h"

namespace corvane::app::desktop {

class UnreadRoomWatch final : public QObject {
  Q_OBJECT

 public:
  // Counts the model's rooms now; `counted` gets the count after each turn that named a room, even
  // when it stayed the same. The model must outlive the watch.
  UnreadRoomWatch(ShellScreenModel& model, std::function<void(std::size_t count)> counted, QObject* parent = nullptr);

  std::size_t count() const { return unread_.size(); }

 private:
  // The room as the list holds it now, or its leaving the list.
  void recount(const std::string& room);

  ShellScreenModel& model_;
  std::function<void(std::size_t)> counted_;
  std::unordered_set<std::string> unread_;
  bool named_ = false;
};

}  // namespace corvane::app::desktop
