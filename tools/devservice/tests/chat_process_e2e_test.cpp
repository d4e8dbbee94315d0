// Processing the frames queued for a room against the service: records opened in order, commits
// of every epoch relation, proposals committed at once or after a delay, and the account refresh a
// "devices" frame asks for.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chat/store_access.h"
#include "devservice/logic/utc_text.h"
#include "devservice/tests/chat_e2e_fixture.h"
#include "json/write.h"

namespace corvane::devservice::testing {
namespace {

using chat::ClientEvent;

// These two build expected events, so that tests can compare whole event lists and notice an extra
// event as well as a missing one.
ClientEvent room_event(const std::string& room) { return ClientEvent{ClientEvent::Room{room}}; }
ClientEvent error_event(const std::string& text) { return ClientEvent{ClientEvent::Error{text}}; }

// A frame member's number or text; 0 or "" when it is missing or of another kind.
std::uint64_t number_of(const json::Value& frame, std::string_view key) {
  // find gives null for a missing member and as_unsigned gives null for another kind, so a seq
  // sent as the text "2" reads as 0 here.
  const json::Value* member = frame.find(key);
  const std::uint64_t* value = member ? member->as_unsigned() : nullptr;
  return value ? *value : 0;
}
std::string text_of(const json::Value& frame, std::string_view key) {
  const json::Value* member = frame.find(key);
  const std::string* value = member ? member->as_text() : nullptr;
  return value ? *value : std::string();
}

// Alice and Bob in r1's group at epoch 1, Carol a member of the room with a device of her own but
// not in the group; Dan and Erin members with no device yet.
class ChatProcessE2e : public ChatOnService, public ::testing::Test {
 protected:
  // Alice founds the group with Bob, who then joins, which leaves the room at epoch 1 with one
  // commit in its log. That is why the records the tests make up start at seq 2.
  void SetUp() override {
    ASSERT_TRUE(service().add_room({"r1", {"alice", "bob", "carol", "dan", "erin"}, "full"}));
    alice = &device("alice");
    bob = &device("bob");
    carol = &device("carol");
    ASSERT_TRUE(found(*alice, "r1", {"bob"}));
    ASSERT_EQ(join(*bob, "r1"), chat::Result<bool>(true));
    settle();
    // Drops the events of the set-up, so that each test sees only its own.
    for (ChatDevice* each : {alice, bob, carol}) each->events->take();
  }

  // Expects the call to finish without waiting. Tests that make it wait start it themselves.
  void process(ChatDevice& device) {
    auto done = start(device.client->process());
    ASSERT_TRUE(done.ready());
  }
  void receive(ChatDevice& device, const json::Value& frame) {
    // Hands the frame to the client as text, past the service, so a test can deliver frames the
    // service never sent and its log doesn't change.
    ASSERT_TRUE(device.client->receive(json::to_json(frame))) << json::to_json(frame);
  }

  // A record of `from` in the room's current epoch, as the service hands it on.
  json::Value record_frame(ChatDevice& from, std::uint64_t seq, const std::string& text) {
    // Sealing needs the sender's room lock. It is given back on return, so the sender's room is
    // free again for the calls that follow.
    chat::RoomLock held = lock(from, "r1");
    const std::string msg_id = "m" + std::to_string(seq);
    const std::string payload = R"({"kind":"message","text":")" + text + "\"}";
    // The record is sealed in the order of the calls; seq is only written into the frame and can
    // be chosen freely.
    auto sealed = held.engine().encrypt(msg_id, crypto::as_bytes(payload));
    EXPECT_TRUE(sealed.has_value());
    json::Value::Object frame{{"at", utc_text(test.clock().now_ms())},
                              {"epoch", sealed->first},
                              {"msgId", msg_id},
                              {"record", sealed->second},
                              {"room", "r1"},
                              {"sender", from.id()},
                              {"seq", seq},
                              {"type", "record"},
                              {"user", from.user}};
    return json::Value(std::move(frame));
  }

