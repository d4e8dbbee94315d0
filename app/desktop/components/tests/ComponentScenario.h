#pragma once
// Fills the components' fake model from a scenario: its people, presence, photos, room logs,
// direct-message partners, assistants and titles become the scenario's.
#include "app/desktop/components/tests/FakeComponentModel.h"
#include "app/desktop/testing/ScreenScenario.h"

namespace corvane::app::desktop::testing {

inline void fillFromScenario(FakeComponentModel& fake, const ScreenScenario& scenario) {
  fake.names = scenario.names;
  fake.presenceMap = scenario.presence;
  fake.versions = scenario.photos;
  fake.logs = scenario.logs;
  fake.partners = scenario.partners;
  fake.assistants = scenario.assistants;
  fake.titles = scenario.titles;
}

}  // namespace corvane::app::desktop::testing
