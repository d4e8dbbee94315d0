#pragma once
// The screens' side of loading a scenario: what the screens' fakes hold, worked out from the
// scenario as the application model works it out from the same data (a direct message's partner
// and assistant, each room's title), so that a fake filled from a scenario answers as the real
// model seeded with it does.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/testing/Scenario.h"
#include "app/model/values/RoomLog.h"
#include "app/model/values/RoomSummary.h"

namespace corvane::app::desktop::testing {

struct ScreenScenario {
  std::string me;
  std::vector<model::RoomSummary> rooms;
  std::map<std::string, model::RoomLog> logs;
  std::map<std::string, std::vector<model::RoomMember>> members;
  std::map<std::string, std::string> names;       // person -> name, for the people with a name
  std::map<std::string, std::string> presence;    // person -> status, for the people online
  std::map<std::string, std::int64_t> photos;     // person -> photo version
  std::map<std::string, std::string> partners;    // direct-message room -> the other person
  std::map<std::string, std::string> assistants;  // room -> its assistant member
  std::map<std::string, std::string> titles;      // room -> its title
};

ScreenScenario screenScenario(const model::testing::Scenario& scenario);
// The scenario file `name` of the scenarios folder, for the screens; a refused file throws.
ScreenScenario loadScreenScenario(std::string_view name);

}  // namespace corvane::app::desktop::testing
