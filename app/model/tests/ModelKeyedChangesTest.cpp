// The model's keyed changes: which room, line, person or presence an event changed, coalesced per
// turn of the main executor, and the start-up's writes told in batches.
#include <nlohmann/json.hpp>

#include "app/model/IgnoringAnswer.h"
#include "app/model/testing/ModelSeed.h"
#include "app/model/tests/KeyedChangesLog.h"
#include "app/model/tests/ModelFixture.h"

namespace corvane::app::model::testing {
namespace {

RoomSummary keyedSummary(const std::string& room, std::uint64_t lastSeq) {
  return RoomSummary{room, RoomType::group, "full", "active", std::nullopt, 1, lastSeq, std::nullopt, std::uint64_t{3}};
}

bridge::ChatMessage keyedMessage(const std::string& room, std::uint64_t seq, const std::string& payload) {
  return bridge::ChatMessage{room,        seq, 1, "dev-x", "bob", "m" + std::to_string(seq), "2024-01-01T00:00:00.000Z",
                             payload};
}

std::string keyedText() { return R"({"kind":"message","text":"hi"})"; }

class ModelKeyedChangesTest : public ModelFixture {
 protected:
  void SetUp() override {
    openReady();
    seed(*model).histories().loadActive = 3;  // the loader's slots are taken: no load starts
    cores.at(0)->user = "alice";
    seed(*model).directory().rooms.set({keyedSummary("A", 10), keyedSummary("B", 10)});
    main.drain();
    keyed = std::make_unique<KeyedChangesLog>(model->changes());
    changes.clear();
  }
  void TearDown() override { settleLoaderWork(); }

  void message(const std::string& room, std::uint64_t seq, const std::string& payload = keyedText()) {
    model->handleEvent(bridge::ChatEvent{bridge::ChatEvent::Message{keyedMessage(room, seq, payload)}});
  }

