// The history loader over the gated core: the cache step, the service step, failures and their
// timed retries, the three load slots, resets, and the room heads of the room list.
#include <filesystem>

#include <nlohmann/json.hpp>

#include "app/model/testing/ModelSeed.h"
#include "app/model/tests/ModelFixture.h"

namespace corvane::app::model::testing {
namespace {

using std::chrono::milliseconds;

// Drives the loader on a session that is already open. The core's gates hold answers back,
// main.drain() runs the queued turns and the fake timers move time, so a test decides when each
// step of a load happens. The core's call log then shows which reads took place.
class ModelLoaderTest : public ModelFixture {
 protected:
  void TearDown() override { settleLoaderWork(); }
  void SetUp() override {
    openReady();
    // Opening the session makes changes of its own. They are dropped so that a test sees just
    // those that its loads cause.
    changes.clear();
  }

  FakeChatSession& core(std::size_t index = 0) { return *cores.at(index); }

  // A room list entry for the loader. When lastRecordSeq is given, the loader takes it as the
  // room's head in place of lastSeq, even if it is the larger of the two.
  static RoomSummary listed(const std::string& room, std::uint64_t lastSeq,
                            std::optional<std::uint64_t> lastRecordSeq = std::nullopt) {
    return RoomSummary{room, RoomType::group, "full", "active", std::nullopt, 1, lastSeq, lastRecordSeq, std::nullopt};
  }
  // A message without a payload is how the core reports one that this device could not read. It
  // keeps its seq and msgId, so it still gets a line in the log.
  static bridge::ChatMessage loaderMessage(const std::string& room, std::uint64_t seq, bool readable = true) {
    bridge::ChatMessage made{room,        seq, 1, "dev-x", "bob", "m" + std::to_string(seq), "2024-01-01T00:00:00.000Z",
                             std::nullopt};
    if (readable) made.payloadJson = R"({"kind":"message","text":"hi"})";
    return made;
  }
  // Both ends are included, so 1 to 3 gives three messages. A range whose end lies below its
  // start, such as 1 to 0, gives an empty batch, which the case with head 0 relies on.
  static std::vector<bridge::ChatMessage> loaderBatch(const std::string& room, std::uint64_t from, std::uint64_t to) {
    std::vector<bridge::ChatMessage> batch;
    for (std::uint64_t seq = from; seq <= to; ++seq) batch.push_back(loaderMessage(room, seq));
    return batch;
  }
  // Writes the record past the loader: the room is neither queued nor started by this. A test that
  // wants it loaded must also put it in the queue and call pump().
  void setRecord(const std::string& room, RoomLoad record) {
    seed(*model).histories().loads.edit([&](std::map<std::string, RoomLoad>& loads) { loads[room] = record; });
  }
  // Uses at(), so it throws for a room without a record and does not create one, which would
  // change what the test looks at.
  const RoomLoad& load(const std::string& room) { return model->loads().at(room); }
  // Compares the whole call text, including the position of a service read: "history r1 0" does
  // not count "history r1 5".
  std::size_t callsOf(const std::string& call) {
    return static_cast<std::size_t>(std::count(core().calls.begin(), core().calls.end(), call));
  }
  // Answers the cache read that has waited longest. The entry leaves the gate before it is
  // resolved, because the drain may start further loads whose reads join the same queue.
  void answerCache(FakeChatSession& session, bridge::CachedHistory answer) {
    ASSERT_FALSE(session.cacheGate.waiting.empty());
    auto done = session.cacheGate.waiting.front();
    session.cacheGate.waiting.pop_front();
    done.resolve(std::move(answer));
    main.drain();
  }
  // Picks the loader's reads out of all that the core was asked, in order. A cache read is logged
  // as its name and room; a service read adds the seq after which it reads.
  std::vector<std::string> loaderCalls(std::size_t index = 0) {
    std::vector<std::string> picked;
    for (const std::string& call : core(index).calls) {
      if (call.starts_with("cachedHistory") || call.starts_with("history")) picked.push_back(call);
    }
    return picked;
  }
};

TEST_F(ModelLoaderTest, AnEmptyCacheAtHeadZeroAsksTheServiceFromZero) {
  // The cache's position 0 does reach the head 0, but an empty cache cannot tell an empty room
  // from one not read yet, so the service is asked all the same.
  model->loader().noteRoomHeads({listed("r1", 0)});
  main.drain();
  EXPECT_EQ(loaderCalls(), (std::vector<std::string>{"cachedHistory r1", "history r1 0"}));
  EXPECT_EQ(load("r1").status, RoomLoad::Status::done);
  EXPECT_EQ(load("r1").after, 0u);
  EXPECT_EQ(load("r1").head, 0u);
  EXPECT_TRUE(load("r1").cacheRead);
  EXPECT_EQ(model->histories().loadActive, 0);
  EXPECT_EQ(model->logs().count("r1"), 1u) << "an empty answer still leaves the room a log";
}

TEST_F(ModelLoaderTest, TheCacheAnswersWhenItReachesTheHeadOfAnUnforcedLoad) {
  struct Case {
    const char* name;
    std::uint64_t head;
    std::uint64_t upTo;
    bool force;
    std::optional<std::string> historyCall;
    RoomLoad::Status status;
    bool unreadable = false;  // the cache holds a line this device could not read
  };
  // With head 7, a cache up to 7 or 9 is enough, while one up to 5 sends the load on to read after
  // 5. A force or an unreadable line asks the service even at the head, and then from the cache's
  // own position, 7.
  const Case cases[] = {
      {"up to the head", 7, 7, false, std::nullopt, RoomLoad::Status::cached},
      {"beyond the head", 7, 9, false, std::nullopt, RoomLoad::Status::cached},
      {"short of the head", 7, 5, false, "history r1 5", RoomLoad::Status::done},
      {"forced", 7, 7, true, "history r1 7", RoomLoad::Status::done},
      {"empty, head 0", 0, 0, false, "history r1 0", RoomLoad::Status::done},
      // Keys that came meanwhile open it only when the core reads the room.
      {"up to the head, a line unreadable", 7, 7, false, "history r1 7", RoomLoad::Status::done, true},
  };
  for (const Case& c : cases) {
    // Drops the record of the case before. Its cacheRead mark would otherwise send the next load
    // straight to the service, without the cache step under test.
    model->loader().reset();
    core().calls.clear();
    core().caches["r1"] = bridge::CachedHistory{loaderBatch("r1", 1, c.upTo), c.upTo};
    if (c.unreadable) core().caches["r1"].messages.back().payloadJson.reset();
    RoomLoad record;
    record.head = c.head;
    record.force = c.force;
    // Attempts and an error from earlier failures are put in so that their clearing can be seen.
    // On a new record the checks below would pass without it.
    record.attempts = 2;
    record.lastError = "earlier";
    setRecord("r1", record);
    // setRecord() does not queue the room, so the test does it and then lets pump() start it.
    seed(*model).histories().loadQueue.push_back("r1");
    model->loader().pump();
    main.drain();

    const RoomLoad& after = load("r1");
    EXPECT_EQ(after.status, c.status) << c.name;
    std::vector<std::string> expected{"cachedHistory r1"};
    if (c.historyCall) expected.push_back(*c.historyCall);
    EXPECT_EQ(loaderCalls(), expected) << c.name;
    EXPECT_TRUE(after.cacheRead) << c.name;
    EXPECT_FALSE(after.force) << c.name;
    EXPECT_EQ(after.attempts, 0) << c.name;
    EXPECT_FALSE(after.lastError) << c.name;
    // The fake has no history for the room, so the service answers with nothing. In the case short
    // of the head, after stays 5 and does not fall back to 0.
    EXPECT_EQ(after.after, c.upTo) << c.name << ": an empty service answer keeps the cache's position";
    EXPECT_EQ(after.loaded, static_cast<std::int64_t>(c.upTo)) << c.name << ": the cache batch's, kept";
    EXPECT_EQ(after.unreadable, 0) << c.name << ": the cache batch's, or the service's empty one";
  }
}

// The core reads the cache on the thread that polls it: the read waits for the pool, and its
// answer is applied once the pool ran it.
TEST_F(ModelLoaderTest, TheCacheIsReadOnThePool) {
  core().caches["r1"] = bridge::CachedHistory{loaderBatch("r1", 1, 7), 7};
  // A held pool keeps its jobs waiting, which separates asking for the read from running it. A
  // read made directly on the main thread would show in the call log at once.
  pool.held = true;
  model->loader().noteRoomHeads({listed("r1", 7)});
  main.drain();
  EXPECT_TRUE(loaderCalls().empty()) << "the main thread read the cache";
  // The load has its slot and its status before the pool gets to the read, so another enqueue in
  // this time would not start the room twice.
  EXPECT_EQ(load("r1").status, RoomLoad::Status::loading);
  ASSERT_FALSE(pool.waiting.empty());
  pool.release();
  main.drain();
  EXPECT_EQ(loaderCalls(), (std::vector<std::string>{"cachedHistory r1"}));
  EXPECT_EQ(load("r1").status, RoomLoad::Status::cached);
  EXPECT_EQ(model->histories().loadActive, 0);
}

// A long queue: the three loads read their own caches, and the rooms behind them are read ahead in
// one job of the pool; each load takes its room's answer as its cache step.
class ModelLoaderReadAheadTest : public ModelLoaderTest {
 protected:
  // Three rooms fill the slots and nine are left behind them, enough for the loader to read ahead.
  static constexpr std::size_t kRooms = 12;
  // Indexes 0 to 11 give r10 to r21. All names have two digits, so their order as strings is the
  // order of the list.
  static std::string roomAt(std::size_t index) { return "r" + std::to_string(10 + index); }
  // Lists every room with its head 2, each cached up to it, with the pool held.
  void listCachedRooms() {
    std::vector<RoomSummary> rooms;
    for (std::size_t index = 0; index < kRooms; ++index) {
      core().caches[roomAt(index)] = bridge::CachedHistory{loaderBatch(roomAt(index), 1, 2), 2};
      rooms.push_back(listed(roomAt(index), 2));
    }
    // The pool has to be held before the heads are noted, or the reads would be over before a test
    // could look at the jobs.
    pool.held = true;
    model->loader().noteRoomHeads(rooms);
    main.drain();
  }
};

// The nine rooms behind the slots must not cost nine jobs, and their later loads must take the
// answers already read. Twelve rooms therefore make twelve cache reads in all, without a second
// read by a room's own load.
TEST_F(ModelLoaderReadAheadTest, TheRoomsBehindTheSlotsAreReadInOneJobAndEachCacheOnce) {
  listCachedRooms();
  EXPECT_TRUE(loaderCalls().empty()) << "the main thread read a cache";
  EXPECT_EQ(pool.waiting.size(), 4u) << "three loads' reads and one job for the nine rooms behind them";
  EXPECT_EQ(model->histories().loadActive, 3);
  pool.release();
  main.drain();
  for (std::size_t index = 0; index < kRooms; ++index) {
    EXPECT_EQ(callsOf("cachedHistory " + roomAt(index)), 1u) << roomAt(index);
    EXPECT_EQ(load(roomAt(index)).status, RoomLoad::Status::cached) << roomAt(index);
  }
  EXPECT_EQ(loaderCalls().size(), kRooms) << "no service read";
  EXPECT_EQ(model->histories().loadActive, 0);
}

TEST_F(ModelLoaderReadAheadTest, TheRoomsReadAheadAreAppliedInOneTurn) {
  listCachedRooms();
  pool.release();
  // Turn by turn. The three loads that took the slots behind the first three wait for the batch
  // and each go on in a turn of their own; the turn in which the first of them ends applies every
  // other room of the batch.
  while (load(roomAt(6)).status != RoomLoad::Status::cached && main.runOne()) {
  }
  // Indexes 0 to 2 had the first slots and 3 to 5 the next ones, so 6 is the first room without a
  // load of its own. Once it is cached, the other five must be too, with no further turn run.
  for (std::size_t index = 6; index < kRooms; ++index) {
    EXPECT_EQ(load(roomAt(index)).status, RoomLoad::Status::cached) << roomAt(index);
  }
  main.drain();
  EXPECT_EQ(loaderCalls().size(), kRooms) << "each cache read once, no service read";
  EXPECT_EQ(model->histories().loadActive, 0);
}

TEST_F(ModelLoaderReadAheadTest, AnAnswerReadAheadIsJudgedByTheRecordWhenItsLoadRuns) {
  listCachedRooms();
  // While the batch is read: one room's head rises, another's load is forced.
  core().histories[roomAt(5)] = loaderBatch(roomAt(5), 3, 4);
  model->loader().noteRoomHeads({listed(roomAt(5), 4)});
  // The head of this room is unchanged and its cache reaches it. The force alone sends it to the
  // service, whose answer is empty.
  model->loader().enqueue(roomAt(7));
  pool.release();
  main.drain();
  EXPECT_EQ(callsOf("history " + roomAt(5) + " 2"), 1u);
  EXPECT_EQ(load(roomAt(5)).status, RoomLoad::Status::done);
  EXPECT_EQ(load(roomAt(5)).after, 4u);
  EXPECT_EQ(callsOf("history " + roomAt(7) + " 2"), 1u);
  EXPECT_EQ(load(roomAt(7)).status, RoomLoad::Status::done);
  // The room between the two had no change while the batch was read, so its answer is still
  // enough. One room's news does not spoil the rest of the batch.
  EXPECT_EQ(load(roomAt(6)).status, RoomLoad::Status::cached);
  // A higher head does not make the answer read ahead worthless: it is used as the starting
  // position and the cache is not read again.
  EXPECT_EQ(callsOf("cachedHistory " + roomAt(5)), 1u);
}

TEST_F(ModelLoaderReadAheadTest, ABatchThatFailsLeavesEachLoadToReadAndRecordItsOwn) {
  // The failure applies to every cache read of this core, those of the batch and those of the
  // single loads alike.
  core().cacheFailure = std::make_exception_ptr(bridge::NativeError::storage("The store is locked."));
  ::testing::internal::CaptureStdout();
  listCachedRooms();
  pool.release();
  main.drain();
  (void)::testing::internal::GetCapturedStdout();
  for (std::size_t index = 0; index < kRooms; ++index) {
    EXPECT_EQ(load(roomAt(index)).status, RoomLoad::Status::failed) << roomAt(index);
    // The batch's failure does not count as an attempt. If it did, these rooms would stand at 2
    // and wait longer for their first retry.
    EXPECT_EQ(load(roomAt(index)).attempts, 1) << roomAt(index);
    // The first three rooms were read by their own loads alone. Each of the others was read once
    // in the batch and, as that gave no answer, once more by its load.
    EXPECT_EQ(callsOf("cachedHistory " + roomAt(index)), index < 3 ? 1u : 2u) << roomAt(index);
  }
  EXPECT_EQ(model->histories().loadActive, 0);
  core().cacheFailure = nullptr;  // the retries then load quietly
}

TEST_F(ModelLoaderReadAheadTest, AResetWhileTheBatchIsReadWritesNothing) {
  listCachedRooms();
  model->resetSession();
  // The reset itself makes changes, so they are dropped here. What is recorded from now on can
  // come only from the jobs still waiting in the pool.
  changes.clear();
  pool.release();
  main.drain();
  EXPECT_TRUE(model->loads().empty());
  EXPECT_TRUE(model->logs().empty());
  EXPECT_TRUE(changes.empty());
  EXPECT_EQ(model->histories().loadActive, 0);
}

TEST_F(ModelLoaderTest, TheCacheGivesOnlyRoomStateAndALoadWithItsCacheReadGoesStraightToTheService) {
  bridge::ChatMessage named = loaderMessage("r1", 3);
  named.payloadJson = R"({"kind":"room-state","name":"Ops"})";
  // Two texts and one room-state, cached up to 3. The log takes the name from the last one and
  // leaves the texts out.
  core().caches["r1"] = bridge::CachedHistory{{loaderMessage("r1", 1), loaderMessage("r1", 2), named}, 3};
  model->loader().noteRoomHeads({listed("r1", 3)});
  main.drain();
  ASSERT_EQ(load("r1").status, RoomLoad::Status::cached);
  EXPECT_EQ(model->logs().at("r1").name(), "Ops");
  EXPECT_TRUE(model->logs().at("r1").lines().empty()) << "cached messages are no lines here";

  core().calls.clear();
  core().histories["r1"] = loaderBatch("r1", 4, 5);
  // enqueue() forces the load, and the record already has cacheRead set. The service is therefore
  // read from the stored position, 3, and no cache read is logged.
  model->loader().enqueue("r1");
  main.drain();
  EXPECT_EQ(loaderCalls(), std::vector<std::string>{"history r1 3"});
  EXPECT_EQ(load("r1").status, RoomLoad::Status::done);
  EXPECT_EQ(load("r1").after, 5u);
  EXPECT_EQ(load("r1").head, 5u);
  // The cache gave three messages and the service two, so loaded stays 3 and is neither replaced
  // by 2 nor added up to 5.
  EXPECT_EQ(load("r1").loaded, 3) << "the larger of the batches";
  EXPECT_FALSE(load("r1").force);
  EXPECT_EQ(model->logs().at("r1").lines().size(), 2u);
  EXPECT_EQ(model->logs().at("r1").name(), "Ops");
}

TEST_F(ModelLoaderTest, OneUnreadableMessageInTenMakesTheLoadPartial) {
  auto batch = loaderBatch("r1", 1, 10);
  // Index 4 is seq 5. It lacks only its payload, so the position still moves on to 10 and the log
  // gets all ten lines, one of them unreadable.
  batch[4].payloadJson.reset();
  core().histories["r1"] = batch;
  model->loader().noteRoomHeads({listed("r1", 10)});
  main.drain();
  EXPECT_EQ(load("r1").status, RoomLoad::Status::partial);
  EXPECT_EQ(load("r1").unreadable, 1);
  EXPECT_GE(load("r1").loaded, 10);
  EXPECT_EQ(load("r1").after, 10u);
  EXPECT_EQ(model->logs().at("r1").lines().size(), 10u);
}

TEST_F(ModelLoaderTest, FailuresRetryAfterTwoFourEightAndSixteenSecondsThenWait) {
  // The cache step works and is empty; only the service fails. The retries can thus show that a
  // finished cache step is not repeated.
  core().historyFailure = std::make_exception_ptr(bridge::NativeError::http(503, "The service is busy."));
  ::testing::internal::CaptureStdout();
  model->loader().noteRoomHeads({listed("r1", 4)});
  main.drain();
  ASSERT_EQ(load("r1").status, RoomLoad::Status::failed);
  EXPECT_EQ(load("r1").attempts, 1);
  EXPECT_TRUE(load("r1").cacheRead) << "the cache step's work stays";
  // Kept to compare with the printed lines, since every attempt fails in the same way and must
  // print the same sentence.
  const std::string sentence = *load("r1").lastError;

  for (std::int64_t failures = 1; failures <= 4; ++failures) {
    // The wait doubles with each failure: 1000 shifted by 1 is 2000 ms, by 2 is 4000, by 3 is 8000
    // and by 4 is 16000.
    const milliseconds wait(std::int64_t{1000} << failures);
    EXPECT_EQ(timers->pending(), 1u) << failures;
    // One millisecond short of the wait nothing may have run. The last millisecond then brings
    // exactly one more attempt, which pins the delay on both sides.
    timers->advance(wait - milliseconds(1));
    main.drain();
    EXPECT_EQ(load("r1").attempts, failures) << "not before " << wait.count() << " ms";
    timers->advance(milliseconds(1));
    main.drain();
    EXPECT_EQ(load("r1").attempts, failures + 1);
    EXPECT_EQ(load("r1").status, RoomLoad::Status::failed);
  }
  EXPECT_EQ(timers->pending(), 0u) << "none after the fifth failure";
  EXPECT_EQ(callsOf("cachedHistory r1"), 1u);
  // One first attempt and four retries make five service reads, all after 0, because a failed read
  // does not move the position.
  EXPECT_EQ(callsOf("history r1 0"), 5u);
  std::string expectedOutput;
  for (int i = 0; i < 5; ++i) expectedOutput += "chat: load r1: " + sentence + "\n";
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), expectedOutput);

