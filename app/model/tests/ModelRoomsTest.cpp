// Opening a room, older history from the device's cache, and the names of people and rooms.
#include <cstdio>

#include "app/model/testing/ModelSeed.h"
#include "app/model/tests/RoomWorkFixture.h"

namespace corvane::app::model::testing {
namespace {

// Checks how opening a room and paging back bring cached messages into its log. Opening reads
// history only where the load record is settled and otherwise hands the room to the loader; a read
// merges its lines and moves the record's after and head forward. The core double records its
// calls and can hold an answer at a gate, which lets a test slip a queued load, a reset or a new
// message in between. Logs and load records are seeded before the call and read back once the main
// queue has drained.
class ModelRoomsTest : public RoomWorkFixture {
 protected:
  void SetUp() override { openWorkReady(); }
};

TEST_F(ModelRoomsTest, OnlyASettledLoadIsReadHere) {
  struct Case {
    const char* name;
    std::optional<RoomLoad::Status> status;
    bool reads;
  };
  const Case cases[] = {{"queued", RoomLoad::Status::queued, false},
                        {"loading", RoomLoad::Status::loading, false},
                        {"partial", RoomLoad::Status::partial, false},
                        {"failed", RoomLoad::Status::failed, false},
                        {"absent", std::nullopt, false},
                        {"done", RoomLoad::Status::done, true},
                        {"cached", RoomLoad::Status::cached, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string room = std::string("r-") + c.name;
    // The record stands at after 4 and head 6, and the read expected below starts from 4. Without
    // a status the room has no record at all.
    if (c.status) setLoad(room, *c.status, 4, 6);
    core->calls.clear();
    ASSERT_TRUE(run(model->roomOpening().open(room)));
    EXPECT_EQ(callsStartingWith("history " + room + " 4"), c.reads ? 1u : 0u);
    if (!c.reads) {
      EXPECT_TRUE(loadForced(room));
    }
  }
}

TEST_F(ModelRoomsTest, AReadMergesTheMessagesAndAdvancesTheRecord) {
  struct Case {
    const char* name;
    std::vector<bridge::ChatMessage> answer;
    RoomLoad::Status status;
    std::uint64_t after;
    std::uint64_t head;
    std::size_t lines;
  };
  // The second answer comes as 7, 6, yet after ends at 7, the highest number. A message without
  // text makes the load partial, but it still moves after to 6 and is kept as a line.
  const Case cases[] = {
      {"nothing new", {}, RoomLoad::Status::done, 5, 5, 1},
      {"two readable", {chatMessage("r1", 7, "bob"), chatMessage("r1", 6, "bob")}, RoomLoad::Status::done, 7, 7, 3},
      {"one unreadable", {chatMessage("r1", 6, "bob", std::nullopt)}, RoomLoad::Status::partial, 6, 6, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setLog("r1", {chatMessage("r1", 5, "bob")});
    setLoad("r1", RoomLoad::Status::done, 5, 3);  // head below after: lifted to after at least
    core->historyAnswer = c.answer;
    ASSERT_TRUE(run(model->roomOpening().open("r1")));
    const RoomLoad& load = model->loads().at("r1");
    EXPECT_EQ(load.status, c.status);
    EXPECT_EQ(load.after, c.after);
    EXPECT_EQ(load.head, c.head);
    EXPECT_EQ(model->logs().at("r1").lines().size(), c.lines);
  }
}

TEST_F(ModelRoomsTest, ALoadQueuedDuringTheReadKeepsItsStatus) {
  setLoad("r1", RoomLoad::Status::done, 5, 5);
  // A message without text would normally turn the record partial, so the status check below can
  // tell whether the read overwrote the one set by the queued load.
  core->historyAnswer = {chatMessage("r1", 6, "bob", std::nullopt)};
  core->historyGate.closed = true;
  const auto ended = begin(model->roomOpening().open("r1"));
  model->loader().enqueue("r1");
  ASSERT_TRUE(loadForced("r1"));
  const RoomLoad::Status during = model->loads().at("r1").status;

  core->historyGate.closed = false;
  core->historyGate.waiting.front().resolve(core->historyAnswer);
  core->historyGate.waiting.clear();
  main.drain();
  ASSERT_TRUE(*ended);
  EXPECT_EQ(model->loads().at("r1").status, during);
  // Only the status belongs to the queued load; the progress made by the read is still recorded.
  EXPECT_EQ(model->loads().at("r1").after, 6u);
  EXPECT_TRUE(loadForced("r1"));
}

TEST_F(ModelRoomsTest, AFailedReadIsPrintedAndHandedToTheLoader) {
  setLoad("r1", RoomLoad::Status::done, 5, 5);
  core->historyFailure = std::make_exception_ptr(bridge::NativeError::http(503, "Try later."));
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(run(model->roomOpening().open("r1")));
  const std::string printed = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(printed.find("chat: load r1: Try later.\n"), std::string::npos) << printed;
  EXPECT_TRUE(loadForced("r1"));
}

TEST_F(ModelRoomsTest, AReadThatEndsAfterAResetIsDropped) {
  setLoad("r1", RoomLoad::Status::done, 5, 5);
  core->historyAnswer = {chatMessage("r1", 6, "bob")};
  core->historyGate.closed = true;
  const auto ended = begin(model->roomOpening().open("r1"));
  // The answer arrives after this reset; merging it would bring the earlier session's room back
  // into the empty model.
  model->resetSession();
  core->historyGate.waiting.front().resolve(core->historyAnswer);
  core->historyGate.waiting.clear();
  main.drain();
  ASSERT_TRUE(*ended);
  EXPECT_TRUE(model->logs().empty());
  EXPECT_TRUE(model->loads().empty());
}

TEST_F(ModelRoomsTest, OlderHistoryComesFromTheCacheBeforeTheFirstLine) {
  struct Case {
    const char* name;
    std::vector<bridge::ChatMessage> log;
    bool more;
    bool reads;
  };
  // A read needs both more and a numbered line to page back from: the empty log has no such line
  // although more is set. In the last case the lines are 201 and 200, so the page is asked for
  // before 200, the lowest.
  const Case cases[] = {
      {"nothing older", {chatMessage("r1", 200, "bob")}, false, false},
      {"no numbered lines", {}, true, false},
      {"older exists", {chatMessage("r1", 201, "bob"), chatMessage("r1", 200, "bob")}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setLog("r1", c.log, c.more);
    core->calls.clear();
    core->pageAnswer = bridge::CachedPage{{chatMessage("r1", 50, "bob"), chatMessage("r1", 199, "bob")}, 199, false};
    ASSERT_TRUE(run(model->roomOpening().loadOlder("r1")));
    EXPECT_EQ(core->calls, c.reads ? std::vector<std::string>{"cachedPage r1 200 150"} : std::vector<std::string>{});
    const RoomLog& roomLog = model->logs().at("r1");
    EXPECT_EQ(roomLog.lines().size(), c.log.size() + (c.reads ? 2 : 0));
    // After a read, more is taken from the page; without one the log keeps its own.
    EXPECT_EQ(roomLog.more, c.reads ? false : c.more);
  }
}

TEST_F(ModelRoomsTest, AnOlderPageKeepsLinesThatCameMeanwhileAndItsMore) {
  setLog("r1", {chatMessage("r1", 200, "bob")}, true);
  core->pageAnswer = bridge::CachedPage{{chatMessage("r1", 199, "bob")}, 199, true};
  core->pageGate.closed = true;
  const auto ended = begin(model->roomOpening().loadOlder("r1"));
  model->handleEvent(bridge::ChatEvent{bridge::ChatEvent::Message{chatMessage("r1", 201, "bob")}});
  core->pageGate.waiting.front().resolve(core->pageAnswer);
  core->pageGate.waiting.clear();
  main.drain();
  ASSERT_TRUE(*ended);
  const RoomLog& roomLog = model->logs().at("r1");
  ASSERT_EQ(roomLog.lines().size(), 3u);
  EXPECT_EQ(roomLog.lines().front().seq, 199u);
  EXPECT_EQ(roomLog.lines().back().seq, 201u);
  EXPECT_TRUE(roomLog.more);

  // A failed page changes nothing.
  core->pageGate.closed = false;
  core->pageFailure = true;
  // The log still has more set from the page above, so this call does reach the cache and meets
  // the failure.
  ASSERT_TRUE(run(model->roomOpening().loadOlder("r1")));
  EXPECT_EQ(model->logs().at("r1").lines().size(), 3u);
  EXPECT_FALSE(model->error());
}

}  // namespace
}  // namespace corvane::app::model::testing