  std::unique_ptr<KeyedChangesLog> keyed;
};

TEST_F(ModelKeyedChangesTest, AMessageInOneRoomNamesThatRoomOnlyAtTheEndOfTheTurn) {
  message("B", 11);
  EXPECT_TRUE(keyed->texts.empty()) << "nothing is said before the turn ends";
  main.drain();
  EXPECT_EQ(keyed->texts, (std::vector<std::string>{"summary B", "inserted B 11-11"}));
  EXPECT_TRUE(keyed->naming("A").empty());

  // An edit of that line says the line, not an insertion.
  keyed->texts.clear();
  message("B", 12, R"({"kind":"edit","target":"m11","text":"hey"})");
  main.drain();
  EXPECT_EQ(keyed->texts, (std::vector<std::string>{"summary B", "changed B m11"}));
}

TEST_F(ModelKeyedChangesTest, FiftyEventsInOneTurnGiveOneSignalPerRoomAndKind) {
  for (std::uint64_t seq = 11; seq < 36; ++seq) {
    message("A", seq);
    message("B", seq + 100);
  }
  main.drain();
  EXPECT_EQ(keyed->texts,
            (std::vector<std::string>{"summary A", "summary B", "inserted A 11-35", "inserted B 111-135"}));

  // Straight into the changes: each room and kind once, each line once in the order first noted.
  keyed->texts.clear();
  ModelChanges& notes = model->changes();
  for (int round = 0; round < 10; ++round) {
    notes.noteLineChanged("A", round % 2 ? "m2" : "m1");
    notes.noteLinesInserted("B", SeqRange{static_cast<std::uint64_t>(50 - round), 60});
    notes.notePresence("bo");
    notes.notePerson("bo");
    notes.noteRoomSummary("A");
  }
  EXPECT_FALSE(notes.settled());
  main.drain();
  EXPECT_TRUE(notes.settled());
  EXPECT_EQ(keyed->texts,
            (std::vector<std::string>{"summary A", "inserted B 41-60", "changed A m1,m2", "person bo", "presence bo"}));
}

TEST_F(ModelKeyedChangesTest, TheRoomListPeopleAndPresenceSayWhatChanged) {
  // A whole new list is compared with the one told before.
  seed(*model).directory().rooms.set({keyedSummary("B", 12), keyedSummary("C", 1)});
  seed(*model).directory().people.set({{"bo", Person{"bo", "Bo"}}, {"cy", Person{"cy", "Cy"}}});
  main.drain();
  EXPECT_EQ(keyed->texts, (std::vector<std::string>{"removed A", "added C", "summary B", "person bo", "person cy"}));

  keyed->texts.clear();
  seed(*model).directory().people.set({{"bo", Person{"bo", "Bo Berg"}}, {"cy", Person{"cy", "Cy"}}});
  model->handleFrame(R"({"type":"presence","user":"bo","online":true,"status":"busy"})");
  model->handleFrame(R"({"type":"presence","user":"bo","online":true,"status":"busy"})");
  model->handleFrame(R"({"type":"read","room":"C","seq":5})");
  main.drain();
  EXPECT_EQ(keyed->texts, (std::vector<std::string>{"summary C", "person bo", "presence bo"}))
      << "a presence that did not change says nothing";

  keyed->texts.clear();
  model->resetSession();
  main.drain();
  EXPECT_EQ(keyed->naming("B"), (std::vector<std::string>{"removed B,C"}));
}

TEST_F(ModelKeyedChangesTest, ARefreshSeedsEveryRoomsPageInOneChange) {
  constexpr int kRooms = 20;
  nlohmann::json list = nlohmann::json::array();
  for (int index = 0; index < kRooms; ++index) {
    const std::string room = "s" + std::to_string(index);
    list.push_back({{"roomId", room}, {"type", "group"}, {"historyMode", "full"}, {"state", "active"},
                    {"epoch", 1}, {"lastSeq", 3}});
    cores.at(0)->pages[room] = bridge::CachedPage{{keyedMessage(room, 2, keyedText()), keyedMessage(room, 3, keyedText())}, 3, false};
  }
  cores.at(0)->roomList = list.dump();
  http->respond = [](const kit::HTTPRequest&) { return kit::HTTPResponse{204, {}, {}}; };
  ASSERT_TRUE(run(ignoringAnswer(model->refresher().run())));
  EXPECT_EQ(countOf(AppField::logs), 1u);
  EXPECT_EQ(model->logs().size(), static_cast<std::size_t>(kRooms));
  EXPECT_EQ(std::count(keyed->texts.begin(), keyed->texts.end(), "inserted s7 2-3"), 1);
  EXPECT_EQ(std::count_if(keyed->texts.begin(), keyed->texts.end(),
                          [](const std::string& text) { return text.starts_with("inserted "); }),
            kRooms);
}

TEST_F(ModelKeyedChangesTest, TheLoadersCacheReadsAreToldInBatches) {
  constexpr int kRooms = 30;
  std::vector<RoomSummary> rooms;
  for (int index = 0; index < kRooms; ++index) {
    const std::string room = "c" + std::to_string(index);
    rooms.push_back(keyedSummary(room, 3));
    bridge::CachedHistory cached;
    cached.messages = {keyedMessage(room, 2, R"({"kind":"room-state","name":"Room )" + room + R"("})"),
                       keyedMessage(room, 3, keyedText())};
    cached.upTo = 3;
    cores.at(0)->caches[room] = cached;
  }
  seed(*model).histories().loadActive = 0;
  model->loader().noteRoomHeads(rooms);
  main.drain();
  for (const RoomSummary& room : rooms) {
    ASSERT_EQ(model->loads().at(room.roomId).status, RoomLoad::Status::cached) << room.roomId;
    EXPECT_EQ(model->logs().at(room.roomId).name(), "Room " + room.roomId);
  }
  // The heads once, then the loads' writes of the whole run together.
  EXPECT_LE(countOf(AppField::loads), 3u);
  EXPECT_LE(countOf(AppField::logs), 2u);
  EXPECT_EQ(keyed->naming("c4"), (std::vector<std::string>{"summary c4"}));
  // Each room's load as often as the loads are told (the heads, then the run), whatever its record
  // went through in between.
  for (const RoomSummary& room : rooms) {
    const auto said = std::count(keyed->roomParts.begin(), keyed->roomParts.end(), "load " + room.roomId);
    EXPECT_GE(said, 1) << room.roomId;
    EXPECT_LE(static_cast<std::size_t>(said), countOf(AppField::loads)) << room.roomId;
  }
}

// A room's members, shared settings, typing marks and load record are said by that room, once per
// turn whatever the number of writes, and only when the entry differs from the one told before; a
// room's pending lines are said at once.
TEST_F(ModelKeyedChangesTest, MembersSettingsTypingLoadsAndTheOutboxAreSaidByRoom) {
  RoomDirectory& directory = seed(*model).directory();
  const auto turn = [this] {
    main.drain();
    return std::exchange(keyed->roomParts, {});
  };
  using Parts = std::vector<std::string>;

  directory.members.edit([](auto& all) { all["A"] = {{"alice", "owner"}, {"bob", "member"}}; });
  directory.members.edit([](auto& all) { all["A"].push_back({"cy", "member"}); });
  EXPECT_TRUE(keyed->roomParts.empty()) << "nothing before the turn's end";
  EXPECT_EQ(turn(), Parts{"members A"});
  directory.members.edit([](auto&) {});
  EXPECT_EQ(turn(), Parts{}) << "an edit that changed nothing says nothing";

  directory.roomSettings.edit([](auto& all) { all["B"] = RoomSettings{"recent"}; });
  EXPECT_EQ(turn(), Parts{"settings B"});

  PresenceBoard& presence = seed(*model).presenceBoard();
  presence.typing.edit([](auto& all) { all["A"]["bob"] = kit::MonotonicInstant{}; });
  presence.typing.edit([](auto& all) { all["B"]["cy"] = kit::MonotonicInstant{}; });
  EXPECT_EQ(turn(), (Parts{"typing A", "typing B"}));

  RoomHistories& histories = seed(*model).histories();
  histories.loads.edit([](auto& all) { all["B"].attempts = 2; });
  EXPECT_EQ(turn(), Parts{"load B"});

  // Set wholesale: every room whose entry came, went or changed.
  directory.members.set({{"B", {{"alice", "owner"}}}});
  EXPECT_EQ(turn(), (Parts{"members A", "members B"}));

  // The outbox at once, without waiting for the turn.
  Line pending;
  pending.msgId = "out-1";
  pending.user = "alice";
  pending.pending = true;
  seed(*model).pendingOutbox().add("A", pending);
  EXPECT_EQ(keyed->roomParts, Parts{"outbox A"});
  EXPECT_EQ(seed(*model).pendingOutbox().take("A", "out-1")->msgId, "out-1");
  EXPECT_EQ(keyed->roomParts, (Parts{"outbox A", "outbox A"}));
  EXPECT_EQ(turn(), (Parts{"outbox A", "outbox A"}));
}

}  // namespace
}  // namespace corvane::app::model::testing
