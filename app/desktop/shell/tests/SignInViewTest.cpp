// The sign-in screen over the model: when Continue may go, one sign-in per press, the stored
// address, the model's error and cancelling while the browser is open.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <filesystem>

#include "app/desktop/components/WrappingText.h"
#include "app/desktop/shell/SignInView.h"
#include "app/desktop/shell/tests/ShellWidgetFixture.h"
#include "app/kit/signin/AuthError.h"
#include "app/kit/signin/CallbackHandOff.h"
#include "app/kit/signin/SystemBrowser.h"

namespace corvane::app::desktop {
namespace {

// Each test puts the fixture's model into a state, builds a view over it, drives the widgets by
// hand, and then calls main.drain() so that the queued work runs before anything is checked. An
// expectation about the outcome of a sign-in, a reset or a retry that is placed before the drain
// would see the state from before it.
class SignInViewTest : public testing::ShellWidgetFixture {
 protected:
  // An empty clientId stands for a build without a sign-in client. Both hooks are filled in before
  // the setup is moved into the view, and they capture the fixture, so the view must not outlive
  // the test.
  std::unique_ptr<SignInView> makeView(std::string clientId = "customer-client") {
    SignInSetup setup{shell(), main, std::move(clientId), storeFixture.defaults, {}, {}};
    // Fails every sign-in still waiting in the fake browser with the cancelled error, then empties
    // the list so that a second cancel cannot fail the same one again.
    setup.cancelSignIn = [this] {
      for (auto& done : signIn().browser.waiting) done.fail(kit::AuthError::cancelled());
      signIn().browser.waiting.clear();
    };
    // Records the address instead of opening it, so a test can compare what was asked for and in
    // which order.
    setup.openUrl = [this](const QUrl& url) { opened.push_back(url.toString()); };
    return std::make_unique<SignInView>(std::move(setup), currentAppearance);
  }
  QLineEdit* field(SignInView& view) { return testing::namedWidget<QLineEdit>(view, "Work email"); }
  QAbstractButton* continueButton(SignInView& view) { return testing::namedWidget<QAbstractButton>(view, "Continue"); }

