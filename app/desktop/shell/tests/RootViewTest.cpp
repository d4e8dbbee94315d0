// The root view over the application model (with gated fakes): the phases, the "Heads up" notice,
// the security-alert sheet with its lock-down, and the delegate opening a clicked room.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <deque>

#include "app/desktop/components/WrappingText.h"
#include "app/desktop/shell/AppDelegate.h"
#include "app/desktop/shell/RootView.h"
#include "app/desktop/shell/UpdateAlertBoxes.h"
#include "app/desktop/shell/tests/ShellModelOf.h"
#include "app/desktop/testing/RecordingNavigator.h"
#include "app/look/CurrentAppearance.h"
#include "app/model/testing/ModelSeed.h"
#include "app/model/tests/ModelFixture.h"

namespace corvane::app::desktop {
namespace {

// Puts a root view over the application model and checks what a person would see and press. Tests
// seed notices or hand frames to the model, find controls by their accessible names, click them
// and read the model back. Slow answers are held: session openings wait in opening.waiting and
// recovery keys in keyAnswers until a test resolves them, and main.drain() then runs the work that
// follows. A test that shows the view makes the model first and calls makeRoot after it. The
// notification test does without the view and drives an AppDelegate directly.
template <class T>
T* visibleNamed(const QWidget& parent, const QString& name) {
  for (T* child : parent.findChildren<T*>()) {
    // isVisible() also needs the parents to be shown, so a control on a hidden page counts as
    // absent. That is what lets tests expect nullptr for something not on screen.
    if (child->accessibleName() == name && child->isVisible()) return child;
  }
  return nullptr;
}

class RootViewTest : public model::testing::ModelFixture {
 protected:
  ~RootViewTest() override {
    // Lock-downs still waiting get an error, so that no coroutine is left suspended. Tests pop an
    // answer once they have resolved it, so none is completed twice here.
    for (auto& answer : keyAnswers) answer.fail(std::make_exception_ptr(std::runtime_error("gone")));
    // Runs what the failures set going while the root view still exists; the view goes only after
    // that.
    main.drain();
    root.reset();
  }

  // The fixture keeps the view, and the reference is good until root is reset or makeRoot is
  // called again.
  RootView& makeRoot() {
    RootViewFactories factories;
    // Counting the dialogs lets a test tell a sheet that was reused from a new one. The dialog
    // belongs to its Qt parent, so nothing here deletes it.
    factories.linkPrompt = [this](const bridge::LinkPrompt&, QWidget* parent) -> QDialog* {
      ++linkSheetsMade;
      return new QDialog(parent);
    };
    factories.signIn = [] {
      auto view = std::make_unique<QLabel>(QStringLiteral("Sign in"));
      view->setAccessibleName(QStringLiteral("Sign in"));
      return view;
    };
    // The home: a logo first in the focus chain, as the rail's, and a field to type in.
    factories.home = [] {
      auto view = std::make_unique<QWidget>();
      view->setAccessibleName(QStringLiteral("Home"));
      auto* column = new QVBoxLayout(view.get());
      auto* logo = new QPushButton(QStringLiteral("Corvane"), view.get());
      logo->setAccessibleName(QStringLiteral("Logo"));
      auto* composer = new QLineEdit(view.get());
      composer->setAccessibleName(QStringLiteral("Composer"));
      column->addWidget(logo);
      column->addWidget(composer);
      return view;
    };
    // The view's waits run on the fixture's monotonic clock, apart from the wall clock that a test
    // may set back.
    factories.now = [this] { return monotonic->now(); };
    factories.lockDown = [this](model::SecurityAlert) -> async::Task<std::string> {
      // A coroutine lambda's captures live in the closure and not in the coroutine's frame. The
      // local copy is in the frame, so it stays valid whatever becomes of the closure.
      RootViewTest* self = this;
      // Suspends until a test resolves the stored completion, whose string is then the new key, or
      // until the destructor fails it.
      co_return co_await async::callback<std::string>(
          [self](async::Completion<std::string> done) { self->keyAnswers.push_back(done); });
    };
    root = std::make_unique<RootView>(shell(), std::move(factories), main, appearance);
    root->resize(1100, 720);
    // Needed for the lookups: visibleNamed finds nothing in a window that was never shown.
    root->show();
    return *root;
  }
  // Names the page now in front by its accessible name, such as "Loading", "Sign in" or "Home".
  QString shownName() const { return root->currentContent()->accessibleName(); }

