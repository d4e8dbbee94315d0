/*
 * Drives the help home as real widgets over a fake service and checks both what it asks the
 * service for and what it then shows. A test sets the canned answers held in the fixture, builds
 * the page, types or clicks, lets the harness run the pending work, and reads rows and headers
 * back from the widget tree. The answers are looked up when a call arrives, so they must be
 * changed before the step that triggers the call. The tests of focus and Escape also need a window
 * on screen, because they wait for it to become active.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QKeySequence>
#include <QTest>
#include <QWindow>

#include "app/async/tests/TestSupport.h"
#include "app/desktop/components/FormSection.h"
#include "app/desktop/help/HelpRow.h"
#include "app/desktop/help/HelpSheet.h"
#include "app/desktop/help/HelpStack.h"
#include "app/desktop/help/HelpTicketsView.h"
#include "app/desktop/help/HelpView.h"
#include "app/desktop/help/tests/FakeHelpScreenModel.h"
#include "app/desktop/testing/OffscreenWidgets.h"
#include "app/look/Palette.h"

namespace corvane::app::desktop::help {
namespace {

using app::help::HelpArticle;
using app::help::testing::FakeAnswer;
using app::help::testing::FakeCall;
using async::testing::pumpUntil;
using namespace std::chrono_literals;
namespace screen = desktop::testing;

// The release note comes first and the how-tos are split, so the order on the page can only come
// from grouping. "odd" has a type that no group holds, and "Three steps" is the one caption, which
// the appearance test finds by its text.
const std::vector<HelpArticle> kArticles{
    {"whats-new", "What's new in 2.1", "release_note", std::nullopt},
    {"reset", "Reset your password", "howto", "Three steps"},
    {"odd", "Odd one", "unknown", std::nullopt},
    {"faq-1", "Why encryption?", "faq", std::nullopt},
    {"invoices", "Invoices", "howto", std::nullopt},
};

// A label's or a wrapping text's text; empty for any other widget.
QString textOf(const QWidget* widget) {
  if (const auto* label = qobject_cast<const QLabel*>(widget)) return label->text();
  if (const auto* wrapping = qobject_cast<const WrappingText*>(widget)) return wrapping->text();
  return {};
}

class HelpHomeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Reads the fixture's fields at the time of each call, so a test can change them between two
    // loads. The bare "/help/articles" gets the full list, while a path with a query, such as
    // "/help/articles?q=inv", gets `found`. `searchFails` affects articles alone; tickets are
    // still answered.
    harness.service.respond([this](const FakeCall& call) -> std::optional<FakeAnswer> {
      if (call.path.starts_with("/help/tickets")) return FakeAnswer::ok(tickets);
      if (call.path.starts_with("/help/articles")) {
        if (searchFails) return FakeAnswer::unreachable();
        if (call.path == "/help/articles") return FakeAnswer::ok(testing::articlesAnswer(kArticles));
        return FakeAnswer::ok(testing::articlesAnswer(found));
      }
      return std::nullopt;
    });
  }

  // Builds a fresh page and lets its first loads finish. The stack is not shown, which is why the
  // helpers below ask isVisibleTo(stack) instead of isVisible(). A second call replaces the stack,
  // and `home` then points into the new one.
  HelpStack* open() {
    home = new HelpView(harness.context());
    stack = std::make_unique<HelpStack>(harness.context(), home);
    stack->resize(600, 800);
    harness.drain();
    return stack.get();
  }

  // Shows the window the sheets open over; whether the platform put it on screen.
  bool showWindow() {
    window.resize(800, 600);
    window.show();
    // show() returns before the platform has exposed the window, and the native handle may not
    // exist yet, so both are polled; false means the wait ran out.
    return pumpUntil([this] { return window.windowHandle() != nullptr && window.windowHandle()->isExposed(); });
  }

  // The section headers shown, in order.
  QStringList headers() const {
    QStringList shown;
    for (QLabel* label : home->findChildren<QLabel*>()) {
      if (!label->isVisibleTo(stack.get())) continue;
      // Labels also carry captions and other texts, so only these titles count as headers. A
      // header with a new title has to be added here, or the tests will not see it.
      static const QStringList known{"How to", "Features", "Questions", "When something's wrong", "What's new",
                                     "Results", "Nothing found"};
      if (known.contains(label->text())) shown << label->text();
    }
    return shown;
  }
  QStringList rows() const {
    QStringList shown;
    for (HelpRow* row : home->findChildren<HelpRow*>()) {
      if (row->isVisibleTo(stack.get())) shown << row->accessibleName();
    }
    return shown;
  }
  // setText replaces the whole text and emits textChanged but not textEdited, so the page has to
  // listen to the former for these tests to reach it.
  void type(const QString& text) { screen::widgetNamed<QLineEdit>(stack.get(), "Search help")->setText(text); }

  testing::HelpHarness harness;
  // The body for every "/help/tickets" path; it starts as an empty list.
  std::string tickets = testing::ticketsAnswer({});
  std::vector<HelpArticle> found;
  bool searchFails = false;
  HelpView* home = nullptr;
  // Members are destroyed in reverse order, so the stack goes first. One test makes the stack a
  // child of this window; were the window destroyed first, it would delete the stack and the
  // unique_ptr would delete it again.
  QWidget window;  // goes after the stack
  std::unique_ptr<HelpStack> stack;
};

TEST_F(HelpHomeTest, OpeningSearchesAtOnceAndShowsTheGroupsInOrder) {
  open();
  EXPECT_EQ(harness.callsTo("/help/articles"), 1u);
  // The article search is sent ahead of the ticket load.
  EXPECT_EQ(harness.service.calls()[0].path, "/help/articles");
  EXPECT_EQ(harness.callsTo("/help/tickets?scope=mine"), 1u);
  // "Features" and "When something's wrong" have no articles here, so their headers stay away.
  EXPECT_EQ(headers(), (QStringList{"How to", "Questions", "What's new"}));
  EXPECT_FALSE(rows().contains("Odd one"));
  EXPECT_TRUE(rows().contains("Reset your password"));
  EXPECT_TRUE(rows().contains("Your requests"));
  EXPECT_EQ(stack->top()->title(), "Help");
}

// In a host whose own header names the help page (the settings sheet), the help home's header would
// repeat its title: it shows only over a pushed page, with its Back and that page's title.
TEST_F(HelpHomeTest, InAHostThatNamesThePageTheHomeShowsNoHeaderOfItsOwn) {
  open();
  stack->show();
  EXPECT_TRUE(stack->headerShown()) << "on its own, the home says it is Help";
  // The flag concerns the root page alone: the header returns for the pushed page and goes again
  // after back().
  stack->setRootTitled(false);
  EXPECT_FALSE(stack->headerShown());
  HelpRow* requests = nullptr;
  for (HelpRow* row : home->findChildren<HelpRow*>()) {
    if (row->accessibleName() == "Your requests") requests = row;
  }
  ASSERT_NE(requests, nullptr);
  requests->click();
  harness.drain();
  ASSERT_EQ(stack->depth(), 2);
  EXPECT_TRUE(stack->headerShown());
  EXPECT_EQ(screen::widgetNamed<WrappingText>(stack.get(), "Help title")->plainText(), "Your requests");
  stack->back();
  harness.drain();
  EXPECT_EQ(stack->depth(), 1);
  EXPECT_FALSE(stack->headerShown());
}

TEST_F(HelpHomeTest, TypingSearchesOnceAfterThePauseAndClearingAtOnce) {
  open();
  // Set before typing, because the search that fires later reads it.
  found = {{"odd", "Odd one", "unknown", std::nullopt}};
  type("i");
  harness.wait(100ms);
  type("in");
  harness.wait(100ms);
  type("inv");
  // The texts change at 0, 100 and 200 ms, and each change restarts the 300 ms pause. At 499 ms
  // nothing has been sent; the next millisecond completes the pause after "inv". A pause counted
  // from the first letter would have searched at 300 ms.
  harness.wait(299ms);
  // callsTo matches on part of the path, so this counts searches with any text and leaves out the
  // opening call.
  EXPECT_EQ(harness.callsTo("/help/articles?q="), 0u);
  harness.wait(1ms);
  EXPECT_EQ(harness.callsTo("/help/articles?q="), 1u);
  EXPECT_EQ(harness.service.calls().back().path, "/help/articles?q=inv");
  // A search finds an article of a type outside the groups.
  EXPECT_EQ(headers(), (QStringList{"Results"}));
  EXPECT_TRUE(rows().contains("Odd one"));

  found.clear();
  type("zzz");
  harness.wait(300ms);
  EXPECT_EQ(headers(), (QStringList{"Nothing found"}));

  // Clearing has no pause: a drain without a wait is enough to send the call. The count of exactly
  // one more also shows that no earlier search was left to fire.
  const std::size_t before = harness.service.calls().size();
  type("");
  harness.drain();
  ASSERT_EQ(harness.service.calls().size(), before + 1);
  EXPECT_EQ(harness.service.calls().back().path, "/help/articles");
  EXPECT_EQ(headers(), (QStringList{"How to", "Questions", "What's new"}));
}

TEST_F(HelpHomeTest, BlankSearchWaitsThenShowsTheGroups) {
  open();
  // Spaces are not an empty field, so the pause applies, but the call that follows carries no
  // query and brings the groups back.
  type("   ");
  harness.drain();
  EXPECT_EQ(harness.callsTo("/help/articles"), 1u);
  harness.wait(300ms);
  EXPECT_EQ(harness.callsTo("/help/articles"), 2u);
  EXPECT_EQ(harness.service.calls().back().path, "/help/articles");
  EXPECT_EQ(headers(), (QStringList{"How to", "Questions", "What's new"}));
}

TEST_F(HelpHomeTest, AnOlderAnswerArrivingLastIsDropped) {
  open();
  // From here answers are held, so both searches are under way at once and the test chooses which
  // one is answered first.
  harness.service.holdAll();
  type("abc");
  harness.wait(300ms);
  type("abd");
  harness.wait(300ms);
  // The second search must leave the first one pending, or there would be no late answer to drop.
  ASSERT_EQ(harness.service.held(), 2u);
  ASSERT_TRUE(harness.service.answerNewest(
      FakeAnswer::ok(testing::articlesAnswer({{"new", "Newest answer", "faq", std::nullopt}}))));
  harness.drain();
  // The one still held is the search for "abc". Its answer arrives last, yet the page has to go by
  // which search was sent last and not by arrival.
  ASSERT_TRUE(harness.service.answer(FakeAnswer::ok(testing::articlesAnswer({{"old", "Older answer", "faq", std::nullopt}}))));
  harness.drain();
  EXPECT_TRUE(rows().contains("Newest answer"));
  EXPECT_FALSE(rows().contains("Older answer"));
}

TEST_F(HelpHomeTest, UnreachableUntilASearchSucceeds) {
  // Set before open(), so that the opening search is the one that fails.
  searchFails = true;
  open();
  auto* error = screen::widgetNamed<WrappingText>(stack.get(), "Help error");
  EXPECT_TRUE(error->isVisibleTo(stack.get()));
  EXPECT_EQ(error->text(), "Help couldn't be reached. Email support@corvane.com.");
  searchFails = false;
  // `found` is empty, so this search succeeds with no results; that is enough to hide the error.
  // The same label is checked again, so it must be hidden and not replaced.
  type("inv");
  harness.wait(300ms);
  EXPECT_FALSE(error->isVisibleTo(stack.get()));
}

TEST_F(HelpHomeTest, RequestsRowMarksAReplyWaiting) {
  // The third argument marks the ticket as awaiting the customer; one such ticket among two is
  // enough for the mark.
  tickets = testing::ticketsAnswer({testing::ticket("1", "open"), testing::ticket("2", "pending_customer", true)});
  open();
  EXPECT_TRUE(rows().contains(QString::fromUtf8("Your requests \u00B7 reply waiting")));
  tickets = testing::ticketsAnswer({testing::ticket("1", "open")});
  stack->top()->refresh();
  harness.drain();
  // contains() compares whole entries, so a label that still ended in "reply waiting" would not
  // match.
  EXPECT_TRUE(rows().contains("Your requests"));
  // The row opens the request list.
  screen::widgetNamed<HelpRow>(stack.get(), "Your requests")->click();
  harness.drain();
  EXPECT_EQ(stack->depth(), 2);
  EXPECT_NE(qobject_cast<HelpTicketsView*>(stack->top()), nullptr);
  stack->back();
  harness.drain();
  EXPECT_EQ(stack->depth(), 1);
  // And by the keyboard: Return presses the row as Space does.
  for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Space}) {
    // The row is looked up anew on each pass, after the page has been left and returned to.
    HelpRow* row = screen::widgetNamed<HelpRow>(stack.get(), "Your requests");
    row->setFocus();
    QTest::keyClick(row, key);
    harness.drain();
    EXPECT_EQ(stack->depth(), 2) << QKeySequence(key).toString().toStdString();
    stack->back();
    harness.drain();
  }
}

// The requests section opens the page: its two rows lead with their symbols, under no header of
// their own; the search field is all that stands above them.
TEST_F(HelpHomeTest, TheRequestsSectionIsTwoRowsWithTheirSymbolsAndNoHeader) {
  open();
  EXPECT_EQ(screen::widgetNamed<HelpRow>(stack.get(), "Your requests")->symbol(), "tray");
  EXPECT_EQ(screen::widgetNamed<HelpRow>(stack.get(), "New request")->symbol(), "square.and.pencil");
  // Hidden widgets are searched too, so a header that was merely hidden would also fail the test.
  for (QWidget* text : home->findChildren<QWidget*>()) {
    EXPECT_NE(textOf(text), "Support") << "no header above the requests";
  }
  const QList<HelpRow*> shown = home->findChildren<HelpRow*>();
  ASSERT_FALSE(shown.isEmpty());
  EXPECT_EQ(shown.front()->accessibleName(), "Your requests");
}

TEST_F(HelpHomeTest, EveryListStandsInAFormSectionUnderItsHeader) {
  open();
  QStringList sections;
  int rowsInSections = 0;
  for (FormSection* section : home->findChildren<FormSection*>()) {
    if (!section->isVisibleTo(stack.get())) continue;
    QStringList names;
    // Rows are counted whether visible or not, while rows() counts visible ones on the whole page.
    // The totals agree only if each visible section holds no hidden row and no visible row stands
    // outside a section.
    for (HelpRow* row : section->findChildren<HelpRow*>()) names << row->accessibleName();
    rowsInSections += static_cast<int>(names.size());
    sections << section->header()->text() + ": " + names.join(", ");
  }
  // The first entry begins with a colon because the requests section's header text is empty.
  EXPECT_EQ(sections, (QStringList{": Your requests, New request", "How to: Reset your password, Invoices",
                                   "Questions: Why encryption?", "What's new: What's new in 2.1"}));
  EXPECT_EQ(rowsInSections, rows().size()) << "no row outside a section";
  QWidget* requestsWidget = screen::widgetNamed<HelpRow>(stack.get(), "New request");
  // Climbs from the row to the section around it, since that section has no header text to find it
  // by.
  while (requestsWidget != nullptr && qobject_cast<FormSection*>(requestsWidget) == nullptr) {
    requestsWidget = requestsWidget->parentWidget();
  }
  auto* requests = qobject_cast<FormSection*>(requestsWidget);
  ASSERT_NE(requests, nullptr);
  EXPECT_TRUE(requests->footer()->isVisibleTo(stack.get()));
  EXPECT_TRUE(requests->footer()->text().startsWith("Questions and problems you send"));

  // A search's results stand in one section under their header too.
  found = {kArticles[1]};
  type("reset");
  harness.wait(1s);
  sections.clear();
  for (FormSection* section : home->findChildren<FormSection*>()) {
    // Sections without header text are skipped, so the requests section does not count here, shown
    // or not.
    if (section->isVisibleTo(stack.get()) && !section->header()->text().isEmpty()) {
      sections << section->header()->text() + ": " + QString::number(section->rowCount());
    }
  }
  EXPECT_EQ(sections, (QStringList{"Results: 1"}));
}

TEST_F(HelpHomeTest, ASentRequestReloadsOnceAndCancelNever) {
  window.resize(700, 800);
  open();
  // The new-request dialog is looked for under the window, so the stack has to be inside it before
  // the dialog opens.
  stack->setParent(&window);
  const std::size_t loads = harness.callsTo("/help/tickets");

  home->openNewRequest();
  auto* dialog = window.findChild<QDialog*>();
  ASSERT_NE(dialog, nullptr);
  screen::widgetNamed<QPushButton>(dialog, "Cancel")->click();
  harness.drain();
  // Carries out pending deleteLater calls now; without it a closed dialog could still be found as
  // a child of the window.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(harness.callsTo("/help/tickets"), loads);
  EXPECT_EQ(window.findChild<QDialog*>(), nullptr);

  harness.service.respond([this](const FakeCall& call) -> std::optional<FakeAnswer> {
    // The method is tested first: the POST also goes to a "/help/tickets" path and would otherwise
    // be answered with the list.
    if (call.method == "POST") return FakeAnswer::ok(testing::ticketJson(testing::ticket("9", "new")));
    if (call.path.starts_with("/help/tickets")) return FakeAnswer::ok(tickets);
    return FakeAnswer::ok(testing::articlesAnswer({}));
  });
  home->openNewRequest();
  dialog = window.findChild<QDialog*>();
  ASSERT_NE(dialog, nullptr);
  screen::widgetNamed<QLineEdit>(dialog, "Subject")->setText("Can't sign in");
  screen::widgetNamed<QPlainTextEdit>(dialog, "Message")->setPlainText("It says no.");
  screen::widgetNamed<QPushButton>(dialog, "Send")->click();
  harness.drain();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(harness.callsTo("/help/tickets"), loads + 2);  // the POST and one reload
  EXPECT_EQ(harness.service.calls().back().path, "/help/tickets?scope=mine");
  EXPECT_EQ(window.findChild<QDialog*>(), nullptr);
}

// Escape closes the help sheet, and still does once a new-request sheet opened over it has closed,
// whether cancelled, left by Escape or sent; the keys are back on the row that opened it.
// Help is opened to ask something: what a person types at once goes into the search.
TEST_F(HelpHomeTest, TheHelpSheetOpensWithTheKeysInTheSearch) {
  ASSERT_TRUE(showWindow());
  // A QPointer turns null when the sheet is deleted, so the wait below can test it without
  // touching a dead object.
  QPointer<HelpSheet> sheet = HelpSheet::open(&window, harness.context());
  harness.drain();
  QApplication::setActiveWindow(sheet);
  ASSERT_TRUE(pumpUntil([&] { return sheet && sheet->isActiveWindow(); }));
  auto* search = screen::widgetNamed<QLineEdit>(sheet, "Search help");
  // Must hold before typing, as the keys are sent to whichever widget has the focus.
  ASSERT_EQ(QApplication::focusWidget(), search);
  QTest::keyClicks(QApplication::focusWidget(), "password");
  EXPECT_EQ(search->text(), "password");
  sheet->reject();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(HelpHomeTest, EscapeStillClosesTheHelpSheetAfterTheNewRequestSheetClosed) {
  harness.service.respond([this](const FakeCall& call) -> std::optional<FakeAnswer> {
    if (call.method == "POST") return FakeAnswer::ok(testing::ticketJson(testing::ticket("9", "new")));
    if (call.path.starts_with("/help/tickets")) return FakeAnswer::ok(tickets);
    return FakeAnswer::ok(testing::articlesAnswer({}));
  });
  enum class Closing { cancel, escape, send };
  ASSERT_TRUE(showWindow());
  for (const Closing closing : {Closing::cancel, Closing::escape, Closing::send}) {
    // Printed with a failure to tell the passes apart: 0 is cancel, 1 escape, 2 send.
    const int way = static_cast<int>(closing);
    QPointer<HelpSheet> sheet = HelpSheet::open(&window, harness.context());
    harness.drain();
    QApplication::setActiveWindow(sheet);
    ASSERT_TRUE(pumpUntil([&] { return sheet && sheet->isActiveWindow(); }));
    auto* newRequest = screen::widgetNamed<HelpRow>(sheet, "New request");
    ASSERT_NE(newRequest, nullptr);
    QTest::mouseClick(newRequest, Qt::LeftButton);
    harness.drain();
    QPointer<QDialog> form = sheet->findChild<QDialog*>();
    ASSERT_NE(form, nullptr) << way;
    ASSERT_TRUE(pumpUntil([&] { return form && form->isActiveWindow(); })) << way;
    if (closing == Closing::escape) {
      // The key goes to the window and not to a chosen widget, so it takes the route of a real key
      // press through focus and shortcuts.
      QTest::keyClick(form->windowHandle(), Qt::Key_Escape);
    } else if (closing == Closing::cancel) {
      QTest::mouseClick(screen::widgetNamed<QPushButton>(form, "Cancel"), Qt::LeftButton);
    } else {
      screen::widgetNamed<QLineEdit>(form, "Subject")->setText("Can't sign in");
      screen::widgetNamed<QPlainTextEdit>(form, "Message")->setPlainText("It says no.");
      QTest::mouseClick(screen::widgetNamed<QPushButton>(form, "Send"), Qt::LeftButton);
    }
    harness.drain();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(form, nullptr) << way;
    ASSERT_NE(sheet, nullptr) << way << ": the help sheet stays";
    ASSERT_TRUE(pumpUntil([&] { return sheet && sheet->isActiveWindow(); })) << way;
    // Escape is then pressed with the focus where closing the form left it, which is the state a
    // user would be in.
    EXPECT_EQ(QApplication::focusWidget(), newRequest) << way;
    QTest::keyClick(sheet->windowHandle(), Qt::Key_Escape);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(sheet, nullptr) << way << ": Escape closed the help sheet";
    // Does nothing when the sheet is gone, as deleting null is harmless; after a failed check it
    // removes the sheet so that the next pass starts without it.
    delete sheet.data();
  }
}

// The page's muted texts take their colours from the appearance: switched to dark, a row's caption
// and a section's header read as on a page made in dark, and as before once switched back.
TEST_F(HelpHomeTest, ItsMutedTextsFollowASwitchOfTheAppearance) {
  for (const char* text : {"Three steps", "How to"}) {
    SCOPED_TRACE(text);
    // The first function builds a page under the appearance in force, the second reads a colour
    // from it. Finding the widget by text works on any page built, since no pointer is kept
    // between them.
    const screen::AppearanceSwitchReads reads = screen::readAcrossAppearanceSwitch(
        [this]() -> std::unique_ptr<QWidget> {
          auto made = std::make_unique<HelpStack>(harness.context(), new HelpView(harness.context()));
          harness.drain();
          return made;
        },
        [text](QWidget& page) {
          for (QWidget* shown : page.findChildren<QWidget*>()) {
            if (textOf(shown) == QString::fromUtf8(text)) return shown->palette().color(QPalette::WindowText);
          }
          // An invalid colour stands for "text not found"; the isValid check stops the test before
          // such values are compared.
          return QColor();
        });
    ASSERT_TRUE(reads.light.isValid());
    EXPECT_EQ(reads.light, look::Palette::secondaryText.resolve(look::Appearance::light));
    // Compared with the palette as well as with a page made in dark, so two equally wrong colours
    // cannot pass.
    EXPECT_EQ(reads.switched, look::Palette::secondaryText.resolve(look::Appearance::dark));
    EXPECT_EQ(reads.switched, reads.madeDark);
    EXPECT_EQ(reads.back, reads.light);
  }
}

TEST_F(HelpHomeTest, Screenshots) {
  // Puts the "reply waiting" mark into the picture.
  tickets = testing::ticketsAnswer({testing::ticket("2", "pending_customer", true)});
  for (look::Appearance appearance : screen::kScreenshotAppearances) {
    // Set before open(), so the page is built in this appearance, and kept until its picture is
    // saved.
    screen::AppearanceScope scope(appearance);
    open();
    screen::saveScreenshot(*stack, "help", "home", appearance, QSize(600, 760));
  }
}

}  // namespace
}  // namespace corvane::app::desktop::help
