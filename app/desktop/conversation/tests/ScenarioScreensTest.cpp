// A scenario loaded into the real model and into the screens' fakes answers the screens alike:
// every file of the scenarios folder, read through the conversation's and the components' model
// interfaces, over AppModel on one side and the fakes on the other.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/desktop/components/AppModelComponents.h"
#include "app/desktop/components/AppModelFacts.h"
#include "app/desktop/conversation/AppModelConversation.h"
#include "app/desktop/conversation/tests/ConversationScenario.h"
#include "app/model/testing/ModelSeed.h"
#include "app/model/tests/ModelFixture.h"

namespace corvane::app::desktop {
namespace {

class ScenarioScreensTest : public model::testing::ModelFixture {};

// Gives each scenario by its stem, "thread" for thread.json, which is the form loadScenario() and
// seedFromScenario() are called with. The order is whatever the directory iterator yields, so no
// pass of the test may count on another having run before it.
std::vector<std::string> scenarioNames() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(model::testing::scenariosFolder())) {
    if (entry.path().extension() == ".json") names.push_back(entry.path().stem().string());
  }
  return names;
}

TEST_F(ScenarioScreensTest, TheRealModelAndTheFakesAnswerTheScreensAlike) {
  const std::vector<std::string> names = scenarioNames();
  // With no names the loop below would compare nothing and still pass.
  ASSERT_FALSE(names.empty());
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const model::testing::Scenario scenario = model::testing::loadScenario(name);
    openReady();
    model::testing::seed(*model).presenceBoard().connected.set(true);  // the scenario's people online
    seedFromScenario(name);
    // Both real adapters share one facts object, so a name or presence that differs between them
    // can't come from separate facts.
    const auto realFacts = std::make_shared<AppModelFacts>(*model);
    const AppModelConversation realConversation(*model, realFacts);
    const AppModelComponents realComponents(*model, realFacts);
    testing::ConversationHarness harness;
    testing::fillFromScenario(harness, testing::screenScenario(scenario));
    const testing::FakeConversationModel& fakeConversation = *harness.model;
    const testing::FakeComponentModel& fakeComponents = *harness.components;

    EXPECT_EQ(fakeConversation.facts().myUserId(), realConversation.facts().myUserId());
    for (const model::testing::ScenarioPerson& person : scenario.people) {
      SCOPED_TRACE(person.id);
      EXPECT_EQ(fakeConversation.facts().personName(person.id), realConversation.facts().personName(person.id));
      EXPECT_EQ(fakeComponents.facts().personName(person.id), realComponents.facts().personName(person.id));
      EXPECT_EQ(fakeComponents.facts().presence(person.id), realComponents.facts().presence(person.id));
      EXPECT_EQ(fakeComponents.avatarVersion(person.id), realComponents.avatarVersion(person.id));
    }
    // Everyone online on either side, online alike on both.
    std::set<std::string> online;
    // The union of both maps is walked because either side may hold a user the other lacks;
    // walking one map alone would miss a surplus in the other.
    for (const auto& [user, status] : harness.facts->presenceMap) online.insert(user);
    for (const auto& [user, status] : model->presence()) online.insert(user);
    for (const std::string& user : online) {
      EXPECT_EQ(fakeConversation.facts().presence(user), realConversation.facts().presence(user)) << user;
    }
    for (const model::testing::ScenarioRoom& room : scenario.rooms) {
      SCOPED_TRACE(room.id);
      const model::RoomSummary* real = realConversation.room(room.id);
      const model::RoomSummary* fake = fakeConversation.room(room.id);
      // Fatal checks, because both pointers are dereferenced next. A failure here returns from the
      // test body, so later rooms and scenarios aren't compared in that run.
      ASSERT_NE(real, nullptr);
      ASSERT_NE(fake, nullptr);
      EXPECT_EQ(*fake, *real);
      EXPECT_EQ(fakeConversation.facts().roomTitle(*fake), realConversation.facts().roomTitle(*real));
      EXPECT_EQ(fakeComponents.facts().roomTitle(*fake), realComponents.facts().roomTitle(*real));
      // The partner is compared for rooms of type "dm" only; other types are left out of this
      // question.
      if (room.type == "dm") {
        EXPECT_EQ(fakeConversation.dmPartner(room.id), realConversation.dmPartner(room.id));
      }
      EXPECT_EQ(fakeComponents.aiMember(room.id), realComponents.aiMember(room.id));
      ASSERT_NE(fakeConversation.members(room.id), nullptr);
      ASSERT_NE(realConversation.members(room.id), nullptr);
      EXPECT_EQ(*fakeConversation.members(room.id), *realConversation.members(room.id));
      const model::RoomLog* realLog = realConversation.roomLog(room.id);
      const model::RoomLog* fakeLog = fakeConversation.roomLog(room.id);
      // A room may have no log, but then on both sides. The nullness is compared rather than the
      // pointers, which belong to different models. Once this holds, a non-null realLog means a
      // non-null fakeLog, which the dereferences below rely on.
      ASSERT_EQ(fakeLog == nullptr, realLog == nullptr);
      ASSERT_EQ(fakeComponents.roomLog(room.id) == nullptr, realLog == nullptr);
      // Only the log's contents are left to compare, so a room without one is finished here.
      if (realLog == nullptr) continue;
      EXPECT_EQ(fakeLog->lines(), realLog->lines());
      EXPECT_EQ(fakeLog->name(), realLog->name());
    }
    harness.drain();
    // Ends the pass that openReady() began, so the next scenario isn't seeded on top of this one.
    forgetModel();
  }
}

}  // namespace
}  // namespace corvane::app::desktop