  // Asked again: the room loads from its first attempt.
  core().historyFailure = nullptr;
  core().histories["r1"] = loaderBatch("r1", 1, 4);
  seed(*model).histories().loadActive = 3;  // held, to see the record queued
  model->loader().retryFailed();
  // retryFailed() sets the attempts back to 0, so the room has its whole series of timed retries
  // again if it keeps failing.
  EXPECT_EQ(load("r1").status, RoomLoad::Status::queued);
  EXPECT_EQ(load("r1").attempts, 0);
  seed(*model).histories().loadActive = 0;
  // Changing the slot count by hand starts nothing, so the queue has to be pumped after the slots
  // are freed.
  model->loader().pump();
  main.drain();
  EXPECT_EQ(load("r1").status, RoomLoad::Status::done);
  EXPECT_FALSE(load("r1").lastError);
}

TEST_F(ModelLoaderTest, ACacheFailureIsRecordedAndARetryAfterAResetDoesNothing) {
  core().cacheFailure = std::make_exception_ptr(bridge::NativeError::storage("The store is locked."));
  ::testing::internal::CaptureStdout();
  model->loader().noteRoomHeads({listed("r1", 4)});
  main.drain();
  const std::string printed = ::testing::internal::GetCapturedStdout();
  ASSERT_EQ(load("r1").status, RoomLoad::Status::failed);
  // The cache step did not finish, so it is not marked as done and a retry would begin with the
  // cache again.
  EXPECT_FALSE(load("r1").cacheRead);
  EXPECT_EQ(printed, "chat: load r1: " + *load("r1").lastError + "\n");
  EXPECT_EQ(timers->pending(), 1u);

  model->resetSession();
  // 2000 ms is the wait after a first failure, so the timer set before the reset comes due here.
  // It must neither bring the record back nor queue the room.
  timers->advance(milliseconds(2000));
  main.drain();
  EXPECT_TRUE(model->loads().empty());
  EXPECT_TRUE(model->histories().loadQueue.empty());
}

