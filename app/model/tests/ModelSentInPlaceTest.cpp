// A sent message stays in place: from the moment it is queued until it settles, the room's view
// (its log's top-level lines, then the pending lines the log does not hold) shows it exactly once,
// whichever of its outbox event and its copy over the socket comes first, and a message the log
// already holds is never read again from the history.
#include <QObject>

#include <optional>
#include <string>
#include <vector>

#include "app/model/tests/KeyedChangesLog.h"
#include "app/model/tests/RoomWorkFixture.h"
#include "app/model/testing/ModelSeed.h"

namespace corvane::app::model::testing {
namespace {

constexpr const char* kRoom = "r1";
constexpr std::uint64_t kSentSeq = 2;
constexpr const char* kRefusal = "not allowed here";

enum class Step {
  refuseQueue,     // the core refuses the next message: nothing is queued, the banner says why
  failFlushes,     // every flush fails from here on: what is queued stays queued
  send,            // the person sends "hello"
  outboxSent,      // the core reports the message sent as kSentSeq
  outboxRefused,   // the core reports it refused for good
  socketCopy,      // the message comes back over the socket
  unreadableCopy,  // it comes back over the socket, and this device cannot read it
  restart,         // the model starts again over the same core, which still has it queued
  endTurn,         // the main executor runs what waits: the turn's changes are said
};

std::string stepName(Step step) {
  switch (step) {
    case Step::refuseQueue: return "refuseQueue";
    case Step::failFlushes: return "failFlushes";
    case Step::send: return "send";
    case Step::outboxSent: return "outboxSent";
    case Step::outboxRefused: return "outboxRefused";
    case Step::socketCopy: return "socketCopy";
    case Step::unreadableCopy: return "unreadableCopy";
    case Step::restart: return "restart";
    case Step::endTurn: return "endTurn";
  }
  return "?";
}

class ModelSentInPlaceTest : public RoomWorkFixture {
 protected:
  // A ready model whose room r1 is listed and loaded up to seq 1: opening it again would read the
  // service's history.
  void open() {
    openWorkReady();
    RoomSummary room{kRoom, RoomType::group, "full", "active", std::nullopt, 1, 1, std::uint64_t{1}, std::uint64_t{1}};
    model::testing::seed(*model).directory().rooms.set({room});
    setLog(kRoom, {chatMessage(kRoom, 1, "bob")});
    setLoad(kRoom, RoomLoad::Status::done, 1, 1);
    main.drain();
    keyed.emplace(model->changes());
    QObject::connect(&model->changes(), &ModelChanges::flushed, &watcher, [this] { keyed->texts.push_back("|"); });
    QObject::connect(model.get(), &AppModel::changed, &watcher, [this](AppField field) {
      if (field == AppField::logs || field == AppField::outbox) noteShown();
    });
  }

  // How often the room's view shows the message.
  std::size_t shown() const {
    if (msgId.empty()) return 0;
    const auto found = model->logs().find(kRoom);
    const RoomLog* roomLog = found != model->logs().end() ? &found->second : nullptr;
    std::size_t count = 0;
    if (roomLog != nullptr) {
      for (const Line& line : roomLog->topLevelLines()) {
        if (line.msgId == msgId) ++count;
      }
    }
    const auto pending = model->outbox().find(kRoom);
    if (pending != model->outbox().end()) {
      for (const Line& line : pending->second) {
        if (line.msgId == msgId && stillPending(line, roomLog)) ++count;
      }
    }
    return count;
  }
  // What the view showed at each change of the log or the outbox, repeats left out.
  void noteShown() {
    const std::size_t now = shown();
    if (seen.empty() || seen.back() != now) seen.push_back(now);
  }

  bridge::ChatMessage copy(bool readable) const {
    bridge::ChatMessage made{kRoom, kSentSeq, 1, "dev-1", "alice", msgId, "2024-01-01T00:00:05.000Z", std::nullopt};
    if (readable) made.payloadJson = hello().json();
    return made;
  }
  static Payload hello() {
    Payload made;
    made.kind = MessageKind::message;
    made.text = "hello";
    return made;
  }
  void settledInCore() {
    std::erase_if(core->queued, [this](const bridge::QueuedMessage& queued) { return queued.msgId == msgId; });
  }

