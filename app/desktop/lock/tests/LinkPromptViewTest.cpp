/*
 * Drives the new-login sheet against a KeysBench whose model holds the current prompt and records
 * the answers given. setPrompt stands for news from the service, and the sheet follows it: it
 * shows the new details, closes when the prompt is gone, and holds approving back for
 * kApproveDelay when numbers replace others. An answer is a task on the bench's queue, so a test
 * can slip a new prompt in between a click and the drain that runs it. Time moves only through the
 * bench, which lets the tests check the delay to the millisecond.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "app/desktop/components/WidgetLook.h"
#include "app/desktop/lock/KeysRules.h"
#include "app/desktop/lock/LinkPromptView.h"
#include "app/desktop/lock/tests/KeysFixture.h"
#include "app/desktop/testing/OffscreenWidgets.h"

namespace corvane::app::desktop::testing {
namespace {

// Session and code are the parameters because together they identify a request in these tests; the
// other details are the same unless a test changes them.
bridge::LinkPrompt loginPrompt(std::string session, std::optional<std::string> code) {
  bridge::LinkPrompt prompt;
  prompt.session = std::move(session);
  prompt.browser = "Corvane Chat";
  prompt.os = "Linux";
  prompt.city = "Lyon";
  prompt.country = "France";
  prompt.code = std::move(code);
  return prompt;
}

// How long a sheet has been open when a test takes it over.
enum class Opened { justNow, aMomentAgo };

// An open sheet with its bench. The closing handler captures this object, so it must stay where it
// was made. closed counts the finished signals, so a sheet that closes twice shows up as 2.
struct PromptSheet {
  KeysBench bench;
  std::unique_ptr<LinkPromptView> view;
  int closed = 0;

  // A moment ago: the wait of a new sheet has passed.
  explicit PromptSheet(bridge::LinkPrompt prompt, Opened opened = Opened::aMomentAgo) {
    // The model gets its copy before the prompt is moved into the view, so both start from the
    // same request.
    bench.model->prompt = prompt;
    view = std::make_unique<LinkPromptView>(bench.context(), std::move(prompt));
    QObject::connect(view.get(), &QDialog::finished, [this] { ++closed; });
    view->open();
    bench.main.drain();
    // Most tests are not about the opening delay and want a sheet that can be approved at once.
    if (opened == Opened::aMomentAgo) bench.advance(LinkPromptView::kApproveDelay);
  }
  // Presses the button whether or not it is enabled, since several tests need a press on a
  // disabled one to have no effect.
  void click(QPushButton* button) {
    button->click();
    bench.main.drain();
  }
};

TEST(LinkPromptView, ShowsWhereTheLoginComesFromAndTheGroupedNumbersAsPlainText) {
  bridge::LinkPrompt prompt = loginPrompt("s1", "123456");
  // A place comes from outside, and a label left on automatic format would render such tags.
  prompt.city = "<b>Lyon</b>";
  PromptSheet sheet(prompt);
  EXPECT_EQ(sheet.view->windowTitle(), QStringLiteral("New login"));
  EXPECT_EQ(sheet.view->deviceText(), QStringLiteral("Corvane Chat on Linux"));
  EXPECT_EQ(sheet.view->placeText(), QStringLiteral("<b>Lyon</b>, France"));
  // Goes through the whole sheet, so a label added later without plain text fails here too.
  for (QLabel* label : sheet.view->findChildren<QLabel*>()) EXPECT_EQ(label->textFormat(), Qt::PlainText);
  EXPECT_EQ(sheet.view->shownNumbers(), QStringLiteral("123 456"));
  EXPECT_FALSE(sheet.view->waitingShown());
  EXPECT_TRUE(sheet.view->approveButton()->isEnabled());
}

TEST(LinkPromptView, WithoutNumbersApproveIsOffTheWaitingLabelShowsAndTheNumbersArriveFromTheModel) {
  bridge::LinkPrompt prompt = loginPrompt("s1", std::nullopt);
  prompt.browser.reset();
  prompt.os.reset();
  PromptSheet sheet(prompt);
  EXPECT_EQ(sheet.view->deviceText(), QStringLiteral("Unknown"));
  EXPECT_TRUE(sheet.view->waitingShown());
  EXPECT_FALSE(sheet.view->approveButton()->isEnabled());
  // Refusing needs no comparison, so it is possible before any numbers have come.
  EXPECT_TRUE(sheet.view->refuseButton()->isEnabled());
  EXPECT_NE(widgetNamed<QWidget>(sheet.view.get(), QStringLiteral("Waiting for the other device…")), nullptr);

  prompt.code = "98765";
  sheet.bench.model->setPrompt(prompt);
  EXPECT_EQ(sheet.view->shownNumbers(), QStringLiteral("98765"));
  // Enabled without a further wait: the opening delay has already passed, and these first numbers
  // replace none. Five digits are shown ungrouped.
  EXPECT_TRUE(sheet.view->approveButton()->isEnabled());
}

// A dialog would normally be dismissed by Escape or its close button. Here that would leave the
// login unanswered, so the sheet stays until it is answered or the model drops the request.
TEST(LinkPromptView, EscapeAndTheCloseButtonDoNothingButTheModelClearingTheRequestCloses) {
  PromptSheet sheet(loginPrompt("s1", "123456"));
  QTest::keyClick(sheet.view.get(), Qt::Key_Escape);
  sheet.view->close();
  sheet.bench.main.drain();
  EXPECT_TRUE(sheet.view->isVisible());
  EXPECT_EQ(sheet.closed, 0);

  sheet.bench.model->setPrompt(std::nullopt);
  EXPECT_FALSE(sheet.view->isVisible());
  EXPECT_EQ(sheet.closed, 1);
}

TEST(LinkPromptView, EachAnswerCallsTheModelOnceAndClosesAfterAFailureToo) {
  const struct {
    const char* name;
    bool approve;
    bool fails;
  } cases[] = {{"approve", true, false}, {"approve fails", true, true}, {"refuse", false, false}};
  for (const auto& c : cases) {
    PromptSheet sheet(loginPrompt("s1", "123456"));
    sheet.bench.model->approveFails = c.fails;
    // Keeps the first answer under way, so that the second press falls into that time.
    sheet.bench.model->answers.held = true;
    QPushButton* button = c.approve ? sheet.view->approveButton() : sheet.view->refuseButton();
    sheet.click(button);
    sheet.click(button);  // a second press while the first runs
    // The sheet waits for the outcome and does not close on the press.
    EXPECT_EQ(sheet.closed, 0) << c.name;
    sheet.bench.model->answers.releaseOne();
    sheet.bench.main.drain();
    // A failed approval is still recorded as one call. The counts show that the second press added
    // none and that the other answer was not used.
    EXPECT_EQ(sheet.bench.model->approved.size(), c.approve ? 1U : 0U) << c.name;
    EXPECT_EQ(sheet.bench.model->denied.size(), c.approve ? 0U : 1U) << c.name;
    EXPECT_EQ(sheet.closed, 1) << c.name;
    EXPECT_FALSE(sheet.view->isVisible()) << c.name;
    EXPECT_EQ(sheet.bench.model->errors, c.fails ? std::vector<std::string>{"Not approved."} : std::vector<std::string>{})
        << c.name << ": a failed answer is said";
  }
}

TEST(LinkPromptView, AFailedRefusalIsSaidAndTheSheetStillCloses) {
  PromptSheet sheet(loginPrompt("s1", "123456"));
  // Unlike an approval, a refusal fails here with a failure object; its text must still end among
  // the model's errors.
  sheet.bench.model->denyFailure = model::Failure{model::Failure::Kind::transport, "You're offline.", {}, {}};
  sheet.click(sheet.view->refuseButton());
  sheet.bench.main.drain();
  EXPECT_EQ(sheet.bench.model->errors, std::vector<std::string>{"You're offline."});
  EXPECT_EQ(sheet.closed, 1);
}

// Two requests overlap: the refusal of s1 is still running when s2 takes its place on screen. The
// end of an answer may close the sheet only while its own request is shown.
TEST(LinkPromptView, AnotherLoginReplacingThePromptIsShownAndTheEarlierAnswerDoesNotCloseIt) {
  PromptSheet sheet(loginPrompt("s1", "111111"));
  sheet.bench.model->answers.held = true;
  sheet.click(sheet.view->refuseButton());
  bridge::LinkPrompt other = loginPrompt("s2", "222222");
  // Another system as well as other numbers, so that the device line is seen to follow the swap.
  other.os = "Windows";
  sheet.bench.model->setPrompt(other);
  EXPECT_EQ(sheet.view->shownNumbers(), QStringLiteral("222 222"));
  EXPECT_EQ(sheet.view->deviceText(), QStringLiteral("Corvane Chat on Windows"));
  EXPECT_TRUE(sheet.view->newRequestShown());
  EXPECT_FALSE(sheet.view->approveButton()->isEnabled()) << "approving waits a moment after the swap";

  sheet.bench.model->answers.releaseOne();  // the refusal of s1 ends
  sheet.bench.main.drain();
  // Closing here would take s2 away before anyone had answered it.
  EXPECT_EQ(sheet.closed, 0);
  EXPECT_TRUE(sheet.view->isVisible());

  sheet.bench.model->answers.held = false;
  // The swap to s2 started the approval delay, so it has to pass before this click can count.
  sheet.bench.advance(LinkPromptView::kApproveDelay);
  sheet.click(sheet.view->approveButton());
  EXPECT_EQ(sheet.bench.model->approved, std::vector<std::string>{"s2"});
  EXPECT_EQ(sheet.closed, 1);
}

// An approval carries the session and numbers that were on screen at the click, not those the
// model holds when the task runs. The second row keeps session s1 and changes the numbers, so
// comparing sessions alone would approve 999999 on a click meant for 111111.
TEST(LinkPromptView, AnApprovalNamesTheRequestAsShownAndASwapBeforeItRunsApprovesNothing) {
  struct Case {
    const char* name;
    bridge::LinkPrompt swappedIn;
  };
  const Case cases[] = {{"another login", loginPrompt("s2", "222222")}, {"other numbers", loginPrompt("s1", "999999")}};
  for (const Case& c : cases) {
    PromptSheet sheet(loginPrompt("s1", "111111"));
    // The click, then the service's new request before the approval's task has run.
    sheet.view->approveButton()->click();
    // Placed between the click and the drain: the approval is queued by now but has not run.
    sheet.bench.model->setPrompt(c.swappedIn);
    sheet.bench.main.drain();
    EXPECT_EQ(sheet.bench.model->approved, std::vector<std::string>{"s1"}) << c.name;
    EXPECT_EQ(sheet.bench.model->approvedCodes, std::vector<std::string>{"111111"}) << c.name;
    // The approval asked for s1 with 111111, which no longer matches, so the model keeps its
    // prompt. The assertion also guards the dereference on the next line.
    ASSERT_TRUE(sheet.bench.model->prompt) << c.name << ": the swapped-in request is not approved";
    EXPECT_EQ(sheet.bench.model->prompt->code, c.swappedIn.code) << c.name;
    EXPECT_EQ(sheet.closed, 0) << c.name << ": it stays on screen, to be answered itself";
    EXPECT_EQ(sheet.view->shownNumbers(), QString::fromStdString(groupedDigits(*c.swappedIn.code))) << c.name;
    EXPECT_TRUE(sheet.view->newRequestShown()) << c.name;
    sheet.bench.advance(LinkPromptView::kApproveDelay);
    EXPECT_TRUE(sheet.view->approveButton()->isEnabled()) << c.name;
  }
}

// Numbers that replace numbers already shown are a new request: a line says so, and approving
// waits a moment, so that a click aimed at the numbers compared cannot approve those just come.
TEST(LinkPromptView, ApprovingWaitsAMomentAfterOtherNumbersReplaceTheShownOnes) {
  using std::chrono::milliseconds;
  struct Case {
    const char* name;
    std::vector<bridge::LinkPrompt> then;  // the model's prompts after the sheet opened on s1 111111
    bool held;
  };
  // Session and numbers are unchanged and only the city differs, so this counts as the same
  // request and must not hold the button.
  bridge::LinkPrompt sameRequestReadAgain = loginPrompt("s1", "111111");
  sameRequestReadAgain.city = "Paris";
  const Case cases[] = {
      {"other numbers, same login", {loginPrompt("s1", "999999")}, true},
      {"another login", {loginPrompt("s2", "222222")}, true},
      {"the numbers go and others come", {loginPrompt("s1", std::nullopt), loginPrompt("s1", "999999")}, true},
      {"the same numbers read again", {sameRequestReadAgain}, false},
      {"the same numbers after a moment without", {loginPrompt("s1", std::nullopt), loginPrompt("s1", "111111")},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PromptSheet sheet(loginPrompt("s1", "111111"));
    EXPECT_FALSE(sheet.view->newRequestShown()) << "the first numbers replace none";
    // No time passes between the prompts of a row. In the row where the numbers go and others
    // come, 999999 is measured against 111111, the last numbers shown, and not against the gap;
    // when 111111 itself returns, nothing has been replaced.
    for (const bridge::LinkPrompt& next : c.then) sheet.bench.model->setPrompt(next);
    const bridge::LinkPrompt& last = c.then.back();
    EXPECT_EQ(sheet.view->newRequestShown(), c.held);
    EXPECT_EQ(sheet.view->approveButton()->isEnabled(), !c.held);
    if (c.held) {
      EXPECT_NE(widgetNamed<QWidget>(sheet.view.get(), qtText(keys_text::kNewRequest)), nullptr);
      // This press falls within the delay and must be lost, not kept for later.
      sheet.click(sheet.view->approveButton());
      EXPECT_TRUE(sheet.bench.model->approved.empty());
      // Stops one millisecond short, so the two steps together fix the delay at exactly
      // kApproveDelay.
      sheet.bench.advance(LinkPromptView::kApproveDelay - milliseconds(1));
      EXPECT_FALSE(sheet.view->approveButton()->isEnabled());
      sheet.bench.advance(milliseconds(1));
      EXPECT_TRUE(sheet.view->approveButton()->isEnabled());
      EXPECT_TRUE(sheet.view->newRequestShown()) << "the line stays with the new request";
    }
    // Each row ends with an approval that must name the last prompt, whether or not it was held
    // first.
    sheet.click(sheet.view->approveButton());
    EXPECT_EQ(sheet.bench.model->approved, std::vector<std::string>{last.session});
    EXPECT_EQ(sheet.bench.model->approvedCodes, std::vector<std::string>{*last.code});
  }
}

// A sheet opens as another closes when one request ends and another begins: its first numbers
// wait a moment too, so that a click aimed at the request before cannot approve them.
TEST(LinkPromptView, ANewSheetHoldsApprovingForItsFirstMoment) {
  using std::chrono::milliseconds;
  struct Case {
    const char* name;
    std::optional<std::string> code;  // the numbers the sheet opens with
    std::optional<milliseconds> numbersAfter;  // when numbers come to a sheet that opened without
  };
  const Case cases[] = {
      {"opened with numbers", "111111", std::nullopt},
      {"numbers within the moment", std::nullopt, milliseconds(1000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PromptSheet sheet(loginPrompt("s2", c.code), Opened::justNow);
    if (c.numbersAfter) {
      // The numbers come one second after opening, inside the delay.
      sheet.bench.advance(*c.numbersAfter);
      sheet.bench.model->setPrompt(loginPrompt("s2", "111111"));
    }
    EXPECT_EQ(sheet.view->shownNumbers(), QStringLiteral("111 111"));
    EXPECT_FALSE(sheet.view->approveButton()->isEnabled());
    EXPECT_TRUE(sheet.view->refuseButton()->isEnabled()) << "refusing never waits";
    EXPECT_FALSE(sheet.view->newRequestShown()) << "the sheet's first numbers replace none";
    sheet.click(sheet.view->approveButton());
    EXPECT_TRUE(sheet.bench.model->approved.empty());

    // The delay runs from the opening, not from the arrival of the numbers. With numbers after
    // 1000 ms, what remains is kApproveDelay less 1000, less one more to stop just before the end;
    // a sheet opened with numbers has the full delay ahead.
    sheet.bench.advance(LinkPromptView::kApproveDelay - c.numbersAfter.value_or(milliseconds(0)) - milliseconds(1));
    EXPECT_FALSE(sheet.view->approveButton()->isEnabled());
    sheet.bench.advance(milliseconds(1));
    EXPECT_TRUE(sheet.view->approveButton()->isEnabled());
    sheet.click(sheet.view->approveButton());
    // The earlier press left nothing behind, so there is one approval and it carries the numbers
    // shown.
    EXPECT_EQ(sheet.bench.model->approvedCodes, std::vector<std::string>{"111111"});
  }
}

// The first change starts a wait at 0 ms and the second, at 1000 ms, starts it afresh. Without the
// restart, the newest numbers could be approved after less than the full delay.
TEST(LinkPromptView, AnotherChangeDuringTheWaitStartsItAgain) {
  using std::chrono::milliseconds;
  PromptSheet sheet(loginPrompt("s1", "111111"));
  sheet.bench.model->setPrompt(loginPrompt("s1", "222222"));
  sheet.bench.advance(milliseconds(1000));
  sheet.bench.model->setPrompt(loginPrompt("s1", "333333"));
  sheet.bench.advance(milliseconds(1000));
  EXPECT_FALSE(sheet.view->approveButton()->isEnabled()) << "the wait counts from the latest change";
  // One second has passed since 333333 came, so this adds the rest and brings the time since that
  // change to exactly kApproveDelay.
  sheet.bench.advance(LinkPromptView::kApproveDelay - milliseconds(1000));
  EXPECT_TRUE(sheet.view->approveButton()->isEnabled());
  sheet.click(sheet.view->approveButton());
  EXPECT_EQ(sheet.bench.model->approvedCodes, std::vector<std::string>{"333333"});
}

// Shows the approve button in three situations: ready, waiting for numbers, and held back on a
// sheet that has just opened with its numbers already there.
TEST(LinkPromptViewScreens, NewLoginLightAndDark) {
  for (const look::Appearance appearance : kScreenshotAppearances) {
    AppearanceScope scope(appearance);
    {
      PromptSheet sheet(loginPrompt("s1", "482913"));
      saveScreenshot(*sheet.view, QStringLiteral("lock"), QStringLiteral("new-login"), appearance, QSize(460, 480));
    }
    {
      PromptSheet sheet(loginPrompt("s1", std::nullopt));
      saveScreenshot(*sheet.view, QStringLiteral("lock"), QStringLiteral("new-login-waiting"), appearance,
                     QSize(460, 480));
    }
    {
      PromptSheet sheet(loginPrompt("s1", "482913"), Opened::justNow);
      saveScreenshot(*sheet.view, QStringLiteral("lock"), QStringLiteral("new-login-just-opened"), appearance,
                     QSize(460, 480));
    }
  }
}

}  // namespace
}  // namespace corvane::app::desktop::testing