TEST_F(ModelLoaderTest, AtMostThreeLoadsRunAndTheRestStartInListOrder) {
  // Each load stops at its cache read and keeps its slot, so the fourth and fifth rooms can be
  // seen waiting.
  core().cacheGate.closed = true;
  model->loader().noteRoomHeads({listed("a", 1), listed("b", 1), listed("c", 1), listed("d", 1), listed("e", 1)});
  main.drain();
  EXPECT_EQ(loaderCalls(), (std::vector<std::string>{"cachedHistory a", "cachedHistory b", "cachedHistory c"}));
  EXPECT_EQ(model->histories().loadActive, 3);
  EXPECT_EQ(model->histories().loadQueue, (std::deque<std::string>{"d", "e"}));

  // A loading room gets no second load; a queued one keeps its one place.
  model->loader().enqueue("a");
  model->loader().enqueue("d");
  model->loader().enqueue("d");
  EXPECT_EQ(load("a").status, RoomLoad::Status::loading);
  EXPECT_TRUE(load("a").force);
  EXPECT_EQ(model->histories().loadQueue, (std::deque<std::string>{"d", "e"}));
  EXPECT_EQ(callsOf("cachedHistory a"), 1u);

  // Opening the gate lets later reads through at once but does not release the three that wait
  // already. Those are still answered one at a time.
  core().cacheGate.closed = false;
  // The end of this load frees one slot. The room d takes it, finds an empty cache, reads the
  // service and ends, and e then does the same in that slot.
  answerCache(core(), bridge::CachedHistory{{}, 1});  // a: forced, so on to the service
  EXPECT_EQ(loaderCalls(),
            (std::vector<std::string>{"cachedHistory a", "cachedHistory b", "cachedHistory c", "history a 1",
                                      "cachedHistory d", "history d 0", "cachedHistory e", "history e 0"}));
  EXPECT_EQ(model->histories().loadActive, 2) << "d and e answered at once";
  // The answer holds no messages but its position is 1, which reaches the head. The position
  // decides here, not the number of messages, so b and c need no service read.
  answerCache(core(), bridge::CachedHistory{{}, 1});
  answerCache(core(), bridge::CachedHistory{{}, 1});
  EXPECT_EQ(model->histories().loadActive, 0);
  for (const char* room : {"b", "c"}) EXPECT_EQ(load(room).status, RoomLoad::Status::cached) << room;
  for (const char* room : {"a", "d", "e"}) EXPECT_EQ(load(room).status, RoomLoad::Status::done) << room;
}