  void take(Step step) {
    switch (step) {
      case Step::refuseQueue:
        core->queueRefusal = kRefusal;
        // The composer shows the refusal it was answered.
        if (const std::optional<Done> refused = value(model->sending().send(kRoom, hello())); refused && !*refused) {
          model->showFailure(refused->error());
        } else {
          ADD_FAILURE() << "the refused message was queued";
        }
        core->queueRefusal.reset();
        break;
      case Step::failFlushes: core->flushFailure = std::make_exception_ptr(bridge::NativeError::http(0, "offline")); break;
      case Step::send:
        EXPECT_TRUE(succeeded(model->sending().send(kRoom, hello())));
        ASSERT_FALSE(core->queued.empty());
        msgId = core->queued.back().msgId;
        noteShown();
        break;
      case Step::outboxSent:
        settledInCore();
        model->handleEvent(bridge::ChatEvent{bridge::ChatEvent::Outbox{kRoom, msgId, kSentSeq, std::nullopt}});
        break;
      case Step::outboxRefused:
        settledInCore();
        model->handleEvent(bridge::ChatEvent{bridge::ChatEvent::Outbox{kRoom, msgId, std::nullopt, kRefusal}});
        break;
      case Step::socketCopy: model->handleEvent(bridge::ChatEvent{bridge::ChatEvent::Message{copy(true)}}); break;
      case Step::unreadableCopy: model->handleEvent(bridge::ChatEvent{bridge::ChatEvent::Message{copy(false)}}); break;
      case Step::restart: {
        const std::size_t reads = core->historyReads();
        model.reset();
        main.drain();
        open();
        // Only what this test's room asks for counts: the new model's start reads nothing of r1.
        EXPECT_EQ(core->historyReads(), reads);
        noteShown();
        break;
      }
      case Step::endTurn: main.drain(); break;
    }
  }

  // The turns (keyed texts between two flushes) that inserted the sent line.
  std::vector<std::vector<std::string>> turnsInsertingTheSentLine() const {
    const std::string inserted = "inserted r1 " + std::to_string(kSentSeq) + "-" + std::to_string(kSentSeq);
    std::vector<std::vector<std::string>> turns;
    std::vector<std::string> turn;
    for (const std::string& text : keyed->texts) {
      if (text != "|") {
        turn.push_back(text);
        continue;
      }
      if (std::find(turn.begin(), turn.end(), inserted) != turn.end()) turns.push_back(turn);
      turn.clear();
    }
    return turns;
  }

