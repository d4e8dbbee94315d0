#pragma once
// What a feature object's tests build it on: a stand-alone session over a scripted service, the
// model's fields as a test notes them, the account and the directory of rooms, all on a main
// executor the test drains.
#include "app/kit/service/tests/FakeSocket.h"
#include "app/model/AccountState.h"
#include "app/model/ModelChanges.h"
#include "app/model/PresenceBoard.h"
#include "app/model/RoomDirectory.h"
#include "app/model/features/PeopleRoster.h"
#include "app/model/testing/StandAloneSession.h"
#include "app/model/tests/StandAloneService.h"

namespace corvane::app::model::testing {

struct FeatureStand {
  FeatureStand() { parts.transport = service.transport(); }

  kit::testing::ManualExecutor main;
  StandAloneService service;
  StandAloneSession parts;
  ModelChanges changes{main};
  NotedFields fields;
  AccountState account{fields};
  RoomDirectory directory{fields, changes};
};

// The same with the people roster, for the features that read people.
struct RosterStand : FeatureStand {
  PresenceBoard presence{fields, changes};
  PeopleRoster roster{parts.access(), directory, presence};
};

}  // namespace corvane::app::model::testing