  // Declared before root, as the shell is, so both are destroyed after the view that was given
  // them.
  look::CurrentAppearance appearance;
  desktop::testing::ShellModelOf shell{model};
  std::unique_ptr<RootView> root;
  // One entry for each lock-down still waiting, the oldest first.
  std::deque<async::Completion<std::string>> keyAnswers;
  int linkSheetsMade = 0;
};

// Sets the session alone, as it is what these tests tell requests apart by.
bridge::LinkPrompt promptOf(std::string session) {
  bridge::LinkPrompt prompt;
  prompt.session = std::move(session);
  return prompt;
}

// Started offline: the spinner stays, with the connection's state, the failure's sentence and
// "Try now", until an attempt opens the session. The countdown is a wait: the wall clock set back
// meanwhile does not stretch it.
TEST_F(RootViewTest, AnOpeningThatWaitsToRetryShowsTheConnectionAndTryNow) {
  // The sign-in and the failure are in place before start() runs, so the very first attempt fails
  // and the model goes into its wait.
  signedInAtStart = true;
  openFailure = std::make_exception_ptr(
      bridge::NativeError::http(0, "You're offline, or Corvane Chat can't be reached. Try again."));
  makeModel();
  // begin and not run, because start() cannot finish while the retry is pending; its result is
  // read near the end.
  const auto started = begin(model->start());
  // An hour back, between the failure and the view. A countdown taken from the wall clock would
  // now be about 3601 s, while the label has to say 1 s.
  storeFixture.clock->advance(-3600);
  makeRoot();
  EXPECT_EQ(shownName(), "Loading");
  ASSERT_NE(root->openingConnection(), nullptr);
  EXPECT_TRUE(root->openingConnection()->isVisible());
  EXPECT_NE(visibleNamed<QLabel>(*root, "Not connected · trying again in 1 s"), nullptr);
  EXPECT_NE(visibleNamed<WrappingText>(*root, "You're offline, or Corvane Chat can't be reached. Try again."), nullptr);
  auto* tryNow = visibleNamed<QPushButton>(*root, "Try now");
  ASSERT_NE(tryNow, nullptr);
  ASSERT_TRUE(tryNow->isEnabled());

  // Closed before the click, so that the new attempt stops at the gate and the "Connecting…" state
  // can be looked at.
  opening.closed = true;
  tryNow->click();
  main.drain();
  // No clock was moved forward, so an attempt waiting here can only come from the button.
  ASSERT_EQ(opening.waiting.size(), 1u) << "the next attempt started at once";
  EXPECT_NE(visibleNamed<QLabel>(*root, "Connecting…"), nullptr);
  EXPECT_FALSE(tryNow->isEnabled());

  // Clears the failure and opens the gate before the held attempt is answered, so that nothing
  // stops the opening any more.
  openFailure = nullptr;
  opening.closed = false;
  opening.waiting.front().resolve(std::make_shared<model::testing::FakeChatSession>(log));
  opening.waiting.clear();
  main.drain();
  EXPECT_TRUE(*started);
  EXPECT_EQ(shownName(), "Home");
  // isVisibleTo() asks whether the panel itself is hidden below the root, whatever the state of
  // the window.
  EXPECT_FALSE(root->openingConnection()->isVisibleTo(root.get()));
}

TEST_F(RootViewTest, TheLinkSheetFollowsThePromptAndClosingItForgetsOnlyTheRequestItShowed) {
  openReady();
  makeRoot();
  model::testing::seed(*model).notices().linkPrompt.set(promptOf("s1"));
  // A QPointer turns null when the dialog is deleted, so the later checks never touch a dead
  // sheet.
  QPointer<QDialog> sheet = root->linkPromptSheet();
  ASSERT_NE(sheet, nullptr);
  EXPECT_TRUE(sheet->isVisible());
  // Another login's request replaces the first: the open sheet shows it, no second sheet opens.
  model::testing::seed(*model).notices().linkPrompt.set(promptOf("s2"));
  EXPECT_EQ(root->linkPromptSheet(), sheet.data());
  EXPECT_EQ(linkSheetsMade, 1);

  // The adapter forgets a request only by its own session.
  shell().dismissLinkPrompt("s1");
  // Dismissing "s1" has to do nothing by now, as the model holds "s2".
  ASSERT_TRUE(model->linkPrompt().has_value());
  EXPECT_EQ(model->linkPrompt()->session, "s2");

  // Closing must forget "s2", the request the sheet shows now, and not "s1", with which it was
  // opened.
  sheet->reject();
  EXPECT_EQ(model->linkPrompt(), std::nullopt);

  // The model clearing its request closes the sheet.
  model::testing::seed(*model).notices().linkPrompt.set(promptOf("s3"));
  QPointer<QDialog> third = root->linkPromptSheet();
  ASSERT_NE(third, nullptr);
  model::testing::seed(*model).notices().linkPrompt.set(std::nullopt);
  // Either outcome is fine, deleted or only hidden. The null check comes first, as the second half
  // uses the pointer.
  EXPECT_TRUE(third.isNull() || !third->isVisible());
}

// A sheet opens as another closes when one request ends and the next begins, also within one turn,
// before the closed sheet is deleted: the next request gets a sheet of its own.
TEST_F(RootViewTest, ARequestThatComesAsTheSheetClosesGetsASheet) {
  openReady();
  makeRoot();
  model::testing::seed(*model).notices().linkPrompt.set(promptOf("s1"));
  QPointer<QDialog> first = root->linkPromptSheet();
  ASSERT_NE(first, nullptr);
  // No events are processed between this and the next request, so the closed dialog may still
  // exist when the new prompt arrives.
  first->accept();
  EXPECT_EQ(model->linkPrompt(), std::nullopt);
  model::testing::seed(*model).notices().linkPrompt.set(promptOf("s2"));
  ASSERT_NE(root->linkPromptSheet(), nullptr);
  // The closed sheet must not be taken up again, even if it is still there.
  EXPECT_NE(root->linkPromptSheet(), first.data());
  EXPECT_TRUE(root->linkPromptSheet()->isVisible());
  EXPECT_EQ(linkSheetsMade, 2);
}

// While locked every window waits hidden, the link sheet too. A request that ends before the
// unlock was never in front of the person, and nothing is said of it afterwards; one that ends
// after the person saw its sheet says why the sheet went.
TEST_F(RootViewTest, ARequestEndingUnansweredWhileLockedGoesWithoutAWord) {
  openReady();
  makeRoot();
  // Locked before the request arrives, so the sheet is made without the person ever having had it
  // in front of them.
  lock->setLocked(true);
  model::testing::seed(*model).notices().linkPrompt.set(promptOf("s1"));
  ASSERT_NE(root->linkPromptSheet(), nullptr);
  // The session in the frame matches the open prompt, which is what ends it.
  model->handleFrame(R"({"type":"link-result","status":"cancelled","session":"s1"})");
  lock->setLocked(false);
  main.drain();
  EXPECT_FALSE(model->linkPrompt());
  // The text after << is evaluated only on failure, when there is an alert to print.
  EXPECT_FALSE(model->alert()) << *model->alert();
  EXPECT_EQ(root->headsUp(), nullptr);
}

TEST_F(RootViewTest, ARequestEndingUnansweredAfterItsSheetWasSeenSaysWhy) {
  openReady();
  makeRoot();
  model::testing::seed(*model).notices().linkPrompt.set(promptOf("s1"));
  ASSERT_NE(root->linkPromptSheet(), nullptr);
  // The same frame as in the locked case; only the missing lock makes the difference between
  // silence and an explanation.
  model->handleFrame(R"({"type":"link-result","status":"cancelled","session":"s1"})");
  main.drain();
  EXPECT_FALSE(model->linkPrompt());
  EXPECT_EQ(model->alert(), "The device that asked to log in stopped asking, so there's nothing left to approve.");
  EXPECT_NE(root->headsUp(), nullptr);
}

// The sheet shown at the unlock is seen then: its end is spoken of.
TEST_F(RootViewTest, ASheetShownAtTheUnlockIsSeenThen) {
  openReady();
  makeRoot();
  lock->setLocked(true);
  model::testing::seed(*model).notices().linkPrompt.set(promptOf("s1"));
  QDialog* sheet = root->linkPromptSheet();
  ASSERT_NE(sheet, nullptr);
  sheet->hide();  // as the lock window holds it back
  // The unlock comes before the sheet is shown again, so that the showing happens unlocked and
  // counts as seen.
  lock->setLocked(false);
  sheet->show();  // as the unlock brings it back
  model->handleFrame(R"({"type":"link-result","status":"cancelled","session":"s1"})");
  EXPECT_EQ(model->alert(), "The device that asked to log in stopped asking, so there's nothing left to approve.");
}

// Answering the link sheet gives the keys back to the field that had them, not to the first
// control of the window.
TEST_F(RootViewTest, AnsweringTheLinkSheetGivesTheKeysBackToWhereTheyWere) {
  openReady();
  makeRoot();
  // Qt gives keyboard focus only within the active window; without this the check on focusWidget()
  // below would fail.
  QApplication::setActiveWindow(root.get());
  auto* composer = visibleNamed<QLineEdit>(*root, "Composer");
  ASSERT_NE(composer, nullptr);
  composer->setFocus();
  ASSERT_EQ(QApplication::focusWidget(), composer);

  model::testing::seed(*model).notices().linkPrompt.set(promptOf("s1"));
  QDialog* sheet = root->linkPromptSheet();
  ASSERT_NE(sheet, nullptr);
  // The factory's dialog is empty, so it needs a control of its own to take the focus away from
  // the composer.
  auto* approve = new QPushButton(QStringLiteral("Approve"), sheet);
  QApplication::setActiveWindow(sheet);
  approve->setFocus();
  sheet->accept();
  // Asks the window and not QApplication: a window remembers which child had the focus even while
  // it is not the active one.
  EXPECT_EQ(root->window()->focusWidget(), composer);
  EXPECT_NE(root->window()->focusWidget(), visibleNamed<QPushButton>(*root, "Logo"));
}

TEST_F(RootViewTest, PhasesShowSpinnerSignInOpeningAndHome) {
  // The model is made but not started, which is the state behind the bare spinner.
  makeModel();
  makeRoot();
  EXPECT_EQ(root->content(), RootContent::loading);
  EXPECT_EQ(shownName(), QStringLiteral("Loading"));
  EXPECT_EQ(visibleNamed<QLabel>(*root, QStringLiteral("Loading text")), nullptr) << "starting: a bare spinner";

  ASSERT_TRUE(run(model->start()));
  EXPECT_EQ(shownName(), QStringLiteral("Sign in"));
}

TEST_F(RootViewTest, OpeningShowsItsWords) {
  signedInAtStart = true;
  // With the gate closed the opening cannot finish, so the phase stays at opening while the words
  // are read.
  opening.closed = true;
  makeModel();
  makeRoot();
  begin(model->start());
  ASSERT_EQ(model->phase(), model::AppModel::Phase::opening);
  QLabel* words = visibleNamed<QLabel>(*root, QStringLiteral("Loading text"));
  ASSERT_NE(words, nullptr);
  EXPECT_EQ(words->text(), QStringLiteral("Opening your chats…"));
}

TEST_F(RootViewTest, ReadyShowsHome) {
  openReady();
  makeRoot();
  EXPECT_EQ(root->content(), RootContent::home);
  EXPECT_EQ(shownName(), QStringLiteral("Home"));
}

TEST_F(RootViewTest, HeadsUpShowsTheNoticeAsPlainTextAndOkClearsIt) {
  makeModel();
  makeRoot();
  // The markup is there on purpose: the tags have to reach the person as typed.
  model::testing::seed(*model).notices().alert.set(std::string("Your <b>admin</b> changed something."));
  QMessageBox* box = root->headsUp();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->text(), QStringLiteral("Heads up"));
  EXPECT_EQ(box->informativeText(), QStringLiteral("Your <b>admin</b> changed something."));
  // Without this QMessageBox guesses the format, and text that looks like HTML could be drawn as
  // such.
  EXPECT_EQ(box->textFormat(), Qt::PlainText);
  visibleNamed<QPushButton>(*box, QStringLiteral("OK"))->click();
  EXPECT_EQ(model->alert(), std::nullopt);
}

// A notice and a security alert that come together are shown one after the other, never one over
// the other; the box is wide enough for its window's title.
TEST_F(RootViewTest, ANoticeAndASecurityAlertShowOneAtATime) {
  openReady();
  makeRoot();
  // The alert comes first and the notice second; the other half of the test turns the order round.
  model::testing::seed(*model).notices().securityAlert.set(
      model::SecurityAlert{"recovery-key-used", "d1", std::nullopt, std::nullopt});
  model::testing::seed(*model).notices().alert.set(std::string("A new device was added."));
  SecurityAlertView* sheet = root->securityAlertView();
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(root->headsUp(), nullptr) << "the notice waits for the sheet";
  visibleNamed<QPushButton>(*sheet, QStringLiteral("It was me"))->click();
  QMessageBox* box = root->headsUp();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->informativeText(), QStringLiteral("A new device was added."));
  // Reads the layout's minimum, below which the box cannot shrink, and not the width it happens to
  // have.
  EXPECT_GE(box->layout()->minimumSize().width(), kPlainMessageBoxMinimumWidth);