  // Bob commits a new room key while Alice is away, so that she gets nothing: the commit frame the
  // service would have sent her. Alice is connected again afterwards.
  json::Value commit_alice_missed() {
    // Closed before the commit is made; with a live link Alice would receive it and there would be
    // nothing to miss.
    alice->link->close();
    {
      chat::RoomLock held = lock(*bob, "r1");
      EXPECT_EQ(drive(bob->client->commit_room(held.room, {}, true)), chat::Result<bool>(true));
    }
    std::optional<json::Value> posted;
    for (const std::string& text : service().frames_from(*bob->link->id())) {
      auto frame = json::parse_json_value(text);
      // Runs through all of Bob's frames and keeps the last commit, because a second call to this
      // helper must return the second commit and not the first again.
      if (frame && text_of(*frame, "type") == "commit") posted = std::move(*frame);
    }
    EXPECT_TRUE(posted.has_value());
    const json::Value* body = posted ? posted->find("body") : nullptr;
    const json::Value* records = body ? body->find("keyRecords") : nullptr;
    // The epoch is the one the commit was made in: Bob's first carries 1 and moves the room to 2.
    // Its seq is the log's size at this point, so nothing may be added to the log before it is
    // read.
    json::Value::Object frame{{"commit", body ? text_of(*body, "commit") : std::string()},
                              {"epoch", posted ? number_of(*posted, "epoch") : 0},
                              {"keyRecords", records ? *records : json::Value(json::Value::Array{})},
                              {"room", "r1"},
                              {"sender", bob->id()},
                              {"seq", static_cast<std::uint64_t>(service().room("r1")->log_size)},
                              {"type", "commit"}};
    EXPECT_TRUE(alice->link->connect(drive(alice->client->connect_query())).has_value());
    alice->events->take();
    return json::Value(std::move(frame));
  }

  // Takes the room lock for the reading, so don't call it while the test holds that device's lock
  // on r1. A device with no epoch in the room reads as 0.
  std::uint64_t epoch_of(ChatDevice& device) {
    chat::RoomLock held = lock(device, "r1");
    return held.engine().epoch().value().value_or(0);
  }
  // Read from the store, not from the client, so it shows what would survive a restart. It has no
  // value until a frame with a seq has been handled.
  std::optional<std::uint64_t> cursor(ChatDevice& device) {
    return chat::stored::read_number(*device.store, "room:r1:cursor");
  }