TEST_F(ModelLoaderTest, AResetMidLoadWritesNothingAndFreesTheSlots) {
  core().cacheGate.closed = true;
  model->loader().noteRoomHeads({listed("a", 1), listed("b", 1), listed("c", 1), listed("d", 1)});
  main.drain();
  ASSERT_EQ(model->histories().loadActive, 3);
  // The reference stays good after the reset because the fixture's list still holds the first
  // core. Its three cache reads are answered only when the next session is running.
  FakeChatSession& earlier = core();

  model->resetSession();
  // The slots are given back by the reset itself and not by the old loads as they end, so the next
  // session does not have to wait for them.
  EXPECT_EQ(model->histories().loadActive, 0);
  EXPECT_TRUE(model->histories().loadQueue.empty());
  ASSERT_TRUE(run(model->openSignedInSession()));
  ASSERT_EQ(cores.size(), 2u);
  // The new core's reads wait as well, so its three loads hold their slots while the old answers
  // arrive.
  core(1).cacheGate.closed = true;
  model->loader().noteRoomHeads({listed("x", 1), listed("y", 1), listed("z", 1)});
  main.drain();
  EXPECT_EQ(model->histories().loadActive, 3) << "all three slots at once";
  changes.clear();

  bridge::ChatMessage named = loaderMessage("a", 1);
  // A room-state would give the room a named log. If an old answer were applied, the log would
  // show it even though cached texts make no lines.
  named.payloadJson = R"({"kind":"room-state","name":"Old"})";
  while (!earlier.cacheGate.waiting.empty()) answerCache(earlier, bridge::CachedHistory{{named}, 1});
  // The old loads no longer own a slot. If each gave one back as it ended, the count would drop to
  // 0 while three loads are running, and more than three could then start.
  EXPECT_EQ(model->histories().loadActive, 3);
  EXPECT_EQ(model->loads().count("a"), 0u);
  EXPECT_TRUE(model->logs().empty());
  EXPECT_TRUE(changes.empty()) << "an earlier generation's answers change nothing at all";
}

