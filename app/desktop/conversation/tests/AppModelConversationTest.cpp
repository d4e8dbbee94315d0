// The conversation screens' view of the real application model: what it reads, its change signal
// and the error it reports.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "app/desktop/components/AppModelComponents.h"
#include "app/desktop/components/AppModelFacts.h"
#include "app/desktop/components/Avatars.h"
#include "app/desktop/conversation/AppModelConversation.h"
#include "app/desktop/conversation/RoomHead.h"
#include "app/desktop/conversation/RoomView.h"
#include "app/desktop/conversation/tests/ConversationScreenFakes.h"
#include "app/model/testing/ModelSeed.h"
#include "app/model/tests/ModelFixture.h"

namespace corvane::app::desktop {
namespace {

class AppModelConversationTest : public model::testing::ModelFixture {};

TEST_F(AppModelConversationTest, ReadsTheModelsFieldsAndReportsErrors) {
  model::AppModel& appModel = makeModel();
  AppModelConversation screens(appModel, std::make_shared<AppModelFacts>(appModel));
  // Keeps the arguments of each signal; the first one is the field that changed.
  QSignalSpy heard(&screens, &ConversationScreenModel::changed);

  model::RoomSummary room;
  room.roomId = "r1";
  room.type = model::RoomType::group;
  model::testing::seed(appModel).directory().rooms.set({room});
  // The addresses are compared: room() hands out the model's own entry, not a copy, and null for a
  // room that is not listed.
  EXPECT_EQ(screens.room("r1"), &appModel.rooms().front());
  EXPECT_EQ(screens.room("r2"), nullptr);
  // How many signals a change sends is left open; what counts is that the last one names the field
  // just set.
  ASSERT_GE(heard.size(), 1);
  EXPECT_EQ(heard.back().at(0).value<model::AppField>(), model::AppField::rooms);

  // A room without a log gives null, which differs from a room whose log is empty, as the next
  // step shows.
  EXPECT_EQ(screens.roomLog("r1"), nullptr);
  model::testing::seed(appModel).histories().logs.set({{"r1", model::RoomLog{}}});
  EXPECT_EQ(screens.roomLog("r1"), &appModel.logs().at("r1"));
  EXPECT_EQ(screens.members("r1"), nullptr);
  model::testing::seed(appModel).directory().members.set({{"r1", {{"ann", "member"}}}});
  ASSERT_NE(screens.members("r1"), nullptr);
  EXPECT_EQ(screens.members("r1")->size(), 1u);
  // Having nothing looks different in the two calls: the outbox is null, the typing marks are an
  // empty collection.
  EXPECT_EQ(screens.outbox("r1"), nullptr);
  EXPECT_TRUE(screens.typing("r1").empty());
  EXPECT_EQ(screens.facts().myUserId(), "");  // no session

  // The cancellation comes first, while no error is set, so an error that it left behind would be
  // seen.
  screens.showFailure(model::Failure::cancelled());
  EXPECT_EQ(appModel.error(), std::nullopt) << "a cancellation shows nothing";
  screens.showFailure(model::Failure{model::Failure::Kind::local, "The file is gone.", {}, {}});
  EXPECT_EQ(appModel.error(), std::optional<std::string>("The file is gone."));
  EXPECT_EQ(heard.back().at(0).value<model::AppField>(), model::AppField::error);
}

using model::testing::listedRoom;
using model::testing::messageEvent;

TEST_F(AppModelConversationTest, ChangesOfOneRoomRedrawOnlyItsOpenConversationOncePerTurn) {
  // Both rooms are listed before the screens exist, so their arrival is not among the signals
  // counted below.
  openReady();
  model::testing::seed(*model).histories().loadActive = 3;  // no load starts
  model::testing::seed(*model).directory().rooms.set({listedRoom("A"), listedRoom("B")});
  main.drain();
  auto screens = std::make_shared<AppModelConversation>(*model, std::make_shared<AppModelFacts>(*model));
  QSignalSpy said(screens.get(), &ConversationScreenModel::roomChanged);
  testing::ConversationHarness harness;
  ConversationContext context = harness.context();
  context.model = screens;
  RoomView roomA(context, "A");
  // The harness and the model have queues of their own. Both are emptied, so that the count taken
  // next is that of a settled view.
  harness.drain();
  main.drain();
  const std::size_t before = roomA.roomRedraws();

  // Three events, 11 to 13, are handled before the queue runs, so they all belong to one turn.
  for (std::uint64_t seq = 11; seq < 14; ++seq) model->handleEvent(messageEvent("B", seq));
  main.drain();
  EXPECT_EQ(roomA.roomRedraws(), before) << "a message merged into B leaves A's conversation as it is";
  // Three messages, one signal: the room is named once for the whole turn.
  ASSERT_EQ(said.size(), 1);
  EXPECT_EQ(said.at(0).at(0).value<std::string>(), "B");

  for (std::uint64_t seq = 11; seq < 14; ++seq) model->handleEvent(messageEvent("A", seq));
  main.drain();
  // The exact count matters: before + 3 would mean a redraw for each message, and before that the
  // turn's changes were missed.
  EXPECT_EQ(roomA.roomRedraws(), before + 1) << "three messages in one turn redraw once";
  ASSERT_NE(screens->roomLog("A"), nullptr);
  // Drawing once must not lose messages, so all three have to be in the log.
  EXPECT_EQ(screens->roomLog("A")->lines().size(), 3u);
}

// Renames and a presence change are gathered over one turn, and the lines are drawn again only
// when a person they show has a new name.
TEST_F(AppModelConversationTest, PeopleAndPresenceAreSaidOnceATurnAndRedrawOnlyTheConversationThatShowsThem) {
  openReady();
  model::testing::seed(*model).histories().loadActive = 3;  // no load starts
  model::testing::seed(*model).directory().rooms.set({listedRoom("A")});
  model::testing::seed(*model).directory().people.set({{"bob", model::Person{"bob", "Bob"}}});
  // This message puts bob among the people A's lines show, which is why his rename counts below
  // and those of zed and yan do not.
  model->handleEvent(messageEvent("A", 11));
  main.drain();
  auto facts = std::make_shared<AppModelFacts>(*model);
  auto screens = std::make_shared<AppModelConversation>(*model, facts);
  // Each element is one signal and holds the users it named, so the vector's size counts the
  // signals.
  std::vector<std::set<std::string>> people;
  std::vector<std::set<std::string>> presence;
  QObject::connect(facts.get(), &SignedInFacts::peopleChanged,
                   [&people](const std::set<std::string>& users) { people.push_back(users); });
  QObject::connect(facts.get(), &SignedInFacts::presenceChanged,
                   [&presence](const std::set<std::string>& users) { presence.push_back(users); });
  testing::ConversationHarness harness;
  ConversationContext context = harness.context();
  context.model = screens;
  RoomView roomA(context, "A");
  harness.drain();
  main.drain();
  // The fake list keeps every set of inputs it is given, so their number is the number of times
  // the lines were drawn.
  const auto lineDraws = [&harness] { return harness.lists.back()->inputs.size(); };
  const std::size_t before = lineDraws();

  const auto rename = [this](const std::string& user, const std::string& name) {
    model::testing::seed(*model).directory().people.edit([&](auto& all) { all[user] = model::Person{user, name}; });
  };
  // Two renames and one presence frame make up a single turn; nothing may be said until it is
  // drained.
  rename("zed", "Zed");
  rename("yan", "Yan");
  model->handleFrame(R"({"type":"presence","user":"bob","online":true,"status":"busy"})");
  EXPECT_TRUE(people.empty()) << "said at the end of the turn";
  main.drain();
  // One signal for both renames. Being a set, it holds yan before zed, although zed was renamed
  // first.
  EXPECT_EQ(people, (std::vector<std::set<std::string>>{{"yan", "zed"}}));
  EXPECT_EQ(presence, (std::vector<std::set<std::string>>{{"bob"}}));
  // bob did write in A, but only his presence changed, and the lines do not show presence.
  EXPECT_EQ(lineDraws(), before) << "A's lines show neither";

  rename("bob", "Robert");
  main.drain();
  EXPECT_EQ(lineDraws(), before + 1) << "bob wrote in A";
}

// The program's one set of facts says each person once a turn, and a screen of a room redraws only
// for the people it shows: the header of a direct message, for its partner.
// The presence held is of the last connection: while the list says it is connecting, the head of a
// direct message claims no presence, as the list's avatar of the partner shows none.
TEST_F(AppModelConversationTest, ADirectMessagesHeadShowsPresenceOnlyWhileConnectedAsTheListDoes) {
  openReady();
  model::testing::ModelSeed parts = model::testing::seed(*model);
  parts.histories().loadActive = 3;  // no load starts
  model::RoomSummary direct = listedRoom("D");
  direct.type = model::RoomType::dm;
  parts.directory().rooms.set({direct});
  parts.directory().members.set({{"D", {{"alice", "member"}, {"echo", "member"}}}});
  // Set once and left alone: in the loop below only the connection changes, so a difference in
  // what is shown comes from that.
  parts.presenceBoard().presence.set({{"echo", "auto"}});
  main.drain();
  // The list's side and the head share one set of facts, so both read the same state.
  auto facts = std::make_shared<AppModelFacts>(*model);
  const AppModelComponents components(*model, facts);
  testing::ConversationHarness harness;
  ConversationContext context = harness.context();
  context.model = std::make_shared<AppModelConversation>(*model, facts);
  RoomHead head(context, "D", {});
  harness.drain();
  main.drain();

  const auto listShowsOnline = [&] { return roomAvatarInputs(components, direct, false).partnerOnline; };
  // Going back to false checks that presence already shown is taken away again, not only that it
  // is held back at the start.
  for (const bool connected : {false, true, false}) {
    SCOPED_TRACE(connected);
    parts.presenceBoard().connected.set(connected);
    main.drain();
    EXPECT_EQ(listShowsOnline(), connected);
    // Offline is not claimed either: without a connection there is no subtitle at all.
    EXPECT_EQ(head.subtitleTexts(), connected ? QStringList{"Online"} : QStringList{});
  }
}

// A table of turns is played on one header. Its state carries over from row to row, so the rows
// depend on their order.
TEST_F(AppModelConversationTest, TheSharedFactsReachARoomsHeaderOncePerPersonAndTurn) {
  openReady();
  // Presence shows only while connected, and the second turn expects "Away".
  model::testing::seed(*model).presenceBoard().connected.set(true);
  model::testing::seed(*model).histories().loadActive = 3;  // no load starts
  model::RoomSummary direct = listedRoom("D");
  direct.type = model::RoomType::dm;
  model::testing::seed(*model).directory().rooms.set({direct});
  model::testing::seed(*model).directory().members.set({{"D", {{"alice", "member"}, {"bob", "member"}}}});
  main.drain();
  auto facts = std::make_shared<AppModelFacts>(*model);
  testing::ConversationHarness harness;
  ConversationContext context = harness.context();
  context.model = std::make_shared<AppModelConversation>(*model, facts);
  RoomHead head(context, "D", {});
  harness.drain();
  main.drain();

  const auto rename = [this](const std::string& user, const std::string& name) {
    // Replaces the person's whole entry, or adds one for an id that is not there yet.
    model::testing::seed(*model).directory().people.edit([&](auto& all) { all[user] = model::Person{user, name}; });
  };
  const auto presence = [this](const std::string& user, const std::string& status) {
    // The values go into the JSON as they are, so they must hold nothing that needs escaping.
    model->handleFrame(R"({"type":"presence","user":")" + user + R"(","online":true,"status":")" + status + R"("})");
  };
  // The changes are made in one turn; the other fields say how many refreshes that turn may cost
  // and what the header shows afterwards.
  struct Turn {
    const char* what;
    std::function<void()> changes;
    std::size_t refreshes;
    QString title;
    QStringList subtitle;
  };
  const std::vector<Turn> turns = {
      {"the partner renamed twice",
       [&] {
         // "Bo" is replaced before the turn ends, so the header goes straight to "Robert" with one
         // refresh.
         rename("bob", "Bo");
         rename("bob", "Robert");
       },
       1,
       "Robert",
       {}},
      {"the partner's presence twice",
       [&] {
         presence("bob", "busy");
         presence("bob", "away");
       },
       1,
       "Robert",
       {"Away"}},
      {"someone the header does not show",
       [&] {
         // zed is not a member of D, so neither change may touch the header, and the title and
         // subtitle of the turn before stay.
         rename("zed", "Zed");
         presence("zed", "busy");
       },
       0,
       "Robert",
       {"Away"}},
  };
  for (std::size_t index = 0; index < turns.size(); ++index) {
    const Turn& turn = turns[index];
    // Taken anew for each turn, so that each row counts its own refreshes.
    const std::size_t before = head.refreshes();
    turn.changes();
    EXPECT_EQ(head.refreshes(), before) << index << ": " << turn.what << ": said at the end of the turn";
    main.drain();
    EXPECT_EQ(head.refreshes() - before, turn.refreshes) << index << ": " << turn.what;
    EXPECT_EQ(head.title(), turn.title) << index << ": " << turn.what;
    EXPECT_EQ(head.subtitleTexts(), turn.subtitle) << index << ": " << turn.what;
  }
}

// A sent message is settled by two events, the outbox's and the socket's copy, which can come in
// either order. Both orders must turn the one pending line into the one sent line, with no redraw
// that shows it twice or not at all.
TEST_F(AppModelConversationTest, ASentMessageShowsOnceOnTheOpenConversationWhicheverCopyComesFirst) {
  openReady();
  model::testing::seed(*model).histories().loadActive = 3;  // no load starts
  model::testing::seed(*model).directory().rooms.set({listedRoom("A"), listedRoom("B")});
  main.drain();
  auto screens = std::make_shared<AppModelConversation>(*model, std::make_shared<AppModelFacts>(*model));
  testing::ConversationHarness harness;
  ConversationContext context = harness.context();
  context.model = screens;
  const std::string hello = R"({"kind":"message","text":"hello"})";

  for (const bool outboxFirst : {true, false}) {
    // Each order has a room of its own, so the second pass starts without the first one's message.
    const std::string room = outboxFirst ? "A" : "B";
    // The pending line and both events carry this id, by which they can be known as the same
    // message.
    const std::string msgId = "q-" + room;
    SCOPED_TRACE(outboxFirst ? "outbox event first" : "socket copy first");
    RoomView view(context, room);
    harness.drain();
    // Each pass opens a new view, and the newest list is the one that view draws into.
    testing::RecordingHistoryList& list = *harness.lists.back();
    model::testing::seed(*model).pendingOutbox().add(room, model::pendingLine(bridge::QueuedMessage{room, msgId, hello, 1}, "alice"));
    // Checked before the drain: the pending line must be there as soon as it is added. Its row id
    // is the message's id with "out-" in front.
    ASSERT_EQ(list.lastIds().back(), "out-" + msgId) << "shown in the turn of the send";
    main.drain();
    const std::size_t before = list.inputs.size();

    // The two events agree on the room, the message's id and the number 11.
    const bridge::ChatEvent sent{bridge::ChatEvent::Outbox{room, msgId, 11, std::nullopt}};
    const bridge::ChatEvent copy{bridge::ChatEvent::Message{
        bridge::ChatMessage{room, 11, 1, "dev-1", "alice", msgId, "2024-01-01T00:00:00.000Z", hello}}};
    model->handleEvent(outboxFirst ? sent : copy);
    EXPECT_EQ(list.inputs.size(), before) << "the settling is drawn once, at the end of its turn";
    // The first event's turn ends here, so the second one arrives when the first is already drawn.
    main.drain();
    model->handleEvent(outboxFirst ? copy : sent);
    main.drain();

    ASSERT_GT(list.inputs.size(), before);
    // Starts one before the settling, with the last redraw that showed the pending line: with
    // `before` at 2, the check runs from index 1. Exactly one match rules out a double as well as
    // a gap.
    for (std::size_t at = before - 1; at < list.inputs.size(); ++at) {
      const auto& lines = list.inputs[at].lines;
      EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [&msgId](const model::Line& line) { return line.msgId == msgId; }),
                1)
          << "redraw " << at;
    }
    // The row's id has lost its "out-", so the line now comes from the room's log and no longer
    // from the outbox.
    EXPECT_EQ(list.lastIds().back(), msgId) << "shown as sent";
  }
}

}  // namespace
}  // namespace corvane::app::desktop
