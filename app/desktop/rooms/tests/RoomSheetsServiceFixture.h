#pragma once
// The room sheets over real models against corvane-devservice: a person signed in on one of the
// installations, and the sheets' context over that person's model.
#include <memory>
#include <string>

#include "app/desktop/components/AppModelComponents.h"
#include "app/desktop/components/AppModelFacts.h"
#include "app/desktop/rooms/AppModelRoomSheets.h"
#include "app/desktop/rooms/RoomSheetsContext.h"
#include "app/look/CurrentAppearance.h"
#include "app/model/tests/ModelServiceFixture.h"

namespace corvane::app::desktop {

class RoomSheetsServiceFixture : public model::testing::ModelServiceE2E {
 protected:
  std::unique_ptr<model::AppModel> signedIn(model::testing::ModelInstallation& installation, const std::string& email) {
    auto made = std::make_unique<model::AppModel>(services(installation));
    run(made->start());
    run(made->signIn(email));
    EXPECT_EQ(made->phase(), model::AppModel::Phase::ready) << made->error().value_or("");
    return made;
  }
  RoomSheetsContext sheetsOf(model::AppModel& which) {
    auto facts = std::make_shared<AppModelFacts>(which);
    return RoomSheetsContext{
        .model = std::make_shared<AppModelRoomSheets>(which, facts),
        .components = ComponentContext{std::make_shared<AppModelComponents>(which, facts), main, appearance}};
  }

  const look::CurrentAppearance appearance;
};

}  // namespace corvane::app::desktop