TEST_F(ModelLoaderTest, AReopenedSessionLoadsTheRoomAgain) {
  core().cacheGate.closed = true;
  model->loader().noteRoomHeads({listed("a", 1)});
  main.drain();
  FakeChatSession& earlier = core();
  ASSERT_TRUE(run(model->openSignedInSession()));  // no reset between: the loader keeps its records
  ASSERT_EQ(cores.size(), 2u);
  // The new core's cache has nothing for the room, but its service has seq 1. The source of the
  // result can be told by this.
  core(1).histories["a"] = loaderBatch("a", 1, 1);

  // The old core's answer reaches the head, so applying it would end the load as cached. It is
  // thrown away, and the room is read through the new core up to done.
  answerCache(earlier, bridge::CachedHistory{{}, 1});
  EXPECT_EQ(core(1).calls.back(), "history a 0") << "the new session reads the room";
  EXPECT_EQ(load("a").status, RoomLoad::Status::done);
  EXPECT_EQ(model->histories().loadActive, 0);
}

TEST_F(ModelLoaderTest, AnotherPersonsSessionStartsTheLoaderOverTheSamePersonsKeepsItsRecords) {
  struct Case {
    const char* name;
    std::string owner;
    std::vector<std::string> nextRooms;  // the room list of the session opened next
    std::map<std::string, RoomLoad::Status> records;
    std::vector<std::string> nextReads;  // what the next session's loader reads
  };
  // The loads map has to match in full, so records left over from the other person fail the first
  // case. In the second, a1 keeps its cache position 1 and reads on from there, and a2 is not read
  // at all.
  const Case cases[] = {
      {"another person", "customer:o1:u2", {"b1"}, {{"b1", RoomLoad::Status::cached}}, {"cachedHistory b1"}},
      // a2 stays loaded; a1, loading when the session ended, is loaded again.
      {"the same person",
       aliceOwner,
       {"a1", "a2"},
       {{"a1", RoomLoad::Status::done}, {"a2", RoomLoad::Status::cached}},
       {"history a1 1"}},
  };
  // Each session's core lists its rooms, every one cached up to its head, 1.
  std::vector<std::string> listedRooms;
  // The list is captured by reference and read when a core is made. Setting listedRooms just
  // before an opening thus decides what that session's core lists and caches.
  makeCore = [&listedRooms](Log calls) {
    auto made = std::make_shared<FakeChatSession>(std::move(calls));
    nlohmann::json list = nlohmann::json::array();
    for (const std::string& room : listedRooms) {
      list.push_back({{"roomId", room},
                      {"type", "group"},
                      {"historyMode", "full"},
                      {"state", "active"},
                      {"epoch", 1},
                      {"lastSeq", 1}});
      made->caches[room] = bridge::CachedHistory{{loaderMessage(room, 1)}, 1};
    }
    made->roomList = list.dump();
    return made;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Loader work still under way ends before its model is dropped, and each case then starts with
    // a new model whose first core has index 0.
    settleLoaderWork();
    forgetModel();
    listedRooms = {"a1", "a2"};
    openReady();
    ASSERT_EQ(load("a1").status, RoomLoad::Status::cached);
    ASSERT_EQ(load("a2").status, RoomLoad::Status::cached);
    // A forced load of a1 waits for the service when the next session opens.
    core().historyGate.closed = true;
    model->loader().enqueue("a1");
    main.drain();
    ASSERT_EQ(load("a1").status, RoomLoad::Status::loading);
    ASSERT_EQ(core().historyGate.waiting.size(), 1u);

    listedRooms = c.nextRooms;
    // The next session is opened over the running one without a reset between, so it is the owner
    // that decides whether the loader's records are kept.
    ASSERT_TRUE(run(model->openSession(c.owner)));
    ASSERT_EQ(cores.size(), 2u);
    // The old session's answer comes after the change of session. It must not create a record for
    // a1 under another person, and for the same person it must not stand in for the new session's
    // own read.
    core(0).historyGate.waiting.front().resolve(loaderBatch("a1", 2, 2));
    core(0).historyGate.waiting.clear();
    main.drain();

    std::map<std::string, RoomLoad::Status> records;
    for (const auto& [room, record] : model->loads()) records.emplace(room, record.status);
    EXPECT_EQ(records, c.records);
    EXPECT_EQ(loaderCalls(1), c.nextReads);
    EXPECT_EQ(model->histories().loadActive, 0);
    EXPECT_TRUE(model->histories().loadQueue.empty());
  }
}

