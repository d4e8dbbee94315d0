/*
 * Tests the GIF picker without a network or real waiting. The rules test drives the plain state
 * functions directly; the widget tests use a harness that joins the picker to a fake model and a
 * manual timer. A widget test types, advances the timer past the pause, then answers or fails the
 * waiting search and reads the screen. The harness drains pending work after each of its own
 * steps, while tests that reach into the fake model must drain themselves before they look.
 */
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <stdexcept>

#include "app/async/ManualTimerSource.h"
#include "app/desktop/components/GifPickerRules.h"
#include "app/desktop/components/GifPickerView.h"
#include "app/desktop/components/tests/FakeComponentModel.h"
#include "app/desktop/testing/LongWordFit.h"
#include "app/desktop/testing/OffscreenWidgets.h"

namespace corvane::app::desktop {
namespace {

using testing::fitsInWindow;
using testing::ordinarySentence;
using testing::showAtWidth;
using testing::unbrokenWord;
using testing::widgetNamed;
using testing::wrapsBetweenWords;

// The id and title both come from the one word, so pickerGif("one", 100, 100) has the id "id-one"
// and the title "one". Building the same GIF again gives an equal value, which the sending test
// relies on.
model::GifRef pickerGif(const std::string& title, std::int64_t width, std::int64_t height) {
  return {"id-" + title, "https://gifs.example/" + title + ".gif", width, height, title};
}

// The shapes matter for the column test: at equal width, "two" is twice as tall as "one" and
// "three" half as tall.
std::vector<model::GifRef> fourPickerGifs() {
  return {pickerGif("one", 100, 100), pickerGif("two", 100, 200), pickerGif("three", 200, 100),
          pickerGif("four", 100, 100)};
}

TEST(GifPickerRules, ScreensAndStoredOutcomes) {
  GifPickerState state;
  EXPECT_EQ(gifPickerScreen(state), GifPickerScreen::waiting);
  // The state starts with an empty query, so an outcome for "" is current and is stored. An empty
  // list counts as an answer, which moves the screen from waiting to no results.
  EXPECT_TRUE(storeGifResults(state, "", {}));
  EXPECT_EQ(gifPickerScreen(state), GifPickerScreen::noResults);
  // Changing the query alone leaves the stored results in place, so the screen stays as it was
  // until an outcome for "cat" arrives.
  state.query = "cat";
  EXPECT_FALSE(storeGifResults(state, "ca", fourPickerGifs()));  // a late answer for an older query
  EXPECT_EQ(gifPickerScreen(state), GifPickerScreen::noResults);
  EXPECT_TRUE(storeGifResults(state, "cat", fourPickerGifs()));
  EXPECT_EQ(gifPickerScreen(state), GifPickerScreen::results);
  // Problems follow the same rule as results: one for "c" is refused while the query is "cat", and
  // the return value says whether it was stored.
  EXPECT_FALSE(storeGifProblem(state, "c", "Offline."));
  EXPECT_TRUE(storeGifProblem(state, "cat", "Offline."));
  EXPECT_EQ(gifPickerScreen(state), GifPickerScreen::problem);  // earlier results hidden
  // The problem only covers the earlier GIFs; they stay in the state.
  EXPECT_EQ(state.gifs->size(), 4u);
  state.chosen = pickerGif("x", 1, 1);
  // A chosen GIF wins over everything else, here even over the stored problem.
  EXPECT_EQ(gifPickerScreen(state), GifPickerScreen::chosen);
  state.chosen.reset();
  EXPECT_TRUE(storeGifResults(state, "cat", {}));
  EXPECT_EQ(gifPickerScreen(state), GifPickerScreen::noResults);
  // A stored success clears the problem; otherwise the problem would go on hiding the new results.
  EXPECT_EQ(state.problem, std::nullopt);
  EXPECT_EQ(gifSearchDelay(""), std::chrono::milliseconds(0));
  // Only a truly empty query skips the pause. A single space is treated as typed text and waits
  // the full 350 ms.
  EXPECT_EQ(gifSearchDelay(" "), std::chrono::milliseconds(350));
}

// A picker over the fake model, its searches paused by a manual timer.
struct GifPickerHarness {
  // The order of these members matters: the picker is built from the ones above it and its
  // callback writes to `sent`, so it must be built last and destroyed first.
  testing::ComponentHarness components;
  async::ManualTimerSource timers;
  std::vector<model::GifRef> sent;
  GifPickerView picker{components.context(), timers, [this](const model::GifRef& gif) { sent.push_back(gif); }};