  model::testing::seed(*model).notices().securityAlert.set(
      model::SecurityAlert{"admin-recovery-pending", "d2", std::nullopt, std::nullopt});
  EXPECT_EQ(root->securityAlertView(), nullptr) << "the sheet waits for the notice";
  // A new text goes into the box that is already open. The pointer taken above is used on, both
  // for the width and for the OK button.
  model::testing::seed(*model).notices().alert.set(std::string("Another notice."));
  EXPECT_GE(box->layout()->minimumSize().width(), kPlainMessageBoxMinimumWidth) << "also after its text changed";
  visibleNamed<QPushButton>(*box, QStringLiteral("OK"))->click();
  ASSERT_NE(root->securityAlertView(), nullptr);
  EXPECT_TRUE(root->securityAlertView()->isVisible());
}

TEST_F(RootViewTest, TheSecurityAlertSheetFollowsTheModelAndSavingClearsIt) {
  openReady();
  makeRoot();
  model::testing::seed(*model).notices().securityAlert.set(
      model::SecurityAlert{"recovery-key-used", "d1", std::nullopt, std::nullopt});
  SecurityAlertView* sheet = root->securityAlertView();
  ASSERT_NE(sheet, nullptr);
  EXPECT_TRUE(sheet->isVisible());
  visibleNamed<QPushButton>(*sheet, QStringLiteral("This wasn't me, lock it"))->click();
  // Gives the lock-down its turn, in which it leaves its completion in keyAnswers. Without the
  // drain there would be nothing to resolve.
  main.drain();
  ASSERT_EQ(keyAnswers.size(), 1u);
  keyAnswers.front().resolve(std::string("KEY-1"));
  keyAnswers.pop_front();
  main.drain();
  EXPECT_TRUE(model->securityAlert().has_value()) << "the model keeps the alert until the sheet ends";
  visibleNamed<QPushButton>(*sheet, QStringLiteral("I saved it"))->click();
  EXPECT_EQ(model->securityAlert(), std::nullopt);
}

