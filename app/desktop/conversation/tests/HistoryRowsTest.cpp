// The history as a list model: the room's rows over the real model's merges, checked by Qt's model
// tester at every step (a page of older lines, a newer line, an edit, a reaction, a deletion, a
// thread reply, pending rows sent, moved into place, refused and discarded); the room's and a
// thread's filters; a message list following the rows; and a thread of a long room that holds no
// copy of its lines.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>

#include "app/desktop/components/tests/FakeComponentModel.h"
#include "app/desktop/components/AppModelFacts.h"
#include "app/desktop/conversation/AppModelConversation.h"
#include "app/desktop/conversation/MessageList.h"
#include "app/desktop/conversation/MessageRow.h"
#include "app/desktop/conversation/tests/HistoryLines.h"
#include "app/desktop/conversation/HistoryFilter.h"
#include "app/desktop/conversation/HistoryRows.h"
#include "app/desktop/conversation/tests/ConversationScreenFakes.h"
#include "app/model/testing/ModelSeed.h"
#include "app/model/tests/ModelFixture.h"

namespace corvane::app::desktop {
namespace {

std::vector<std::string> idsOf(const QAbstractItemModel& rows) {
  std::vector<std::string> ids;
  for (int row = 0; row < rows.rowCount(); ++row) {
    const model::Line* line = historyLine(rows.index(row, 0));
    ids.push_back(line != nullptr ? line->id() : "?");
  }
  return ids;
}

// Every signal of the model checked against its rows as it comes; an inconsistency ends the run.
std::unique_ptr<QAbstractItemModelTester> tested(QAbstractItemModel& rows) {
  return std::make_unique<QAbstractItemModelTester>(&rows, QAbstractItemModelTester::FailureReportingMode::Fatal);
}

// Row signals of a model, as text: "+0-2" inserted, "-3-3" removed, ">4-1" moved, "~1-1" changed.
struct RowSignals {
  explicit RowSignals(QAbstractItemModel& rows) {
    QObject::connect(&rows, &QAbstractItemModel::rowsInserted, &rows, [this](const QModelIndex&, int first, int last) {
      texts.push_back("+" + std::to_string(first) + "-" + std::to_string(last));
    });
    QObject::connect(&rows, &QAbstractItemModel::rowsRemoved, &rows, [this](const QModelIndex&, int first, int last) {
      texts.push_back("-" + std::to_string(first) + "-" + std::to_string(last));
    });
    QObject::connect(&rows, &QAbstractItemModel::rowsMoved, &rows,
                     [this](const QModelIndex&, int start, int, const QModelIndex&, int destination) {
                       texts.push_back(">" + std::to_string(start) + "-" + std::to_string(destination));
                     });
    QObject::connect(&rows, &QAbstractItemModel::dataChanged, &rows,
                     [this](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
                       texts.push_back("~" + std::to_string(topLeft.row()) + "-" + std::to_string(bottomRight.row()));
                     });
    QObject::connect(&rows, &QAbstractItemModel::modelReset, &rows, [this] { texts.push_back("reset"); });
  }
  std::vector<std::string> take() { return std::exchange(texts, {}); }
  std::vector<std::string> texts;
};

// ---- Over the screens' fake: what the room and a thread show.

model::Line ruleLine(std::uint64_t seq, std::string user, std::optional<std::string> threadRoot = std::nullopt) {
  model::Line line = testing::conversationLine(seq, std::move(user), "m" + std::to_string(seq), std::move(threadRoot));
  return line;
}

model::Line rulePending(std::string msgId, std::optional<std::string> threadRoot = std::nullopt) {
  return testing::pendingConversationLine("me", std::move(msgId), std::move(threadRoot));
}

TEST(HistoryRowsRules, TheRoomShowsTopLevelLinesThenItsPendingLinesThatAreNoReplies) {
  auto model = std::make_shared<testing::FakeConversationModel>();
  model::RoomLog& log = model->logs["r1"];
  log.insert(ruleLine(1, "ann"));
  log.insert(ruleLine(2, "bob", "m1"));       // a reply whose root is loaded: only in the thread
  log.insert(ruleLine(3, "bob", "missing"));  // a reply whose root is not loaded stays
  model::Line unreadable = rulePending("p3");
  unreadable.payload = std::nullopt;
  model->outboxes["r1"] = {rulePending("p1"), rulePending("p2", "m1"), unreadable};
  HistoryRows rows(model, "r1", nullptr);
  auto checked = tested(rows);
  std::unique_ptr<HistoryFilter> shown(HistoryFilter::topLevel(rows));
  auto checkedShown = tested(*shown);
  EXPECT_EQ(idsOf(rows), (std::vector<std::string>{"m1", "m2", "m3", "out-p1", "out-p2", "out-p3"}));
  EXPECT_EQ(idsOf(*shown), (std::vector<std::string>{"m1", "m3", "out-p1", "out-p3"}));
  EXPECT_EQ(shown->pendingAtEnd(), 2u);

  // Without a log every pending line stands for its message; without either, nothing shows.
  model->logs.erase("r1");
  model->tell(model::AppField::logs);
  EXPECT_EQ(idsOf(*shown), (std::vector<std::string>{"out-p1", "out-p3"}));
  model->outboxes.erase("r1");
  model->tell(model::AppField::outbox);
  EXPECT_EQ(shown->rowCount(), 0);
}

TEST(HistoryRowsRules, AMessageTheLogHoldsShowsOnceFromTheLogNotAgainFromTheOutbox) {
  // q1 was sent and merged; q2 is still on its way; q3 (a reply in m1's thread) was sent too.
  auto model = std::make_shared<testing::FakeConversationModel>();
  model::RoomLog& log = model->logs["r1"];
  log.insert(ruleLine(1, "ann"));
  model::Line sent = ruleLine(2, "me");
  sent.msgId = "q1";
  log.insert(sent);
  model::Line sentReply = ruleLine(3, "me", "m1");
  sentReply.msgId = "q3";
  log.insert(sentReply);
  model->outboxes["r1"] = {rulePending("q1"), rulePending("q2"), rulePending("q3", "m1")};
  HistoryRows rows(model, "r1", nullptr);
  auto checked = tested(rows);
  std::unique_ptr<HistoryFilter> shown(HistoryFilter::topLevel(rows));
  std::unique_ptr<HistoryFilter> thread(HistoryFilter::thread(rows, "m1"));
  EXPECT_EQ(idsOf(*shown), (std::vector<std::string>{"m1", "q1", "out-q2"}));
  EXPECT_EQ(shown->pendingAtEnd(), 1u);
  EXPECT_EQ(idsOf(*thread), (std::vector<std::string>{"m1", "q3"}));
  EXPECT_EQ(thread->pendingAtEnd(), 0u);
  EXPECT_EQ(rows.replyCount("m1"), 1u);

  // Without a log, the pending reply stands for its message in the thread.
  model->logs.erase("r1");
  model->tell(model::AppField::logs);
  EXPECT_EQ(idsOf(*shown), (std::vector<std::string>{"out-q1", "out-q2"}));
  EXPECT_EQ(idsOf(*thread), (std::vector<std::string>{"out-q3"}));
  EXPECT_EQ(rows.replyCount("m1"), 0u);
}

TEST(HistoryRowsRules, AThreadOfALongRoomMapsOnlyItsOwnRowsAndCopiesNoLine) {
  auto model = std::make_shared<testing::FakeConversationModel>();
  model::RoomLog& log = model->logs["r1"];
  for (std::uint64_t seq = 1; seq <= 10'000; ++seq) {
    log.insert(ruleLine(seq, seq % 2 ? "ann" : "bob", seq % 1000 == 0 && seq > 1000 ? std::optional<std::string>("m500") : std::nullopt));
  }
  HistoryRows rows(model, "r1", nullptr);
  std::unique_ptr<HistoryFilter> thread(HistoryFilter::thread(rows, "m500"));
  std::unique_ptr<HistoryFilter> shown(HistoryFilter::topLevel(rows));
  ASSERT_EQ(idsOf(*thread), (std::vector<std::string>{"m500", "m2000", "m3000", "m4000", "m5000", "m6000", "m7000",
                                                      "m8000", "m9000", "m10000"}));
  // The thread's map holds its own rows only, and its lines are the log's own, not copies.
  EXPECT_EQ(thread->mappedRows(), 10u);
  const model::Line* first = &log.lines().front();
  const model::Line* end = first + log.lines().size();
  for (int row = 0; row < thread->rowCount(); ++row) {
    const model::Line* line = thread->line(row);
    EXPECT_TRUE(line >= first && line < end) << row;
  }
  EXPECT_EQ(shown->rowCount(), 10'000 - 9);
  EXPECT_EQ(rows.replyCount("m500"), 9u);
  EXPECT_EQ(rows.lastReplyAt("m500"), log.lines().back().at);
}

// A message list over the room's rows follows them row by row: a pending line sent after a newer
// line arrived moves above it as the same row, and the list keeps one item per row.
TEST(HistoryRowsList, TheListFollowsASentLineMovingAboveANewerOne) {
  testing::ComponentHarness components;
  auto model = std::make_shared<testing::FakeConversationModel>();
  for (std::uint64_t seq = 1; seq <= 30; ++seq) model->logs["r1"].insert(ruleLine(seq, seq % 2 ? "ann" : "bob"));
  HistoryRows rows(model, "r1", nullptr);
  std::unique_ptr<HistoryFilter> shown(HistoryFilter::topLevel(rows));
  MessageListContext context{.model = std::make_shared<testing::FixtureHistoryModel>(),
                             .components = components.context()};
  context.zone = QTimeZone::utc();
  context.now = [] { return QDateTime(QDate(2024, 5, 20), QTime(12, 0), QTimeZone::utc()); };
  MessageList list(context, "r1", MessageActions{});
  list.setAttribute(Qt::WA_DontShowOnScreen);
  list.resize(420, 600);
  HistoryInputs inputs;
  inputs.rows = shown.get();
  list.setInputs(inputs);
  list.show();
  QApplication::processEvents();
  const auto top = [&list](const std::string& identity) {
    const MessageRow* row = list.liveMessageRow(identity);
    return row != nullptr ? row->mapTo(&list, QPoint(0, 0)).y() : -1;
  };

  model->outboxes["r1"] = {rulePending("q1")};
  model->tell(model::AppField::outbox);
  ASSERT_NE(list.liveMessageRow("q1"), nullptr);
  model->logs["r1"].insert(ruleLine(32, "bob"));
  model->tell(model::AppField::logs);
  EXPECT_GT(top("q1"), top("m32"));

  RowSignals said(*shown);
  model::Line sent = ruleLine(31, "me");
  sent.msgId = "q1";
  model->logs["r1"].insert(sent);
  model->outboxes.erase("r1");
  model->tell(model::AppField::logs);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_FALSE(said.texts.empty());
  EXPECT_EQ(said.texts.front(), ">31-30");
  EXPECT_EQ(list.itemCount(), 32u);
  ASSERT_NE(list.liveMessageRow("q1"), nullptr);
  EXPECT_LT(top("q1"), top("m32"));
  EXPECT_TRUE(list.atBottom());
}

// ---- Over the real model: every merge keeps the rows consistent.

model::RoomSummary historyRoom(const std::string& id) {
  return model::RoomSummary{id, model::RoomType::group, "full", "active", std::nullopt, 1, 10, std::nullopt, std::uint64_t{10}};
}

class HistoryRowsModelTest : public model::testing::ModelFixture {
 protected:
  void SetUp() override {
    openReady();
    cores.at(0)->user = "alice";
    model::testing::seed(*model).histories().loadActive = 3;  // no load starts
    model::testing::seed(*model).directory().rooms.set({historyRoom("A"), historyRoom("B")});
    main.drain();
    screens = std::make_shared<AppModelConversation>(*model, std::make_shared<AppModelFacts>(*model));
    rows = std::make_unique<HistoryRows>(screens, "A", main);
    shown.reset(HistoryFilter::topLevel(*rows));
    checkedRows = tested(*rows);
    checkedShown = tested(*shown);
  }
  void TearDown() override {
    checkedShown.reset();
    checkedRows.reset();
    shown.reset();
    rows.reset();
    settleLoaderWork();
  }

  void message(const std::string& room, std::uint64_t seq, const std::string& payload, const std::string& user = "bob",
               std::string msgId = {}) {
    if (msgId.empty()) msgId = "m" + std::to_string(seq);
    model->handleEvent(bridge::ChatEvent{bridge::ChatEvent::Message{
        bridge::ChatMessage{room, seq, 1, "dev-x", user, msgId, "2024-01-01T00:00:00.000Z", payload}}});
  }
  void text(std::uint64_t seq, const std::string& user = "bob") {
    message("A", seq, R"({"kind":"message","text":"line )" + std::to_string(seq) + R"("})", user);
  }
  void queue(const std::string& msgId, const std::string& payload = R"({"kind":"message","text":"hello"})") {
    model::testing::seed(*model).pendingOutbox().add(
        "A", model::pendingLine(bridge::QueuedMessage{"A", msgId, payload, 1}, "alice"));
  }
  void outbox(const std::string& msgId, std::optional<std::uint64_t> seq, std::optional<std::string> failed = {}) {
    model->handleEvent(bridge::ChatEvent{bridge::ChatEvent::Outbox{"A", msgId, seq, std::move(failed)}});
  }

  std::shared_ptr<AppModelConversation> screens;
  std::unique_ptr<HistoryRows> rows;
  std::unique_ptr<HistoryFilter> shown;
  std::unique_ptr<QAbstractItemModelTester> checkedRows;
  std::unique_ptr<QAbstractItemModelTester> checkedShown;
};

TEST_F(HistoryRowsModelTest, MergesBecomeInsertedAndChangedRowsAtTheirPlaces) {
  RowSignals said(*shown);
  text(11);
  text(12);
  main.drain();
  EXPECT_EQ(idsOf(*shown), (std::vector<std::string>{"m11", "m12"}));
  EXPECT_EQ(said.take(), (std::vector<std::string>{"+0-1"}));

  // A page of older lines lands above, in one insertion.
  for (std::uint64_t seq = 5; seq <= 7; ++seq) text(seq, "ann");
  main.drain();
  EXPECT_EQ(idsOf(*shown), (std::vector<std::string>{"m5", "m6", "m7", "m11", "m12"}));
  EXPECT_EQ(said.take(), (std::vector<std::string>{"+0-2"}));

  // A newer line, below.
  text(13);
  main.drain();
  EXPECT_EQ(said.take(), (std::vector<std::string>{"+5-5"}));

  struct Change {
    const char* name;
    std::uint64_t seq;
    std::string payload;
    std::string user;
    int row;  // the changed row
  };
  const std::vector<Change> edits{
      {"an edit", 14, R"({"kind":"edit","target":"m12","text":"edited"})", "bob", 4},
      {"a reaction", 15, R"({"kind":"reaction","target":"m11","emoji":"👍","on":true})", "ann", 3},
      {"a deletion", 16, R"({"kind":"delete","target":"m13"})", "bob", 5},
  };
  for (const Change& change : edits) {
    SCOPED_TRACE(change.name);
    message("A", change.seq, change.payload, change.user);
    main.drain();
    EXPECT_EQ(said.take(), (std::vector<std::string>{"~" + std::to_string(change.row) + "-" + std::to_string(change.row)}));
  }
  EXPECT_EQ(shown->line(4)->payload->text, std::optional<std::string>("edited"));
  EXPECT_EQ(shown->line(3)->reactions.size(), 1u);
  EXPECT_TRUE(shown->line(5)->deleted);

  // A thread reply goes to its thread; its root's row says the new count.
  std::unique_ptr<HistoryFilter> thread(HistoryFilter::thread(*rows, "m11"));
  auto checkedThread = tested(*thread);
  message("A", 17, R"({"kind":"message","text":"in thread","threadRoot":"m11"})");
  main.drain();
  EXPECT_EQ(idsOf(*shown), (std::vector<std::string>{"m5", "m6", "m7", "m11", "m12", "m13"}));
  EXPECT_EQ(said.take(), (std::vector<std::string>{"~3-3"}));
  EXPECT_EQ(shown->index(3, 0).data(ReplyCountRole).toULongLong(), 1u);
  EXPECT_TRUE(shown->index(3, 0).data(LastReplyAtRole).isValid());
  EXPECT_EQ(idsOf(*thread), (std::vector<std::string>{"m11", "m17"}));

  // A reply that came before its root shows in the room until the root's page arrives.
  message("A", 4, R"({"kind":"message","text":"early","threadRoot":"m3"})");
  main.drain();
  EXPECT_EQ(idsOf(*shown).front(), "m4");
  text(3, "ann");
  main.drain();
  EXPECT_EQ(idsOf(*shown), (std::vector<std::string>{"m3", "m5", "m6", "m7", "m11", "m12", "m13"}));
  EXPECT_EQ(rows->replyCount("m3"), 1u);

  // Another room's lines say nothing here.
  said.take();
  message("B", 30, R"({"kind":"message","text":"elsewhere"})");
  main.drain();
  EXPECT_TRUE(said.take().empty());
}

TEST_F(HistoryRowsModelTest, APendingRowBecomesItsSentLineInPlaceAndARefusedOneGoes) {
  text(11);
  main.drain();
  RowSignals said(*shown);

  queue("q1");
  EXPECT_EQ(idsOf(*shown), (std::vector<std::string>{"m11", "out-q1"})) << "shown in the turn of the send";
  EXPECT_EQ(said.take(), (std::vector<std::string>{"+1-1"}));
  main.drain();
  said.take();

  struct Order {
    const char* name;
    bool outboxFirst;
  };
  for (const Order order : {Order{"outbox event first", true}, Order{"socket copy first", false}}) {
    SCOPED_TRACE(order.name);
    const std::string msgId = order.outboxFirst ? "q1" : "q2";
    const std::uint64_t seq = order.outboxFirst ? 12 : 13;
    if (!order.outboxFirst) {
      queue(msgId);
      main.drain();
      said.take();
    }
    const int row = shown->rowCount() - 1;
    if (order.outboxFirst) {
      outbox(msgId, seq);
    } else {
      message("A", seq, R"({"kind":"message","text":"hello"})", "alice", msgId);
    }
    main.drain();
    EXPECT_EQ(shown->rowCount(), row + 1);
    EXPECT_EQ(shown->line(row)->id(), msgId) << "the same row, sent";
    EXPECT_EQ(shown->index(row, 0).data(IdentityRole).toString().toStdString(), msgId);
    for (const std::string& text : said.take()) EXPECT_EQ(text.front(), '~') << "changed, never removed: " << text;
    if (order.outboxFirst) {
      message("A", seq, R"({"kind":"message","text":"hello"})", "alice", msgId);
    } else {
      outbox(msgId, seq);
    }
    main.drain();
    EXPECT_EQ(shown->rowCount(), row + 1) << "the second copy adds nothing";
    for (const std::string& text : said.take()) EXPECT_EQ(text.front(), '~') << text;
  }

  // A line arriving between the send and its settling: the pending row moves above it, as one row.
  queue("q3");
  main.drain();
  text(15);
  main.drain();
  EXPECT_EQ(idsOf(*shown), (std::vector<std::string>{"m11", "q1", "q2", "m15", "out-q3"}));
  said.take();
  outbox("q3", 14);
  main.drain();
  EXPECT_EQ(idsOf(*shown), (std::vector<std::string>{"m11", "q1", "q2", "q3", "m15"}));
  const std::vector<std::string> moved = said.take();
  ASSERT_FALSE(moved.empty());
  EXPECT_EQ(moved.front(), ">4-3");
  for (const std::string& text : moved) EXPECT_NE(text.front(), '-') << text;

  // Refused for good, or discarded: the row goes.
  queue("q4");
  queue("q5");
  main.drain();
  EXPECT_EQ(shown->pendingAtEnd(), 2u);
  outbox("q4", std::nullopt, std::string("not allowed here"));
  main.drain();
  EXPECT_EQ(idsOf(*shown).back(), "out-q5");
  EXPECT_EQ(shown->pendingAtEnd(), 1u);
  // (a discard the core agreed to takes the line out of the outbox)
  model::testing::seed(*model).pendingOutbox().take("A", "q5");
  main.drain();
  EXPECT_EQ(shown->pendingAtEnd(), 0u);
  EXPECT_EQ(idsOf(*shown).back(), "m15");
}

TEST_F(HistoryRowsModelTest, APendingReplyShowsInItsThreadOnlyAndStaysOneRowWhenSent) {
  text(11);
  main.drain();
  std::unique_ptr<HistoryFilter> thread(HistoryFilter::thread(*rows, "m11"));
  auto checkedThread = tested(*thread);
  RowSignals said(*thread);
  queue("r1", R"({"kind":"message","text":"reply","threadRoot":"m11"})");
  main.drain();
  EXPECT_EQ(idsOf(*thread), (std::vector<std::string>{"m11", "out-r1"}));
  EXPECT_EQ(idsOf(*shown), (std::vector<std::string>{"m11"}));
  said.take();
  outbox("r1", 12);
  main.drain();
  EXPECT_EQ(idsOf(*thread), (std::vector<std::string>{"m11", "r1"}));
  for (const std::string& text : said.take()) EXPECT_EQ(text.front(), '~') << text;
  EXPECT_EQ(rows->replyCount("m11"), 1u);
}

TEST_F(HistoryRowsModelTest, OlderHistoryIsFetchedThroughTheRoomsRowsOnly) {
  text(11);
  main.drain();
  EXPECT_FALSE(shown->canFetchMore(QModelIndex()));
  model::testing::seed(*model).histories().logs.edit([](auto& logs) { logs.at("A").more = true; });
  EXPECT_TRUE(shown->canFetchMore(QModelIndex()));
  std::unique_ptr<HistoryFilter> thread(HistoryFilter::thread(*rows, "m11"));
  EXPECT_FALSE(thread->canFetchMore(QModelIndex())) << "a thread loads no older history";
}

}  // namespace
}  // namespace corvane::app::desktop
