// The room sheets' view of the real application model: a room's summary, members and shared
// settings are said by that room once per turn, and the details sheet of one room makes and
// updates nothing for what happens in another; a room-state message goes through the outbox, and
// the operations' failures reach the sheet with their kind, for the sheet to show.
#include <gtest/gtest.h>

#include <QObject>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/desktop/components/AppModelFacts.h"
#include "app/desktop/components/FailureBanner.h"
#include "app/desktop/components/tests/FakeComponentModel.h"
#include "app/desktop/rooms/AppModelRoomSheets.h"
#include "app/desktop/rooms/RoomInfoView.h"
#include "app/model/testing/ModelSeed.h"
#include "app/model/tests/ModelFixture.h"
#include "app/model/tests/RoomWorkFixture.h"

namespace corvane::app::desktop {
namespace {

using model::testing::seed;

using model::testing::listedRoom;
using model::testing::messageEvent;

// Sets the sheets' model over a real application model with two rooms, A and B, and members known
// for A only. The sheets are a member of the derived fixture, so they are destroyed before the
// model that the base holds.
class AppModelRoomSheetsTest : public model::testing::ModelFixture {
 protected:
  void SetUp() override {
    openReady();
    cores.at(0)->user = "alice";
    seed(*model).histories().loadActive = 3;  // no load starts
    seed(*model).directory().rooms.set({listedRoom("A"), listedRoom("B")});
    seed(*model).directory().members.set({{"A", {{"alice", "owner"}, {"bob", "member"}}}});
    // Delivers the changes made by the seeding before the sheets exist, so a test hears only of
    // what it changes itself.
    main.drain();
    sheets = std::make_shared<AppModelRoomSheets>(*model, std::make_shared<AppModelFacts>(*model));
  }
  // Runs what is still queued while the sheets and the model are both alive.
  void TearDown() override { main.drain(); }

  std::shared_ptr<AppModelRoomSheets> sheets;
};

TEST_F(AppModelRoomSheetsTest, ARoomsChangesAreSaidForThatRoomOncePerTurn) {
  std::vector<std::string> said;
  // Declared after the list it writes to, so it is destroyed first and its connections end before
  // the list does.
  QObject context;
  // Gives each signal its own label but one shared list, so the comparisons below check the order
  // between signals as well as their number.
  const auto note = [&said](const std::string& kind) {
    return [&said, kind](const std::string& room) { said.push_back(kind + " " + room); };
  };
  QObject::connect(sheets.get(), &RoomSheetsModel::roomChanged, &context, note("room"));
  QObject::connect(sheets.get(), &RoomSheetsModel::membersChanged, &context, note("members"));
  QObject::connect(sheets.get(), &RoomSheetsModel::roomSettingsChanged, &context, note("settings"));

  // Three messages, 11 to 13, arrive before the queue is run, and one "room B" is expected for all
  // of them.
  for (std::uint64_t seq = 11; seq < 14; ++seq) model->handleEvent(messageEvent("B", seq));
  main.drain();
  EXPECT_EQ(said, std::vector<std::string>{"room B"});

  said.clear();
  seed(*model).directory().members.edit([](auto& all) { all["A"].push_back({"cy", "member"}); });
  seed(*model).directory().roomSettings.edit([](auto& all) { all["B"] = model::RoomSettings{"more"}; });
  main.drain();
  EXPECT_EQ(said, (std::vector<std::string>{"members A", "settings B"}));

  said.clear();
  // Setting the list without B removes it. A is in both lists unchanged, so nothing is said for
  // it.
  seed(*model).directory().rooms.set({listedRoom("A")});
  main.drain();
  EXPECT_EQ(said, std::vector<std::string>{"room B"}) << "a room that went";
}

TEST_F(AppModelRoomSheetsTest, TheDetailsSheetMakesAndUpdatesNothingForAnotherRoom) {
  testing::ComponentHarness components;
  const RoomSheetsContext context{.model = sheets, .components = components.context()};
  RoomInfoView details(context, "A");
  // The sheet's components and the model have separate queues; both are run so that the counts
  // taken next are settled.
  components.drain();
  main.drain();
  const std::uint64_t made = details.sectionsMade();
  const std::uint64_t updated = details.sectionsUpdated();
  // Guards the comparisons below, which would also hold for a sheet that had made no sections at
  // all.
  ASSERT_GT(made, 0U);

  // Four kinds of news about B follow in one turn: messages, members, settings and somebody
  // typing.
  for (std::uint64_t seq = 11; seq < 14; ++seq) model->handleEvent(messageEvent("B", seq));
  seed(*model).directory().members.edit([](auto& all) { all["B"] = {{"alice", "member"}}; });
  seed(*model).directory().roomSettings.edit([](auto& all) { all["B"] = model::RoomSettings{"more"}; });
  model->handleFrame(R"({"type":"typing","room":"B","user":"alice"})");
  main.drain();
  components.drain();
  EXPECT_EQ(details.sectionsMade(), made) << "a message in another room rebuilds nothing";
  EXPECT_EQ(details.sectionsUpdated(), updated);

  // Its own room's message updates what shows it in place, making nothing.
  model->handleEvent(messageEvent("A", 11));
  main.drain();
  components.drain();
  // Only the made count is compared here, since the updated count may rise for the sheet's own
  // room.
  EXPECT_EQ(details.sectionsMade(), made);
}

// Runs the sheets over a model whose core records its calls as text and can be told to refuse, for
// tests of operations and not of signals.
class AppModelRoomSheetsWorkTest : public model::testing::RoomWorkFixture {
 protected:
  void SetUp() override {
    openWorkReady();
    sheets = std::make_shared<AppModelRoomSheets>(*model, std::make_shared<AppModelFacts>(*model));
  }

