// The signed-in facts answered by the real application model, and its keyed changes said once a turn.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "app/desktop/components/AppModelFacts.h"
#include "app/model/testing/ModelSeed.h"
#include "app/model/tests/ModelFixture.h"

namespace corvane::app::desktop {
namespace {

class AppModelFactsTest : public model::testing::ModelFixture {};

model::RoomSummary factsRoom(const std::string& id, model::RoomType type) {
  model::RoomSummary room;
  room.roomId = id;
  room.type = type;
  return room;
}

model::RoomLog namedLog(const std::string& name) {
  model::Payload state;
  state.kind = model::MessageKind::roomState;
  state.name = name;
  model::RoomLog log;
  log.apply(state, 1);
  return log;
}

TEST_F(AppModelFactsTest, AnswersFromTheSeededModel) {
  openReady();
  model::testing::ModelSeed parts = model::testing::seed(*model);
  parts.directory().people.set({{"bob", model::Person{"bob", "Bob Stone"}}, {"eve", model::Person{"eve", ""}}});
  parts.directory().rooms.set({factsRoom("named", model::RoomType::group), factsRoom("dm", model::RoomType::dm),
                               factsRoom("chan", model::RoomType::channel), factsRoom("grp", model::RoomType::group)});
  parts.directory().members.set({{"dm", {{"alice", "member"}, {"bob", "member"}}}});
  parts.histories().logs.set({{"named", namedLog("Launch")}});
  parts.presenceBoard().presence.set({{"bob", "away"}});
  parts.presenceBoard().connected.set(true);
  main.drain();
  AppModelFacts facts(*model);

  struct Case {
    const char* what;
    std::function<std::string()> answer;
    std::string expected;
  };
  const auto title = [&facts, this](const std::string& id) {
    for (const model::RoomSummary& room : model->rooms()) {
      if (room.roomId == id) return facts.roomTitle(room);
    }
    return std::string("(not listed)");
  };
  const auto presence = [&facts](const std::string& user) { return facts.presence(user).value_or("(offline)"); };
  const std::vector<Case> cases = {
      {"the signed-in user", [&] { return facts.myUserId(); }, "alice"},
      {"a named person", [&] { return facts.personName("bob"); }, "Bob Stone"},
      {"an empty name gives the id", [&] { return facts.personName("eve"); }, "eve"},
      {"a stranger gives the id", [&] { return facts.personName("zed"); }, "zed"},
      {"a room named in its log", [&] { return title("named"); }, "Launch"},
      {"a direct message's partner", [&] { return title("dm"); }, "Bob Stone"},
      {"an unnamed channel", [&] { return title("chan"); }, "Channel"},
      {"an unnamed group", [&] { return title("grp"); }, "Group"},
      {"someone online", [&] { return presence("bob"); }, "away"},
      {"someone offline", [&] { return presence("eve"); }, "(offline)"},
  };
  for (std::size_t index = 0; index < cases.size(); ++index) {
    EXPECT_EQ(cases[index].answer(), cases[index].expected) << "case " << index << ": " << cases[index].what;
  }
}

TEST_F(AppModelFactsTest, NoSessionMeansNoUser) {
  AppModelFacts facts(makeModel());
  EXPECT_EQ(facts.myUserId(), "");
}

TEST_F(AppModelFactsTest, PeopleAndPresenceAreSaidOnceAtTheEndOfTheirTurn) {
  openReady();
  model::testing::seed(*model).presenceBoard().connected.set(true);
  AppModelFacts facts(*model);
  std::vector<std::set<std::string>> people;
  std::vector<std::set<std::string>> presence;
  QObject::connect(&facts, &SignedInFacts::peopleChanged,
                   [&people](const std::set<std::string>& users) { people.push_back(users); });
  QObject::connect(&facts, &SignedInFacts::presenceChanged,
                   [&presence](const std::set<std::string>& users) { presence.push_back(users); });
  const auto rename = [this](const std::string& user, const std::string& name) {
    model::testing::seed(*model).directory().people.edit([&](auto& all) { all[user] = model::Person{user, name}; });
  };

  rename("zed", "Zed");
  rename("yan", "Yan");
  rename("zed", "Zed Two");
  model->handleFrame(R"({"type":"presence","user":"bob","online":true,"status":"busy"})");
  model->handleFrame(R"({"type":"presence","user":"bob","online":true,"status":"away"})");
  EXPECT_TRUE(people.empty() && presence.empty()) << "said at the end of the turn";
  main.drain();
  EXPECT_EQ(people, (std::vector<std::set<std::string>>{{"yan", "zed"}}));
  EXPECT_EQ(presence, (std::vector<std::set<std::string>>{{"bob"}}));
  EXPECT_EQ(facts.personName("zed"), "Zed Two") << "the model holds the turn's last change when it is said";
  EXPECT_EQ(facts.presence("bob"), "away");

  model::testing::seed(*model).directory().rooms.set({factsRoom("r1", model::RoomType::group)});
  main.drain();
  EXPECT_EQ(people.size(), 1u) << "a turn that changed no one says nothing";
  EXPECT_EQ(presence.size(), 1u);
}

// What the model holds of presence is of the last connection: while it is down no one is online,
// as the connection status says; its coming and going says everyone held changed, at once.
TEST_F(AppModelFactsTest, NoOneIsOnlineWhileTheConnectionIsDown) {
  openReady();
  model::testing::ModelSeed parts = model::testing::seed(*model);
  parts.presenceBoard().presence.set({{"bob", "auto"}, {"eve", "busy"}});
  main.drain();
  AppModelFacts facts(*model);
  std::vector<std::set<std::string>> said;
  QObject::connect(&facts, &SignedInFacts::presenceChanged,
                   [&said](const std::set<std::string>& users) { said.push_back(users); });
  ASSERT_FALSE(model->connected());
  EXPECT_EQ(facts.presence("bob"), std::nullopt) << "not connected yet";

  parts.presenceBoard().connected.set(true);
  EXPECT_EQ(facts.presence("bob"), "auto");
  EXPECT_EQ(facts.presence("eve"), "busy");
  EXPECT_EQ(facts.presence("zed"), std::nullopt);
  EXPECT_EQ(said, (std::vector<std::set<std::string>>{{"bob", "eve"}}));

  parts.presenceBoard().connected.set(false);
  EXPECT_EQ(facts.presence("bob"), std::nullopt) << "the connection dropped: what was held is stale";
  EXPECT_EQ(facts.presence("eve"), std::nullopt);
  EXPECT_EQ(said.size(), 2u);
  EXPECT_EQ(said.back(), (std::set<std::string>{"bob", "eve"}));
  main.drain();
  EXPECT_EQ(said.size(), 2u) << "said once";
}

}  // namespace
}  // namespace corvane::app::desktop
