// The components' view of the real application model: what it reads and the loads it forwards.
#include <gtest/gtest.h>

#include <memory>

#include "app/desktop/components/AppModelComponents.h"
#include "app/desktop/components/AppModelFacts.h"
#include "app/model/testing/ModelSeed.h"
#include "app/model/tests/ModelFixture.h"

namespace corvane::app::desktop {
namespace {

class AppModelComponentsTest : public model::testing::ModelFixture {
 protected:
  // Connected: presence is known.
  void SetUp() override {
    openReady();
    model::testing::seed(*model).presenceBoard().connected.set(true);
  }
};

TEST_F(AppModelComponentsTest, ReadsPeoplePresenceAndRoomsFromTheModel) {
  AppModelComponents components(*model, std::make_shared<AppModelFacts>(*model));
  seedFromScenario("team");  // Ana named and online; Ben not to be disturbed; Cy with an empty name

  EXPECT_EQ(components.facts().personName("ana"), "Ana Lima");
  EXPECT_EQ(components.facts().personName("cy"), "cy");
  EXPECT_EQ(components.facts().presence("ben"), "dnd");
  EXPECT_EQ(components.facts().presence("cy"), std::nullopt) << "offline";
  EXPECT_NE(components.roomLog("g1"), nullptr);
  EXPECT_EQ(components.roomLog("r2"), nullptr);
}

TEST_F(AppModelComponentsTest, GifBytesComeThroughAndFailuresBecomeNone) {
  AppModelComponents components(*model, std::make_shared<AppModelFacts>(*model));
  const std::string url = "https://gifs.example/a.gif";
  http->route(
      {{"GET /gifs/media?u=https%3A%2F%2Fgifs.example%2Fa.gif", model::testing::GatedHttp::answer(200, "GIF89a")}});
  const auto fetched = outcomeOf(components.gifData(url));
  ASSERT_TRUE(fetched.value && *fetched.value);
  EXPECT_EQ(**fetched.value, QByteArray("GIF89a"));

  http->route({});
  const auto missing = outcomeOf(components.gifData(url));
  ASSERT_TRUE(missing.value);
  EXPECT_FALSE(*missing.value);

  const auto avatar = outcomeOf(components.avatarImage("nobody"));
  ASSERT_TRUE(avatar.value) << "a failed photo load is none, not a failure";
  EXPECT_FALSE(*avatar.value);
}

}  // namespace
}  // namespace corvane::app::desktop
