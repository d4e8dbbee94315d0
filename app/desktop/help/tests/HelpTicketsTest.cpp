/*
 * Runs the list of help requests, its row model and delegate, a help row and the page of one
 * request against a fake help service. A test decides what the service answers, or holds its
 * calls, then opens the screen inside a HelpStack, drains the harness so that pending work runs,
 * and checks the widgets and the recorded calls. The page's fixture builds on the list's and
 * answers from flags that a test can flip between two calls. The service has to be set up before a
 * screen opens, because opening starts the first load.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <nlohmann/json.hpp>

#include "app/desktop/components/MessageTextDialog.h"
#include "app/desktop/help/HelpRules.h"
#include "app/desktop/help/HelpStack.h"
#include "app/desktop/help/HelpTicketDelegate.h"
#include "app/desktop/help/HelpTicketView.h"
#include "app/desktop/help/HelpTicketsView.h"
#include "app/desktop/help/tests/FakeHelpScreenModel.h"
#include "app/desktop/testing/CheckedItemModel.h"
#include "app/desktop/testing/KeptSelection.h"
#include "app/desktop/testing/LongWordFit.h"
#include "app/desktop/testing/OffscreenWidgets.h"
#include "app/look/CurrentAppearance.h"
#include "app/look/Palette.h"

namespace corvane::app::desktop::help {
namespace {

using app::help::testing::FakeAnswer;
using app::help::testing::FakeCall;
namespace screen = desktop::testing;

class HelpTicketsTest : public ::testing::Test {
 protected:
  // Builds the list inside a stack and drains, so on return the first load has been answered, or
  // is still waiting if the calls are held. The other helpers read the pointers set here and need
  // this call first.
  HelpTicketsView* openList() {
    list = new HelpTicketsView(harness.context());
    stack = std::make_unique<HelpStack>(harness.context(), list);
    stack->resize(600, 700);
    harness.drain();
    return list;
  }
  // Asks whether the widget would be seen if the stack were, because isVisibleTo ignores that the
  // stack itself may not be on screen. A name that matches nothing counts as not shown, and of
  // several matches the first one decides.
  bool shown(const QString& name) {
    auto found = screen::widgetsNamed<QWidget>(stack.get(), name);
    return !found.isEmpty() && found.front()->isVisibleTo(stack.get());
  }
  const HelpTicketItems& items() const { return *qobject_cast<const HelpTicketItems*>(list->requestList()->model()); }
  // The rows' titles, in order.
  QStringList titles() const {
    QStringList found;
    for (int row = 0; row < items().rowCount(); ++row) found.append(items().index(row).data().toString());
    return found;
  }
  // The first row with this title, or an invalid index if there is none: indexOf gives -1, which
  // must not reach index().
  QModelIndex rowTitled(const QString& title) const {
    const int row = static_cast<int>(titles().indexOf(title));
    return row < 0 ? QModelIndex() : items().index(row);
  }
  // Presses a row as the keyboard does.
  void press(const QString& title) {
    const QModelIndex row = rowTitled(title);
    ASSERT_TRUE(row.isValid()) << title.toStdString();
    // The key goes to the list and not to a row, so the row has to be the current one before
    // Return is pressed.
    list->requestList()->setCurrentIndex(row);
    QTest::keyClick(list->requestList(), Qt::Key_Return);
  }

  // Declared before the stack, so it is destroyed after it and the widgets can still reach the
  // context they were given while they go.
  testing::HelpHarness harness;
  // Handed to the stack in openList and not deleted by the fixture; null until then, and also in
  // tests that open one request's page.
  HelpTicketsView* list = nullptr;
  std::unique_ptr<HelpStack> stack;
};

// A new list of requests, with requests added, gone, moved and changed around the keyboard's row,
// leaves it and the selection on their requests, under the item model tester.
TEST(HelpTicketItems, ANewListKeepsTheKeyboardsRowOnItsRequest) {
  HelpTicketItems items;
  // Attached while the model is still empty, so that the first fill is watched as well as the
  // change that follows.
  const screen::CheckedItemModel checked(&items);
  items.setRows(HelpTicketItems::rowsOf({testing::ticket("1", "open"), testing::ticket("2", "open"),
                                         testing::ticket("3", "open"), testing::ticket("4", "solved")}));
  screen::KeptSelection selection(
      &items, [&items](const QModelIndex& row) { return QString::fromStdString(items.ticket(row.row()).id); });
  // The keyboard's row is request 2 and the selected one is request 4. They differ so that a model
  // that moves one but loses the other fails.
  ASSERT_TRUE(selection.choose("2", {"4"}));
  // The spies start after the first fill, so they count just what the second setRows emits.
  QSignalSpy resets(&items, &QAbstractItemModel::modelReset);
  QSignalSpy changed(&items, &QAbstractItemModel::dataChanged);
  // From 1, 2, 3, 4 to 5, 4, 2, 3: request 5 is new, 1 is gone, 4 moves from row 3 to row 1, 2
  // goes from row 1 to row 2, and 3 ends in row 3 with its status changed from open to closed.
  items.setRows(HelpTicketItems::rowsOf({testing::ticket("5", "open"), testing::ticket("4", "solved"),
                                         testing::ticket("2", "open"), testing::ticket("3", "closed")}));
  EXPECT_EQ(selection.current(), "2");
  EXPECT_EQ(selection.selected(), QStringList{"4"});
  QStringList ids;
  for (int row = 0; row < items.rowCount(); ++row) ids << QString::fromStdString(items.ticket(row).id);
  EXPECT_EQ(ids, (QStringList{"5", "4", "2", "3"}));
  // Requests 2 and 4 moved with the same content, so they must not be reported as changed. The
  // index in the signal was copied when it was emitted, so row 3 shows that request 3 was
  // announced at its place in the new order.
  ASSERT_EQ(changed.size(), 1) << "the third request's new status";
  EXPECT_EQ(changed.front().front().value<QModelIndex>().row(), 3);
  // The new and changed rows show their own texts; the kept ones theirs.
  QStringList captions;
  for (int row = 0; row < items.rowCount(); ++row) captions << items.index(row).data(HelpTicketItems::CaptionRole).toString();
  // "open" and "closed" have captions of their own, while "solved" is a status without one and is
  // shown as it came.
  EXPECT_EQ(captions, (QStringList{"In progress", "solved", "In progress", "Closed"}));
  EXPECT_EQ(items.index(0).data().toString(), QString::fromUtf8("105 \u00B7 Subject of 5"));
  // A reset would make a view drop its current row and selection, so the new list has to arrive as
  // single inserts, removals, moves and changes.
  EXPECT_EQ(resets.size(), 0);
  EXPECT_TRUE(checked.complaints().empty());
}

TEST_F(HelpTicketsTest, EmptyTextOnlyAfterAnEmptyAnswer) {
  // Held before the list opens, so the first load is still waiting at the first check: no answer
  // yet is not an empty answer.
  harness.service.holdAll();
  openList();
  EXPECT_FALSE(shown("No requests"));
  // A failed load says nothing about how many requests there are, so the empty text must stay away
  // here too.
  harness.service.answer(FakeAnswer::unreachable());
  harness.drain();
  EXPECT_FALSE(shown("No requests"));
  list->refresh();
  harness.drain();
  // Just the refresh is waiting now; the first load was used up by the failed answer.
  ASSERT_EQ(harness.service.held(), 1u);
  ASSERT_TRUE(harness.service.answer(FakeAnswer::ok(testing::ticketsAnswer({}))));
  harness.drain();
  EXPECT_TRUE(shown("No requests"));
  // The answer was made without the second argument of ticketsAnswer, and the toggle for
  // everyone's requests depends on it.
  EXPECT_FALSE(shown("Everyone's"));
  EXPECT_EQ(list->title(), "Your requests");
}

TEST_F(HelpTicketsTest, RowsWithTheirStatusColoursAndTheScopeToggle) {
  // The two scopes get different requests, so the titles tell which answer the list is showing.
  // Both pass true as the last argument, which keeps the toggle in view after the switch.
  harness.service.respond([](const FakeCall& call) -> std::optional<FakeAnswer> {
    if (call.path.ends_with("scope=org"))
      return FakeAnswer::ok(testing::ticketsAnswer({testing::ticket("7", "on_hold")}, true));
    return FakeAnswer::ok(testing::ticketsAnswer(
        {testing::ticket("1", "open"), testing::ticket("2", "resolved", true), testing::ticket("3", "escalated")}, true));
  });
  openList();
  // Attached to the filled model, so it watches the change from three rows to the one row of the
  // other scope.
  const screen::CheckedItemModel checked(list->requestList()->model());
  EXPECT_TRUE(list->requestList()->isVisibleTo(stack.get()));
  ASSERT_EQ(titles(), (QStringList{QString::fromUtf8("101 \u00B7 Subject of 1"), QString::fromUtf8("102 \u00B7 Subject of 2"),
                                   QString::fromUtf8("103 \u00B7 Subject of 3")}));
  // Request 2 is resolved but has a reply waiting (the third argument of ticket), and the waiting
  // reply wins over the status in the caption and takes the stronger text colour.
  const QModelIndex waiting = rowTitled(QString::fromUtf8("102 \u00B7 Subject of 2"));
  EXPECT_EQ(waiting.data(HelpTicketItems::CaptionRole).toString(), "Reply waiting");
  EXPECT_EQ(items().captionColor(waiting), look::Palette::text);
  // A status the list has no words for is shown as the service sent it, in the secondary colour,
  // and the row is not dropped.
  const QModelIndex other = rowTitled(QString::fromUtf8("103 \u00B7 Subject of 3"));
  EXPECT_EQ(other.data(HelpTicketItems::CaptionRole).toString(), "escalated");
  EXPECT_EQ(items().captionColor(other), look::Palette::secondaryText);

  auto* everyone = screen::widgetNamed<QCheckBox>(stack.get(), "Everyone's");
  ASSERT_TRUE(everyone->isVisibleTo(stack.get()));
  everyone->setChecked(true);
  // Checked before the drain: the title follows the toggle at once and does not wait for the new
  // scope's answer.
  EXPECT_EQ(list->title(), "Organization's requests");
  harness.drain();
  EXPECT_EQ(harness.service.calls().back().path, "/help/tickets?scope=org");
  EXPECT_EQ(titles(), QStringList{QString::fromUtf8("107 \u00B7 Subject of 7")});
  EXPECT_TRUE(checked.complaints().empty());
}

TEST_F(HelpTicketsTest, AnAnswerForTheOldScopeNeverLands) {
  harness.service.respond([](const FakeCall&) {
    return std::optional(FakeAnswer::ok(testing::ticketsAnswer({testing::ticket("1", "open")}, true)));
  });
  // The first load is answered so that the toggle is there to be checked; the calls are held from
  // then on.
  openList();
  harness.service.holdAll();
  // The refresh asks for the old scope and the toggle then asks for the new one, which leaves two
  // calls waiting.
  list->refresh();
  screen::widgetNamed<QCheckBox>(stack.get(), "Everyone's")->setChecked(true);
  harness.drain();
  ASSERT_EQ(harness.service.held(), 2u);
  // Answered by path to turn the order round: the later call's answer lands first, and the one
  // below goes to the old scope's call, the last still held. If that answer were taken, the list
  // would end with 105 and not 108.
  harness.service.answer(FakeAnswer::ok(testing::ticketsAnswer({testing::ticket("8", "open")}, true)),
                         "/help/tickets?scope=org");
  harness.drain();
  harness.service.answer(FakeAnswer::ok(testing::ticketsAnswer({testing::ticket("5", "open")}, true)));
  harness.drain();
  EXPECT_EQ(titles(), QStringList{QString::fromUtf8("108 \u00B7 Subject of 8")});
}

// A refresh whose answer cannot be read, or is refused, leaves the requests shown as they were.
TEST_F(HelpTicketsTest, AnAnswerThatCannotBeReadKeepsTheListShown) {
  harness.service.respond([](const FakeCall&) {
    return std::optional(FakeAnswer::ok(testing::ticketsAnswer({testing::ticket("1", "open"), testing::ticket("2", "open")})));
  });
  openList();
  const QStringList before = titles();
  ASSERT_EQ(before.size(), 2);
  // Four ways to fail: a request with nothing but its id, a body that is not JSON, an object where
  // the array of requests belongs, and a refusal with an empty body.
  const FakeAnswer unreadable[] = {FakeAnswer::ok(R"({"tickets":[{"id":"1"}]})"), FakeAnswer::ok("not json"),
                                   FakeAnswer::ok(R"({"tickets":{}})"), FakeAnswer::error(403, "")};
  // The rounds share one list, so rows lost to one answer would also fail the rounds after it.
  for (const FakeAnswer& answer : unreadable) {
    harness.service.holdAll();
    list->refresh();
    harness.drain();
    ASSERT_EQ(harness.service.held(), 1u) << answer.body;
    ASSERT_TRUE(harness.service.answer(answer));
    harness.drain();
    EXPECT_EQ(titles(), before) << answer.body;
    EXPECT_TRUE(list->requestList()->isVisibleTo(stack.get())) << answer.body;
    // An answer that cannot be read must not pass for an empty one, which would replace the rows
    // with the empty text.
    EXPECT_FALSE(shown("No requests")) << answer.body;
  }
}

TEST_F(HelpTicketsTest, WithoutCanSeeOrgNoToggle) {
  harness.service.respond([](const FakeCall&) {
    return std::optional(FakeAnswer::ok(testing::ticketsAnswer({testing::ticket("1", "open")})));
  });
  openList();
  EXPECT_FALSE(shown("Everyone's"));
  EXPECT_TRUE(shown("New request"));
  // Opening a row pushes the request's page on the stack. The row is titled with the number 101,
  // but the path checked below is built from the id, 1.
  press(QString::fromUtf8("101 \u00B7 Subject of 1"));
  harness.drain();
  EXPECT_NE(qobject_cast<HelpTicketView*>(stack->top()), nullptr);
  EXPECT_EQ(harness.service.calls().back().path, "/help/tickets/1");
}

// A row is as tall as its title at the list's width, two lines at most, so every row of a long
// list is not as tall as the longest.
TEST(HelpTicketDelegate, ARowIsAsTallAsItsTitleUpToTwoLines) {
  HelpTicketItems items;
  std::vector<app::help::HelpTicket> tickets;
  // The subjects are 8, 96 and 1600 characters long, for one line, two lines, and far more than
  // the two lines a row may take.
  for (const int words : {1, 12, 200}) {
    app::help::HelpTicket ticket = testing::ticket(std::to_string(words), "open");
    ticket.subject.clear();
    for (int word = 0; word < words; ++word) ticket.subject += "subject ";
    tickets.push_back(std::move(ticket));
  }
  items.setRows(HelpTicketItems::rowsOf(std::move(tickets)));
  const HelpTicketDelegate delegate([] { return look::Appearance::light; });
  QStyleOptionViewItem option;
  // The width to wrap at is read from the option's rectangle; its height plays no part and stays
  // 0.
  option.rect = QRect(0, 0, 240, 0);
  // Holds the option by reference, so the widths and fonts set further down reach it without a new
  // lambda.
  const auto height = [&](int row) { return delegate.sizeHint(option, items.index(row)).height(); };
  EXPECT_LT(height(0), height(1));
  EXPECT_EQ(height(1), height(2));
  // One line of text is the whole difference, so nothing else in the row may grow with the title.
  EXPECT_EQ(height(1) - height(0), QFontMetrics(option.font).lineSpacing());

  // A title's width is kept, and still answers at every width and font: the one-word title takes a
  // second line where it no longer fits, and one again where it does.
  const int oneLine = height(0);
  const int twoLines = height(1);
  QFont large = option.font;
  large.setPointSizeF(large.pointSizeF() * 4);
  // The large font's height is worked out from the 12-word row while the option still has the
  // normal font and width 240. Both title lines grow and the rest of the row does not: with line
  // spacings of, say, 15 and 60, the row gains 2 * (60 - 15) = 90.
  const struct {
    int width;
    QFont font;
    int expected;
  } cases[] = {{20, option.font, twoLines}, {240, option.font, oneLine}, {20, option.font, twoLines},
               {240, large, height(1) + 2 * (QFontMetrics(large).lineSpacing() - QFontMetrics(option.font).lineSpacing())},
               {240, option.font, oneLine}};
  // The order matters: the 240 wide case with the normal font comes back after a narrow width and
  // again after a large font, so a measure kept from the case before would give the wrong height.
  for (std::size_t at = 0; at < std::size(cases); ++at) {
    option.rect = QRect(0, 0, cases[at].width, 0);
    option.font = cases[at].font;
    EXPECT_EQ(height(0), cases[at].expected) << "case " << at;
  }
}

// ---- One request's page

std::string threadAnswer(const app::help::HelpTicket& ticket) {
  // Three kinds of author: one's own message, which carries a name that must not be shown, a reply
  // with a name, and a reply without one, for which the page has to find a name itself.
  return std::string(R"({"ticket":)") + testing::ticketJson(ticket) +
         R"(,"messages":[{"id":"m1","mine":true,"authorName":"Ana","body":"It won't let me in.","createdAt":"t"},)"
         R"({"id":"m2","authorName":"Sam","mine":false,"body":"Try again now.","createdAt":"t"},)"
         R"({"id":"m3","mine":false,"body":"Any luck?","createdAt":"t"}]})";
}

// Adds a responder that reads the flags below at the time of each call, so a test can load the
// page normally and then make the next action or reload wait or fail.
class HelpTicketViewTest : public HelpTicketsTest {
 protected:
  HelpTicketView* openThread(app::help::HelpTicket ticket) {
    // Stored before the page is built, because the responder answers the first load from it.
    current = std::move(ticket);
    harness.service.respond([this](const FakeCall& call) -> std::optional<FakeAnswer> {
      // No answer leaves the call held until the test answers it. This comes first, so it holds
      // loads and actions alike, and a held action is not added to posts.
      if (hold) return std::nullopt;
      if (call.method == "POST") {
        // Recorded before the failure is decided, so posts also has the refused actions.
        posts.push_back(call);
        if (actionFails) return FakeAnswer::error(409, R"({"message":"ticket is closed"})");
        // Kept in the ticket, so the next load brings the rating back. A status action changes
        // nothing here: a later load still has the old status.
        if (call.path.ends_with("/rating")) current.rating = "good";
        return FakeAnswer::ok("");
      }
      // Reached by loads and not by actions, so an action can succeed while the reload after it
      // fails.
      if (loadFails) return FakeAnswer::unreachable();
      return FakeAnswer::ok(threadAnswer(current));
    });
    thread = new HelpTicketView(harness.context(), current.id);
    // Replaces the stack of an earlier call, so a test can open one request after another;
    // pointers to the earlier page's widgets are dead after this.
    stack = std::make_unique<HelpStack>(harness.context(), thread);
    stack->resize(600, 800);
    harness.drain();
    return thread;
  }
  QPushButton* button(const QString& name) { return screen::widgetNamed<QPushButton>(stack.get(), name); }
  // Texts that exist but are hidden are left out, so a test can also check that something is not
  // shown.
  QStringList labels() {
    QStringList texts;
    for (WrappingText* label : thread->findChildren<WrappingText*>()) {
      if (label->isVisibleTo(stack.get())) texts << label->text();
    }
    return texts;
  }

  app::help::HelpTicket current;
  std::vector<FakeCall> posts;
  bool hold = false;
  bool actionFails = false;
  bool loadFails = false;
  HelpTicketView* thread = nullptr;
};

TEST_F(HelpTicketViewTest, TitleAuthorsAndWhatEachStatusOffers) {
  // The responder of openThread would answer straight away, so the page is built by hand here to
  // be seen while its load is waiting.
  harness.service.holdAll();
  current = testing::ticket("1", "open");
  thread = new HelpTicketView(harness.context(), "1");
  stack = std::make_unique<HelpStack>(harness.context(), thread);
  harness.drain();
  EXPECT_EQ(thread->title(), "Request");
  EXPECT_TRUE(shown("Loading"));
  harness.service.answer(FakeAnswer::ok(threadAnswer(current)));
  harness.drain();
  // The title is the request's number, 101, and not its id, 1; until the load is answered it is a
  // general word.
  EXPECT_EQ(thread->title(), "101");
  EXPECT_FALSE(shown("Loading"));
  const QStringList texts = labels();
  EXPECT_TRUE(texts.contains("In progress"));
  // One's own message is signed "You" in place of the name that was sent, and the reply without a
  // name is signed for the support team.
  EXPECT_TRUE(texts.contains("You"));
  EXPECT_FALSE(texts.contains("Ana"));
  EXPECT_TRUE(texts.contains("Sam"));
  EXPECT_TRUE(texts.contains("Corvane support"));
  EXPECT_TRUE(shown("Write a reply"));
  EXPECT_EQ(button("Status action")->text(), "Mark resolved");
  EXPECT_FALSE(shown("Rating question"));

  struct Case {
    // An empty statusButton or rating means that the part must not be shown at all.
    app::help::HelpTicket ticket;
    bool reply;
    QString statusButton;
    QString rating;
  };
  const Case cases[] = {
      {testing::ticket("2", "closed"), false, "", ""},
      {testing::ticket("3", "resolved"), true, "Reopen", "Did this solve it?"},
      {testing::ticket("4", "resolved", false, "bad"), true, "Reopen", "Thanks for rating this"},
  };
  for (const Case& c : cases) {
    // Every case gets a new page and stack, so nothing carries over from the status before.
    openThread(c.ticket);
    EXPECT_EQ(shown("Write a reply"), c.reply) << c.ticket.status;
    EXPECT_EQ(shown("Status action"), !c.statusButton.isEmpty()) << c.ticket.status;
    if (!c.statusButton.isEmpty()) {
      EXPECT_EQ(button("Status action")->text(), c.statusButton);
    }
    EXPECT_EQ(shown("Rating question"), !c.rating.isEmpty());
    if (!c.rating.isEmpty()) {
      EXPECT_EQ(screen::widgetNamed<WrappingText>(stack.get(), "Rating question")->text(), c.rating);
      // The two buttons stay once a rating is given, so that it can be changed; just the text
      // above them differs.
      EXPECT_TRUE(shown("Yes, it did"));
      EXPECT_TRUE(shown("Not really"));
    }
  }
}

// The help desk's text that is one long word (a request's number, a name, a reply) breaks inside
// itself within the window, the page as tall as its lines; a reply of words breaks between them.
TEST_F(HelpTicketViewTest, TextFromTheHelpDeskWrapsInsideAWordTooLongForTheWindow) {
  const QString word = screen::unbrokenWord();
  harness.service.holdAll();
  current = testing::ticket("1", "open");
  // The number becomes the page's title, so this is how the long word gets there.
  current.number = word.toStdString();
  thread = new HelpTicketView(harness.context(), "1");
  stack = std::make_unique<HelpStack>(harness.context(), thread);
  harness.drain();
  // Starts from the usual answer to keep its ticket part, and replaces the messages with one long
  // word, by an author with that same name, and one ordinary sentence.
  nlohmann::json answer = nlohmann::json::parse(threadAnswer(current));
  answer["messages"] = nlohmann::json::array(
      {{{"id", "m1"}, {"mine", false}, {"authorName", word.toStdString()}, {"body", word.toStdString()}, {"createdAt", "t"}},
       {{"id", "m2"},
        {"mine", false},
        {"authorName", "Sam"},
        {"body", screen::ordinarySentence().toStdString()},
        {"createdAt", "t"}}});
  ASSERT_TRUE(harness.service.answer(FakeAnswer::ok(answer.dump())));
  harness.drain();
  // Laid out at a fixed width before anything is measured, since where a text breaks depends on
  // its width.
  screen::showAtWidth(*stack, 420);

  const QList<WrappingText*> messages = screen::widgetsNamed<WrappingText>(stack.get(), "Message");
  ASSERT_EQ(messages.size(), 2);
  struct Case {
    const char* surface;
    QWidget* text;
  };
  const Case cases[] = {
      {"title", screen::widgetNamed<WrappingText>(stack.get(), "Help title")},
      {"author", screen::widgetNamed<WrappingText>(stack.get(), word)},
      {"reply", messages[0]},
  };
  for (const Case& c : cases) EXPECT_TRUE(screen::fitsInWindow(*stack, c.text)) << c.surface;
  // 500 characters are kept and the ellipsis is one more, which makes 501.
  EXPECT_EQ(screen::widgetNamed<WrappingText>(stack.get(), "Help title")->plainText().size(), 501)
      << "cut as a row is, so the page shows below it";
  EXPECT_TRUE(screen::wrapsBetweenWords(messages[1]));
  for (const look::Appearance appearance : screen::kScreenshotAppearances) {
    screen::saveScreenshot(*stack, "help", "thread-long-word", appearance, QSize(420, 900));
  }
}

// A row's title and caption (an article's, a request's) that are one long word break inside
// themselves within the row.
TEST(HelpRow, ALongWordInTheTitleOrCaptionBreaksWithinTheRow) {
  const QString word = screen::unbrokenWord();
  // Declared before the window: the rows are given its address, so it has to be destroyed after
  // them.
  const look::CurrentAppearance appearance;
  QWidget window;
  auto* column = new QVBoxLayout(&window);
  auto* row = new HelpRow(&appearance, word, word, &window);
  // An ordinary title beside the long word, to show that breaking inside a word is kept for words
  // that do not fit.
  auto* sentence = new HelpRow(&appearance, screen::ordinarySentence(), QString(), &window);
  column->addWidget(row);
  column->addWidget(sentence);
  screen::showAtWidth(window, 320);
  EXPECT_TRUE(screen::fitsInWindow(window, row->titleLabel()));
  EXPECT_TRUE(screen::fitsInWindow(window, row->captionLabel()));
  EXPECT_EQ(row->titleLabel()->plainText().size(), 501) << "cut after 500 characters, with an ellipsis";
  EXPECT_TRUE(screen::wrapsBetweenWords(sentence->titleLabel()));
}

TEST_F(HelpTicketViewTest, ReplyRulesAndTheFieldEmptiedOnlyWhileItHoldsTheSentText) {
  // The id has a space in it, so that the reply's path shows whether ids are encoded.
  openThread(testing::ticket("a b", "open"));
  auto* reply = screen::widgetNamed<QPlainTextEdit>(stack.get(), "Write a reply");
  // Spaces and line breaks alone do not make a reply.
  reply->setPlainText(" \n ");
  EXPECT_FALSE(button("Send reply")->isEnabled());
  reply->setPlainText("  thanks");
  ASSERT_TRUE(button("Send reply")->isEnabled());
  // Set after the page has loaded, so it is the reply itself that waits.
  hold = true;
  button("Send reply")->click();
  harness.drain();
  EXPECT_FALSE(button("Send reply")->isEnabled()) << "held while sending";
  // Let go before the reply is answered: calls that follow the answer go to the responder, and
  // would otherwise wait too.
  hold = false;
  ASSERT_TRUE(harness.service.answer(FakeAnswer::ok("")));
  harness.drain();
  // Call 0 is the page's load and call 1 the reply. The space in the id is sent as %20, and the
  // reply keeps its leading spaces: blanks count when deciding whether it may be sent but are not
  // trimmed from it.
  ASSERT_EQ(harness.service.calls()[1].path, "/help/tickets/a%20b/replies");
  EXPECT_EQ(harness.service.calls()[1].body, R"({"body":"  thanks"})");
  EXPECT_TRUE(reply->toPlainText().isEmpty());

  // Typed on while the reply went: the new text stays.
  reply->setPlainText("first");
  hold = true;
  button("Send reply")->click();
  harness.drain();
  // The field no longer holds "first", the text that was sent, so the answer must not empty it.
  reply->setPlainText("second thoughts");
  hold = false;
  harness.service.answer(FakeAnswer::ok(""));
  harness.drain();
  EXPECT_EQ(reply->toPlainText(), "second thoughts");
  EXPECT_TRUE(button("Send reply")->isEnabled());
}

TEST_F(HelpTicketViewTest, ActionsFailThenSucceedAndRatingChangesTheHeader) {
  openThread(testing::ticket("5", "resolved"));
  actionFails = true;
  button("Status action")->click();
  harness.drain();
  EXPECT_EQ(posts.back().path, "/help/tickets/5/status");
  // The button on a resolved request reads "Reopen", and what it sends is the status "open".
  EXPECT_EQ(posts.back().body, R"({"status":"open"})");
  EXPECT_TRUE(shown("Action error"));
  // The service's own message, "ticket is closed", is not passed on; the page has one text of its
  // own for a failed action.
  EXPECT_EQ(screen::widgetNamed<WrappingText>(stack.get(), "Action error")->text(), "That didn't go through. Try again.");
  actionFails = false;
  // The next action that succeeds takes the error away, even though it is not the one that failed.
  button("Yes, it did")->click();
  harness.drain();
  EXPECT_EQ(posts.back().body, R"({"rating":"good"})");
  EXPECT_FALSE(shown("Action error"));
  EXPECT_EQ(screen::widgetNamed<WrappingText>(stack.get(), "Rating question")->text(), "Thanks for rating this");
  EXPECT_TRUE(shown("Yes, it did"));
}

TEST_F(HelpTicketViewTest, AFailedReloadFallsBackToTheSpinner) {
  openThread(testing::ticket("6", "open"));
  loadFails = true;
  // The action itself succeeds; it is the load after it that fails. Unlike the list, the page does
  // not keep what it showed: the reply field goes and the title is the general word again.
  button("Status action")->click();
  harness.drain();
  EXPECT_TRUE(shown("Loading"));
  EXPECT_FALSE(shown("Write a reply"));
  EXPECT_EQ(thread->title(), "Request");
  loadFails = false;
  // The page is not stuck there: another refresh brings the request back.
  thread->refresh();
  harness.drain();
  EXPECT_FALSE(shown("Loading"));
}

// A 2 MiB reply shows its start; the whole opens as plain text. Short ones show whole.
TEST_F(HelpTicketViewTest, ALongReplyShowsItsStartAndTheWholeOpensAsPlainText) {
  // Each round adds 28 characters, so the loop stops at 2,097,172, the first multiple of 28 that
  // is not below 2 MiB.
  std::string body;
  while (body.size() < 2 * 1024 * 1024) body += "A long answer from support. ";
  current = testing::ticket("8", "open");
  harness.service.respond([&](const FakeCall&) -> std::optional<FakeAnswer> {
    nlohmann::json messages = nlohmann::json::array(
        {{{"id", "m1"}, {"mine", false}, {"authorName", "Sam"}, {"body", body}, {"createdAt", "t"}},
         {{"id", "m2"}, {"mine", true}, {"body", "Thanks"}, {"createdAt", "t"}}});
    return FakeAnswer::ok(R"({"ticket":)" + testing::ticketJson(current) + R"(,"messages":)" + messages.dump() + "}");
  });
  thread = new HelpTicketView(harness.context(), "8");
  stack = std::make_unique<HelpStack>(harness.context(), thread);
  stack->resize(600, 800);
  harness.drain();
  QList<QPushButton*> shownMore;
  // Hidden buttons are passed over: the short message must not offer one, so exactly one is left.
  for (QPushButton* more : screen::widgetsNamed<QPushButton>(stack.get(), "Show more")) {
    if (more->isVisibleTo(stack.get())) shownMore << more;
  }
  ASSERT_EQ(shownMore.size(), 1);
  // Holds for both messages: the long one is cut to its start before it reaches a label, and the
  // short one is far below the bound.
  for (WrappingText* label : screen::widgetsNamed<WrappingText>(stack.get(), "Message")) EXPECT_LE(label->text().size(), 20'000);
  EXPECT_TRUE(labels().contains("Thanks"));
  shownMore.front()->click();
  auto* dialog = stack->findChild<MessageTextDialog*>();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->windowTitle(), "Message from Sam");
  // The dialog has the whole text, not the start that the page shows.
  EXPECT_EQ(dialog->textView()->toPlainText(), QString::fromStdString(body));
  dialog->reject();
}

// A reply holds what a request's message may: a paste past it keeps the start that fits, says so
// under the field until the next change, and is sent as cut.
TEST_F(HelpTicketViewTest, AReplyPastedPastTheLimitIsCutSaidAndSentAsCut) {
  openThread(testing::ticket("7", "open"));
  auto* reply = screen::widgetNamed<QPlainTextEdit>(stack.get(), "Write a reply");
  const QString note = QString::fromUtf8(kHelpMessageCut);
  reply->setFocus();
  // 1,048,576 characters more than fit, so the cut also has to cope with a very large paste.
  QApplication::clipboard()->setText(QString(kHelpMessageLimit + (1 << 20), u'r'));
  QTest::keySequence(reply, QKeySequence::Paste);
  // The clipboard is shared by the whole application, so the text is not left there for the tests
  // that follow.
  QApplication::clipboard()->clear();
  EXPECT_EQ(reply->toPlainText(), QString(kHelpMessageLimit, u'r'));
  EXPECT_TRUE(shown(note));
  // Typed at the end, one more character is cut again and said again.
  QTest::keyClick(reply, Qt::Key_End, Qt::ControlModifier);
  QTest::keyClick(reply, Qt::Key_X);
  EXPECT_EQ(reply->toPlainText(), QString(kHelpMessageLimit, u'r'));
  EXPECT_TRUE(shown(note));
  // One character below the limit now, and any change that fits takes the note away.
  QTest::keyClick(reply, Qt::Key_Backspace);
  EXPECT_FALSE(shown(note));
  button("Send reply")->click();
  harness.drain();
  ASSERT_FALSE(posts.empty());
  // The limit less the one character removed: what was cut off is not sent either.
  EXPECT_EQ(nlohmann::json::parse(*posts.back().body)["body"], std::string(kHelpMessageLimit - 1, 'r'));
}

TEST_F(HelpTicketViewTest, Screenshots) {
  for (look::Appearance appearance : screen::kScreenshotAppearances) {
    // Entered before the page is built, so the page is created and drawn in the appearance that
    // its screenshot is named after.
    screen::AppearanceScope scope(appearance);
    openThread(testing::ticket("7", "resolved", false));
    screen::saveScreenshot(*stack, "help", "thread", appearance, QSize(600, 800));
  }
}

}  // namespace
}  // namespace corvane::app::desktop::help