  std::vector<std::string>& asked() { return components.model->searches.asked; }
  // Key clicks add to the text already in the field, so typing "x" and later "y" searches for
  // "xy".
  void type(const QString& text) {
    QTest::keyClicks(widgetNamed<QLineEdit>(&picker, QStringLiteral("Search GIFs")), text);
    components.drain();
  }
  // Advancing the manual timer may start a search; draining then lets that search reach the fake
  // model before the test looks.
  void wait(std::chrono::milliseconds time) {
    timers.advance(time);
    components.drain();
  }
  void answer(const std::string& query, std::vector<model::GifRef> gifs) {
    // Fails when the fake model does not accept an answer for this query. An ASSERT in a helper
    // leaves only the helper, so the calling test still runs on.
    ASSERT_TRUE(components.model->searches.answerFor(query, std::move(gifs))) << query;
    components.drain();
  }
  // Titles of the result cells, per column, top to bottom.
  std::vector<std::string> columnTitles() {
    // Nested as x, then y, then title, so a plain sort orders the cells by column and then from
    // top to bottom.
    std::vector<std::pair<int, std::pair<int, std::string>>> cells;
    for (GifCell* cell : picker.findChildren<GifCell*>()) {
      cells.push_back({cell->x(), {cell->y(), cell->gif().title.value_or("")}});
    }
    std::sort(cells.begin(), cells.end());
    std::vector<std::string> out;
    // A cell more than 100 pixels from the left counts as column 2. "one" at the left edge becomes
    // "1one", and "two" in the right column becomes "2two".
    for (const auto& cell : cells) out.push_back(std::to_string(cell.first > 100 ? 2 : 1) + cell.second.second);
    return out;
  }
};

TEST(GifPickerWidget, OpensWithTheEmptySearchAndBalancesColumns) {
  GifPickerHarness harness;
  harness.picker.resize(460, 620);
  harness.picker.show();
  harness.components.drain();
  // The opening search is asked without advancing the timer, since an empty query has no delay.
  EXPECT_EQ(harness.asked(), std::vector<std::string>{""});
  EXPECT_EQ(harness.picker.screen(), GifPickerScreen::waiting);
  harness.answer("", fourPickerGifs());
  EXPECT_EQ(harness.picker.screen(), GifPickerScreen::results);
  // Cell positions are read next, so pending layout work has to run first.
  QApplication::processEvents();
  // Each GIF goes to the shorter column. In units of the column width, "one" makes the left 1 high
  // and "two" the right 2; "three" brings the left to 1.5, still shorter, so "four" lands there
  // too.
  EXPECT_EQ(harness.columnTitles(), (std::vector<std::string>{"1one", "1three", "1four", "2two"}));
}

TEST(GifPickerWidget, TypingSearchesOncePerPauseAndClearingAtOnce) {
  GifPickerHarness harness;
  harness.components.drain();
  harness.answer("", fourPickerGifs());
  harness.type(QStringLiteral("c"));
  harness.wait(std::chrono::milliseconds(100));
  harness.type(QStringLiteral("a"));
  harness.wait(std::chrono::milliseconds(100));
  harness.type(QStringLiteral("t"));
  // Every key starts the pause anew. The keys come at 0, 100 and 200 ms, so the search is due at
  // 550 ms: nothing is asked at 549, and the next millisecond asks once, for "cat". A pause
  // counted from the first key would have ended at 350.
  harness.wait(std::chrono::milliseconds(349));
  EXPECT_EQ(harness.asked(), std::vector<std::string>{""});
  harness.wait(std::chrono::milliseconds(1));
  EXPECT_EQ(harness.asked(), (std::vector<std::string>{"", "cat"}));
  harness.answer("cat", {});
  EXPECT_EQ(harness.picker.screen(), GifPickerScreen::noResults);
  EXPECT_NE(widgetNamed<WrappingText>(&harness.picker, QStringLiteral("No results"))->text().indexOf("cat"), -1);

  widgetNamed<QLineEdit>(&harness.picker, QStringLiteral("Search GIFs"))->clear();
  harness.components.drain();
  // Clearing the field asks the empty search again without any time passing, although it was asked
  // before.
  EXPECT_EQ(harness.asked(), (std::vector<std::string>{"", "cat", ""}));
  // No timer may be left behind, or a paused search could still fire after the field was cleared.
  EXPECT_EQ(harness.timers.pending(), 0u);
}

// A search or a problem that is one long word breaks inside itself within the picker; a problem of
// words breaks between them.
TEST(GifPickerWidget, ALongWordInTheSearchOrTheProblemBreaksWithinThePicker) {
  const QString word = unbrokenWord();
  GifPickerHarness harness;
  harness.components.drain();
  harness.answer("", fourPickerGifs());
  widgetNamed<QLineEdit>(&harness.picker, QStringLiteral("Search GIFs"))->setText(word);
  harness.components.drain();
  harness.wait(std::chrono::milliseconds(350));
  // The answer must name the query exactly as asked, so this also shows that the long word reaches
  // the model unchanged.
  harness.answer(word.toStdString(), {});
  ASSERT_EQ(harness.picker.screen(), GifPickerScreen::noResults);
  showAtWidth(harness.picker, 460);
  EXPECT_TRUE(fitsInWindow(harness.picker, widgetNamed<WrappingText>(&harness.picker, QStringLiteral("No results"))));

  const struct {
    QString problem;
    bool oneWord;
  } cases[] = {{word, true}, {ordinarySentence(), false}};
  for (const auto& c : cases) {
    // Another letter makes the query new, so each round has a fresh search to fail; repeating the
    // same text would not change the field.
    harness.type(QStringLiteral("x"));
    harness.wait(std::chrono::milliseconds(350));
    ASSERT_TRUE(harness.components.model->searches.fail(std::make_exception_ptr(std::runtime_error(c.problem.toStdString()))));
    harness.components.drain();
    ASSERT_EQ(harness.picker.screen(), GifPickerScreen::problem);
    // Narrower than the 460 used above, so the ordinary sentence has to wrap as well.
    showAtWidth(harness.picker, 300);
    auto* problem = widgetNamed<WrappingText>(&harness.picker, QStringLiteral("Problem"));
    EXPECT_TRUE(c.oneWord ? fitsInWindow(harness.picker, problem) : wrapsBetweenWords(problem));
  }
}

TEST(GifPickerWidget, AFailureAfterASuccessHidesTheResultsUntilTheNextSuccess) {
  GifPickerHarness harness;
  harness.components.drain();
  harness.answer("", fourPickerGifs());
  harness.type(QStringLiteral("x"));
  harness.wait(std::chrono::milliseconds(350));
  // The search fails by exception here, and the exception's text is what the problem page must
  // show.
  ASSERT_TRUE(harness.components.model->searches.fail(
      std::make_exception_ptr(std::runtime_error("The GIF service did not answer."))));
  harness.components.drain();
  EXPECT_EQ(harness.picker.screen(), GifPickerScreen::problem);
  EXPECT_EQ(widgetNamed<WrappingText>(&harness.picker, QStringLiteral("Problem"))->text(),
            QStringLiteral("The GIF service did not answer."));
  EXPECT_NE(widgetNamed<WrappingText>(&harness.picker, QStringLiteral("GIFs aren't available")), nullptr);
  harness.type(QStringLiteral("y"));
  harness.wait(std::chrono::milliseconds(350));
  // The next success is for "xy", the whole text in the field, and it brings the results back.
  harness.answer("xy", fourPickerGifs());
  EXPECT_EQ(harness.picker.screen(), GifPickerScreen::results);
}

// The model answers its failure: its sentence is the problem page's; a cancellation shows nothing.
TEST(GifPickerWidget, AnAnsweredFailureShowsItsSentenceAndACancellationNothing) {
  GifPickerHarness harness;
  harness.components.drain();
  harness.answer("", fourPickerGifs());
  harness.type(QStringLiteral("x"));
  harness.wait(std::chrono::milliseconds(350));
  // The screen stays on the results of the opening search, although they belong to an older query
  // than "x".
  ASSERT_TRUE(testing::refuse(harness.components.model->searches, model::Failure::cancelled()));
  harness.components.drain();
  EXPECT_EQ(harness.picker.screen(), GifPickerScreen::results) << "a stopped search changes nothing";
  harness.type(QStringLiteral("y"));
  harness.wait(std::chrono::milliseconds(350));
  // The refusal's own message must appear word for word, with neither its kind nor its number
  // added.
  ASSERT_TRUE(testing::refuse(harness.components.model->searches,
                              model::Failure{model::Failure::Kind::refused, "No gifs today", 500, {}}));
  harness.components.drain();
  EXPECT_EQ(harness.picker.screen(), GifPickerScreen::problem);
  EXPECT_EQ(widgetNamed<WrappingText>(&harness.picker, QStringLiteral("Problem"))->text(), QStringLiteral("No gifs today"));
}

TEST(GifPickerWidget, ALateAnswerForAnEarlierQueryIsDropped) {
  GifPickerHarness harness;
  harness.components.drain();
  // The opening search is left unanswered on purpose, so three searches end up waiting at the same
  // time.
  harness.type(QStringLiteral("ca"));
  harness.wait(std::chrono::milliseconds(350));
  harness.type(QStringLiteral("t"));
  harness.wait(std::chrono::milliseconds(350));
  EXPECT_EQ(harness.asked(), (std::vector<std::string>{"", "ca", "cat"}));
  // Answered newest first. The current answer holds one GIF and the late ones four, so a late
  // answer that got through would show in the count.
  harness.answer("cat", {pickerGif("cat", 10, 10)});
  harness.answer("ca", fourPickerGifs());
  harness.answer("", fourPickerGifs());
  ASSERT_TRUE(harness.picker.state().gifs);
  ASSERT_EQ(harness.picker.state().gifs->size(), 1u);
  EXPECT_EQ(harness.picker.state().gifs->front().title, "cat");
}

TEST(GifPickerWidget, SendHandsOverTheChosenGifOnceAndBackSendsNothing) {
  GifPickerHarness harness;
  // Set up before the dialog opens, so that it counts every acceptance from the start.
  QSignalSpy accepted(&harness.picker, &QDialog::accepted);
  harness.picker.open();
  harness.components.drain();
  harness.answer("", fourPickerGifs());
  QApplication::processEvents();
  GifCell* two = widgetNamed<GifCell>(&harness.picker, QStringLiteral("two"));
  ASSERT_NE(two, nullptr);
  QTest::mouseClick(two, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(harness.picker.screen(), GifPickerScreen::chosen);
  QTest::mouseClick(widgetNamed<QPushButton>(&harness.picker, QStringLiteral("Back")), Qt::LeftButton);
  EXPECT_EQ(harness.picker.screen(), GifPickerScreen::results);
  EXPECT_TRUE(harness.sent.empty());

  // A different GIF from the first choice, so the test would notice if going back left "two" as
  // the one to send.
  QTest::mouseClick(widgetNamed<GifCell>(&harness.picker, QStringLiteral("three")), Qt::LeftButton, {}, QPoint(5, 5));
  QTest::mouseClick(widgetNamed<QPushButton>(&harness.picker, QStringLiteral("Send")), Qt::LeftButton);
  ASSERT_EQ(harness.sent.size(), 1u);
  EXPECT_EQ(harness.sent[0], pickerGif("three", 200, 100));
  // Sending also closes the dialog as accepted, and just once; going back must not have added to
  // the count.
  EXPECT_EQ(accepted.count(), 1);
}

TEST(GifPickerWidget, SendIsTheDefaultOfAChosenGifAndReturnSendsIt) {
  GifPickerHarness harness;
  harness.picker.open();
  // Qt reports a focus widget only while one of the application's windows is active, so the focus
  // check below needs this wait.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&harness.picker));
  harness.components.drain();
  harness.answer("", fourPickerGifs());
  QApplication::processEvents();
  QTest::mouseClick(widgetNamed<GifCell>(&harness.picker, QStringLiteral("two")), Qt::LeftButton, {}, QPoint(5, 5));
  ASSERT_EQ(harness.picker.screen(), GifPickerScreen::chosen);
  auto* send = widgetNamed<QPushButton>(&harness.picker, QStringLiteral("Send"));
  auto* back = widgetNamed<QPushButton>(&harness.picker, QStringLiteral("Back"));
  EXPECT_EQ(QApplication::focusWidget(), send);
  EXPECT_TRUE(send->isDefault());
  // A focused "Back" never becomes the default that Return presses.
  EXPECT_FALSE(back->autoDefault());
  EXPECT_FALSE(back->isDefault());
  // Sent to whichever widget has the focus, as a real key press would be, instead of straight to
  // "Send".
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  ASSERT_EQ(harness.sent.size(), 1u);
  EXPECT_EQ(harness.sent[0].title, "two");
}

class GifPickerScreenshots : public ::testing::TestWithParam<look::Appearance> {};

TEST_P(GifPickerScreenshots, ResultsAndAChosenGif) {
  GifPickerHarness harness;
  harness.components.drain();
  harness.answer("", fourPickerGifs());
  // Answers the picture requests of the result cells one by one, so that the screenshot shows
  // pictures. The loop ends only if each answer takes a request off the waiting list.
  while (!harness.components.model->gifs.waiting.empty()) {
    harness.components.model->gifs.answer(testing::gifBytesForTesting(8, 8, 2));
  }
  harness.components.drain();
  testing::saveScreenshot(harness.picker, QStringLiteral("components"), QStringLiteral("gif-picker-results"),
                          GetParam(), QSize(460, 620));
  QTest::mouseClick(widgetNamed<GifCell>(&harness.picker, QStringLiteral("three")), Qt::LeftButton, {}, QPoint(5, 5));
  harness.components.drain();
  // Choosing a GIF asks for its bytes once more, so another answer is needed. The 8 by 4 picture
  // has the same 2:1 shape as "three", which is 200 by 100.
  harness.components.model->gifs.answer(testing::gifBytesForTesting(8, 4, 2));
  harness.components.drain();
  testing::saveScreenshot(harness.picker, QStringLiteral("components"), QStringLiteral("gif-picker-chosen"),
                          GetParam(), QSize(460, 620));
}

INSTANTIATE_TEST_SUITE_P(Appearances, GifPickerScreenshots, ::testing::ValuesIn(testing::kScreenshotAppearances));

}  // namespace
}  // namespace corvane::app::desktop
