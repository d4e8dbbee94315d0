#pragma once
// Fills the conversation screens' fakes from a scenario: the conversation model's rooms, logs,
// members, presence, partners, names (of people and, as it keeps them, of rooms) and user, and
// the components' model beside it.
#include "app/desktop/components/tests/ComponentScenario.h"
#include "app/desktop/conversation/tests/ConversationScreenFakes.h"
#include "app/desktop/testing/ScreenScenario.h"

namespace corvane::app::desktop::testing {

inline void fillFromScenario(FakeConversationModel& fake, const ScreenScenario& scenario) {
  fake.rooms = scenario.rooms;
  fake.logs = scenario.logs;
  fake.memberLists = scenario.members;
  fake.presenceMap = scenario.presence;
  fake.partners = scenario.partners;
  fake.names = scenario.names;
  for (const auto& [room, title] : scenario.titles) fake.names[room] = title;
  fake.me = scenario.me;
}

inline void fillFromScenario(ConversationHarness& harness, const ScreenScenario& scenario) {
  fillFromScenario(*harness.model, scenario);
  fillFromScenario(*harness.components, scenario);
}

}  // namespace corvane::app::desktop::testing
