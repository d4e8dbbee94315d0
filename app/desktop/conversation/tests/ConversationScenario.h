#pragma once
// Fills the conversation screens' fakes from a scenario: the conversation model's rooms, logs,
// members and partners, the facts it shares (the user, names, presence, titles), and the
// components' model beside it.
#include "app/desktop/components/tests/ComponentScenario.h"
#include "app/desktop/conversation/tests/ConversationScreenFakes.h"
#include "app/desktop/testing/ScreenScenario.h"

namespace corvane::app::desktop::testing {

inline void fillFromScenario(FakeConversationModel& fake, const ScreenScenario& scenario) {
  fake.rooms = scenario.rooms;
  fake.logs = scenario.logs;
  fake.memberLists = scenario.members;
  fake.partners = scenario.partners;
  fillFromScenario(fake.fakeFacts(), scenario);
}

inline void fillFromScenario(ConversationHarness& harness, const ScreenScenario& scenario) {
  fillFromScenario(*harness.model, scenario);
  fillFromScenario(*harness.components, scenario);
}

}  // namespace corvane::app::desktop::testing
