// The chat core's events on an open model: logs, history positions, the room list, typing, the
// socket's state, device alerts, settled messages, rechecks and the keys state.
#include "app/model/testing/ModelSeed.h"
#include "app/model/tests/ModelFixture.h"

namespace corvane::app::model::testing {
namespace {

// Feeds chat events to an open model and checks which parts of its state move: logs, rooms, load
// records, typing marks, alert, outbox and keys. handle passes one event in and drains the main
// queue, so the work it started has run before the checks. The changes list records the fields the
// model announced, in order, and is cleared just before the event whose announcements matter. Room
// r1 starts with lastSeq 10 and readSeq 3, and many of the expected numbers follow from these.
class ModelEventsTest : public ModelFixture {
 protected:
  void SetUp() override {
    openReady();
    // The loader's slots are taken: what events do to load records stays to be seen.
    seed(*model).histories().loadActive = 3;
    // Messages from alice count as the user's own, and those from bob as another's.
    core().user = "alice";
    seed(*model).directory().rooms.set({summary("r1", 10)});
    // Opening and seeding announce fields too; they must not count towards a test.
    changes.clear();
  }

  // The first session made. After a reset and a new opening this is still the old one, and the new
  // one is cores.at(1).
  FakeChatSession& core() { return *cores.at(0); }

