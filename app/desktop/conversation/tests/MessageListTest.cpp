// The message list and its rows as widgets, offscreen: rows are found by accessible name, only rows
// near the viewport exist, older lines leave the view in place, the ends of the list are signalled,
// quotes jump, and the context menu replies, copies and deletes for everyone.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QVariantAnimation>

#include "app/async/tests/TestSupport.h"
#include "app/desktop/components/tests/FakeComponentModel.h"
#include "app/desktop/conversation/HistoryRowView.h"
#include "app/desktop/conversation/ListMarks.h"
#include "app/desktop/conversation/MessageList.h"
#include "app/desktop/conversation/MessageRow.h"
#include "app/desktop/components/MessageTextCut.h"
#include "app/desktop/components/MessageTextDialog.h"
#include "app/desktop/components/WrappingText.h"
#include "app/desktop/conversation/Quote.h"
#include "app/desktop/conversation/ReactionChipButton.h"
#include "app/desktop/conversation/ReplyChannel.h"
#include "app/desktop/conversation/tests/HistoryLines.h"
#include "app/desktop/testing/OffscreenWidgets.h"
#include "app/look/EmojiFont.h"

namespace corvane::app::desktop {
namespace {

using testing::widgetsNamed;

// 2024-05-01 09:00 UTC.
const model::Instant kListStart = model::Instant{} + std::chrono::seconds{1714554000};

// Stands in for the model behind the list. Requests from rows are recorded in public members for
// the tests to read, lines come from a map the test fills, and one optional failure decides how
// send and setFlag end. Nothing here changes the displayed lines: a recorded deletion leaves the
// row as it was.
class FakeHistoryModel final : public HistoryModel {
 public:
  struct Sent {
    std::string room;
    model::Payload payload;
  };
  FakeHistoryModel() {
    people.me = "me";
    people.names = {{"ann", "Ann"}, {"bob", "Bob"}, {"me", "Me"}};
  }

  testing::FakeSignedInFacts people;
  std::map<std::string, model::Line> loaded;  // by msgId
  std::vector<Sent> sent;
  std::vector<std::string> discarded;
  int retries = 0;
  std::vector<std::pair<std::string, bool>> flagChanges;
  // What send and setFlag give instead of success, and the sentences the banner was given.
  std::optional<model::Failure> refusal;
  std::vector<std::string> errors;

  const SignedInFacts& facts() const override { return people; }
  std::string modelLabel(const std::string& modelId) const override { return modelId; }
  bool isFlagged(const std::string&, const std::string&) const override { return false; }
  bool isMemberHandle(const std::string& handle, const std::string&) const override { return handle == "ann"; }
  // An id that is not in the map gives nothing, which is how a quote of an unloaded message looks
  // to the list. The room is ignored, so tests need not file lines by room.
  std::optional<model::Line> line(const std::string&, const std::string& msgId) const override {
    const auto found = loaded.find(msgId);
    return found == loaded.end() ? std::nullopt : std::optional<model::Line>(found->second);
  }
  // Records the payload before answering, so a refused send still counts as an attempt and tests
  // can check both what was sent and what was said about it.
  async::Task<model::Done> send(const std::string& room, model::Payload payload) override {
    sent.push_back({room, std::move(payload)});
    co_return answer();
  }
  void discardQueued(const std::string&, const model::Line& line) override { discarded.push_back(line.msgId); }
  void retryQueued() override { ++retries; }
  // Keeps the requested state with the message id, even when the answer is a refusal. isFlagged
  // stays false whatever is recorded, so the menu keeps offering to set the flag.
  async::Task<model::Done> setFlag(const std::string&, const std::string& msgId, bool on) override {
    flagChanges.emplace_back(msgId, on);
    co_return answer();
  }
  // As the banner does: a cancellation shows nothing.
  void showFailure(const model::Failure& failure) override {
    if (failure.shown()) errors.push_back(failure.message);
  }

 private:
  // Copies the failure and leaves it set, so later calls fail in the same way until the test
  // replaces it.
  model::Done answer() const {
    if (refusal) return std::unexpected(*refusal);
    return {};
  }
};

// Places a line a number of seconds after 09:00 UTC on 1 May. The tests rely on the message id
// being "m" followed by the sequence number, so seq 7 is found as "m7".
model::Line listLine(std::uint64_t seq, std::string user, std::string text, std::chrono::seconds after) {
  return testing::historyTextLine(seq, std::move(user), std::move(text), kListStart + after);
}

// Lines 1…count, alternating Ann and Bob a minute apart.
std::vector<model::Line> manyLines(std::uint64_t first, std::uint64_t count) {
  std::vector<model::Line> lines;
  lines.reserve(count);
  for (std::uint64_t seq = first; seq < first + count; ++seq) {
    lines.push_back(listLine(seq, seq % 2 ? "ann" : "bob", "Line number " + std::to_string(seq),
                             std::chrono::seconds{static_cast<long long>(seq) * 60}));
  }
  return lines;
}

// Owns what a list borrows: the rows, the reply channel, the model and the vectors the actions
// write to. Tests keep the list in a local variable, so it is destroyed before these members. A
// list kept longer than the fixture would be left with dangling pointers.
class MessageListWidgetTest : public ::testing::Test {
 protected:
  // Made afresh on each call from the fixture's current settings, so a test has to set animated
  // before it builds its list. The clock stands at 20 May, nineteen days after the first lines,
  // which keeps day labels independent of the real date.
  MessageListContext context() {
    MessageListContext made{.model = model, .components = components.context()};
    made.replies = &replies;
    made.now = [] { return QDateTime(QDate(2024, 5, 20), QTime(12, 0), QTimeZone::utc()); };
    made.zone = QTimeZone::utc();
    made.locale = QLocale(QLocale::English, QLocale::UnitedStates);
    made.animated = animated;
    return made;
  }

  // The callbacks only write down what was asked. In particular, jump does not scroll, so a test
  // that wants the move has to call scrollToMessage itself, as a screen would.
  MessageActions recordingActions() {
    MessageActions actions;
    actions.react = [this](const model::Line& line, const std::string& emoji) {
      reacted.emplace_back(line.msgId, emoji);
    };
    actions.moreReactions = [this](const model::Line& line) { moreFor.push_back(line.msgId); };
    actions.openThread = [this](const model::Line& line) { threadsOpened.push_back(line.msgId); };
    actions.openFile = [this](const model::FileRef& file) { filesOpened.push_back(file.fileId); };
    actions.jump = [this](const std::string& msgId) { jumps.push_back(msgId); };
    return actions;
  }

  // A shown list of these lines, 420 × 600.
  bool animated = false;  // a test that watches the scrolling turns it on
  // Ready to inspect on return: the size is set before the inputs, and events are processed after
  // showing so that the layout has settled. The fixed 600 height is what the centring tests divide
  // by two.
  std::unique_ptr<MessageList> shownList(std::vector<model::Line> lines) {
    auto list = std::make_unique<MessageList>(context(), "r1", recordingActions());
    list->setAttribute(Qt::WA_DontShowOnScreen);
    list->resize(420, 600);
    list->setInputs(inputsOf(std::move(lines)));
    list->show();
    QApplication::processEvents();
    return list;
  }

  // The rows take these lines (as a merge would: a page above, lines below); the inputs show them.
  HistoryInputs inputsOf(std::vector<model::Line> lines) {
    // The fixture has one set of rows, and inputs hold a pointer to it. Calling this again
    // therefore changes what earlier inputs show too, and a test may hand the same inputs to the
    // list again after replacing the lines.
    rows.setLines(std::move(lines));
    HistoryInputs inputs;
    inputs.rows = &rows;
    return inputs;
  }

  // The top of the live row of `identity` in the list's coordinates.
  static int rowTop(const MessageList& list, const std::string& identity) {
    // Gives -1 when the identity has no live row. A row partly above the view also has a negative
    // top, so the number alone does not prove that a row is missing.
    const MessageRow* row = list.liveMessageRow(identity);
    return row ? row->mapTo(&list, QPoint(0, 0)).y() : -1;
  }