  ChatDevice* alice = nullptr;
  ChatDevice* bob = nullptr;
  ChatDevice* carol = nullptr;
};

TEST_F(ChatProcessE2e, RecordsAreOpenedAndReportedInArrivalOrder) {
  // The higher seq is delivered first on purpose: the client must report in the order of arrival
  // and not sort by seq.
  receive(*alice, record_frame(*bob, 3, "second"));
  receive(*alice, record_frame(*bob, 2, "first"));
  process(*alice);
  const std::vector<ClientEvent> seen = alice->events->take();
  ASSERT_EQ(seen.size(), 2u);
  std::vector<std::pair<std::uint64_t, std::string>> opened;
  for (const ClientEvent& event : seen) {
    const auto* message = std::get_if<ClientEvent::Message>(&event.value);
    ASSERT_NE(message, nullptr);
    ASSERT_TRUE(message->message.payload.has_value());
    EXPECT_EQ(message->message.user, "bob");
    opened.emplace_back(message->message.seq, text_of(*message->message.payload, "text"));
  }
  EXPECT_EQ(opened, (std::vector<std::pair<std::uint64_t, std::string>>{{3, "second"}, {2, "first"}}));
  // The cursor only moves forward.
  EXPECT_EQ(cursor(*alice), 3u);
  EXPECT_TRUE(alice->client->queued("r1").empty());
}

TEST_F(ChatProcessE2e, ACommitBelowTheRoomsEpochOnlyMovesTheCursor) {
  // A copy of the stored group state, compared afterwards to show that the old commit left it
  // untouched.
  const auto before = alice->store->get("room:r1:core");
  receive(
      *alice,
      json::Value(json::Value::Object{
          {"commit", "AAAA"}, {"epoch", 0u}, {"room", "r1"}, {"sender", bob->id()}, {"seq", 7u}, {"type", "commit"}}));
  process(*alice);
  // The commit isn't applied, but the room is still reported, just as for one that is.
  EXPECT_EQ(alice->events->take(), std::vector<ClientEvent>{room_event("r1")});
  EXPECT_EQ(cursor(*alice), 7u);
  EXPECT_EQ(alice->store->get("room:r1:core"), before);
  EXPECT_EQ(epoch_of(*alice), 1u);
}

TEST_F(ChatProcessE2e, ACommitOfTheRoomsEpochMovesTheGroupAndTheCursor) {
  // Made in epoch 1, where Alice still is, so it applies directly and takes her to 2.
  const json::Value commit = commit_alice_missed();
  receive(*alice, commit);
  process(*alice);
  EXPECT_EQ(epoch_of(*alice), 2u);
  EXPECT_EQ(alice->events->take(), std::vector<ClientEvent>{room_event("r1")});
  EXPECT_EQ(cursor(*alice), number_of(commit, "seq"));
}

TEST_F(ChatProcessE2e, ACommitWithoutSeqStillAppliesButIsReportedMalformed) {
  json::Value commit = commit_alice_missed();
  // The commit is applied before the missing seq is noticed: the epoch moves to 2, yet the error
  // takes the place of the room event and no cursor is stored.
  commit.as_object()->erase("seq");
  receive(*alice, commit);
  process(*alice);
  EXPECT_EQ(epoch_of(*alice), 2u);
  EXPECT_EQ(alice->events->take(), std::vector<ClientEvent>{error_event("malformed frame")});
  EXPECT_EQ(cursor(*alice), std::nullopt);
}

TEST_F(ChatProcessE2e, ACommitAboveTheRoomsEpochRejoins) {
  commit_alice_missed();
  // The first of Bob's commits is thrown away, so Alice at epoch 1 is handed one made in epoch 2.
  // With that gap she cannot apply it and has to join anew.
  const json::Value later = commit_alice_missed();
  ASSERT_EQ(number_of(later, "epoch"), 2u);
  receive(*alice, later);
  process(*alice);
  // The external commit moved the room past Bob's two.
  EXPECT_EQ(service().room("r1")->epoch, 4u);
  EXPECT_EQ(epoch_of(*alice), 4u);
  EXPECT_EQ(alice->events->take(), std::vector<ClientEvent>{room_event("r1")});
  // The cursor takes the seq of the frame she handled, not that of her own external commit, which
  // comes later in the log.
  EXPECT_EQ(cursor(*alice), number_of(later, "seq"));
}

TEST_F(ChatProcessE2e, ACommitThatDoesNotApplyReloadsAndRejoinsWithoutAnError) {
  // This commit names the epoch Alice is in, so she tries to apply it and fails. The same text
  // under epoch 0 in the test above was never tried.
  receive(
      *alice,
      json::Value(json::Value::Object{
          {"commit", "AAAA"}, {"epoch", 1u}, {"room", "r1"}, {"sender", bob->id()}, {"seq", 9u}, {"type", "commit"}}));
  process(*alice);
  // Joining anew is a commit of its own, which takes the room from 1 to 2 at the service too.
  EXPECT_EQ(service().room("r1")->epoch, 2u);
  EXPECT_EQ(epoch_of(*alice), 2u);
  EXPECT_EQ(alice->events->take(), std::vector<ClientEvent>{room_event("r1")});
  EXPECT_EQ(cursor(*alice), 9u);
}

TEST_F(ChatProcessE2e, ADelayedProposalWaitsForItsTimeThenCommits) {
  // With a delay the proposal isn't committed on arrival. The client asks through a Recheck event
  // to be called again after that many milliseconds.
  ASSERT_TRUE(service().propose_add("r1", carol->id(), 1500));
  settle();
  process(*alice);
  EXPECT_EQ(alice->events->take(), (std::vector<ClientEvent>{ClientEvent{ClientEvent::Recheck{"r1", 1500}}}));
  EXPECT_EQ(service().room("r1")->epoch, 1u);

  // One millisecond early: the room is looked at again, the timer kept.
  test.clock().advance_clock(1499);
  EXPECT_EQ(drive(alice->client->recheck("r1")), chat::Result<void>());
  EXPECT_EQ(alice->events->take(), std::vector<ClientEvent>{room_event("r1")});
  EXPECT_EQ(service().room("r1")->epoch, 1u);

  // Exactly at 1,500 ms the proposal is due: the limit itself counts.
  test.clock().advance_clock(1);
  EXPECT_EQ(drive(alice->client->recheck("r1")), chat::Result<void>());
  EXPECT_EQ(service().room("r1")->epoch, 2u);
  EXPECT_EQ(service().room("r1")->devices, (std::vector<std::string>{alice->id(), bob->id(), carol->id()}));
  const std::vector<ClientEvent> seen = alice->events->take();
  // The changed device list is reported before the room itself.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<ClientEvent::RoomDevices>(seen[0].value));
  EXPECT_EQ(seen[1], room_event("r1"));

  // The timer went with the commit.
  test.clock().advance_clock(5000);
  // With no timer left a recheck only reports the room. The epoch staying at 2 shows that nothing
  // is committed twice.
  EXPECT_EQ(drive(alice->client->recheck("r1")), chat::Result<void>());
  EXPECT_EQ(alice->events->take(), std::vector<ClientEvent>{room_event("r1")});
  EXPECT_EQ(service().room("r1")->epoch, 2u);
}

TEST_F(ChatProcessE2e, AProposalsDelayIsHandedOnAndWaitedForAMinuteAtMost) {
  // The largest delay a frame can carry. It is cut to 60,000 ms both in the event and for the time
  // the commit falls due, so no proposer can put a commit off for longer.
  ASSERT_TRUE(service().propose_add("r1", carol->id(), UINT64_MAX));
  settle();
  process(*alice);
  EXPECT_EQ(alice->events->take(), (std::vector<ClientEvent>{ClientEvent{ClientEvent::Recheck{"r1", 60'000}}}));
  test.clock().advance_clock(60'000);
  EXPECT_EQ(drive(alice->client->recheck("r1")), chat::Result<void>());
  EXPECT_EQ(service().room("r1")->epoch, 2u);
}

TEST_F(ChatProcessE2e, AProposalWithoutADelayIsCommittedAtOnce) {
  // A delay of 0 and no delay at all must act alike: both are committed in the same processing
  // call, without a Recheck.
  const std::vector<std::pair<std::string, std::optional<std::uint64_t>>> rows = {{"dan", 0}, {"erin", std::nullopt}};
  for (const auto& [user, delay] : rows) {
    ChatDevice& added = device(user);
    // Read anew for each row because the row before has moved the room: Dan takes it from 1 to 2,
    // Erin from 2 to 3.
    const std::uint64_t epoch = service().room("r1")->epoch;
    ASSERT_TRUE(service().propose_add("r1", added.id(), delay));
    settle();
    process(*alice);
    EXPECT_EQ(service().room("r1")->epoch, epoch + 1);
    const std::vector<ClientEvent> seen = alice->events->take();
    ASSERT_FALSE(seen.empty());
    // Only the last event is fixed, since the commit may report other things, such as the device
    // list, before the room.
    EXPECT_EQ(seen.back(), room_event("r1"));
  }
}

TEST_F(ChatProcessE2e, ARecheckAfterTheRoomMovedOnOnlyDropsTheTimer) {
  ASSERT_TRUE(service().propose_add("r1", carol->id(), 1500));
  settle();
  process(*alice);
  alice->events->take();
  {
    // Alice commits the proposal herself meanwhile.
    chat::RoomLock held = lock(*alice, "r1");
    // Commits the waiting proposal in epoch 1, so the timer that was set for that epoch is now out
    // of date. The block gives the lock back before the recheck.
    ASSERT_EQ(drive(alice->client->commit_room(held.room, {}, false)), chat::Result<bool>(true));
  }
  alice->events->take();
  test.clock().advance_clock(1500);
  EXPECT_EQ(drive(alice->client->recheck("r1")), chat::Result<void>());
  // Unlike the recheck that follows, this one reports nothing: it finds the old epoch's timer and
  // only removes it.
  EXPECT_TRUE(alice->events->take().empty());
  EXPECT_EQ(service().room("r1")->epoch, 2u);
  // Gone: the next recheck finds nothing due.
  EXPECT_EQ(drive(alice->client->recheck("r1")), chat::Result<void>());
  EXPECT_EQ(alice->events->take(), std::vector<ClientEvent>{room_event("r1")});
}

TEST_F(ChatProcessE2e, ARecheckOfARoomNeverSeenReportsTheRoom) {
  // An unknown room is no error, and the client reports it like any room with nothing due.
  EXPECT_EQ(drive(alice->client->recheck("r9")), chat::Result<void>());
  EXPECT_EQ(alice->events->take(), std::vector<ClientEvent>{room_event("r9")});
  // An id that cannot be a room's fails with the engine's refusal.
  EXPECT_EQ(drive(alice->client->recheck("a/b")),
            chat::Result<void>(std::unexpected(chat::state("room id isn't valid"))));
}

TEST_F(ChatProcessE2e, CaughtUpOnlyLoadsTheRoom) {
  // The total over all paths, so that any request made during processing would show, whichever it
  // was.
  const std::size_t requests = service().requests().size();
  receive(*alice, json::Value(json::Value::Object{{"room", "r1"}, {"type", "caught-up"}}));
  process(*alice);
  EXPECT_TRUE(alice->events->take().empty());
  EXPECT_EQ(service().requests().size(), requests);
  // The frame carries no seq, so there is nothing to move the cursor to.
  EXPECT_EQ(cursor(*alice), std::nullopt);
}

TEST_F(ChatProcessE2e, AMalformedFrameIsReportedAndTheNextOneStillHandled) {
  const json::Value good = record_frame(*bob, 2, "still here");
  std::vector<json::Value> malformed;
  // Each round leaves one member out of an otherwise good record, so each is shown to be required
  // on its own.
  for (const char* member : {"seq", "epoch", "sender", "user", "msgId", "at", "record"}) {
    json::Value without = good;
    without.as_object()->erase(member);
    malformed.push_back(std::move(without));
  }
  json::Value text_seq = good;
  // A number sent as text is refused, not converted.
  text_seq.as_object()->insert_or_assign("seq", "2");
  malformed.push_back(text_seq);
  json::Value negative_epoch = good;
  // An epoch has to be unsigned; -1 must not wrap round to a huge epoch.
  negative_epoch.as_object()->insert_or_assign("epoch", std::int64_t{-1});
  malformed.push_back(negative_epoch);
  malformed.emplace_back(
      json::Value::Object{{"epoch", "1"}, {"commit", "AAAA"}, {"room", "r1"}, {"seq", 3u}, {"type", "commit"}});
  malformed.emplace_back(json::Value::Object{{"epoch", 1u}, {"room", "r1"}, {"seq", 3u}, {"type", "commit"}});
  malformed.emplace_back(json::Value::Object{{"room", "r1"}, {"type", "proposal"}});
  malformed.emplace_back(json::Value::Object{{"fromSeq", "1"}, {"room", "r1"}, {"type", "fetch-more"}});

  for (const json::Value& frame : malformed) receive(*alice, frame);
  // Queued last, so it is reached only if none of the 13 broken frames stops the processing.
  receive(*alice, good);
  process(*alice);
  const std::vector<ClientEvent> seen = alice->events->take();
  ASSERT_EQ(seen.size(), malformed.size() + 1);
  for (std::size_t i = 0; i < malformed.size(); ++i) {
    // One error for each broken frame, in the order they were queued.
    EXPECT_EQ(seen[i], error_event("malformed frame")) << json::to_json(malformed[i]);
  }
  EXPECT_TRUE(std::holds_alternative<ClientEvent::Message>(seen.back().value));
  // Two of the broken commits carried seq 3. A cursor of 2, the good record's seq, shows that they
  // didn't move it; a cursor that had reached 3 would not have gone back.
  EXPECT_EQ(cursor(*alice), 2u);
}

TEST_F(ChatProcessE2e, ACommitWithoutAGroupLearnsItsKeyRecordsOrReportsItsBadCommit) {
  // Carol is in no group: Bob's commit is only read for its keys, and its seq still counts.
  const json::Value commit = commit_alice_missed();
  receive(*carol, commit);
  // The bad copy keeps the seq of the good one, so the cursor alone can't tell whether it counted.
  // The event list tells the two apart.
  json::Value bad = commit;
  bad.as_object()->insert_or_assign("commit", "not base64url!");
  receive(*carol, bad);
  process(*carol);
  // Without a group a readable commit still reports the room, and an unreadable one reports an
  // error instead of causing a join.
  EXPECT_EQ(carol->events->take(), (std::vector<ClientEvent>{room_event("r1"), error_event("commit isn't base64url")}));
  EXPECT_EQ(cursor(*carol), number_of(commit, "seq"));
}

TEST_F(ChatProcessE2e, ADeviceAddedWhileAwayJoinsByItsKeptWelcomeBeforeReadingTheReplayedLog) {
  // Carol's device is added while its socket is down: the Welcome frame never reaches it.
  carol->link->close();
  // No delay, so Alice commits the addition in the next processing call and the room moves to
  // epoch 2.
  ASSERT_TRUE(service().propose_add("r1", carol->id()));
  settle();
  process(*alice);
  ASSERT_EQ(service().room("r1")->epoch, 2u);
  for (const char* text : {"one", "two"}) {
    json::Value payload(json::Value::Object{{"kind", "message"}, {"text", text}});
    ASSERT_TRUE(drive(alice->client->send_message("r1", std::move(payload))).has_value());
  }

  // Back online, the service replays r1's whole log: two commits, then the two records.
  auto socket = carol->link->open(drive(carol->client->connect_query()));
  ASSERT_TRUE(socket.has_value());
  ASSERT_TRUE(start(carol->client->on_open(*socket, true)).ready());
  settle();
  // The log holds the founding commit at 1, the commit that added Carol at 2 and the records at 3
  // and 4. The two commits belong to epochs before hers.
  ASSERT_EQ(carol->client->queued("r1").size(), 4u);
  carol->events->take();
  const std::string welcome_path = "/rooms/r1/welcome?device=" + carol->id();
  // Counted after the connection is open and just before processing, so that the difference below
  // covers the processing call alone.
  const std::size_t looked_before = service().count("GET", welcome_path);
  process(*carol);

  std::vector<std::string> read;
  for (const ClientEvent& event : carol->events->take()) {
    if (const auto* message = std::get_if<ClientEvent::Message>(&event.value)) {
      const json::Value* text = message->message.payload ? message->message.payload->find("text") : nullptr;
      read.push_back(text && text->as_text() ? *text->as_text() : "?");
    }
  }
  EXPECT_EQ(read, (std::vector<std::string>{"one", "two"}));
  // Joining by a commit of its own would have moved both the device and the room to epoch 3.
  EXPECT_EQ(epoch_of(*carol), 2u) << "joined by the Welcome, not by a commit of its own";
  EXPECT_EQ(service().room("r1")->epoch, 2u);
  EXPECT_EQ(cursor(*carol), std::optional<std::uint64_t>(4));
  // Looked for once, not for every replayed frame.
  EXPECT_EQ(service().count("GET", welcome_path), looked_before + 1);
}

TEST_F(ChatProcessE2e, AFrameThatArrivesWhileARoomIsBusyIsLeftToTheCallThatOwnsIt) {
  // The first call takes the room and waits for its lock.
  std::optional<chat::RoomLock> held = lock(*alice, "r1");
  receive(*alice, record_frame(*bob, 2, "one"));
  auto first = start(alice->client->process());
  ASSERT_FALSE(first.ready());
  // Arrives after the first call has taken the room, so that call has to look at the queue again
  // before it ends; otherwise the frame would be left lying.
  receive(*alice, record_frame(*bob, 3, "two"));
  // Another call finds no room it may take and ends at once.
  auto second = start(alice->client->process());
  EXPECT_TRUE(second.ready());
  // Nothing may be opened without the room lock, so there are no events while the test holds it.
  EXPECT_TRUE(alice->events->events().empty());

  held.reset();
  settle();
  ASSERT_TRUE(first.ready());
  const std::vector<ClientEvent> seen = alice->events->take();
  // The first call handled both frames, in the order they came.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(std::get<ClientEvent::Message>(seen[0].value).message.seq, 2u);
  EXPECT_EQ(std::get<ClientEvent::Message>(seen[1].value).message.seq, 3u);
}

TEST_F(ChatProcessE2e, ADroppedCallLeavesTheRoomToTheNextOne) {
  std::optional<chat::RoomLock> held = lock(*alice, "r1");
  receive(*alice, record_frame(*bob, 2, "one"));
  receive(*alice, record_frame(*bob, 3, "two"));
  {
    // Dropped while it waits with the first frame in hand: that frame is gone.
    auto dropped = start(alice->client->process());
    ASSERT_FALSE(dropped.ready());
  }
  settle();
  held.reset();
  // Shows that the dropped call released its claim on the room; with the claim left behind, this
  // call would skip r1 and the second frame would stay unread.
  process(*alice);
  const std::vector<ClientEvent> seen = alice->events->take();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(std::get<ClientEvent::Message>(seen[0].value).message.seq, 3u);
}

TEST_F(ChatProcessE2e, ADevicesFrameRefreshesTheAccountBeforeItsEvent) {
  // Ten seconds after the refresh of opening.
  test.clock().advance_clock(10'000);
  service().devices_changed("alice");
  settle();
  // A "devices" frame concerns the account, so it isn't put in any room's queue.
  EXPECT_TRUE(alice->client->queued("r1").empty());
  const std::size_t refreshes = service().count("GET", "/account?device=" + alice->id());
  // Holding the answer shows the order: processing waits for the refresh, and the event isn't
  // there before the refresh is done.
  service().hold_next("/account");
  auto processing = start(alice->client->process());
  ASSERT_FALSE(processing.ready());
  EXPECT_TRUE(alice->events->events().empty());
  while (service().release_held()) settle();
  ASSERT_TRUE(processing.ready());
  EXPECT_EQ(alice->events->take(), std::vector<ClientEvent>{ClientEvent{ClientEvent::Devices{}}});
  EXPECT_EQ(service().count("GET", "/account?device=" + alice->id()), refreshes + 1);
  // The flag was taken: the next call refreshes nothing.
  process(*alice);
  EXPECT_TRUE(alice->events->take().empty());
  EXPECT_EQ(service().count("GET", "/account?device=" + alice->id()), refreshes + 1);
}

TEST_F(ChatProcessE2e, AFloodOfDevicesFramesRunsOneKeySetUpInTenSeconds) {
  test.clock().advance_clock(10'000);
  const std::string status = "/account?device=" + alice->id();
  const std::size_t refreshes = service().count("GET", status);
  // 50 rounds of 100 ms cover 5 seconds. The first round refreshes, and the other 49 fall inside
  // its ten seconds, so they add neither a request nor an event.
  for (int i = 0; i < 50; ++i) {
    service().devices_changed("alice");
    settle();
    process(*alice);
    test.clock().advance_clock(100);
  }
  EXPECT_EQ(service().count("GET", status), refreshes + 1);
  EXPECT_EQ(alice->events->take(), std::vector<ClientEvent>{ClientEvent{ClientEvent::Devices{}}});
  // The change that came meanwhile is not lost: the first processing once the time is up runs it.
  test.clock().advance_clock(10'000);
  // No new frame is needed: the change held back during the flood was remembered, and several of
  // them together make one refresh and one event.
  process(*alice);
  EXPECT_EQ(service().count("GET", status), refreshes + 2);
  EXPECT_EQ(alice->events->take(), std::vector<ClientEvent>{ClientEvent{ClientEvent::Devices{}}});
}

TEST_F(ChatProcessE2e, AFloodOfRoomIdsKeepsABoundedNumberOfEnginesAndNeverDropsOneInUse) {
  // Held to the end of the test. This is what marks the engine as in use while the flood pushes
  // others out.
  chat::RoomLock in_use = lock(*alice, "r1");
  const std::shared_ptr<chat::LockedEngine> engine = in_use.room;
  const json::Value sample = record_frame(*bob, 2, "hi");
  for (int i = 0; i < 300; ++i) {
    json::Value frame = sample;
    // Each copy names a room of its own, so each makes the client load another engine. The record
    // was sealed for r1, and this test doesn't look at what becomes of it.
    frame.as_object()->insert_or_assign("room", json::Value("flood-" + std::to_string(i)));
    receive(*alice, frame);
  }
  process(*alice);
  const auto loaded = alice->client->engines().loaded_engines();
  EXPECT_EQ(loaded.size(), chat::RoomEngines::kMaxLoaded);
  const auto r1 = loaded.find("r1");
  ASSERT_NE(r1, loaded.end()) << "the engine in use stays";
  // The very same object, not one loaded again under the same name. A second engine would leave
  // the lock held here guarding a different one.
  EXPECT_EQ(r1->second, engine);
  EXPECT_FALSE(engine->retired.load());
  EXPECT_TRUE(loaded.contains("flood-99")) << "the most recent stay (rooms are taken in the order they came)";
  EXPECT_FALSE(loaded.contains("flood-0")) << "the least recent go";
}

TEST_F(ChatProcessE2e, RecordsOfASenderWhoseCertificateCannotBeHadAskForItOnceInThirtySeconds) {
  // Seqs 2 to 51, so 50 records from a sender the service doesn't know. Without a memory of the
  // failed lookup each would ask for the certificate.
  for (std::uint64_t seq = 2; seq < 52; ++seq) {
    json::Value frame = record_frame(*bob, seq, "hi");
    frame.as_object()->insert_or_assign("sender", json::Value("device-ghost"));
    receive(*alice, frame);
  }
  process(*alice);
  EXPECT_EQ(service().count("GET", "/devices/device-ghost/certificate"), 1u);
  // At exactly 30 seconds the failed lookup no longer holds, so one more record leads to one more
  // request.
  test.clock().advance_clock(30'000);
  json::Value frame = record_frame(*bob, 52, "hi");
  frame.as_object()->insert_or_assign("sender", json::Value("device-ghost"));
  receive(*alice, frame);
  process(*alice);
  EXPECT_EQ(service().count("GET", "/devices/device-ghost/certificate"), 2u);
}

}  // namespace
}  // namespace corvane::devservice::testing