TEST_F(ModelLoaderTest, RoomHeadsRaiseRecordsAndQueueRoomsThatAreBehind) {
  seed(*model).histories().loadActive = 3;  // nothing starts: the queue stays to be seen
  // This room has used up its attempts. A new head raises its head to 30 but does not queue it or
  // clear the attempts: news in the list is no reason to begin again.
  RoomLoad failed;
  failed.status = RoomLoad::Status::failed;
  failed.head = 10;
  failed.attempts = 5;
  // This room was read up to 40, so the listed head 41 is one above its position and puts it back
  // in the queue.
  RoomLoad done;
  done.status = RoomLoad::Status::done;
  done.after = 40;
  done.head = 40;
  RoomLoad upToDate = done;
  setRecord("f", failed);
  setRecord("d", done);
  setRecord("u", upToDate);

  // The entry for u carries 7 and the record seq 40, and n carries 9 and 12. In both the second
  // number is the head, which leaves u up to date and gives the new room n the head 12.
  model->loader().noteRoomHeads({listed("f", 30), listed("d", 41), listed("u", 7, 40), listed("n", 9, 12)});
  EXPECT_EQ(load("f").status, RoomLoad::Status::failed);
  EXPECT_EQ(load("f").head, 30u);
  EXPECT_EQ(load("f").attempts, 5);
  EXPECT_EQ(load("d").status, RoomLoad::Status::queued);
  EXPECT_EQ(load("d").head, 41u);
  EXPECT_EQ(load("u").status, RoomLoad::Status::done) << "the record seq, 40, is not above after";
  EXPECT_EQ(load("n").status, RoomLoad::Status::queued);
  EXPECT_EQ(load("n").head, 12u) << "lastRecordSeq before lastSeq";
  // The rooms are queued in the order of the list. Those that failed or are up to date take no
  // place.
  EXPECT_EQ(model->histories().loadQueue, (std::deque<std::string>{"d", "n"}));
}

