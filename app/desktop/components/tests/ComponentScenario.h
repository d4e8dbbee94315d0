#pragma once
// Fills the components' fake model from a scenario: its facts (the user, people's names, presence,
// rooms' titles), photos, room logs, direct-message partners and assistants become the scenario's.
#include "app/desktop/components/tests/FakeComponentModel.h"
#include "app/desktop/testing/ScreenScenario.h"

namespace corvane::app::desktop::testing {

inline void fillFromScenario(FakeSignedInFacts& facts, const ScreenScenario& scenario) {
  facts.me = scenario.me;
  facts.names = scenario.names;
  facts.presenceMap = scenario.presence;
  facts.roomTitles = scenario.titles;
}

inline void fillFromScenario(FakeComponentModel& fake, const ScreenScenario& scenario) {
  fillFromScenario(fake.fakeFacts(), scenario);
  fake.versions = scenario.photos;
  fake.logs = scenario.logs;
  fake.partners = scenario.partners;
  fake.assistants = scenario.assistants;
}

}  // namespace corvane::app::desktop::testing
