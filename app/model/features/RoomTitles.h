#pragma once
// The names every view shows for people and rooms, read from the people, the logs and the members.
#include <string>

#include "app/model/values/RoomSummary.h"

namespace corvane::app::model {

class AppModel;

class RoomTitles {
 public:
  explicit RoomTitles(const AppModel& model) : model_(model) {}

  // The person's non-empty name, else the id.
  std::string personName(const std::string& user) const;
  // The room's name from its log; a direct message's other party, its assistant or "Direct
  // message"; else "Channel" or "Group".
  std::string roomTitle(const RoomSummary& room) const;

 private:
  const AppModel& model_;
};

}  // namespace corvane::app::model