// The cache's answer reaches the head that was known when the read began, 5. The record must be
// looked at again when the answer arrives, since any of the three changes makes the earlier
// judgement wrong.
TEST_F(ModelLoaderTest, AHeadRaisedOrALoadForcedWhileTheCacheIsReadAsksTheService) {
  struct Case {
    const char* name;
    bool raiseHead;
    bool force;
    bool removeRecord;
  };
  const Case cases[] = {
      {"head raised", true, false, false},
      {"forced", false, true, false},
      {"record gone", false, false, true},
  };
  for (const Case& c : cases) {
    model->loader().reset();
    // The lines of the case before go too, since a forced load takes its starting position from
    // the unreadable lines a log shows.
    seed(*model).histories().logs.set({});
    core().calls.clear();
    core().cacheGate.closed = true;
    seed(*model).directory().rooms.set({listed("r1", 5)});
    model->loader().noteRoomHeads({listed("r1", 5)});
    main.drain();
    ASSERT_EQ(load("r1").status, RoomLoad::Status::loading) << c.name;

    if (c.raiseHead) {
      model->handleEvent(bridge::ChatEvent{bridge::ChatEvent::Message{loaderMessage("r1", 9)}});
    }
    if (c.force) model->loader().enqueue("r1");
    // Takes the record away while the load still holds its slot. The answer then has nowhere to
    // go: no record is made anew and the service is not asked, but the slot must still be freed.
    if (c.removeRecord) seed(*model).histories().loads.set({});
    main.drain();
    core().cacheGate.closed = false;
    answerCache(core(), bridge::CachedHistory{loaderBatch("r1", 1, 5), 5});

    if (c.removeRecord) {
      EXPECT_TRUE(model->loads().empty()) << c.name;
      EXPECT_EQ(loaderCalls(), std::vector<std::string>{"cachedHistory r1"}) << c.name;
      EXPECT_EQ(model->histories().loadActive, 0) << c.name;
      continue;
    }
    EXPECT_EQ(loaderCalls(), (std::vector<std::string>{"cachedHistory r1", "history r1 5"})) << c.name;
    EXPECT_EQ(load("r1").status, RoomLoad::Status::done) << c.name;
    EXPECT_FALSE(load("r1").force) << c.name;
    // The service answers with nothing, so the load ends as done with its head still at 9. The
    // raised head is not lowered to the position reached.
    EXPECT_EQ(load("r1").head, c.raiseHead ? 9u : 5u) << c.name;
  }
}

// A forced load asked for while a load reads the service (keys that arrived meanwhile, a message it
// could not read) is not lost with it: the room is read once more when it ends.
TEST_F(ModelLoaderTest, ALoadForcedWhileTheServiceIsReadRunsAgainAfterIt) {
  // A cache up to 2 with a head of 4 takes the load past its cache step, so that the force arrives
  // during the service read and not before it.
  core().caches["r1"] = bridge::CachedHistory{loaderBatch("r1", 1, 2), 2};
  core().histories["r1"] = loaderBatch("r1", 3, 4);
  core().historyGate.closed = true;
  model->loader().noteRoomHeads({listed("r1", 4)});
  main.drain();
  ASSERT_EQ(core().historyGate.waiting.size(), 1u);
  model->loader().enqueue("r1");
  main.drain();
  EXPECT_EQ(core().historyGate.waiting.size(), 1u) << "no second load while one runs";

  // Opened before the held read is answered, so that the second read, which starts during the
  // drain, is not held as well.
  core().historyGate.closed = false;
  auto held = core().historyGate.waiting.front();
  core().historyGate.waiting.pop_front();
  held.resolve(loaderBatch("r1", 3, 4));
  main.drain();
  // The first service read starts after 2 and ends at 4, and the second one asks from there.
  // Clearing the force when the first read ended would have lost the second.
  EXPECT_EQ(loaderCalls(), (std::vector<std::string>{"cachedHistory r1", "history r1 2", "history r1 4"}));
  EXPECT_EQ(load("r1").status, RoomLoad::Status::done);
  EXPECT_FALSE(load("r1").force);
  EXPECT_EQ(model->histories().loadActive, 0);
}

// When the keys state leaves `link` (this device was just linked), every listed room is read
// again from the service; a keys state that stays, or that is not a link's end, reads nothing.
TEST_F(ModelLoaderTest, TheEndOfALinkReadsEveryListedRoomAgain) {
  seed(*model).directory().rooms.set({listed("r1", 2), listed("r2", 2)});
  for (const std::string room : {"r1", "r2"}) {
    core().caches[room] = bridge::CachedHistory{loaderBatch(room, 1, 2), 2};
    // The last cached message is unreadable, so the cache does not settle the room although it
    // reaches the head. The empty service answer then leaves the position at 2.
    core().caches[room].messages.back().payloadJson.reset();
    core().histories[room] = {};
  }
  model->noteKeys(bridge::KeysNeed::link);
  model->loader().noteRoomHeads(model->rooms());
  main.drain();
  core().calls.clear();

  model->noteKeys(bridge::KeysNeed::link);
  main.drain();
  EXPECT_TRUE(loaderCalls().empty());
  // Any other state after link counts as its end, even one that still asks for something. The next
  // step, from recoveryKey to ready, reads nothing because it does not start at link.
  model->noteKeys(bridge::KeysNeed::recoveryKey);
  main.drain();
  EXPECT_EQ(loaderCalls(), (std::vector<std::string>{"history r1 2", "history r2 2"}));
  core().calls.clear();
  model->noteKeys(bridge::KeysNeed::ready);
  main.drain();
  EXPECT_TRUE(loaderCalls().empty());
}