  std::shared_ptr<AppModelRoomSheets> sheets;
};

// Fills in the kind and the name alone, leaving the other fields at their defaults.
model::Payload roomState(std::string name) {
  model::Payload payload;
  payload.kind = model::MessageKind::roomState;
  payload.name = std::move(name);
  return payload;
}

TEST_F(AppModelRoomSheetsWorkTest, ARoomStateMessageGoesThroughTheOutboxAsEveryMessageDoes) {
  // The result has two layers: the optional tells whether the operation answered at all, and the
  // Done inside it whether it succeeded. The outer one is asserted first because the next line
  // looks through it.
  const std::optional<model::Done> sent = value(sheets->sendNow("r1", roomState("Launch")));
  ASSERT_TRUE(sent.has_value());
  EXPECT_TRUE(sent->has_value());
  // An ASSERT, since the search below dereferences what it finds and needs one such call to exist.
  ASSERT_EQ(callsStartingWith("queue r1 "), 1U);
  const auto queued = std::find_if(core->calls.begin(), core->calls.end(),
                                   [](const std::string& call) { return call.starts_with("queue r1 "); });
  EXPECT_NE(queued->find(R"("kind":"room-state")"), std::string::npos);
  EXPECT_EQ(callsStartingWith("flush"), 1U) << "the outbox is flushed as after any message";
  EXPECT_EQ(model->error(), std::nullopt);
}

// The same refusal is asked for twice, first plainly and then through showFailure(). Both hand the
// failure back to the caller, but only the second leaves its text as the model's error.
TEST_F(AppModelRoomSheetsWorkTest, AFailureKeepsItsKindAndReachesTheBannerOnlyWhenTheSheetShowsIt) {
  core->queueRefusal = "You can't change this conversation.";
  const std::optional<model::Done> sent = value(sheets->sendNow("r1", roomState("Launch")));
  ASSERT_TRUE(sent.has_value());
  ASSERT_FALSE(sent->has_value());
  EXPECT_EQ(sent->error().kind, model::Failure::Kind::refused);
  EXPECT_EQ(sent->error().message, "You can't change this conversation.");
  EXPECT_EQ(model->error(), std::nullopt) << "the sheet decides where it shows";

  core->createRefusal = "That name is taken.";
  RoomToCreate room;
  room.kind = model::RoomType::group;
  room.members = {"bob"};
  room.name = "Launch";
  const std::optional<model::Outcome<std::string>> made = value(sheets->createRoom(room));
  ASSERT_TRUE(made.has_value());
  ASSERT_FALSE(made->has_value());
  EXPECT_EQ(made->error().message, "That name is taken.");
  EXPECT_EQ(model->error(), std::nullopt);

  // The core still holds the refusal set at the start, so this send fails in the same way as the
  // first.
  const std::optional<model::Done> shown = value(showFailure(sheets, sheets->sendNow("r1", roomState("Launch"))));
  ASSERT_TRUE(shown.has_value());
  EXPECT_FALSE(shown->has_value());
  EXPECT_EQ(model->error(), "You can't change this conversation.");
}

}  // namespace
}  // namespace corvane::app::desktop
