#pragma once
// The direct-message room with a person: found among the listed rooms, or made.
#include <optional>
#include <string>

#include "app/async/Task.h"

namespace corvane::app::model {

class AppModel;

class DirectRooms {
 public:
  explicit DirectRooms(AppModel& model) : model_(model) {}

  // The room, made (with full history) when there is none; direct rooms whose members are unknown
  // get them loaded first. None when making it failed (the banner says why) or when the session
  // ended meanwhile (nothing is shown then, and nothing is made).
  async::Task<std::optional<std::string>> find(std::string user);

 private:
  AppModel& model_;
};

}  // namespace corvane::app::model