TEST_F(RootViewTest, ItWasMeDuringALockDownBringsTheNewKeyBack) {
  openReady();
  makeRoot();
  model::testing::seed(*model).notices().securityAlert.set(model::SecurityAlert{"recovery-key-used"});
  QPointer<SecurityAlertView> sheet = root->securityAlertView();
  visibleNamed<QPushButton>(*sheet, QStringLiteral("This wasn't me, lock it"))->click();
  main.drain();
  // Pressed while the key is still on its way: the model's alert goes at once, but the sheet has
  // to live on to receive the key.
  visibleNamed<QPushButton>(*sheet, QStringLiteral("It was me"))->click();
  EXPECT_EQ(model->securityAlert(), std::nullopt);
  // Lets pending events run, so that a sheet closing too early would have the chance to show it.
  QApplication::processEvents();
  ASSERT_FALSE(sheet.isNull()) << "the sheet waits for its lock-down";
  keyAnswers.front().resolve(std::string("KEY-2"));
  keyAnswers.pop_front();
  main.drain();
  ASSERT_FALSE(sheet.isNull());
  EXPECT_TRUE(sheet->isVisible());
  // The code is the very string the lock-down was resolved with.
  EXPECT_EQ(sheet->code(), "KEY-2");
  visibleNamed<QPushButton>(*sheet, QStringLiteral("I saved it"))->click();
  // There is no running event loop here to carry out a deleteLater(), so the test sends the
  // pending deletions itself; nullptr means for every object.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(sheet.isNull());
}

