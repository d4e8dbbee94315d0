/*
 * Runs the form for a new help request, opened as a dialog over a window, against a fake help
 * service. The fixture answers article searches and article pages but leaves sent requests
 * waiting, so a test sees the form while it sends and then chooses success or failure. Typing goes
 * through the real fields; searches depend on the harness's timers, which a test moves on with
 * wait. The ids of requests that were made are collected through the callback given when the form
 * opens, which has to work even after the form is gone.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <nlohmann/json.hpp>

#include "app/async/tests/TestSupport.h"
#include "app/desktop/help/HelpArticleView.h"
#include "app/desktop/help/HelpRules.h"
#include "app/desktop/help/HelpStack.h"
#include "app/desktop/help/NewHelpRequestView.h"
#include "app/desktop/help/tests/FakeHelpScreenModel.h"
#include "app/desktop/testing/OffscreenWidgets.h"

namespace corvane::app::desktop::help {
namespace {

using app::help::HelpArticle;
using app::help::testing::FakeAnswer;
using app::help::testing::FakeCall;
using namespace std::chrono_literals;
namespace screen = desktop::testing;

class NewHelpRequestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window.resize(700, 800);
    // Searches have a "?" after "articles" and single articles a "/", which tells the two apart.
    // The hits are read when a search arrives, so a test can fill them after the form has opened.
    harness.service.respond([this](const FakeCall& call) -> std::optional<FakeAnswer> {
      if (call.path.starts_with("/help/articles?")) return FakeAnswer::ok(testing::articlesAnswer(hits));
      if (call.path.starts_with("/help/articles/"))
        return FakeAnswer::ok(R"({"article":{"slug":"a1","title":"A1","related":[]},"html":"<p>a</p>"})");
      return std::nullopt;  // sends are held
    });
    dialog = NewHelpRequestView::open(&window, harness.context(), [this](const app::help::HelpTicket& ticket) {
      sent.push_back(ticket.id);
    });
    harness.drain();
  }
  template <class T>
  T* named(const QString& name) {
    return screen::widgetNamed<T>(dialog, name);
  }
  // Measured against the dialog, so the answer does not depend on the dialog being on screen. A
  // name that matches nothing counts as not shown.
  bool shown(const QString& name) {
    auto found = screen::widgetsNamed<QWidget>(dialog, name);
    return !found.isEmpty() && found.front()->isVisibleTo(dialog);
  }
  // Counts the searches so far, so a test can tell that none was sent, which the suggestions alone
  // would not show.
  std::size_t searches() const { return harness.callsTo("/help/articles?q="); }

  testing::HelpHarness harness;
  // After the harness: the window takes the form with it, and the form cancels its wait on the
  // harness's timers.
  QWidget window;
  std::vector<HelpArticle> hits;
  // Becomes null when the dialog is deleted, which is how the tests see that the form has closed.
  QPointer<QDialog> dialog;
  std::vector<std::string> sent;
};

TEST_F(NewHelpRequestTest, SevenCategoriesFromGeneralQuestion) {
  auto* category = named<QComboBox>("What's it about?");
  ASSERT_EQ(category->count(), 7);
  // The order matters beyond the display: another test picks a category by its index, 5, and
  // expects the value of "Account and access".
  const QStringList expected{"General question", "Something isn't working", "Outage or slowdown", "Security concern",
                             "Feature request",  "Account and access",      "Billing and plan"};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(category->itemText(i), expected[i]);
  EXPECT_EQ(category->currentText(), "General question");
  EXPECT_FALSE(named<QPushButton>("Send")->isEnabled());
}

TEST_F(NewHelpRequestTest, TypingOnOpeningGoesIntoTheSubject) {
  // The focus widget is that of the active window, so the dialog has to be active before the focus
  // can be checked.
  ASSERT_TRUE(async::testing::pumpUntil([this] { return dialog->isActiveWindow(); }));
  auto* subject = named<QLineEdit>("Subject");
  ASSERT_EQ(QApplication::focusWidget(), subject);
  QTest::keyClicks(QApplication::focusWidget(), "Billing");
  EXPECT_EQ(subject->text(), "Billing");
}

TEST_F(NewHelpRequestTest, SuggestionsForThreeCharactersAfterThePauseAtMostFour) {
  // Six hits are answered though the form shows at most four, so Hit 3 is the last one seen.
  for (int i = 0; i < 6; ++i) hits.push_back({"s" + std::to_string(i), "Hit " + std::to_string(i), "faq", std::nullopt});
  auto* subject = named<QLineEdit>("Subject");
  subject->setText("ab");
  // Far longer than the pause, so it is the two characters and not the time that hold the search
  // back.
  harness.wait(1s);
  EXPECT_EQ(searches(), 0u);
  // Five or more characters with the spaces but three without: the blanks are trimmed before the
  // text is counted and searched for.
  subject->setText("  abc ");
  // One millisecond short of the pause of 300 ms; the next wait completes it.
  harness.wait(299ms);
  EXPECT_EQ(searches(), 0u);
  harness.wait(1ms);
  ASSERT_EQ(searches(), 1u);
  EXPECT_EQ(harness.service.calls().back().path, "/help/articles?q=abc");
  EXPECT_TRUE(shown("Hit 3"));
  EXPECT_FALSE(shown("Hit 4"));
  // Opening one pushes it inside the sheet; going back keeps what was typed.
  named<HelpRow>("Hit 0")->click();
  harness.drain();
  auto* stack = dialog->findChild<HelpStack*>();
  // The form and the article on top of it: the article opens inside the dialog, not in place of
  // the form.
  ASSERT_EQ(stack->depth(), 2);
  stack->back();
  harness.drain();
  EXPECT_EQ(subject->text(), "  abc ");
  // Shortening to two characters removes them at once.
  subject->setText("ab");
  // Checked without a drain or a wait, so the suggestions may not depend on a timer or an answer
  // to go.
  EXPECT_FALSE(shown("Hit 0"));
}

TEST_F(NewHelpRequestTest, SendRulesSendingFailureAndSuccess) {
  auto* send = named<QPushButton>("Send");
  // Blanks alone do not count in either field, and one field filled in is not enough: first the
  // subject is blank, then the message.
  named<QLineEdit>("Subject")->setText("   ");
  named<QPlainTextEdit>("Message")->setPlainText("Help");
  EXPECT_FALSE(send->isEnabled());
  named<QLineEdit>("Subject")->setText(" Sign-in ");
  named<QPlainTextEdit>("Message")->setPlainText(" \n ");
  EXPECT_FALSE(send->isEnabled());
  named<QPlainTextEdit>("Message")->setPlainText("It fails.\n");
  // Index 5 is "Account and access", sent below as "account_access".
  named<QComboBox>("What's it about?")->setCurrentIndex(5);
  named<QCheckBox>("This stops me working")->setChecked(true);
  ASSERT_TRUE(send->isEnabled());
  send->click();
  harness.drain();
  EXPECT_EQ(send->text(), QString::fromUtf8("Sending\u2026"));
  EXPECT_FALSE(send->isEnabled());
  const FakeCall& call = harness.service.calls().back();
  ASSERT_EQ(call.path, "/help/tickets");
  const auto body = nlohmann::json::parse(*call.body);
  EXPECT_EQ(body["category"], "account_access");
  // Subject and message go out as typed, with the outer blanks and the line break that were
  // ignored in deciding whether to send.
  EXPECT_EQ(body["subject"], " Sign-in ");
  EXPECT_EQ(body["body"], "It fails.\n");
  EXPECT_EQ(body["blocking"], true);

  // The body is a page of HTML, which must not reach the user: the error gives just the status
  // code, and the fields keep their text for another try.
  harness.service.answer(FakeAnswer::error(500, "<html>oops</html>"));
  harness.drain();
  EXPECT_EQ(named<WrappingText>("Send error")->text(), "That didn't work (500).");
  EXPECT_EQ(send->text(), "Send");
  EXPECT_EQ(named<QLineEdit>("Subject")->text(), " Sign-in ");
  EXPECT_TRUE(sent.empty());

  send->click();
  harness.drain();
  EXPECT_TRUE(shown("Send error")) << "the last failure stays while the next attempt runs";
  harness.service.answer(FakeAnswer::ok(testing::ticketJson(testing::ticket("42", "new"))));
  harness.drain();
  EXPECT_EQ(sent, (std::vector<std::string>{"42"}));
  // Carries out deletions that were put off with deleteLater, so that the pointer can be checked
  // at this point.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(dialog.isNull()) << "the sheet closes once the request is made";
}

TEST_F(NewHelpRequestTest, CancelThenSuccessStillCallsSentOnce) {
  named<QLineEdit>("Subject")->setText("Billing");
  named<QPlainTextEdit>("Message")->setPlainText("Invoice missing");
  named<QPushButton>("Send")->click();
  harness.drain();
  // Pressed while the request is still waiting. Closing the form does not call the request back,
  // and its answer has to reach the callback with the dialog already deleted.
  named<QPushButton>("Cancel")->click();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(dialog.isNull());
  harness.service.answer(FakeAnswer::ok(testing::ticketJson(testing::ticket("43", "new"))));
  harness.drain();
  EXPECT_EQ(sent, (std::vector<std::string>{"43"}));
}

TEST_F(NewHelpRequestTest, Screenshots) {
  hits = {{"s1", "Reset your password", "howto", std::nullopt}, {"s2", "Signing in", "howto", std::nullopt}};
  for (look::Appearance appearance : screen::kScreenshotAppearances) {
    screen::AppearanceScope scope(appearance);
    QPointer<QDialog> form = NewHelpRequestView::open(&window, harness.context(), {});
    harness.drain();
    screen::widgetNamed<QLineEdit>(form, "Subject")->setText("Can't sign in");
    // The pause after typing, so that the suggestions are in the picture.
    harness.wait(300ms);
    screen::widgetNamed<QPlainTextEdit>(form, "Message")->setPlainText("Since this morning it says my session ended.");
    screen::saveScreenshot(*form, "help", "new-request", appearance, QSize(560, 640));
    // Closed and deleted before the next appearance, so that one form at a time is added to the
    // fixture's own.
    form->reject();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

// The subject and the message hold what the help desk takes: a paste past the limit keeps the start
// that fits, never half a character, says so under the field until the next change, and is sent
// as cut.
TEST_F(NewHelpRequestTest, APastePastTheLimitIsCutSaidAndSentAsCut) {
  struct Case {
    QString field;
    qsizetype limit;
    const char* note;
    QString pasted;
    QString kept;
  };
  // One character to the reader but two UTF-16 units in a QString. After limit - 1 letters it
  // would end at limit + 1, so a cut at the limit would split it; it is dropped whole and limit -
  // 1 letters are kept.
  const QString thumb = QString::fromUtf8("\U0001F44D");
  const QString huge(1 << 20, u'y');
  const Case cases[] = {
      {"Subject", kHelpSubjectLimit, kHelpSubjectCut, QString(kHelpSubjectLimit, u's') + huge,
       QString(kHelpSubjectLimit, u's')},
      {"Message", kHelpMessageLimit, kHelpMessageCut, QString(kHelpMessageLimit - 1, u'm') + thumb + huge,
       QString(kHelpMessageLimit - 1, u'm')},
  };
  for (const Case& c : cases) {
    // One of line and area is set and the other is null, since the two fields are of different
    // classes and their text is read in different ways.
    auto* line = c.field == "Subject" ? named<QLineEdit>(c.field) : nullptr;
    auto* area = line == nullptr ? named<QPlainTextEdit>(c.field) : nullptr;
    QWidget* field = line != nullptr ? static_cast<QWidget*>(line) : area;
    ASSERT_NE(field, nullptr) << c.field.toStdString();
    field->setFocus();
    QApplication::clipboard()->setText(c.pasted);
    QTest::keySequence(field, QKeySequence::Paste);
    const QString text = line != nullptr ? line->text() : area->toPlainText();
    EXPECT_EQ(text, c.kept) << c.field.toStdString();
    EXPECT_TRUE(shown(QString::fromUtf8(c.note))) << c.field.toStdString();
    // Removes the last letter, and the X typed after it puts an "x" in its place. The subject is
    // then at its limit again and the message one below, both ending in "x".
    QTest::keyClick(field, Qt::Key_Backspace);
    EXPECT_FALSE(shown(QString::fromUtf8(c.note))) << "the note stays after the next change";
    QTest::keyClick(field, Qt::Key_X);
  }
  QApplication::clipboard()->clear();

  auto* send = named<QPushButton>("Send");
  ASSERT_TRUE(send->isEnabled());
  send->click();
  harness.drain();
  const FakeCall& call = harness.service.calls().back();
  ASSERT_EQ(call.path, "/help/tickets");
  const auto body = nlohmann::json::parse(*call.body);
  // Limit - 1 letters and the "x" for the subject. The message had limit - 1 after the cut and
  // lost one more, so limit - 2 letters and the "x".
  EXPECT_EQ(body["subject"], std::string(kHelpSubjectLimit - 1, 's') + "x");
  EXPECT_EQ(body["body"], std::string(kHelpMessageLimit - 2, 'm') + "x");
}

}  // namespace
}  // namespace corvane::app::desktop::help
