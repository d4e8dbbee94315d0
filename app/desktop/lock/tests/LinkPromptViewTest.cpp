#include <gtest/gtest.h>

#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "app/desktop/lock/KeysRules.h"
#include "app/desktop/lock/LinkPromptView.h"
#include "app/desktop/lock/tests/KeysFixture.h"
#include "app/desktop/testing/OffscreenWidgets.h"

namespace corvane::app::desktop::testing {
namespace {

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

struct PromptSheet {
  KeysBench bench;
  std::unique_ptr<LinkPromptView> view;
  int closed = 0;

  explicit PromptSheet(bridge::LinkPrompt prompt) {
    bench.model->prompt = prompt;
    view = std::make_unique<LinkPromptView>(bench.context(), std::move(prompt));
    QObject::connect(view.get(), &QDialog::finished, [this] { ++closed; });
    view->open();
    bench.main.drain();
  }
  void click(QPushButton* button) {
    button->click();
    bench.main.drain();
  }
};

TEST(LinkPromptView, ShowsWhereTheLoginComesFromAndTheGroupedNumbersAsPlainText) {
  bridge::LinkPrompt prompt = loginPrompt("s1", "123456");
  prompt.city = "<b>Lyon</b>";
  PromptSheet sheet(prompt);
  EXPECT_EQ(sheet.view->windowTitle(), QStringLiteral("New login"));
  EXPECT_EQ(sheet.view->deviceText(), QStringLiteral("Corvane Chat on Linux"));
  EXPECT_EQ(sheet.view->placeText(), QStringLiteral("<b>Lyon</b>, France"));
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
  EXPECT_TRUE(sheet.view->refuseButton()->isEnabled());
  EXPECT_NE(widgetNamed<QWidget>(sheet.view.get(), QStringLiteral("Waiting for the other device…")), nullptr);

  prompt.code = "98765";
  sheet.bench.model->setPrompt(prompt);
  EXPECT_EQ(sheet.view->shownNumbers(), QStringLiteral("98765"));
  EXPECT_TRUE(sheet.view->approveButton()->isEnabled());
}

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
    sheet.bench.model->answers.held = true;
    QPushButton* button = c.approve ? sheet.view->approveButton() : sheet.view->refuseButton();
    sheet.click(button);
    sheet.click(button);  // a second press while the first runs
    EXPECT_EQ(sheet.closed, 0) << c.name;
    sheet.bench.model->answers.releaseOne();
    sheet.bench.main.drain();
    EXPECT_EQ(sheet.bench.model->approved.size(), c.approve ? 1U : 0U) << c.name;
    EXPECT_EQ(sheet.bench.model->denied.size(), c.approve ? 0U : 1U) << c.name;
    EXPECT_EQ(sheet.closed, 1) << c.name;
    EXPECT_FALSE(sheet.view->isVisible()) << c.name;
  }
}

TEST(LinkPromptView, AnotherLoginReplacingThePromptIsShownAndTheEarlierAnswerDoesNotCloseIt) {
  PromptSheet sheet(loginPrompt("s1", "111111"));
  sheet.bench.model->answers.held = true;
  sheet.click(sheet.view->refuseButton());
  bridge::LinkPrompt other = loginPrompt("s2", "222222");
  other.os = "Windows";
  sheet.bench.model->setPrompt(other);
  EXPECT_EQ(sheet.view->shownNumbers(), QStringLiteral("222 222"));
  EXPECT_EQ(sheet.view->deviceText(), QStringLiteral("Corvane Chat on Windows"));
  EXPECT_TRUE(sheet.view->approveButton()->isEnabled());

  sheet.bench.model->answers.releaseOne();  // the refusal of s1 ends
  sheet.bench.main.drain();
  EXPECT_EQ(sheet.closed, 0);
  EXPECT_TRUE(sheet.view->isVisible());

  sheet.bench.model->answers.held = false;
  sheet.click(sheet.view->approveButton());
  EXPECT_EQ(sheet.bench.model->approved, std::vector<std::string>{"s2"});
  EXPECT_EQ(sheet.closed, 1);
}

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
    sheet.bench.model->setPrompt(c.swappedIn);
    sheet.bench.main.drain();
    EXPECT_EQ(sheet.bench.model->approved, std::vector<std::string>{"s1"}) << c.name;
    EXPECT_EQ(sheet.bench.model->approvedCodes, std::vector<std::string>{"111111"}) << c.name;
    ASSERT_TRUE(sheet.bench.model->prompt) << c.name << ": the swapped-in request is not approved";
    EXPECT_EQ(sheet.bench.model->prompt->code, c.swappedIn.code) << c.name;
    EXPECT_EQ(sheet.closed, 0) << c.name << ": it stays on screen, to be answered itself";
    EXPECT_EQ(sheet.view->shownNumbers(), QString::fromStdString(groupedDigits(*c.swappedIn.code))) << c.name;
    EXPECT_TRUE(sheet.view->approveButton()->isEnabled()) << c.name;
  }
}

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
  }
}

}  // namespace
}  // namespace corvane::app::desktop::testing