TEST_F(RootViewTest, ANotificationClickOpensItsRoom) {
  openReady();
  int activations = 0;
  testing::RecordingNavigator navigator;
  AppDelegate::Setup setup;
  // The counter and the navigator are declared before the delegate, so what its setup refers to
  // outlives it.
  setup.activate = [&] { ++activations; };
  setup.navigator = &navigator;
  AppDelegate delegate(std::move(setup));
  delegate.setModel(model.get());
  // A number in place of a text: the click still brings the app forward, but no room is opened.
  delegate.notificationClicked({{"chat", QVariantMap{{"room", 5}}}});
  EXPECT_TRUE(navigator.calls.empty()) << "a room that is not text names no room";
  delegate.notificationClicked({{"chat", QVariantMap{{"room", QStringLiteral("r7")}}}});
  EXPECT_EQ(navigator.calls, std::vector<std::string>{"room r7"});
  // One for each click so far, the one without a usable room included.
  EXPECT_EQ(activations, 2);
  // The delegate still exists when the model goes; the click that follows finds no model and must
  // get by without one.
  model.reset();
  delegate.notificationClicked({{"chat", QVariantMap{{"room", QStringLiteral("r8")}}}});
  EXPECT_EQ(delegate.model(), nullptr) << "the delegate does not keep the model";
}