  static RoomSummary summary(const std::string& room, std::uint64_t lastSeq, const std::string& type = "group") {
    return RoomSummary{room,         RoomType::fromText(type), "full", "active", std::nullopt, 1, lastSeq,
                       std::nullopt, std::uint64_t{3}};
  }
  // An unreadable message is one without a payload; its other fields are the same.
  static bridge::ChatMessage message(const std::string& room, std::uint64_t seq, const std::string& user,
                                     bool readable = true) {
    bridge::ChatMessage made{room,        seq, 1, "dev-x", user, "m" + std::to_string(seq), "2024-01-01T00:00:00.000Z",
                             std::nullopt};
    if (readable) made.payloadJson = R"({"kind":"message","text":"hi"})";
    return made;
  }
  void handle(bridge::ChatEvent::Value value) {
    model->handleEvent(bridge::ChatEvent{std::move(value)});
    main.drain();
  }
  // Head equals after, so the record starts with nothing left to load. The change list is cleared
  // so that the seeding is not taken for the event's work.
  void setLoad(const std::string& room, RoomLoad::Status status, std::uint64_t after, std::int64_t attempts = 0) {
    RoomLoad record;
    record.status = status;
    record.after = after;
    record.head = after;
    record.attempts = attempts;
    seed(*model).histories().loads.edit([&](std::map<std::string, RoomLoad>& loads) { loads[room] = record; });
    changes.clear();
  }
  // Uses at(), which throws for a room without a record, so a lookup cannot create the record it
  // is checking for.
  const RoomLoad& load(const std::string& room) { return model->loads().at(room); }
  bool queued(const std::string& room) {
    const auto& queue = model->histories().loadQueue;
    return std::find(queue.begin(), queue.end(), room) != queue.end();
  }
};

TEST_F(ModelEventsTest, AMessageEntersTheLogTheListAndTheHistoryPosition) {
  struct Case {
    const char* name;
    bridge::ChatMessage message;
    std::optional<RoomLoad::Status> load;  // the room's load record before, at `after` 10
    std::uint64_t lastSeq;                 // the summary's lastSeq after
    std::optional<std::uint64_t> readSeq;
    std::optional<std::uint64_t> after;
    bool forced;
    std::uint64_t refreshes;
  };
  // A done or cached load at 10 moves to 11 when message 11 arrives. Message 12 leaves it at 10,
  // since 11 is still missing, and a partial load does not move. An unreadable message 11 also
  // leaves it at 10, but forces a new load. Only an own message above lastSeq moves the read
  // position, from 3 to 11; message 10 changes neither number.
  const Case cases[] = {
      {"own message", message("r1", 11, "alice"), std::nullopt, 11, 11, std::nullopt, false, 0},
      {"another's message", message("r1", 11, "bob"), std::nullopt, 11, 3, std::nullopt, false, 0},
      {"not above lastSeq", message("r1", 10, "alice"), std::nullopt, 10, 3, std::nullopt, false, 0},
      {"unlisted room", message("r9", 1, "bob"), std::nullopt, 10, 3, std::nullopt, false, 1},
      {"after + 1 on a done load", message("r1", 11, "bob"), RoomLoad::Status::done, 11, 3, 11, false, 0},
      {"after + 2 on a done load", message("r1", 12, "bob"), RoomLoad::Status::done, 12, 3, 10, false, 0},
      {"after + 1 on a cached load", message("r1", 11, "bob"), RoomLoad::Status::cached, 11, 3, 11, false, 0},
      {"after + 1 on a partial load", message("r1", 11, "bob"), RoomLoad::Status::partial, 11, 3, 10, false, 0},
      {"unreadable", message("r1", 11, "bob", false), RoomLoad::Status::done, 11, 3, 10, true, 0},
      {"unreadable without a load", message("r1", 11, "bob", false), std::nullopt, 11, 3, std::nullopt, false, 0},
  };
  for (const Case& c : cases) {
    // One model serves all the rows, so each starts again from empty logs, loads and queue and a
    // fresh r1.
    ModelSeed parts = seed(*model);
    parts.histories().loads.set({});
    parts.histories().loadQueue.clear();
    parts.directory().rooms.set({summary("r1", 10)});
    parts.histories().logs.set({});
    if (c.load) setLoad("r1", *c.load, 10);
    // The counter keeps running across rows, so only the difference is compared.
    const std::uint64_t refreshesBefore = model->started().refreshes;
    changes.clear();

    handle(bridge::ChatEvent::Message{c.message});
    ASSERT_EQ(model->logs().count(c.message.room), 1u) << c.name;
    // The unreadable message takes a line too, so the log has a place for it.
    EXPECT_EQ(model->logs().at(c.message.room).lines().size(), 1u) << c.name;
    EXPECT_EQ(model->rooms().at(0).lastSeq, c.lastSeq) << c.name;
    EXPECT_EQ(model->rooms().at(0).readSeq, c.readSeq) << c.name;
    if (c.message.room != "r1") {
      // Listed at once as the model knows it, until the list read it started says what it is.
      ASSERT_EQ(model->rooms().size(), 2u) << c.name;
      const RoomSummary& listed = model->rooms().at(1);
      EXPECT_EQ(listed.roomId, c.message.room) << c.name;
      EXPECT_EQ(listed.type, RoomType::group) << c.name;
      EXPECT_EQ(listed.lastSeq, c.message.seq) << c.name;
      EXPECT_EQ(listed.lastRecordSeq, c.message.seq) << c.name;
      EXPECT_EQ(listed.readSeq, std::nullopt) << c.name << ": another's message is unread";
    } else if (c.lastSeq == 10) {
      // Only the row with message 10 gets here. Writing back an equal lastSeq must not announce
      // the rooms again.
      EXPECT_EQ(countOf(AppField::rooms), 0u) << c.name << ": rooms untouched";
    }
    if (c.after) {
      EXPECT_EQ(load("r1").after, *c.after) << c.name;
      // Head is the highest number heard of, even when after cannot follow. With message 12, head
      // 12 and after 10 show that 11 and 12 are still to load.
      EXPECT_EQ(load("r1").head, std::max<std::uint64_t>(10, c.message.seq)) << c.name;
      EXPECT_EQ(load("r1").force, c.forced) << c.name;
      EXPECT_EQ(queued("r1"), c.forced) << c.name;
    } else {
      // A message does not start a load for a room that has no record, even when it is unreadable.
      EXPECT_TRUE(model->loads().empty()) << c.name << ": no record is made";
      EXPECT_TRUE(model->histories().loadQueue.empty()) << c.name;
    }
    EXPECT_EQ(model->started().refreshes - refreshesBefore, c.refreshes) << c.name;
  }
}

TEST_F(ModelEventsTest, AMessageTakesItsSendersTypingMarkAndAlwaysTellsTyping) {
  handle(bridge::ChatEvent::Typing{"r1", "bob"});
  handle(bridge::ChatEvent::Typing{"r1", "carol"});
  EXPECT_EQ(model->typing().at("r1").size(), 2u);
  // A mark holds the monotonic time at which it was set, which is what its age is measured from.
  EXPECT_EQ(model->typing().at("r1").at("bob"), monotonic->now());
  changes.clear();
  handle(bridge::ChatEvent::Message{message("r1", 11, "bob")});
  // The sender is no longer typing once the message is there, while carol's mark is another's and
  // stays.
  EXPECT_EQ(model->typing().at("r1").count("bob"), 0u);
  EXPECT_EQ(model->typing().at("r1").count("carol"), 1u);
  EXPECT_EQ(countOf(AppField::typing), 1u);
  handle(bridge::ChatEvent::Message{message("r2", 1, "dave")});
  EXPECT_EQ(countOf(AppField::typing), 2u) << "told even when no mark went";
  EXPECT_EQ(model->typing().count("r2"), 0u);
}

TEST_F(ModelEventsTest, TypingMarksStayBoundedToListedRoomsAndMembers) {
  // Distinct unknown users in distinct unknown rooms, and in the listed room whose members are unknown.
  for (int frame = 0; frame < 200'000; ++frame) {
    const std::string n = std::to_string(frame);
    model->handleEvent(bridge::ChatEvent{bridge::ChatEvent::Typing{"x" + n, "u" + n}});
    model->handleEvent(bridge::ChatEvent{bridge::ChatEvent::Typing{"r1", "v" + n}});
  }
  ASSERT_EQ(model->typing().size(), 1u) << "marks only for the listed room";
  // With r1's members unknown, a typist cannot be checked, so the number of marks is capped
  // instead.
  EXPECT_EQ(model->typing().at("r1").size(), kMaxTypersWithoutMembers);

  // With the room's members known, only they type there.
  seed(*model).directory().members.set({{"r1", {RoomMember{"bob", "member"}, RoomMember{"carol", "member"}}}});
  // Makes the marks left by the loop exactly as old as the window, so the next event must remove
  // them.
  monotonic->advance(kTypingShownFor);
  // mallory is not a member and gets no mark, but the event still sweeps out old ones. The room's
  // entry goes with its last mark.
  handle(bridge::ChatEvent::Typing{"r1", "mallory"});
  EXPECT_TRUE(model->typing().empty()) << "the shown window is over: every old mark went";
  handle(bridge::ChatEvent::Typing{"r1", "bob"});
  monotonic->advance(std::chrono::seconds(1));
  handle(bridge::ChatEvent::Typing{"r1", "carol"});
  EXPECT_EQ(model->typing().at("r1").size(), 2u) << "honest typing shows";
  // bob typed one second before carol. After this step bob's mark is exactly as old as the window
  // and carol's is one second younger, so only carol's stays.
  monotonic->advance(kTypingShownFor - std::chrono::seconds(1));
  handle(bridge::ChatEvent::Typing{"r1", "nobody"});
  EXPECT_EQ(model->typing().at("r1").count("bob"), 0u) << "a mark as old as the window is stale";
  EXPECT_EQ(model->typing().at("r1").count("carol"), 1u);
}

TEST_F(ModelEventsTest, ATypingMarkAgesOnTheMonotonicClockWhateverTheWallClockDoes) {
  seed(*model).directory().members.set({{"r1", {RoomMember{"bob", "member"}}}});
  // The wall clock is moved back, ahead and back again while a mark is shown. Measuring age by it
  // would keep the mark too long or drop it too early.
  const double wallSteps[] = {-3600, 3600, -86'400};
  for (const double wallStep : wallSteps) {
    SCOPED_TRACE(wallStep);
    handle(bridge::ChatEvent::Typing{"r1", "bob"});
    storeFixture.clock->advance(wallStep);
    // One millisecond short of the window the mark must stay, and one more makes it go, so an age
    // equal to the window is already over.
    monotonic->advance(kTypingShownFor - std::chrono::milliseconds(1));
    // nobody is not a member, so this event only triggers the sweep and does not add a mark.
    handle(bridge::ChatEvent::Typing{"r1", "nobody"});
    EXPECT_EQ(model->typing().at("r1").count("bob"), 1u) << "still within the window";
    monotonic->advance(std::chrono::milliseconds(1));
    handle(bridge::ChatEvent::Typing{"r1", "nobody"});
    EXPECT_TRUE(model->typing().empty()) << "gone once the window is over";
  }
}

TEST_F(ModelEventsTest, ARoomEventForcesALoadOrRefreshesTheList) {
  const std::uint64_t refreshes = model->started().refreshes;
  // Starts with 5 attempts used, so the 0 below shows that a room event gives the load a fresh set
  // of tries.
  setLoad("r1", RoomLoad::Status::partial, 10, 5);
  handle(bridge::ChatEvent::Room{"r1"});
  EXPECT_EQ(load("r1").attempts, 0);
  EXPECT_EQ(load("r1").status, RoomLoad::Status::queued);
  EXPECT_TRUE(load("r1").force);
  EXPECT_TRUE(queued("r1"));
  EXPECT_EQ(model->started().refreshes, refreshes);

  // Asked again while queued: the room keeps its one place.
  handle(bridge::ChatEvent::Room{"r1"});
  EXPECT_EQ(std::count(model->histories().loadQueue.begin(), model->histories().loadQueue.end(), "r1"), 1);

  // r9 is not listed, so there is no load to force; the model asks for the room list again and
  // makes no load record.
  handle(bridge::ChatEvent::Room{"r9"});
  EXPECT_EQ(model->started().refreshes, refreshes + 1);
  EXPECT_EQ(model->loads().count("r9"), 0u);
  // Listed at once as the model knows it, until the list read it started says what it is.
  const RoomSummary* listed = model->directory().findRoom("r9");
  ASSERT_NE(listed, nullptr);
  EXPECT_EQ(listed->type, RoomType::group);
  // A room event carries no sequence number, so the placeholder starts at 0. A message for an
  // unlisted room gives its own number instead.
  EXPECT_EQ(listed->lastSeq, 0u);
}

TEST_F(ModelEventsTest, ConnectingRetriesFailedLoadsBeforeConnectedTurnsTrue) {
  // A failed load with its tries used up, to be put back in the queue when the connection returns.
  setLoad("r1", RoomLoad::Status::failed, 10, 5);
  handle(bridge::ChatEvent::Status{true});
  EXPECT_TRUE(model->connected());
  EXPECT_EQ(load("r1").status, RoomLoad::Status::queued);
  EXPECT_EQ(load("r1").attempts, 0);
  // Compares where each field is first announced. If loads were not announced at all, the search
  // would give the end of the list and the comparison would fail.
  const auto firstLoads = std::find(changes.begin(), changes.end(), AppField::loads);
  const auto firstConnected = std::find(changes.begin(), changes.end(), AppField::connected);
  EXPECT_LT(firstLoads, firstConnected) << "the retry comes first";

  // Puts the record back to failed. Only the step from disconnected to connected retries, so a
  // repeated true must not queue it or announce anything.
  setLoad("r1", RoomLoad::Status::failed, 10, 5);
  handle(bridge::ChatEvent::Status{true});
  EXPECT_EQ(load("r1").status, RoomLoad::Status::failed) << "already connected: no retry";
  EXPECT_TRUE(changes.empty());
}

TEST_F(ModelEventsTest, AnUnlinkedDeviceInARoomRaisesOneAlert) {
  // The device and user ids are the same in each change, since only added and approved decide
  // about the alert.
  const auto change = [](bool added, bool approved) { return bridge::RoomDeviceChange{"d", "u", added, approved}; };
  // An approved device that was added and an unapproved one that was removed are both ordinary.
  // The alert needs added and not approved together.
  handle(bridge::ChatEvent::RoomDevices{"r1", {change(true, true), change(false, false)}, 0});
  EXPECT_FALSE(model->alert());

  // Two unapproved devices in one event give one alert, so its text speaks of a single device.
  // Nothing names r9, so it is called Group.
  handle(bridge::ChatEvent::RoomDevices{"r9", {change(true, false), change(true, false)}, 0});
  EXPECT_EQ(model->alert(),
            "A device that isn't linked to its owner's account was added to Group. Messages from it "
            "won't be shown.");
  EXPECT_EQ(countOf(AppField::alert), 1u);

  // The name arrives as a message, so the alert must take it from the room's log. r1 is then
  // called Ops instead of Group.
  bridge::ChatMessage named = message("r1", 11, "bob");
  named.payloadJson = R"({"kind":"room-state","name":"Ops"})";
  handle(bridge::ChatEvent::Message{named});
  handle(bridge::ChatEvent::RoomDevices{"r1", {change(true, false)}, 0});
  EXPECT_EQ(model->alert(),
            "A device that isn't linked to its owner's account was added to Ops. Messages from it "
            "won't be shown.");
  // A listed channel without a name is called by its type, so the fallback is not just the word
  // Group.
  seed(*model).directory().rooms.set({summary("c1", 1, "channel")});
  handle(bridge::ChatEvent::RoomDevices{"c1", {change(true, false)}, 0});
  EXPECT_EQ(model->alert(),
            "A device that isn't linked to its owner's account was added to Channel. Messages from "
            "it won't be shown.");
}

TEST_F(ModelEventsTest, ASettledMessageLeavesTheOutbox) {
  const auto pending = [](const std::string& msgId) {
    return pendingLine(bridge::QueuedMessage{"r1", msgId, R"({"kind":"message","text":"x"})", 1}, "alice");
  };
  seed(*model).pendingOutbox().outbox.set({{"r1", {pending("a"), pending("b")}}});

  // The service's refusal code is said in words.
  handle(bridge::ChatEvent::Outbox{"r1", "a", std::nullopt, "code:not-member not a member of this room"});
  ASSERT_EQ(model->outbox().at("r1").size(), 1u);
  EXPECT_EQ(model->outbox().at("r1")[0].msgId, "b");
  EXPECT_EQ(model->error(), "A message couldn't be sent: You're not a member of this conversation.");
  EXPECT_EQ(model->started().roomOpenings, 0u);

  // A sequence number means the message was sent. Its pending line moves into the log, and r1
  // keeps an empty list in the outbox.
  handle(bridge::ChatEvent::Outbox{"r1", "b", 12, std::nullopt});
  EXPECT_TRUE(model->outbox().at("r1").empty());
  ASSERT_TRUE(model->logs().contains("r1"));
  EXPECT_TRUE(model->logs().at("r1").holds("b")) << "the pending line became the log's line";
  EXPECT_EQ(model->started().roomOpenings, 0u) << "the log holds it: nothing to read";

  // A sent message without a pending line here comes back through the room's history.
  handle(bridge::ChatEvent::Outbox{"r1", "c", 13, std::nullopt});
  EXPECT_EQ(model->started().roomOpenings, 1u);

  // Clears the earlier refusal, so the check below is about the next event alone.
  model->dismissError();
  const auto before = model->outbox();
  // With neither a number nor an error there is nothing to settle. The event must not add an entry
  // for r7, show an error or start a read.
  handle(bridge::ChatEvent::Outbox{"r7", "z", std::nullopt, std::nullopt});
  EXPECT_EQ(model->outbox(), before);
  EXPECT_FALSE(model->error());
  EXPECT_EQ(model->started().roomOpenings, 1u);
}

TEST_F(ModelEventsTest, RechecksWaitTheirDelayAndNotPastAReset) {
  handle(bridge::ChatEvent::Recheck{"r1", 0});
  EXPECT_EQ(core().rechecked, std::vector<std::string>{"r1"}) << "0: at once";

  handle(bridge::ChatEvent::Recheck{"r2", 5000});
  // One millisecond short of the 5000 nothing may be rechecked. The queue is drained after each
  // step of the timers, so that woken work has run before the check.
  timers->advance(std::chrono::milliseconds(4999));
  main.drain();
  EXPECT_EQ(core().rechecked.size(), 1u);
  timers->advance(std::chrono::milliseconds(1));
  main.drain();
  EXPECT_EQ(core().rechecked, (std::vector<std::string>{"r1", "r2"}));

  handle(bridge::ChatEvent::Recheck{"r3", 5000});
  // The reset falls within the wait, so r3 must not be rechecked when its time comes. The count
  // stays at 2, from r1 and r2.
  model->resetSession();
  timers->advance(std::chrono::milliseconds(5000));
  main.drain();
  EXPECT_EQ(core().rechecked.size(), 2u) << "none after a reset during the sleep";

  // A delay beyond what the timers count waits their longest.
  ASSERT_TRUE(run(model->openSignedInSession()));
  // The largest unsigned value does not fit the timers' range and is cut to the largest 32-bit
  // signed number of milliseconds, about 24.8 days. Wrapping round instead could make the wait
  // short or negative.
  handle(bridge::ChatEvent::Recheck{"r4", UINT64_MAX});
  // One pending timer means the wait for r3 left none behind.
  EXPECT_EQ(timers->pending(), 1u);
  timers->advance(std::chrono::milliseconds(std::numeric_limits<std::int32_t>::max()));
  main.drain();
  // The recheck goes to the second session, which was opened after the reset.
  EXPECT_EQ(cores.at(1)->rechecked, std::vector<std::string>{"r4"});
}

TEST_F(ModelEventsTest, ADevicesEventRereadsTheKeysState) {
  // The fake's answer is changed before the event, so the new state can only come from asking
  // again.
  core().needs = bridge::KeysNeed::upgrade;
  handle(bridge::ChatEvent::Devices{});
  EXPECT_EQ(model->keys(), bridge::KeysNeed::upgrade);
  // A failed read keeps the last known state and announces nothing, so being offline does not
  // change what the user is asked to do about keys.
  core().needFailure = std::make_exception_ptr(bridge::NativeError::http(0, "offline"));
  changes.clear();
  handle(bridge::ChatEvent::Devices{});
  EXPECT_EQ(model->keys(), bridge::KeysNeed::upgrade);
  EXPECT_TRUE(changes.empty());
}

// The core dropped frames it could not hold: the socket reconnects, and nothing else changes.
TEST_F(ModelEventsTest, AReconnectEventReconnectsTheSocketOnly) {
  ASSERT_EQ(sockets.size(), 1u);
  handle(bridge::ChatEvent::Reconnect{});
  // A reconnect is a single request to the same socket; it is not stopped first.
  EXPECT_EQ(sockets.at(0)->reconnects, 1);
  EXPECT_EQ(sockets.at(0)->stops, 0);
  EXPECT_TRUE(changes.empty());
}

TEST_F(ModelEventsTest, AnErrorEventIsOneLineAndNothingElse) {
  ::testing::internal::CaptureStdout();
  // The text goes to standard output with a prefix and a newline, and no field of the model is
  // announced, so the user is not shown it.
  handle(bridge::ChatEvent::Error{"the socket closed"});
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "chat: the socket closed\n");
  EXPECT_TRUE(changes.empty());
}

}  // namespace
}  // namespace corvane::app::model::testing
