#pragma once
// Test helper: a scenario as the model's values (the room list, people, members, presence and
// room logs), and the model's side of loading one: an AppModel seeded with them, or the core's
// message batches that a fake core answers history reads with.
#include <map>
#include <string>
#include <vector>

#include "app/bridge/SessionRecords.h"
#include "app/model/AppModel.h"
#include "app/model/testing/Scenario.h"
#include "app/model/values/RoomLog.h"
#include "app/model/values/RoomSummary.h"

namespace corvane::app::model::testing {

struct ScenarioValues {
  std::string me;
  std::vector<RoomSummary> rooms;  // in file order; history "full", state "active"
  std::map<std::string, Person> people;
  std::map<std::string, std::vector<RoomMember>> members;  // every room, its members as "member"
  std::map<std::string, std::string> presence;             // the people with a presence
  // The messages of each room that has some, as the core hands them over.
  std::map<std::string, std::vector<bridge::ChatMessage>> batches;
  // Each room with messages or a name: its batch merged, its name as room state.
  std::map<std::string, RoomLog> logs;
};

ScenarioValues scenarioValues(const Scenario& scenario);

// The core's message of one scenario message in `room`, its payload written as the wire has it.
bridge::ChatMessage chatMessage(const std::string& room, const ScenarioMessage& message);

// Sets the model's room list, people, members, presence and logs to the scenario's. The model's
// user (its core session's) must be the scenario's `me`: otherwise this throws, changing nothing.
void seedScenario(AppModel& model, const ScenarioValues& values);

}  // namespace corvane::app::model::testing