TEST_F(RootViewTest, AnAlertThatComesWhileAKeyIsPendingGetsItsOwnSheetAfterwards) {
  openReady();
  makeRoot();
  model::testing::seed(*model).notices().securityAlert.set(model::SecurityAlert{"recovery-key-used", "d1"});
  SecurityAlertView* first = root->securityAlertView();
  visibleNamed<QPushButton>(*first, QStringLiteral("This wasn't me, lock it"))->click();
  main.drain();
  visibleNamed<QPushButton>(*first, QStringLiteral("It was me"))->click();
  // Comes after "It was me" has cleared "d1" but before its key is there, so the old sheet is
  // still busy when the new alert wants to be shown.
  model::testing::seed(*model).notices().securityAlert.set(model::SecurityAlert{"admin-recovery-pending", "d2", "q2"});
  keyAnswers.front().resolve(std::string("KEY-3"));
  keyAnswers.pop_front();
  main.drain();
  // The key belongs to the first alert, so its sheet stays in front until the key has been saved.
  ASSERT_EQ(root->securityAlertView(), first);
  visibleNamed<QPushButton>(*first, QStringLiteral("I saved it"))->click();
  // Saving ends only the first sheet's own alert. Cleared without a look at which alert it is,
  // "d2" would be lost unseen.
  ASSERT_TRUE(model->securityAlert().has_value()) << "the newer alert is not cleared by the older sheet";
  SecurityAlertView* second = root->securityAlertView();
  ASSERT_NE(second, nullptr);
  // Only the addresses are compared; the first sheet is not used again once it has been closed.
  EXPECT_NE(second, first);
  EXPECT_EQ(second->alert().kind, "admin-recovery-pending");
  EXPECT_TRUE(second->isVisible());
}

}  // namespace
}  // namespace corvane::app::desktop