  std::string msgId;
  std::vector<std::size_t> seen;
  QObject watcher;
  std::optional<KeyedChangesLog> keyed;
};

TEST_F(ModelSentInPlaceTest, TheRowIsThereThroughoutExactlyOnceAndEndsAsSent) {
  using enum Step;
  struct Case {
    const char* name;
    std::vector<Step> steps;
    bool sent;                           // ends as the log's line; else it is gone
    std::optional<std::string> banner;   // the error shown at the end
  };
  const std::string notSent = std::string("A message couldn't be sent: ") + kRefusal;
  const Case cases[] = {
      {"outbox event first", {send, outboxSent, endTurn, socketCopy, endTurn}, true, std::nullopt},
      {"socket copy first", {send, socketCopy, endTurn, outboxSent, endTurn}, true, std::nullopt},
      {"both in one turn, outbox event first", {send, outboxSent, socketCopy, endTurn}, true, std::nullopt},
      {"both in one turn, socket copy first", {send, socketCopy, outboxSent, endTurn}, true, std::nullopt},
      {"an unreadable copy first", {send, unreadableCopy, endTurn, outboxSent, endTurn}, true, std::nullopt},
      {"a refused send, then one that goes", {refuseQueue, send, outboxSent, endTurn, socketCopy, endTurn}, true,
       kRefusal},
      {"a failed flush, sent by a later one", {failFlushes, send, endTurn, outboxSent, socketCopy, endTurn}, true,
       std::nullopt},
      {"a restart with a queued line", {failFlushes, send, restart, outboxSent, endTurn, socketCopy, endTurn}, true,
       std::nullopt},
      {"refused for good", {send, outboxRefused, endTurn}, false, notSent},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    core = std::make_shared<RoomWorkCore>();
    msgId.clear();
    seen.clear();
    open();

    bool settledAway = false;
    for (const Step step : c.steps) {
      take(step);
      if (step == outboxRefused) settledAway = true;
      const std::size_t expected = msgId.empty() || settledAway ? 0 : 1;
      EXPECT_EQ(shown(), expected) << "after " << stepName(step);
    }

    // At every change of the log or the outbox in between, too: once, never twice, never gone.
    const std::vector<std::size_t> throughout = c.sent ? std::vector<std::size_t>{0, 1} : std::vector<std::size_t>{0, 1, 0};
    std::vector<std::size_t> fromStart = seen;
    if (fromStart.empty() || fromStart.front() != 0) fromStart.insert(fromStart.begin(), 0);
    EXPECT_EQ(fromStart, throughout);

    const RoomLog& roomLog = model->logs().at(kRoom);
    const auto pending = model->outbox().find(kRoom);
    EXPECT_TRUE(pending == model->outbox().end() ||
                std::none_of(pending->second.begin(), pending->second.end(),
                             [this](const Line& line) { return line.msgId == msgId; }))
        << "the outbox keeps nothing of it";
    EXPECT_EQ(model->error(), c.banner);
    EXPECT_EQ(core->historyReads(), 0u) << "no history read for a message the log holds";
    EXPECT_EQ(model->started().roomOpenings, 0u);
    EXPECT_FALSE(loadForced(kRoom));
    if (!c.sent) {
      EXPECT_FALSE(roomLog.holds(msgId));
      EXPECT_TRUE(turnsInsertingTheSentLine().empty());
      continue;
    }
    ASSERT_TRUE(roomLog.holds(msgId));
    const Line& line = roomLog.lines().back();
    EXPECT_EQ(line.msgId, msgId);
    EXPECT_EQ(line.seq, kSentSeq);
    EXPECT_FALSE(line.pending);
    EXPECT_EQ(line.user, "alice");
    ASSERT_TRUE(line.payload.has_value());
    EXPECT_EQ(line.payload->text, "hello");
    EXPECT_EQ(model->loads().at(kRoom).after, kSentSeq) << "the loaded history reaches the sent line";
    // The room's screens hear of it once: the line inserted and the pending line gone, in one turn.
    const auto turns = turnsInsertingTheSentLine();
    ASSERT_EQ(turns.size(), 1u);
    EXPECT_NE(std::find(turns[0].begin(), turns[0].end(), "changed r1 " + msgId), turns[0].end());
  }
}

TEST_F(ModelSentInPlaceTest, APendingLineKeepsThePayloadWrittenForTheCore) {
  open();
  // The queue answers with a text that does not read as a payload: the line shows what was written.
  core->queuedJsonAnswer = "not a payload";
  Payload written = hello();
  written.mentions = std::vector<std::string>{"bob"};
  written.threadRoot = "m1";
  ASSERT_TRUE(succeeded(model->sending().send(kRoom, written)));
  const Line pending = model->outbox().at(kRoom).back();
  ASSERT_TRUE(pending.payload.has_value());
  EXPECT_EQ(*pending.payload, written);

  msgId = pending.msgId;
  take(Step::outboxSent);
  main.drain();
  ASSERT_TRUE(model->logs().at(kRoom).holds(msgId));
  EXPECT_EQ(*model->logs().at(kRoom).lines().back().payload, written) << "and so does the sent line";
  EXPECT_EQ(core->historyReads(), 0u);
}

TEST_F(ModelSentInPlaceTest, ASentMessageWithoutItsPendingLineIsReadFromTheHistory) {
  open();
  // Another device's outbox, or a line already taken back: nothing here to settle it with.
  model->handleEvent(bridge::ChatEvent{bridge::ChatEvent::Outbox{kRoom, "elsewhere", kSentSeq, std::nullopt}});
  main.drain();
  EXPECT_EQ(model->started().roomOpenings, 1u);
  EXPECT_EQ(core->historyReads(), 1u);
}

TEST_F(ModelSentInPlaceTest, AnotherPersonsCopyWithTheSameIdLeavesThePendingLineToItsOwnEvent) {
  open();
  ASSERT_TRUE(succeeded(model->sending().send(kRoom, hello())));
  msgId = core->queued.back().msgId;
  bridge::ChatMessage claimed = copy(true);
  claimed.user = "mallory";
  claimed.seq = kSentSeq + 5;
  model->handleEvent(bridge::ChatEvent{bridge::ChatEvent::Message{claimed}});
  main.drain();
  ASSERT_EQ(model->outbox().at(kRoom).size(), 1u) << "still this device's queued message";

  take(Step::outboxSent);
  main.drain();
  EXPECT_TRUE(model->outbox().at(kRoom).empty());
  const auto& lines = model->logs().at(kRoom).lines();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [this](const Line& line) {
    return line.msgId == msgId && line.seq == kSentSeq && line.user == "alice";
  }));
}

}  // namespace
}  // namespace corvane::app::model::testing