// A message that comes unreadable while the room's history is being read asks for a forced load;
// the reading under way may have begun before that message was logged, so the load runs again
// once it ends, and the line becomes readable without the room being opened.
TEST_F(ModelLoaderTest, AForcedLoadAskedForWhileTheRoomLoadsRunsAfterIt) {
  seed(*model).directory().rooms.set({listed("r1", 5)});
  core().historyGate.closed = true;
  core().caches["r1"] = bridge::CachedHistory{{}, 0};
  model->loader().noteRoomHeads({listed("r1", 5)});
  main.drain();
  ASSERT_EQ(loaderCalls(), (std::vector<std::string>{"cachedHistory r1", "history r1 0"}));
  ASSERT_EQ(load("r1").status, RoomLoad::Status::loading);

  // Seq 6 arrives unreadable while seqs 1 to 5 are read.
  model->handleEvent(bridge::ChatEvent{bridge::ChatEvent::Message{loaderMessage("r1", 6, false)}});
  main.drain();
  ASSERT_EQ(core().historyGate.waiting.size(), 1u);
  core().historyGate.closed = false;
  // Set before the held read is answered, because the second read takes its answer from here
  // during the drain. It now includes seq 6 with its payload.
  core().histories["r1"] = loaderBatch("r1", 1, 6);
  auto reading = core().historyGate.waiting.front();
  core().historyGate.waiting.pop_front();
  reading.resolve(loaderBatch("r1", 1, 5));
  main.drain();

  EXPECT_EQ(loaderCalls(), (std::vector<std::string>{"cachedHistory r1", "history r1 0", "history r1 5"}));
  EXPECT_EQ(load("r1").status, RoomLoad::Status::done);
  EXPECT_FALSE(load("r1").force);
  const Line& sixth = model->logs().at("r1").lines().back();
  EXPECT_EQ(sixth.seq, 6u);
  EXPECT_TRUE(sixth.payload.has_value()) << "seq 6 readable without the room opened";
  // Nothing asked meanwhile: one reading.
  core().calls.clear();
  model->loader().enqueue("r1");
  main.drain();
  // With no unreadable line left, a forced load reads from its position, now 6, and runs once.
  EXPECT_EQ(loaderCalls(), (std::vector<std::string>{"history r1 6"}));
}

// Another reading of the room (a socket's catch-up) may have taken up keys that arrived before the
// forced load asks: a forced load reads again from the first line the log still shows unreadable,
// and that line opens; a load for a raised head reads on from where the last one ended.
TEST_F(ModelLoaderTest, AForcedLoadReadsAgainFromTheFirstLineShownUnreadable) {
  struct Case {
    const char* name;
    bool force;
    std::string call;
    std::vector<bridge::ChatMessage> answer;
    bool fifthReadable;
  };
  const Case cases[] = {
      {"forced", true, "history r1 4", loaderBatch("r1", 5, 10), true},
      {"head raised", false, "history r1 10", loaderBatch("r1", 11, 11), false},
  };
  for (const Case& c : cases) {
    model->loader().reset();
    seed(*model).histories().logs.set({});
    // A cache at position 0 sends the first load to the service, whose messages become lines.
    // Messages from the cache would leave no unreadable line in the log to go back to.
    core().caches["r1"] = bridge::CachedHistory{{}, 0};
    auto first = loaderBatch("r1", 1, 10);
    first[4].payloadJson.reset();
    core().histories["r1"] = first;
    model->loader().noteRoomHeads({listed("r1", 10)});
    main.drain();
    ASSERT_EQ(load("r1").status, RoomLoad::Status::partial) << c.name;
    ASSERT_FALSE(model->logs().at("r1").lines().at(4).payload) << c.name;

    core().calls.clear();
    core().histories["r1"] = c.answer;
    if (c.force) {
      model->loader().enqueue("r1");
    } else {
      model->loader().noteRoomHeads({listed("r1", 11)});
    }
    main.drain();
    EXPECT_EQ(loaderCalls(), std::vector<std::string>{c.call}) << c.name;
    EXPECT_EQ(model->logs().at("r1").lines().at(4).payload.has_value(), c.fifthReadable) << c.name;
    // Reading again from 4 does not move the position back: it is still 10 afterwards. The raised
    // head moves it to 11.
    EXPECT_EQ(load("r1").after, c.force ? 10u : 11u) << c.name;
  }
}

// The messages of every scenario, read by the loader from the core's history, make the logs that
// the scenario seeds: the lines a fake holds are the ones the model would show.
TEST_F(ModelLoaderTest, EveryScenarioLoadedFromTheCoreMakesTheLinesItSeeds) {
  // Counts the rooms that were compared. Without the check at the end, an empty folder or
  // scenarios without messages would pass with nothing tested.
  std::size_t loaded = 0;
  for (const auto& entry : std::filesystem::directory_iterator(scenariosFolder())) {
    if (entry.path().extension() != ".json") continue;
    SCOPED_TRACE(entry.path().filename().string());
    // A new model for each scenario keeps the rooms and logs of one file out of the next, where
    // the same room names may occur.
    forgetModel();
    openReady();
    const ScenarioValues values = scenarioValues(loadScenario(entry.path().stem().string()));
    core().histories = values.batches;
    // Every room that has a batch must also be in the scenario's room list, since the list is what
    // queues the loads. A room missing there has no record, and load() throws.
    model->loader().noteRoomHeads(values.rooms);
    main.drain();
    for (const auto& [room, batch] : values.batches) {
      SCOPED_TRACE(room);
      // Done, not partial: a scenario whose batch holds an unreadable message fails here, before
      // its lines are compared.
      ASSERT_EQ(load(room).status, RoomLoad::Status::done);
      ASSERT_TRUE(model->logs().contains(room));
      EXPECT_EQ(model->logs().at(room).lines(), values.logs.at(room).lines());
      ++loaded;
    }
  }
  EXPECT_GE(loaded, 3u);
}

}  // namespace
}  // namespace corvane::app::model::testing