  testing::ComponentHarness components;
  std::shared_ptr<FakeHistoryModel> model = std::make_shared<FakeHistoryModel>();
  testing::FixtureHistoryRows rows;
  ReplyChannel replies;
  std::vector<std::pair<std::string, std::string>> reacted;
  std::vector<std::string> moreFor, threadsOpened, filesOpened, jumps;
};

TEST_F(MessageListWidgetTest, AThreadsCountRowStandsBetweenTheRootAndTheReplies) {
  auto list = shownList({});
  HistoryInputs inputs = inputsOf({listLine(1, "ann", "the root", std::chrono::seconds{0}),
                                   listLine(2, "bob", "a reply", std::chrono::seconds{30})});
  inputs.inThread = true;
  inputs.countAfterFirst = QStringLiteral("1 reply");
  list->setInputs(std::move(inputs));
  QApplication::processEvents();
  const QList<QWidget*> counts = widgetsNamed<QWidget>(list.get(), QStringLiteral("1 reply"));
  ASSERT_EQ(counts.size(), 1);
  // Tops are compared in the list's coordinates: the count starts below the root's top, and the
  // reply starts no higher than the count's bottom edge. This fixes the order root, count, reply
  // and rules out an overlap between the last two.
  const int countTop = counts.front()->mapTo(list.get(), QPoint(0, 0)).y();
  EXPECT_GT(counts.front()->height(), 0);
  EXPECT_GT(countTop, rowTop(*list, "m1"));
  EXPECT_GE(rowTop(*list, "m2"), countTop + counts.front()->height());
}

TEST_F(MessageListWidgetTest, RowsAreFoundByTheirAccessibleNames) {
  auto list = shownList({listLine(1, "ann", "hello there", std::chrono::seconds{0}),
                         listLine(2, "me", "hi Ann", std::chrono::seconds{30})});
  // The name joins the sender's display name and the text, and one's own lines use the name on
  // record for "me" in the same way.
  EXPECT_EQ(widgetsNamed<MessageRow>(list.get(), QStringLiteral("Ann: hello there")).size(), 1);
  EXPECT_EQ(widgetsNamed<MessageRow>(list.get(), QStringLiteral("Me: hi Ann")).size(), 1);
  // One day divider, above the first line, labelled by the clock of the context.
  const QList<DayDivider*> days = list->findChildren<DayDivider*>();
  ASSERT_EQ(days.size(), 1);
  EXPECT_EQ(days.front()->text(), look::dayLabel(QDateTime(QDate(2024, 5, 1), QTime(9, 0), QTimeZone::utc()),
                                                 {context().now(), QTimeZone::utc(), context().locale}));
}

TEST_F(MessageListWidgetTest, TenThousandLinesMakeOnlyTheRowsNearTheViewport) {
  auto list = shownList(manyLines(1, 10'000));
  EXPECT_EQ(list->itemCount(), 10'000u);
  EXPECT_GT(list->liveRowCount(), 0u);
  EXPECT_LT(list->liveRowCount(), 60u);
  // Counts the widgets themselves besides the list's own tally, so rows that were dropped from the
  // tally but left alive as children would show up. Sixty is a loose ceiling, tiny beside 10,000
  // lines.
  EXPECT_LT(list->findChildren<MessageRow*>().size(), 60);
  EXPECT_TRUE(list->atBottom());
  EXPECT_NE(list->liveMessageRow("m10000"), nullptr);
  // Scrolling to the top replaces the rows rather than adding to them.
  QTest::keyClick(list.get(), Qt::Key_Home);
  QApplication::processEvents();
  EXPECT_NE(list->liveMessageRow("m1"), nullptr);
  EXPECT_EQ(list->liveMessageRow("m10000"), nullptr);
  EXPECT_LT(list->findChildren<MessageRow*>().size(), 60);
}

// A scroll through the whole history and back to the end keeps the measurements of the rows near
// the end only, and the heights measured on the way stay: the scroll range does not move.
TEST_F(MessageListWidgetTest, AScrollToTheTopAndBackKeepsOnlyTheMeasurementsNearTheViewport) {
  auto list = shownList(manyLines(1, 2'000));
  QScrollBar* bar = list->verticalScrollBar();
  // Paging up, instead of jumping with Home, brings the rows through the view so that they get
  // measured on the way. The assertion that the bar moved also ends the loop if a page step ever
  // stops having an effect.
  while (bar->value() > 0) {
    const int before = bar->value();
    bar->triggerAction(QAbstractSlider::SliderPageStepSub);
    ASSERT_LT(bar->value(), before);
  }
  QApplication::processEvents();
  EXPECT_NE(list->liveMessageRow("m1"), nullptr);
  // Read once the whole history has passed through the view. Finding the same maximum back at the
  // end shows that rows whose measurements were released keep their measured heights instead of
  // falling back to estimates.
  const int rangeAtTop = bar->maximum();
  QTest::keyClick(list.get(), Qt::Key_End);
  QApplication::processEvents();
  EXPECT_TRUE(list->atBottom());
  EXPECT_NE(list->liveMessageRow("m2000"), nullptr);
  EXPECT_LT(list->measuredCount(), 1'000u);
  EXPECT_EQ(bar->maximum(), rangeAtTop);
  // The rows near the end still have their measurements: scrolling a page up shows them in place.
  bar->triggerAction(QAbstractSlider::SliderPageStepSub);
  QApplication::processEvents();
  EXPECT_EQ(bar->maximum(), rangeAtTop);
}

// A taller viewport shows more rows with the heights it had; a narrower one measures them again.
TEST_F(MessageListWidgetTest, AResizeMeasuresTheRowsAgainOnlyWhenTheWidthChanges) {
  std::vector<model::Line> lines;
  for (std::uint64_t seq = 1; seq <= 200; ++seq) {
    // The run of sixty letters has no place to break and the text is long, so the narrower window
    // adds height to each of the lines.
    lines.push_back(listLine(seq, seq % 2 ? "ann" : "bob", "A line long enough to wrap in a narrow window, number " +
                                                               std::to_string(seq) + std::string(60, 'w') + " end",
                             std::chrono::seconds{static_cast<long long>(seq) * 60}));
  }
  auto list = shownList(std::move(lines));
  QScrollBar* bar = list->verticalScrollBar();
  // A scroll bar's maximum is the content height less one viewport, so it changes when the window
  // merely gets taller. Adding the viewport back gives a height that can be compared between
  // window sizes.
  const auto contentHeight = [&list, bar] { return bar->maximum() + list->viewport()->height(); };
  const std::size_t liveBefore = list->liveRowCount();
  list->resize(420, 900);
  QApplication::processEvents();
  EXPECT_TRUE(list->atBottom());
  EXPECT_GT(list->liveRowCount(), liveBefore);
  EXPECT_EQ(bar->value(), bar->maximum());
  const int tall = contentHeight();
  // Every one of the 200 lines wraps once more at least: far from the viewport too.
  list->resize(220, 900);
  QApplication::processEvents();
  EXPECT_TRUE(list->atBottom());
  // Asks for at least 10 more pixels per line, 2,000 in all. The lines off screen have to
  // contribute their share, so heights kept from the old width would show here.
  EXPECT_GT(contentHeight(), tall + 200 * 10);
}

TEST_F(MessageListWidgetTest, OlderLinesArrivingAboveKeepTheFirstVisibleRowInPlace) {
  auto list = shownList(manyLines(101, 200));
  // Moves away from the end first, because a view at the end follows new content there and would
  // say nothing about holding its place.
  list->scrollToMessage("m150");
  QApplication::processEvents();
  ASSERT_FALSE(list->atBottom());
  const auto before = list->firstVisibleItem();
  ASSERT_TRUE(before.has_value());
  const int topBefore = rowTop(*list, before->first);

  list->setInputs(inputsOf(manyLines(1, 300)));
  QApplication::processEvents();
  const auto after = list->firstVisibleItem();
  ASSERT_TRUE(after.has_value());
  // The identity and offset are the list's own record of its place. The row's position is then
  // compared as well, so a correct record with a widget drawn elsewhere still fails.
  EXPECT_EQ(after->first, before->first);
  EXPECT_EQ(after->second, before->second);
  EXPECT_EQ(rowTop(*list, before->first), topBefore);
}

TEST_F(MessageListWidgetTest, AtTheEndNewLinesKeepTheViewAtTheEnd) {
  auto list = shownList(manyLines(1, 100));
  ASSERT_TRUE(list->atBottom());
  // The same hundred lines with one more at the end, without animation, so the view has to be at
  // the new end directly.
  list->setInputs(inputsOf(manyLines(1, 101)));
  QApplication::processEvents();
  EXPECT_TRUE(list->atBottom());
  EXPECT_NE(list->liveMessageRow("m101"), nullptr);
}

TEST_F(MessageListWidgetTest, TheEndsOfTheListAreSignalledAsTheyEnterAndLeave) {
  auto list = std::make_unique<MessageList>(context(), "r1", recordingActions());
  list->setAttribute(Qt::WA_DontShowOnScreen);
  list->resize(420, 600);
  // The spy has to be listening, and the rows have to claim older history, before the first inputs
  // arrive. That is why this list is built by hand and not with shownList, which would already
  // have shown it.
  QSignalSpy bottom(list.get(), &HistoryList::atBottomChanged);
  rows.more = true;  // each first item shown asks for older history once
  list->setInputs(inputsOf(manyLines(1, 200)));
  list->show();
  QApplication::processEvents();
  EXPECT_TRUE(list->atBottom());
  // Starting at the end is not a change, so no signal is expected for it. A listener has to read
  // atBottom for the initial state.
  EXPECT_EQ(bottom.count(), 0);
  EXPECT_EQ(rows.fetches, 0);

  QTest::keyClick(list.get(), Qt::Key_PageUp);
  // One page up leaves the end but does not reach the first of 200 lines, so it gives one signal
  // and no fetch. Taking the signal out of the spy lets the later count of one refer to the return
  // to the end.
  ASSERT_EQ(bottom.count(), 1);
  EXPECT_FALSE(bottom.takeFirst().at(0).toBool());
  EXPECT_EQ(rows.fetches, 0);

  QTest::keyClick(list.get(), Qt::Key_Home);
  EXPECT_EQ(rows.fetches, 1);
  QTest::keyClick(list.get(), Qt::Key_Down);
  EXPECT_EQ(rows.fetches, 1);  // still shown: no second request

  // An older page arrives: its first line is a new first item, shown at once.
  list->setInputs(inputsOf(manyLines(1, 200)));
  std::vector<model::Line> older = manyLines(1, 1);
  older.front().msgId = "m0";
  older.front().seq = 0;
  std::vector<model::Line> all = older;
  for (auto& line : manyLines(1, 200)) all.push_back(line);
  list->setInputs(inputsOf(all));
  EXPECT_EQ(rows.fetches, 1);  // the view stays on the old first line, the new one is above it

  list->scrollToEnd();
  ASSERT_EQ(bottom.count(), 1);
  EXPECT_TRUE(bottom.takeFirst().at(0).toBool());
}

TEST_F(MessageListWidgetTest, AShortHistoryShowsItsFirstItemAtOnce) {
  auto list = std::make_unique<MessageList>(context(), "r1", recordingActions());
  list->setAttribute(Qt::WA_DontShowOnScreen);
  list->resize(420, 600);
  rows.more = true;  // each first item shown asks for older history once
  list->setInputs(inputsOf(manyLines(1, 3)));
  // Three lines do not fill 600 pixels, so the first item and the end are in view together. The
  // fetch therefore has to come from showing the list, with no scroll to set it off.
  list->show();
  QApplication::processEvents();
  EXPECT_EQ(rows.fetches, 1);
  EXPECT_TRUE(list->atBottom());
}

TEST_F(MessageListWidgetTest, TheLeadIsTheFirstItemOfTheScroll) {
  auto list = std::make_unique<MessageList>(context(), "r1", recordingActions());
  list->setAttribute(Qt::WA_DontShowOnScreen);
  list->resize(420, 600);
  rows.more = true;  // each first item shown asks for older history once
  HistoryInputs inputs = inputsOf(manyLines(101, 200));
  inputs.lead = HistoryLead::spinner;
  list->setInputs(inputs);
  list->show();
  QApplication::processEvents();
  // Virtual like the rows: far from the viewport, no spinner exists.
  EXPECT_EQ(list->itemCount(), 201u);
  EXPECT_EQ(list->liveLead(), nullptr);
  EXPECT_EQ(rows.fetches, 0);

  QTest::keyClick(list.get(), Qt::Key_Home);
  // Read straight after the key press without processing events, so the list has to create the
  // items of its new position during the scroll itself.
  QWidget* spinner = list->liveLead();
  ASSERT_NE(spinner, nullptr);
  EXPECT_EQ(rows.fetches, 1);
  EXPECT_EQ(widgetsNamed<QProgressBar>(spinner, QStringLiteral("Loading older messages")).size(), 1);
  EXPECT_EQ(spinner->mapTo(list.get(), QPoint(0, 0)).y(), 0);
  EXPECT_GE(rowTop(*list, "m101"), spinner->height());  // the first line under it, in the same scroll

  // An older page arrives under the spinner: the view keeps its first line, the spinner leaves it...
  const int firstLineTop = rowTop(*list, "m101");
  HistoryInputs older = inputsOf(manyLines(1, 300));
  older.lead = HistoryLead::spinner;
  list->setInputs(older);
  // (its day divider goes: the line above it is of the same day)
  EXPECT_GT(rowTop(*list, "m101"), 0);
  EXPECT_LE(rowTop(*list, "m101"), firstLineTop);
  EXPECT_EQ(list->liveLead(), nullptr);
  EXPECT_EQ(rows.fetches, 1);
  // ...and shows again when the user reaches the top.
  QTest::keyClick(list.get(), Qt::Key_Home);
  // The first request belonged to the item that was first before the page arrived. Reaching the
  // top of the new page is a new occasion, so the count goes from one to two.
  EXPECT_EQ(rows.fetches, 2);
  const int pageTop = rowTop(*list, "m1");

  // The last page: the screen's widget takes the spinner's place, made by the list.
  int made = 0;
  HistoryInputs last = inputsOf(manyLines(1, 300));
  last.lead = HistoryLead::widget;
  last.leadKey = "1";
  // The list calls this whenever it needs the widget and passes the parent, which then owns the
  // card. The counter tells reuse from making it again, and the minimum height of 120 gives the
  // later position check a known lower bound.
  last.makeLead = [&made](QWidget* parent) -> QWidget* {
    ++made;
    auto* card = new QLabel(QStringLiteral("Welcome"), parent);
    card->setAccessibleName(QStringLiteral("Welcome card"));
    card->setMinimumHeight(120);
    return card;
  };
  list->setInputs(last);
  // Widgets released with deleteLater live until their deferred deletion is delivered. Delivering
  // it here keeps an outgoing spinner from being found by the name search below.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_NE(list->liveLead(), nullptr);
  EXPECT_EQ(list->liveLead()->accessibleName(), QStringLiteral("Welcome card"));
  // The card sits two levels under the list: its parent is itself a child of the list. This
  // confirms that the card went into the list's own widget tree and did not stay a separate
  // window.
  EXPECT_EQ(list->liveLead()->parentWidget()->parentWidget(), list.get());
  EXPECT_EQ(widgetsNamed<QProgressBar>(list.get(), QStringLiteral("Loading older messages")).size(), 0);
  EXPECT_EQ(rowTop(*list, "m1"), pageTop);  // the card replaces the spinner above what the user reads
  QTest::keyClick(list.get(), Qt::Key_Home);
  EXPECT_GE(rowTop(*list, "m1"), 120);
  // The same key keeps the widget; a new key makes it again.
  list->setInputs(last);
  EXPECT_EQ(made, 1);
  // The key alone tells the list that the content differs. The function is the same object as
  // before, so without a new key the existing card stays.
  last.leadKey = "2";
  list->setInputs(last);
  EXPECT_EQ(made, 2);
  // Gone from view, it goes; back in view, it is made again.
  list->scrollToEnd();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(list->liveLead(), nullptr);
  QTest::keyClick(list.get(), Qt::Key_Home);
  // The third making comes from scrolling back, with the key unchanged: a lead outside the view is
  // destroyed, not hidden, so state kept in the widget would be lost.
  EXPECT_EQ(made, 3);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(widgetsNamed<QLabel>(list.get(), QStringLiteral("Welcome card")).size(), 1);
}

TEST_F(MessageListWidgetTest, AShortHistoryAsksForOlderLinesAgainWhileTheSpinnerStaysInView) {
  auto list = std::make_unique<MessageList>(context(), "r1", recordingActions());
  list->setAttribute(Qt::WA_DontShowOnScreen);
  list->resize(420, 600);
  rows.more = true;  // each first item shown asks for older history once
  HistoryInputs inputs = inputsOf(manyLines(5, 2));
  inputs.lead = HistoryLead::spinner;
  list->setInputs(inputs);
  list->show();
  QApplication::processEvents();
  EXPECT_EQ(rows.fetches, 1);
  rows.setLines(manyLines(3, 4));  // a page that still fits: the spinner stays in view
  list->setInputs(inputs);
  // The first item is now "m3" and it is in view at once, which calls for another request even
  // though nobody scrolled. Passing the inputs once more leaves "m3" first, so the count stays at
  // two.
  EXPECT_EQ(rows.fetches, 2);
  list->setInputs(inputs);  // nothing new: no new request
  EXPECT_EQ(rows.fetches, 2);
}

TEST_F(MessageListWidgetTest, AQuoteJumpsAndTheListCentresTheQuotedRow) {
  std::vector<model::Line> lines = manyLines(1, 200);
  model::Line reply = listLine(201, "me", "answering", std::chrono::seconds{201 * 60});
  model::Payload payload = *reply.payload;
  payload.replyTo = "m5";
  reply.payload = payload;
  lines.push_back(reply);
  // The quote's title is resolved through the model by message id, so the quoted line has to be
  // there before the list is built. Index 4 holds "m5" because the numbering starts at one.
  model->loaded["m5"] = lines[4];
  auto list = shownList(lines);
  MessageRow* row = list->liveMessageRow("m201");
  ASSERT_NE(row, nullptr);
  auto* quote = row->findChild<Quote*>();
  ASSERT_NE(quote, nullptr);
  EXPECT_EQ(quote->title(), QStringLiteral("Ann"));
  quote->click();
  // Clicking only reports the wanted id. The scroll is a separate call, which lets a screen load
  // the message first when it is not in the list.
  ASSERT_EQ(jumps, std::vector<std::string>{"m5"});

  list->scrollToMessage(jumps.front());
  QApplication::processEvents();
  const MessageRow* target = list->liveMessageRow("m5");
  ASSERT_NE(target, nullptr);
  const int centre = target->parentWidget()->geometry().center().y();
  // Half of the 600-pixel list is 300. The tolerance of 40 leaves room for whatever else shares
  // the row's parent and for rounding.
  EXPECT_NEAR(centre, 300, 40);
  EXPECT_FALSE(list->atBottom());
  // A msgId that is not loaded moves nothing.
  const auto before = list->firstVisibleItem();
  list->scrollToMessage("missing");
  EXPECT_EQ(list->firstVisibleItem(), before);
}

TEST_F(MessageListWidgetTest, AJumpGlidesToCentreTheRowAndTheNewestGlideEndsFollowingTheEnd) {
  // Has to come before shownList, which copies the flag into the list's context.
  animated = true;
  auto list = shownList(manyLines(1, 200));
  ASSERT_TRUE(list->atBottom());
  // Asks for the animation to exist as well as to be stopped, so a list that has not created one
  // does not count as having arrived.
  const auto settled = [&] {
    return list->scrollAnimation() != nullptr && list->scrollAnimation()->state() == QAbstractAnimation::Stopped;
  };

  list->scrollToMessage("m20");
  ASSERT_NE(list->scrollAnimation(), nullptr);
  EXPECT_EQ(list->scrollAnimation()->state(), QAbstractAnimation::Running) << "the jump moves on screen";
  EXPECT_EQ(list->liveMessageRow("m1"), nullptr) << "nothing moved yet";
  // Lets the event loop run the animation in real time, unlike the later tests, which step it by
  // hand. The target row is looked up only afterwards, as it does not exist while the view is
  // still far away.
  ASSERT_TRUE(async::testing::pumpUntil(settled));
  const MessageRow* target = list->liveMessageRow("m20");
  ASSERT_NE(target, nullptr);
  EXPECT_NEAR(target->parentWidget()->geometry().center().y(), 300, 40);
  EXPECT_FALSE(list->atBottom());

  // The newest button's glide ends at the end, and the list then follows new lines there.
  list->glideToEnd();
  EXPECT_EQ(list->scrollAnimation()->state(), QAbstractAnimation::Running);
  ASSERT_TRUE(async::testing::pumpUntil(settled));
  EXPECT_TRUE(list->atBottom());
  list->setInputs(inputsOf(manyLines(1, 201)));
  QApplication::processEvents();
  EXPECT_TRUE(list->atBottom());
  EXPECT_NE(list->liveMessageRow("m201"), nullptr);

  // A scroll by the person stops a jump under way where it is.
  list->scrollToMessage("m20");
  // Setting the bar from outside stands for the person's own scroll. The list has to tell it from
  // the bar movements its own animation makes, or the jump would carry on and fight the person.
  list->verticalScrollBar()->setValue(list->verticalScrollBar()->value() - 50);
  EXPECT_EQ(list->scrollAnimation()->state(), QAbstractAnimation::Stopped);
}

// The scroll bar's positions met while the list's scroll motion is stepped through its duration
// by hand, from its start to its end.
std::vector<int> steppedScrolls(MessageList& list) {
  QVariantAnimation* motion = list.scrollAnimation();
  std::vector<int> seen;
  for (int step = 0; step <= 10; ++step) {
    // Samples eleven points, from 0/10 to 10/10. Multiplying before dividing makes the last one
    // exact: a duration of 255 gives 255 × 10 / 10 = 255, while 255 / 10 × 10 would stop at 250.
    // Reaching the full duration matters, because that is what puts the animation into its stopped
    // state. A motion must already exist, since the pointer is not checked.
    motion->setCurrentTime(motion->duration() * step / 10);
    seen.push_back(list.verticalScrollBar()->value());
  }
  return seen;
}

TEST_F(MessageListWidgetTest, ANewLastLineAtTheEndIsCaughtUpWithOnTheSpring) {
  animated = true;
  auto list = shownList(manyLines(1, 100));
  ASSERT_TRUE(list->atBottom());
  // Connected once the list has settled, so whatever it counts comes from the catching up alone.
  QSignalSpy bottom(list.get(), &HistoryList::atBottomChanged);
  const int oldEnd = list->verticalScrollBar()->value();
  ASSERT_EQ(oldEnd, list->verticalScrollBar()->maximum());

  list->setInputs(inputsOf(manyLines(1, 101)));
  ASSERT_NE(list->scrollAnimation(), nullptr);
  ASSERT_EQ(list->scrollAnimation()->state(), QAbstractAnimation::Running) << "no jump to the new end";
  // The range grows as soon as the line is added while the bar's value stays behind. That gap is
  // the distance the animation has to cover.
  const int newEnd = list->verticalScrollBar()->maximum();
  ASSERT_GT(newEnd, oldEnd);
  const std::vector<int> seen = steppedScrolls(*list);
  EXPECT_EQ(seen.front(), oldEnd) << "it starts where the person was reading";
  EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [&](int at) { return at > oldEnd && at < newEnd; }))
      << "it passes between the two ends";
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end())) << "never back up, never past the end";
  EXPECT_EQ(list->scrollAnimation()->state(), QAbstractAnimation::Stopped);
  EXPECT_EQ(list->verticalScrollBar()->value(), list->verticalScrollBar()->maximum());
  EXPECT_NE(list->liveMessageRow("m101"), nullptr);
  EXPECT_EQ(bottom.count(), 0) << "catching up with the end is being at it: no button on the way";

  // Still following: the next line is caught up with too; the person's scroll stops it where it is.
  list->setInputs(inputsOf(manyLines(1, 102)));
  ASSERT_EQ(list->scrollAnimation()->state(), QAbstractAnimation::Running);
  // Stops a third of the way in, so the following scroll interrupts a motion that is really under
  // way, not one at its start or end.
  list->scrollAnimation()->setCurrentTime(list->scrollAnimation()->duration() / 3);
  list->verticalScrollBar()->setValue(list->verticalScrollBar()->value() - 40);
  EXPECT_EQ(list->scrollAnimation()->state(), QAbstractAnimation::Stopped);
  EXPECT_LT(list->verticalScrollBar()->value(), list->verticalScrollBar()->maximum());
  // The person's scroll ended the following, so the next line only extends the range. Comparing
  // the exact value catches even a small drift.
  const int held = list->verticalScrollBar()->value();
  list->setInputs(inputsOf(manyLines(1, 103)));
  EXPECT_EQ(list->verticalScrollBar()->value(), held) << "scrolled away, new lines leave the view alone";
}

TEST_F(MessageListWidgetTest, OnesOwnLineSentFromFarUpGlidesToTheEnd) {
  animated = true;
  auto list = shownList(manyLines(1, 200));
  list->scrollToMessage("m20");
  // Finishes the jump at once by setting its time to the full duration, so the test starts from a
  // settled position without waiting for the event loop.
  list->scrollAnimation()->setCurrentTime(list->scrollAnimation()->duration());
  ASSERT_FALSE(list->atBottom());
  const int farUp = list->verticalScrollBar()->value();

  // The pending line comes in at the end without moving the view; the screen then glides there.
  std::vector<model::Line> lines = manyLines(1, 200);
  lines.push_back(listLine(201, "me", "on my way", std::chrono::seconds{201 * 60}));
  list->setInputs(inputsOf(lines));
  // One's own line is treated like other lines when the view is away from the end: it is added but
  // does not pull the view down. The move comes from the separate call that follows.
  EXPECT_EQ(list->verticalScrollBar()->value(), farUp);
  list->glideToEnd();
  ASSERT_EQ(list->scrollAnimation()->state(), QAbstractAnimation::Running);
  const std::vector<int> seen = steppedScrolls(*list);
  EXPECT_EQ(seen.front(), farUp);
  EXPECT_TRUE(std::any_of(seen.begin(), seen.end(),
                          [&](int at) { return at > farUp && at < list->verticalScrollBar()->maximum(); }));
  EXPECT_EQ(list->scrollAnimation()->state(), QAbstractAnimation::Stopped);
  EXPECT_EQ(list->verticalScrollBar()->value(), list->verticalScrollBar()->maximum());
  EXPECT_TRUE(list->atBottom());
  EXPECT_NE(list->liveMessageRow("m201"), nullptr);
}

TEST_F(MessageListWidgetTest, DeleteAsksThenSendsADeletionOfTheTargetOnly) {
  auto list = shownList({listLine(7, "me", "oops", std::chrono::seconds{0})});
  MessageRow* row = list->liveMessageRow("m7");
  ASSERT_NE(row, nullptr);
  // Made without a parent, so the test owns the menu and deletes it through the pointer.
  std::unique_ptr<QMenu> menu(row->makeContextMenu(nullptr));
  ASSERT_NE(menu, nullptr);
  QAction* remove = nullptr;
  for (QAction* action : menu->actions()) {
    if (action->text() == QStringLiteral("Delete")) remove = action;
  }
  ASSERT_NE(remove, nullptr);
  // Returns while the question is still open, so the box must not run a blocking loop of its own.
  // Otherwise the test could not reach the lines that press its button.
  remove->trigger();
  auto* box = list->window()->findChild<QMessageBox*>();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->text(), QStringLiteral("Delete this message for everyone?"));
  EXPECT_TRUE(box->isVisible());
  // Asking is not sending: the model must have received nothing until the button in the box is
  // pressed.
  EXPECT_TRUE(model->sent.empty());
  QAbstractButton* confirm = nullptr;
  for (QAbstractButton* button : box->buttons()) {
    if (button->text() == QStringLiteral("Delete")) confirm = button;
  }
  ASSERT_NE(confirm, nullptr);
  confirm->click();
  // The answer to send is awaited, so the work has to be run to its end before the model's records
  // are read.
  components.drain();
  ASSERT_EQ(model->sent.size(), 1u);
  EXPECT_EQ(model->sent[0].room, "r1");
  model::Payload expected;
  expected.kind = model::MessageKind::deletion;
  expected.target = "m7";
  // Compares the whole payload, not just the two fields set here, so leftovers such as the deleted
  // message's text would fail the test.
  EXPECT_EQ(model->sent[0].payload, expected);
  EXPECT_TRUE(model->errors.empty());
}

// The row's own actions answer their failure, which the banner shows in words.
TEST_F(MessageListWidgetTest, ARefusedDeletionOrFlagIsSaid) {
  auto list = shownList({listLine(7, "me", "oops", std::chrono::seconds{0})});
  model->refusal = model::Failure{model::Failure::Kind::refused, "That message can't be deleted.", 403, {}};
  // Opens the question directly and returns the box, leaving out the menu, which the previous test
  // already covers.
  QMessageBox* box = list->liveMessageRow("m7")->confirmDelete();
  for (QAbstractButton* button : box->buttons()) {
    if (button->text() == QStringLiteral("Delete")) button->click();
  }
  components.drain();
  ASSERT_EQ(model->sent.size(), 1u);
  EXPECT_EQ(model->errors, std::vector<std::string>{"That message can't be deleted."});

  model->refusal = model::Failure{model::Failure::Kind::transport, "You're offline.", {}, {}};
  std::unique_ptr<QMenu> menu(list->liveMessageRow("m7")->makeContextMenu(nullptr));
  QAction* flag = nullptr;
  for (QAction* action : menu->actions()) {
    if (action->text() == QStringLiteral("Flag for follow-up")) flag = action;
  }
  ASSERT_NE(flag, nullptr);
  flag->trigger();
  components.drain();
  // The request reached the model with the flag turned on, and the refusal came only as its
  // answer. Without the recorded change, an action that failed before asking would look the same.
  EXPECT_EQ(model->flagChanges, (std::vector<std::pair<std::string, bool>>{{"m7", true}}));
  EXPECT_EQ(model->errors.back(), "You're offline.");

  model->refusal = model::Failure::cancelled();
  // The same action can be triggered again after its failure. The total stays at two, one for the
  // deletion and one for the flag, because a cancelled failure is not meant to be shown.
  flag->trigger();
  components.drain();
  EXPECT_EQ(model->errors.size(), 2u) << "a cancellation shows nothing";
}

TEST_F(MessageListWidgetTest, CancellingTheDeletionSendsNothing) {
  auto list = shownList({listLine(7, "me", "oops", std::chrono::seconds{0})});
  QMessageBox* box = list->liveMessageRow("m7")->confirmDelete();
  // Picks the button by its standard role, so the test does not depend on the wording or language
  // of the label.
  box->button(QMessageBox::Cancel)->click();
  EXPECT_TRUE(model->sent.empty());
}

TEST_F(MessageListWidgetTest, ReplyEditAndCopyGoToTheChannelAndTheClipboard) {
  auto list = shownList({listLine(7, "me", "my words", std::chrono::seconds{0})});
  MessageRow* row = list->liveMessageRow("m7");
  ASSERT_NE(row, nullptr);
  QSignalSpy posted(&replies, &ReplyChannel::replyTo);
  std::unique_ptr<QMenu> menu(row->makeContextMenu(nullptr));
  // Reports whether an entry with that title was found, so a missing or renamed entry fails at the
  // assertion for it. The one menu serves the whole test, so its actions have to stay usable after
  // being triggered.
  auto trigger = [&](const QString& title) {
    for (QAction* action : menu->actions()) {
      if (action->text() == title) {
        action->trigger();
        return true;
      }
    }
    return false;
  };
  ASSERT_TRUE(trigger(QStringLiteral("Reply")));
  ASSERT_TRUE(trigger(QStringLiteral("Edit")));
  ASSERT_EQ(posted.count(), 2);
  // Replying and editing travel through the same signal. The request's last field separates them,
  // false for a reply and true for an edit, and both carry the room and the full line, so the
  // receiver need not look the line up.
  const auto reply = posted.at(0).at(0).value<ReplyRequest>();
  const auto edit = posted.at(1).at(0).value<ReplyRequest>();
  EXPECT_EQ(reply, (ReplyRequest{"r1", row->line(), false}));
  EXPECT_EQ(edit, (ReplyRequest{"r1", row->line(), true}));
  ASSERT_TRUE(trigger(QStringLiteral("Copy")));
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("my words"));
  ASSERT_TRUE(trigger(QStringLiteral("Reply in thread")));
  EXPECT_EQ(threadsOpened, std::vector<std::string>{"m7"});
  ASSERT_TRUE(trigger(QStringLiteral("React…")));
  EXPECT_EQ(moreFor, std::vector<std::string>{"m7"});
}

TEST_F(MessageListWidgetTest, APendingLineOffersOnlyDontSend) {
  // The id "m0" comes from the number passed in and stays when the sequence is replaced below,
  // which is why the row is still found under it.
  model::Line pending = listLine(0, "me", "on its way", std::chrono::seconds{0});
  pending.pending = true;
  pending.seq = model::kPendingSeq;
  auto list = shownList({pending});
  MessageRow* row = list->liveMessageRow("m0");
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(widgetsNamed<QWidget>(row, QStringLiteral("Sending…")).size(), 1);
  std::unique_ptr<QMenu> menu(row->makeContextMenu(nullptr));
  // The exact count is the point: replying, reacting and deleting must not be offered for a line
  // that is still on its way.
  ASSERT_EQ(menu->actions().size(), 1);
  EXPECT_EQ(menu->actions().front()->text(), QStringLiteral("Don't send"));
  menu->actions().front()->trigger();
  EXPECT_EQ(model->discarded, std::vector<std::string>{"m0"});
}

TEST_F(MessageListWidgetTest, ALineNotSentSaysSoAndOffersToTryAgain) {
  model::Line stalled = listLine(0, "me", "stuck", std::chrono::seconds{0});
  stalled.pending = true;
  // Set in addition to pending, not in place of it. The row then has to choose one notice, so "Not
  // sent" appears and "Sending…" must be gone.
  stalled.notSent = true;
  stalled.seq = model::kPendingSeq;
  auto list = shownList({stalled});
  MessageRow* row = list->liveMessageRow("m0");
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(widgetsNamed<QWidget>(row, QStringLiteral("Not sent")).size(), 1);
  EXPECT_TRUE(widgetsNamed<QWidget>(row, QStringLiteral("Sending…")).empty());
  std::unique_ptr<QMenu> menu(row->makeContextMenu(nullptr));
  ASSERT_EQ(menu->actions().size(), 2);
  EXPECT_EQ(menu->actions().front()->text(), QStringLiteral("Try again"));
  menu->actions().front()->trigger();
  EXPECT_EQ(model->retries, 1);
  // Trying again must keep the line in the queue. A discard here would lose what the person wrote.
  EXPECT_TRUE(model->discarded.empty());
  for (const look::Appearance appearance : {look::Appearance::light, look::Appearance::dark}) {
    testing::saveScreenshot(*list, QStringLiteral("conversation"), QStringLiteral("line-not-sent"), appearance,
                            QSize(420, 160));
  }
}

TEST_F(MessageListWidgetTest, ReactionChipsToggleAndSayWhoReacted) {
  model::Line line = listLine(3, "ann", "party", std::chrono::seconds{0});
  line.reactions["\U0001F44D"] = {"bob"};
  line.reactions["\U0001F389"] = {"me", "ann"};
  auto list = shownList({line});
  MessageRow* row = list->liveMessageRow("m3");
  ASSERT_NE(row, nullptr);
  const QList<ReactionChipButton*> chips = row->findChildren<ReactionChipButton*>();
  ASSERT_EQ(chips.size(), 2);
  // The reactors are stored as "me", "ann" but named as "Ann, Me", so the names are put in order
  // for display. The number before them is the count of people.
  EXPECT_EQ(chips[0]->accessibleName(), QStringLiteral("\U0001F389 2: Ann, Me"));
  chips[0]->click();
  // Clicking a chip that already includes oneself sends the same message id and emoji as a first
  // reaction would. The row does not say whether to add or remove, so the receiver decides that.
  EXPECT_EQ(reacted, (std::vector<std::pair<std::string, std::string>>{{"m3", "\U0001F389"}}));
}

TEST_F(MessageListWidgetTest, EmojiInTextAndReactionsDrawInColourUncut) {
  model::Line line = listLine(3, "ann", "Night all \U0001F634 and \u2764\uFE0F", std::chrono::seconds{0});
  line.reactions["\U0001F602"] = {"bob"};
  line.reactions["\u2764"] = {"me"};  // text presentation: a reaction is an emoji all the same
  auto list = shownList({line});
  MessageRow* row = list->liveMessageRow("m3");
  ASSERT_NE(row, nullptr);
  const QList<ReactionChipButton*> chips = row->findChildren<ReactionChipButton*>();
  ASSERT_EQ(chips.size(), 2);
  for (ReactionChipButton* chip : chips) {
    SCOPED_TRACE(chip->accessibleName().toStdString());
    // Glyphs from an ordinary text font would take the text's single colour. The threshold is a
    // rough minimum that tells an emoji drawn in colour from a stray tinted pixel.
    EXPECT_GT(testing::colouredPixels(chip->grab().toImage()), 40);
  }
  WrappingText* text = testing::widgetNamed<WrappingText>(row, QString::fromUtf8("Night all \U0001F634 and \u2764\uFE0F"));
  ASSERT_NE(text, nullptr);
  const QImage shown = text->grab().toImage();
  EXPECT_GT(testing::colouredPixels(shown), 80);
  // Coloured pixels on the border of the picture would mean that an emoji was cut off by the
  // widget's edge.
  EXPECT_FALSE(testing::colourTouchesEdge(shown));
}

TEST_F(MessageListWidgetTest, AShortLineOfEmojiStaysOnOneLine) {
  // The last three emoji are linked by zero-width joiners and form one family glyph, so the text
  // shows five symbols. Measuring its parts separately would give too large a width, or a break
  // inside the family.
  const QString emoji = QString::fromUtf8("\U0001F602\U0001F602\U0001F389\U0001F389\U0001F468\u200D\U0001F469\u200D\U0001F467");
  auto list = shownList({listLine(3, "ann", emoji.toStdString(), std::chrono::seconds{0})});
  MessageRow* row = list->liveMessageRow("m3");
  ASSERT_NE(row, nullptr);
  WrappingText* text = testing::widgetNamed<WrappingText>(row, emoji);
  ASSERT_NE(text, nullptr);
  const int oneLine = QFontMetrics(look::emojiFont(text->font())).lineSpacing();
  // One and a half times the line height separates the two outcomes: one line stays under it and
  // two lines exceed it. The emoji font is used for the measure because its lines can be taller
  // than those of the text font.
  EXPECT_LT(text->heightForWidth(text->width()), oneLine * 3 / 2) << "the bubble wraps its own emoji";
}

TEST_F(MessageListWidgetTest, AReactionChipsToolTipShowsTheReactorsNamesLiterally) {
  // Qt shows a tool tip as rich text when it looks like mark-up, so a display name containing tags
  // could turn bold or ask for a picture. The name has to reach the screen exactly as typed.
  model->people.names["bob"] = "<b>Bob</b> & <img src=\"missing-picture.png\">";
  model::Line line = listLine(3, "ann", "party", std::chrono::seconds{0});
  line.reactions["\U0001F44D"] = {"bob", "ann"};
  auto list = shownList({line});
  MessageRow* row = list->liveMessageRow("m3");
  ASSERT_NE(row, nullptr);
  const QList<ReactionChipButton*> chips = row->findChildren<ReactionChipButton*>();
  ASSERT_EQ(chips.size(), 1);
  EXPECT_EQ(testing::hoveredToolTipText(*chips[0]),
            QStringLiteral("Ann, <b>Bob</b> & <img src=\"missing-picture.png\">"));
}

TEST_F(MessageListWidgetTest, AttachmentsAndTheThreadSummaryCallTheirActions) {
  model::Line line = listLine(4, "ann", "", std::chrono::seconds{0});
  model::Payload payload = *line.payload;
  // Leaves the line with attachments alone, so the chip has to appear in a row that has no message
  // text.
  payload.text.reset();
  payload.files = std::vector<model::FileRef>{{"f1", "k", "s", "report.pdf", 2'000, "application/pdf"}};
  line.payload = payload;
  auto list = shownList({line});
  // Given after the list is shown, so the row has to take up the summary later. The row is fetched
  // afterwards because the update may have replaced the earlier widget.
  rows.setReplies("m4", {listLine(9, "bob", "seen", std::chrono::seconds{120})});
  MessageRow* row = list->liveMessageRow("m4");
  ASSERT_NE(row, nullptr);
  auto* chip = testing::widgetNamed<QAbstractButton>(row, QStringLiteral("report.pdf"));
  ASSERT_NE(chip, nullptr);
  chip->click();
  EXPECT_EQ(filesOpened, std::vector<std::string>{"f1"});
  const QString summaryText =
      threadSummaryText(1, kListStart + std::chrono::seconds{120}, context().locale, QTimeZone::utc());
  // The reply came 120 seconds after 09:00, hence 9:02. Just the start is compared, since what
  // follows the minutes depends on the locale's way of writing times.
  EXPECT_TRUE(summaryText.startsWith(QStringLiteral("1 reply · last 9:02")));
  auto* summary = testing::widgetNamed<QAbstractButton>(row, summaryText);
  ASSERT_NE(summary, nullptr);
  summary->click();
  EXPECT_EQ(threadsOpened, std::vector<std::string>{"m4"});
}

TEST_F(MessageListWidgetTest, ARowFollowsWhatTheModelChangesBesidesItsLine) {
  const std::vector<model::Line> lines{listLine(4, "ann", "root", std::chrono::seconds{0})};
  auto list = shownList(lines);
  ASSERT_NE(list->liveMessageRow("m4"), nullptr);
  EXPECT_FALSE(list->liveMessageRow("m4")->spec().threadSummary.has_value());
  // No new inputs are passed to the list here: the change in the rows has to reach it by itself.
  // The row is looked up again for each check, as a pointer from before the change might no longer
  // be valid.
  rows.setReplies("m4", {listLine(9, "bob", "first reply", std::chrono::seconds{60})});
  ASSERT_NE(list->liveMessageRow("m4"), nullptr);
  EXPECT_TRUE(list->liveMessageRow("m4")->spec().threadSummary.has_value());
}

TEST_F(MessageListWidgetTest, TheBubbleOpensItsMenuAndADeletedLineHasNone) {
  model::Line gone = listLine(2, "ann", "", std::chrono::seconds{60});
  gone.deleted = true;
  auto list = shownList({listLine(1, "ann", "hello", std::chrono::seconds{0}), gone});
  // Sends the event to the row at the centre of its bubble, in the row's coordinates and again in
  // global ones. Delivery is immediate, so a menu the row opened is already its child on return,
  // and null means none was opened.
  auto openMenuOn = [](MessageRow* row) {
    QContextMenuEvent event(QContextMenuEvent::Mouse, row->bubble()->geometry().center(),
                            row->mapToGlobal(row->bubble()->geometry().center()));
    QApplication::sendEvent(row, &event);
    return row->findChild<QMenu*>();
  };
  QMenu* menu = openMenuOn(list->liveMessageRow("m1"));
  ASSERT_NE(menu, nullptr);
  QStringList titles;
  for (QAction* action : menu->actions()) titles << action->text();
  EXPECT_TRUE(titles.contains(QStringLiteral("Reply")));
  EXPECT_FALSE(titles.contains(QStringLiteral("Delete")));  // not the user's own
  menu->close();
  // The deleted line still has a row and a bubble to click, so a null result means that the row
  // declined the menu, not that the click missed.
  EXPECT_EQ(openMenuOn(list->liveMessageRow("m2")), nullptr);
}

// 2 MiB of mark-up: the row lays out only the start of it and offers the whole as plain text; a
// short message beside it is shown as ever.
TEST_F(MessageListWidgetTest, ALongMessageShowsItsStartAndTheWholeTextOpensAsPlainText) {
  std::string whole;
  while (whole.size() < 2 * 1024 * 1024) whole += "**b** ";
  auto list = shownList({listLine(1, "ann", whole, std::chrono::seconds{0}),
                         listLine(2, "bob", "a **short** one", std::chrono::seconds{60})});
  MessageRow* longRow = list->liveMessageRow("m1");
  ASSERT_NE(longRow, nullptr);
  // The text is plain ASCII, so cutting the string by bytes equals cutting it by characters. It
  // repeats six characters until it passes 2,097,152, which takes 349,526 rounds and ends at
  // 2,097,156.
  const QString start = QString::fromStdString(whole.substr(0, kShownMessageCharacters));
  auto* text = testing::widgetNamed<WrappingText>(longRow, start);
  ASSERT_NE(text, nullptr);
  // Mark-up makes the rich text longer than what is shown, so forty characters for each one shown
  // are allowed. The bound grows with the cut and not with the message, so formatting all 2 MiB
  // would exceed it.
  EXPECT_LT(text->text().size(), 40 * static_cast<qsizetype>(kShownMessageCharacters));
  auto* more = testing::widgetNamed<QAbstractButton>(longRow, QStringLiteral("Show more"));
  ASSERT_NE(more, nullptr);
  testing::saveScreenshot(*list, QStringLiteral("conversation"), QStringLiteral("long-message"),
                          look::Appearance::light, list->size());

  more->click();
  auto* dialog = list->findChild<MessageTextDialog*>();
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->isVisible());
  testing::saveScreenshot(*dialog, QStringLiteral("conversation"), QStringLiteral("long-message-window"),
                          look::Appearance::light, QSize(560, 420));
  EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Message from Ann"));
  // The window holds the full message with its asterisks, so nothing is cut and nothing is
  // formatted there.
  EXPECT_EQ(dialog->textView()->toPlainText(), QString::fromStdString(whole));
  EXPECT_TRUE(dialog->textView()->isReadOnly());
  dialog->reject();

  MessageRow* shortRow = list->liveMessageRow("m2");
  ASSERT_NE(shortRow, nullptr);
  EXPECT_TRUE(widgetsNamed<QAbstractButton>(shortRow, QStringLiteral("Show more")).isEmpty());
  auto* shortText = testing::widgetNamed<WrappingText>(shortRow, QStringLiteral("a **short** one"));
  ASSERT_NE(shortText, nullptr);
  // Compares with the formatter's direct result, so the handling of long texts is shown to leave a
  // short message exactly as it was.
  EXPECT_EQ(shortText->text(), messageRichText("a **short** one", false, [](std::string_view) { return false; },
                                               look::Appearance::light));
}

// One word of 3,000 characters, sent and received: it wraps inside the bubble, every character laid
// out on a line no wider than the text, the bubble within the list's column; copying it back gives
// the word unbroken. A sentence beside it still breaks between its words.
TEST_F(MessageListWidgetTest, ALongWordWrapsInsideSentAndReceivedBubbles) {
  QString word;
  // Runs through the alphabet over and over, giving 3,000 characters without a space or hyphen.
  // Ordinary word wrapping finds no place to break it, so the bubble would need one very long
  // line.
  for (int index = 0; index < 3000; ++index) word += QChar(u'a' + index % 26);
  const std::string sentence = "a plain sentence that wraps between its words and never inside them";
  struct Case {
    const char* name;
    const char* sender;
    std::string text;
  };
  const Case cases[] = {{"received", "ann", word.toStdString()},
                        {"sent", "me", word.toStdString()},
                        {"sentence", "ann", sentence}};
  for (const look::Appearance appearance : {look::Appearance::light, look::Appearance::dark}) {
    const testing::AppearanceScope scope(appearance);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      // Each case gets a fresh list while the rows are shared and simply refilled. The previous
      // list is gone by then, as it ends with its turn of the loop.
      auto list = shownList({listLine(1, c.sender, c.text, std::chrono::seconds{0})});
      MessageRow* row = list->liveMessageRow("m1");
      ASSERT_NE(row, nullptr);
      auto* text = testing::widgetNamed<WrappingText>(row, QString::fromStdString(c.text));
      ASSERT_NE(text, nullptr);
      ASSERT_NE(row->bubble(), nullptr);
      EXPECT_LE(row->bubble()->width(), row->width());
      // QRect::right() is the last column inside, one less than the edge: a bubble at 10 with
      // width 200 gives 209. Adding one makes it comparable with the text's right edge, which is a
      // position just past the last column.
      EXPECT_LE(text->mapTo(row, QPoint(text->width(), 0)).x(), row->bubble()->geometry().right() + 1);
      EXPECT_GE(text->height(), text->heightForWidth(text->width())) << "every line has its height";
      const QTextDocument& document = text->document();
      // Confirms that the document was laid out at the width the widget really has. Otherwise the
      // lines examined below would not be the ones on screen.
      EXPECT_EQ(document.textWidth(), text->width());
      int lines = 0;
      qsizetype laidOut = 0;
      QStringList lineTexts;
      const QString shown = document.toPlainText();
      for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const QTextLayout* layout = block.layout();
        for (int index = 0; index < layout->lineCount(); ++index) {
          const QTextLine line = layout->lineAt(index);
          // Line widths are fractional while the widget's width is whole, so half a pixel is
          // allowed for rounding.
          EXPECT_LE(line.naturalTextWidth(), text->width() + 0.5) << "line " << index;
          laidOut += line.textLength();
          // Line starts count from the beginning of their block, so the block's own position is
          // added to find them in the whole text.
          lineTexts << shown.mid(block.position() + line.textStart(), line.textLength());
          ++lines;
        }
      }
      EXPECT_GT(lines, 1);
      // Adding up the line lengths finds characters that fell between two lines or were laid out
      // twice, which width checks alone would not notice.
      EXPECT_EQ(laidOut, shown.size()) << "every character is on a line";
      if (c.text == sentence) {
        // Leaves out the last line, which ends with the sentence and has no space after it. A
        // break between words keeps the space at the end of the line before, so a line ending in a
        // letter was broken inside a word.
        for (qsizetype index = 0; index + 1 < lineTexts.size(); ++index) {
          EXPECT_TRUE(lineTexts[index].endsWith(u' ')) << lineTexts[index].toStdString();
        }
      }
      testing::saveScreenshot(*list, QStringLiteral("conversation"), QStringLiteral("long-word-") + c.name,
                              appearance, list->size());
      text->selectAll();
      // Wrapping must not put anything into the text itself: a hidden break character added to
      // allow it would come along when the word is copied.
      EXPECT_EQ(text->selectedText(), QString::fromStdString(c.text));
    }
  }
}

// Web addresses, with or without encryption, and mail addresses are accepted. Local files, scripts
// and the application's own scheme are refused, since a message from someone else could otherwise
// make a click open them.
TEST(MessageLinks, OnlyWebAndMailLinksOpen) {
  EXPECT_TRUE(openableMessageLink(QUrl(QStringLiteral("https://example.com/a"))));
  EXPECT_TRUE(openableMessageLink(QUrl(QStringLiteral("http://example.com"))));
  EXPECT_TRUE(openableMessageLink(QUrl(QStringLiteral("mailto:ann@example.com"))));
  EXPECT_FALSE(openableMessageLink(QUrl(QStringLiteral("file:///etc/passwd"))));
  EXPECT_FALSE(openableMessageLink(QUrl(QStringLiteral("javascript:alert(1)"))));
  EXPECT_FALSE(openableMessageLink(QUrl(QStringLiteral("corvane://room/1"))));
}

TEST(MessageRichText, MarkUpInTheTextStaysText) {
  const QString html = messageRichText(
      "<b>not bold</b> & <img src=x>", false, [](std::string_view) { return false; }, look::Appearance::light);
  // Looks for tags that survived as tags. The escaped form is checked as well, so simply dropping
  // the typed mark-up would not pass either.
  EXPECT_FALSE(html.contains(QStringLiteral("<b>")));
  EXPECT_FALSE(html.contains(QStringLiteral("<img")));
  EXPECT_TRUE(html.contains(QStringLiteral("&lt;b&gt;")));
}

TEST(HistoryItemsRule, IdentitiesAreUniqueAndTheCountRowFollowsTheFirstLine) {
  std::vector<model::Line> lines = manyLines(1, 3);
  // Gives the last two lines the same id, so the second one needs a suffix: "m2" stays with the
  // first and "m2#1" goes to the repeat. Rows are looked up by identity, so two equal ones could
  // not be told apart.
  lines[2].msgId = lines[1].msgId;  // one msgId twice
  // Points into the vector above, which must not grow or move while these pointers are in use.
  const std::vector<const model::Line*> shown{&lines[0], &lines[1], &lines[2]};
  HistoryInputs inputs;
  inputs.countAfterFirst = QStringLiteral("2 replies");
  const std::vector<HistoryItem> items = historyItems(inputs, shown, "me", QTimeZone::utc());
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0].identity, "m1");
  EXPECT_EQ(items[1].kind, HistoryItemKind::countRow);
  EXPECT_EQ(items[2].identity, "m2");
  EXPECT_EQ(items[3].identity, "m2#1");
  // The row counts lines, not items. With the count row in between, the fourth item still refers
  // to index 2 of the shown lines.
  EXPECT_EQ(items[3].row, 2u);
  EXPECT_TRUE(items[0].decoration.showsDay);
  // The second line is a minute after the first on the same day, so the day is announced just
  // once.
  EXPECT_FALSE(items[2].decoration.showsDay);
  EXPECT_TRUE(historyItems(HistoryInputs{}, {}, "me", QTimeZone::utc()).empty());
  for (const HistoryItem& item : items) {
    // The count row has no line of its own and passes null, which the estimate has to accept. A
    // positive height for each item means that none takes up zero space before it is measured.
    const model::Line* line = item.kind == HistoryItemKind::line ? shown[item.row] : nullptr;
    EXPECT_GT(estimatedItemHeight(item, line, inputs.lead, 400), 0);
  }
}

}  // namespace
}  // namespace corvane::app::desktop