  std::vector<QString> opened;
};

TEST_F(SignInViewTest, ContinueFollowsTheAddressAndTheClient) {
  openSignedOut();
  auto view = makeView();
  QLineEdit* email = field(*view);
  ASSERT_NE(email, nullptr);
  ASSERT_NE(continueButton(*view), nullptr);
  EXPECT_EQ(email->placeholderText(), "name@company.com");
  // The check asks only for an "@" and a dot, not for a well-formed address: "a@b" has no dot and
  // is refused, while "@." passes. The empty text comes last, so the button must also go back from
  // enabled to disabled.
  const std::pair<const char*, bool> typed[] = {{"a@b", false}, {"a@b.c", true}, {"@.", true}, {"", false}};
  for (const auto& [text, enabled] : typed) {
    email->setText(text);
    EXPECT_EQ(continueButton(*view)->isEnabled(), enabled) << text;
    EXPECT_DOUBLE_EQ(view->continueOpacity(), enabled ? 1.0 : 0.45) << text;
  }
  auto* footnote = testing::namedWidget<QLabel>(*view, "This build has no sign-in client (CHAT_CLIENT_ID).");
  ASSERT_NE(footnote, nullptr);
  // isHidden() is used because this view is never shown: isVisible() would be false for every
  // child, whatever the view had decided.
  EXPECT_TRUE(footnote->isHidden());

  // The address is one that passed above, so the missing client is the only thing that can hold
  // Continue back.
  auto noClient = makeView("");
  field(*noClient)->setText("a@b.c");
  EXPECT_FALSE(continueButton(*noClient)->isEnabled());
  EXPECT_FALSE(testing::namedWidget<QLabel>(*noClient, "This build has no sign-in client (CHAT_CLIENT_ID).")->isHidden());
  // Return in the field does not go through the disabled button, so submitting has to check for
  // the client too. No hint recorded means no sign-in was started.
  QTest::keyClick(field(*noClient), Qt::Key_Return);
  main.drain();
  EXPECT_TRUE(signIn().hints.empty());
}

TEST_F(SignInViewTest, TwoQuickReturnsStartOneSignIn) {
  openSignedOut();
  // Keeps the sign-in pending after the drain, so the busy state can still be seen.
  signIn().browser.closed = true;
  auto view = makeView();
  field(*view)->setText("bea@example.org");
  QTest::keyClick(field(*view), Qt::Key_Return);
  QTest::keyClick(field(*view), Qt::Key_Return);
  // A third attempt, this time past the widgets. All three come before the drain, yet only one
  // hint may be recorded.
  view->submit();
  main.drain();
  EXPECT_EQ(signIn().hints, (std::vector<std::string>{"bea@example.org"}));
  EXPECT_TRUE(view->busy());
  // While busy, the button is disabled but keeps full opacity, unlike the 0.45 for an unusable
  // address, so opacity cannot be derived from isEnabled() alone.
  EXPECT_FALSE(continueButton(*view)->isEnabled());
  EXPECT_DOUBLE_EQ(view->continueOpacity(), 1.0);  // drawn as enabled, with the spinner
  EXPECT_FALSE(testing::namedWidget<QPushButton>(*view, "Cancel")->isHidden());
}

TEST_F(SignInViewTest, CancelWhileBusyReenablesContinueWithoutAnError) {
  openSignedOut();
  signIn().browser.closed = true;
  auto view = makeView();
  field(*view)->setText("bea@example.org");
  QTest::mouseClick(continueButton(*view), Qt::LeftButton);
  main.drain();
  ASSERT_TRUE(view->busy());
  auto* cancel = testing::namedWidget<QPushButton>(*view, "Cancel");
  ASSERT_NE(cancel, nullptr);
  // The click reaches the cancelSignIn hook from makeView(), which fails the waiting sign-in. The
  // view leaves its busy state once the drain has delivered that failure.
  cancel->click();
  main.drain();
  EXPECT_FALSE(view->busy());
  EXPECT_TRUE(continueButton(*view)->isEnabled());
  EXPECT_TRUE(cancel->isHidden());
  // Cancelling arrives as an AuthError, but it is the user's own choice and must not be shown as
  // an error.
  EXPECT_EQ(model->error(), std::nullopt);
  EXPECT_EQ(field(*view)->text(), "bea@example.org");
}

TEST_F(SignInViewTest, CancelWithoutAHookOfItsOwnEndsTheModelsBrowserSignIn) {
  // The process id in the name keeps test runs going on at the same time from sharing one
  // listener.
  kit::CallbackListener listener("com.corvane.chat",
                                 "corvane-test-sign-in-view-" + std::to_string(QCoreApplication::applicationPid()));
  model::AppModelServices made = services();
  // A real SystemBrowser whose opener reports success without opening anything. No callback
  // follows, so the sign-in waits until it is cancelled.
  made.makeBrowser = [&listener] {
    return std::make_unique<kit::SystemBrowser>(&listener, [](const std::string&) { return true; });
  };
  model = std::make_unique<model::AppModel>(std::move(made));
  ASSERT_TRUE(run(model->start()));
  // The fifth field, cancelSignIn, is left empty here, so Cancel has to end the sign-in through
  // the model itself.
  SignInView view(SignInSetup{shell(), main, "customer-client", storeFixture.defaults, {}, [](const QUrl&) {}},
                  currentAppearance);
  field(view)->setText("bea@example.org");
  QTest::mouseClick(continueButton(view), Qt::LeftButton);
  main.drain();
  ASSERT_TRUE(view.busy()) << "the sign-in waits in the browser";
  testing::namedWidget<QPushButton>(view, "Cancel")->click();
  main.drain();
  EXPECT_FALSE(view.busy());
  EXPECT_TRUE(continueButton(view)->isEnabled());
  EXPECT_EQ(model->error(), std::nullopt);
  EXPECT_EQ(model->phase(), model::AppModel::Phase::signedOut);
}

TEST_F(SignInViewTest, AFailedSignInShowsTheModelsErrorUnderTheField) {
  openSignedOut();
  model->showError("Your session ended. Log in again.");  // set before the screen shows
  auto view = makeView();
  view->show();
  auto* error = testing::namedWidget<WrappingText>(*view, "Your session ended. Log in again.");
  ASSERT_NE(error, nullptr);
  EXPECT_TRUE(error->isVisible());
  EXPECT_EQ(error->text(), error->plainText()) << "shown as plain text";

  signIn().signInFailure = std::make_exception_ptr(kit::AuthError::invalidResponse("bad"));
  field(*view)->setText("<b>bea</b>@example.org");
  view->submit();
  main.drain();
  EXPECT_FALSE(view->busy());
  ASSERT_TRUE(model->error().has_value());
  // The label is looked up by the model's own string, so the view must show that text unchanged.
  EXPECT_NE(testing::namedWidget<WrappingText>(*view, QString::fromStdString(*model->error())), nullptr);
  model->dismissError();
  // This pointer was taken under the first message, so the check relies on the view keeping one
  // error label and changing its text.
  EXPECT_FALSE(error->isVisible());
}

// An opening stopped on a store that cannot be read: the sentence, and the reset after a question
// that says what is lost; "Cancel" changes nothing.
TEST_F(SignInViewTest, AnUnreadableStoreOffersTheResetAfterAQuestion) {
  // A fatal assertion inside a helper only returns from that helper; the wrapper makes it end the
  // test as well.
  ASSERT_NO_FATAL_FAILURE(openOnAnUnreadableStore());
  auto view = makeView();
  view->show();
  auto* reset = testing::namedWidget<QPushButton>(*view, "Reset this device");
  ASSERT_NE(reset, nullptr);
  EXPECT_TRUE(reset->isVisible());
  EXPECT_EQ(reset->text(), QStringLiteral("Reset this device…"));
  EXPECT_NE(testing::namedWidget<WrappingText>(
                *view, "This device's chat store can't be read: its key is missing from the keyring."),
            nullptr);

  reset->click();
  // The question is reachable right after the click, so it must be opened without blocking. A
  // nested exec() would keep the test from getting here.
  QMessageBox* question = view->resetQuestion();
  ASSERT_NE(question, nullptr);
  EXPECT_TRUE(question->isVisible());
  EXPECT_EQ(question->windowModality(), Qt::WindowModal);
  EXPECT_EQ(question->text(), "Reset this device?");
  EXPECT_TRUE(
      question->informativeText().contains("this device's keys, the messages stored here and any messages "
                                           "not sent yet"));
  EXPECT_TRUE(question->informativeText().endsWith(
      "This computer's old device will be removed from your account once this one is set up."));
  EXPECT_EQ(question->textFormat(), Qt::PlainText);
  // Searched for inside the question, because the view has a "Cancel" button of its own.
  testing::namedWidget<QPushButton>(*question, "Cancel")->click();
  main.drain();
  EXPECT_TRUE(model->storeUnreadable());
  EXPECT_TRUE(std::filesystem::exists(stores->databaseFile(aliceOwner)));
  EXPECT_TRUE(cores.empty()) << "nothing opened";

  reset->click();
  // The question is fetched again, since the box answered above need not be the one now shown.
  ASSERT_NE(view->resetQuestion(), nullptr);
  testing::namedWidget<QPushButton>(*view->resetQuestion(), "Reset this device")->click();
  main.drain();
  EXPECT_EQ(model->phase(), model::AppModel::Phase::ready) << model->error().value_or("");
  EXPECT_FALSE(model->storeUnreadable());
  EXPECT_FALSE(reset->isVisible());
  EXPECT_EQ(cores.size(), 1u) << "opened again as a new device";
}

// An opening stopped on a store another program holds: the sentence and "Try again", never the
// reset; trying while it is still held stops the same way, and once let go the session opens.
TEST_F(SignInViewTest, AStoreInUseOffersToTryAgainNotTheReset) {
  ASSERT_NO_FATAL_FAILURE(openOnAStoreInUse());
  auto view = makeView();
  view->show();
  auto* tryAgain = testing::namedWidget<QPushButton>(*view, "Try again");
  ASSERT_NE(tryAgain, nullptr);
  EXPECT_TRUE(tryAgain->isVisible());
  // The reset button exists in this state too and is only kept out of sight.
  EXPECT_FALSE(testing::namedWidget<QPushButton>(*view, "Reset this device")->isVisible());
  EXPECT_NE(testing::namedWidget<WrappingText>(
                *view, "This device's chat store is in use by another program. Close that program, then try again."),
            nullptr);

  // The store is still held, so this attempt must end where it began, with the button there for
  // another try.
  tryAgain->click();
  main.drain();
  EXPECT_TRUE(model->storeInUse());
  EXPECT_TRUE(tryAgain->isVisible());
  EXPECT_TRUE(cores.empty()) << "nothing opened";

  releaseStore();
  tryAgain->click();
  main.drain();
  EXPECT_EQ(model->phase(), model::AppModel::Phase::ready) << model->error().value_or("");
  EXPECT_FALSE(tryAgain->isVisible());
  EXPECT_EQ(cores.size(), 1u);
}

TEST_F(SignInViewTest, AStoredAddressFillsTheFieldWithoutFocus) {
  openSignedOut();
  // Stored before the view is made, so that it is there whenever the view reads it.
  storeFixture.defaults->setLastEmail("bea@example.org");
  auto view = makeView();
  view->show();
  QApplication::setActiveWindow(view.get());
  // A widget has focus only in an active window. Without this wait, the hasFocus() check below
  // would pass for any view.
  ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
  EXPECT_EQ(field(*view)->text(), "bea@example.org");
  EXPECT_FALSE(field(*view)->hasFocus());
  EXPECT_TRUE(continueButton(*view)->isEnabled());
}

TEST_F(SignInViewTest, WithoutAStoredAddressTheFieldTakesFocus) {
  openSignedOut();
  auto view = makeView();
  view->show();
  QApplication::setActiveWindow(view.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
  EXPECT_TRUE(field(*view)->text().isEmpty());
  // The counterpart of the test above: with nothing to fill in, the user can type at once.
  EXPECT_TRUE(field(*view)->hasFocus());
}

TEST_F(SignInViewTest, LinksOpenTheirPages) {
  openSignedOut();
  auto view = makeView();
  for (const char* link : {"Terms", "Privacy", "Security"}) testing::namedWidget<QPushButton>(*view, link)->click();
  // The comparison covers order as well as content, and there is no drain, so each click must call
  // openUrl directly. Security is on the chat host, unlike the other two.
  EXPECT_EQ(opened, (std::vector<QString>{"https://corvane.com/terms", "https://corvane.com/privacy",
                                          "https://chat.corvane.com/security"}));
}

}  // namespace
}  // namespace corvane::app::desktop
