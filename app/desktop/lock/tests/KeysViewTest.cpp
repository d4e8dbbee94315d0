/*
 * Drives the keys sheet and its steps offscreen against a KeysBench, which supplies the model, the
 * session, the task queue and the clock. A test sets what the session or model will answer, acts
 * on a widget, then drains the queue or advances the time, and reads both the widgets and the
 * calls recorded. The view picks its step from the model's key state and swaps it when that state
 * changes, so a step pointer must be fetched again after a change. Held calls let a test look at
 * the screen while a request is still under way.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "app/async/tests/TestSupport.h"
#include "app/desktop/components/WrappingText.h"
#include "app/desktop/lock/FailureSection.h"
#include "app/desktop/lock/KeysView.h"
#include "app/desktop/lock/LinkThisDevice.h"
#include "app/desktop/lock/QRCode.h"
#include "app/desktop/lock/SaveRecoveryKey.h"
#include "app/desktop/lock/tests/KeysFixture.h"
#include "app/desktop/testing/LongWordFit.h"
#include "app/desktop/testing/OffscreenWidgets.h"
#include "app/look/Presence.h"

namespace corvane::app::desktop::testing {
namespace {

using std::chrono::milliseconds;

// A shown sheet with its bench. The bench is declared before the view and so outlives it, which
// the view needs because it works through the bench's context.
struct KeysSheet {
  KeysBench bench;
  std::unique_ptr<KeysView> view;

  explicit KeysSheet(bridge::KeysNeed keys) {
    // Set before the view is made, because the view chooses its first step while it is
    // constructed.
    bench.model->need = keys;
    view = std::make_unique<KeysView>(bench.context());
    view->show();
    // Runs the work queued by opening. For the link state this covers the request for a code and
    // the first check, so tests start with "qr-1" on screen and one check recorded.
    bench.main.drain();
  }
  ~KeysSheet() {
    // The view goes first, then the queue is drained, so that tasks left behind by the closing run
    // while the bench still exists.
    view.reset();
    bench.main.drain();
  }
  // Null when another step is on screen; tests use that to tell which step the view has moved to.
  LinkThisDevice* link() const { return qobject_cast<LinkThisDevice*>(view->step()); }
  SaveRecoveryKey* save() const { return qobject_cast<SaveRecoveryKey*>(view->step()); }
  void type(const QString& text) {
    link()->recoveryField()->setPlainText(text);
    bench.main.drain();
  }
  void click(QAbstractButton* button) {
    // A click on a disabled button would do nothing and could let a test pass for the wrong
    // reason. The assertion leaves this helper but not the calling test.
    ASSERT_TRUE(button->isEnabled()) << button->text().toStdString();
    button->click();
    bench.main.drain();
  }
};

// Collects what a person could read under root. isVisibleTo ignores whether root itself is shown,
// so this also works on a step or an unshown window. Labels come before buttons, whatever their
// place on screen.
QStringList visibleTexts(QWidget* root) {
  QStringList texts;
  for (QLabel* label : root->findChildren<QLabel*>()) {
    if (label->isVisibleTo(root) && !label->text().isEmpty()) texts.append(label->text());
  }
  for (QAbstractButton* button : root->findChildren<QAbstractButton*>()) {
    if (button->isVisibleTo(root)) texts.append(button->text());
  }
  return texts;
}

TEST(KeysView, ReadyShowsOnlyTheSetUpNoticeAndDone) {
  KeysSheet sheet(bridge::KeysNeed::ready);
  EXPECT_EQ(sheet.view->windowTitle(), QStringLiteral("Your keys"));
  EXPECT_GE(sheet.view->minimumWidth(), 460);
  EXPECT_GE(sheet.view->minimumHeight(), 520);
  QStringList texts = visibleTexts(sheet.view.get());
  // The order found follows the widget tree, not the layout, so both sides are compared sorted.
  // The exact list also proves that no text of another step is left over.
  texts.sort();
  EXPECT_EQ(texts, (QStringList{"Done", "It's linked, and your recovery key is saved.", "This device is set up", "Your keys"}));
  // The seal adds nothing to the list of texts, so it is looked up by its name.
  EXPECT_NE(widgetNamed<QLabel>(sheet.view.get(), QStringLiteral("checkmark.seal")), nullptr);
  sheet.click(sheet.view->doneButton());
  EXPECT_FALSE(sheet.view->isVisible());
}

TEST(KeysView, EachKeysStateShowsItsStepAndAChangeSwapsItAndStopsTheChecks) {
  KeysSheet sheet(bridge::KeysNeed::link);
  ASSERT_NE(sheet.link(), nullptr);
  // The first check runs on opening, without waiting for the interval.
  EXPECT_EQ(sheet.bench.session->checkTimes.size(), 1U);

  EXPECT_EQ(sheet.view->doneButton()->text(), QStringLiteral("Close"));

  // One "Done" on the recovery key's step: the one that saves the key.
  sheet.bench.model->setKeys(bridge::KeysNeed::recoveryKey);
  ASSERT_NE(sheet.save(), nullptr);
  EXPECT_EQ(sheet.save()->actionButton()->text(), QStringLiteral("Done"));
  QCoreApplication::sendPostedEvents();  // the new step's widgets show
  EXPECT_EQ(visibleTexts(sheet.view.get()).count(QStringLiteral("Done")), 1);
  EXPECT_EQ(sheet.view->doneButton()->text(), QStringLiteral("Close"));
  EXPECT_EQ(sheet.view->doneButton()->accessibleName(), QStringLiteral("Close"));
  // Ten seconds would have brought several more checks at the two-second pace. The count stays at
  // one and no timer is pending, so the polling ended with the link step.
  sheet.bench.advance(milliseconds(10'000));
  EXPECT_EQ(sheet.bench.session->checkTimes.size(), 1U);
  EXPECT_EQ(sheet.bench.timers.pending(), 0U);

  sheet.bench.model->setKeys(bridge::KeysNeed::upgrade);
  ASSERT_NE(sheet.save(), nullptr);
  // Both states use the same step class; the button and the explanation are what show that the
  // wording followed the change.
  EXPECT_EQ(sheet.save()->actionButton()->text(), QStringLiteral("Move to new keys"));
  EXPECT_TRUE(visibleTexts(sheet.save()).join('|').contains("Your account is moving to new keys."));

  sheet.bench.model->setKeys(bridge::KeysNeed::ready);
  EXPECT_EQ(sheet.view->content().step, KeysStep::ready);
  EXPECT_EQ(sheet.link(), nullptr);
  EXPECT_EQ(sheet.view->doneButton()->text(), QStringLiteral("Done"));
}

TEST(LinkThisDevice, ShowsProgressThenTheCodeThenTheGroupedNumbers) {
  const struct {
    std::optional<std::string> digits;
    QString shown;
  } cases[] = {{std::nullopt, {}}, {"123456", "123 456"}, {"12345", "12345"}, {"12345678", "12345678"}};
  for (const auto& c : cases) {
    KeysBench bench;
    // Held before the view exists, so that its very first request stays unanswered and the
    // progress can be seen.
    bench.session->calls.held = true;
    KeysView view(bench.context());
    view.show();
    bench.main.drain();
    auto* link = qobject_cast<LinkThisDevice*>(view.step());
    ASSERT_NE(link, nullptr);
    EXPECT_TRUE(link->progressShown());
    EXPECT_FALSE(link->qrCode()->isVisibleTo(link));
    // The hold ends and the digits are set before the release: the check that follows the request
    // then passes by itself and brings the numbers within the same drain. Releasing first would
    // leave that check held.
    bench.session->calls.held = false;
    bench.session->digits = c.digits;
    bench.session->calls.releaseOne();  // the request
    bench.main.drain();
    EXPECT_FALSE(link->progressShown());
    EXPECT_TRUE(link->qrCode()->isVisibleTo(link));
    EXPECT_EQ(link->qrCode()->text(), QStringLiteral("qr-1"));
    EXPECT_TRUE(link->qrCode()->hasSymbol());
    EXPECT_EQ(link->shownNumbers(), c.shown);
    // The waiting label and the numbers exclude each other; with no digits the code is shown and
    // the label waits.
    EXPECT_EQ(link->waitingShown(), !c.digits.has_value());
  }
}

// A failure's sentence from the service that is one long word breaks inside it within the sheet.
TEST(FailureSection, ALongWordFromTheServiceBreaksWithinTheSection) {
  // The appearance is declared before the window, so it outlives the section that refers to it.
  // The window owns the layout and the section, which is why they are never deleted here.
  look::CurrentAppearance appearance;
  QWidget window;
  auto* column = new QVBoxLayout(&window);
  auto* failure = new FailureSection(appearance, &window);
  column->addWidget(failure);
  failure->showSentence(unbrokenWord());
  showAtWidth(window, 360);
  // The sentence reads back unchanged, so the breaking is a matter of display and puts nothing
  // into the text.
  EXPECT_EQ(failure->sentence(), unbrokenWord());
  EXPECT_TRUE(fitsInWindow(window, failure->findChild<WrappingText*>()));
}

// The last section shows only while it has a sentence, in the system red, named by it.
TEST(FailureSection, ShowsOnlyWhileItHasASentence) {
  look::CurrentAppearance appearance;
  QWidget window;
  auto* column = new QVBoxLayout(&window);
  auto* failure = new FailureSection(appearance, &window);
  column->addWidget(failure);
  window.show();
  EXPECT_FALSE(failure->isVisible());
  EXPECT_TRUE(failure->sentence().isEmpty());
  const QString refused = QStringLiteral("That recovery key doesn't match your account.");
  failure->showSentence(refused);
  EXPECT_TRUE(failure->isVisible());
  EXPECT_EQ(failure->sentence(), refused);
  auto* label = failure->findChild<WrappingText*>();
  ASSERT_NE(label, nullptr);
  EXPECT_TRUE(label->isVisible()) << "its section's surface shows with the sentence";
  // A screen reader gets the same sentence as the eye, since the label is named by it.
  EXPECT_EQ(label->accessibleName(), refused);
  EXPECT_EQ(label->palette().color(QPalette::WindowText), look::kPresenceRed.resolve(appearance.appearance()));
  // An empty sentence is how the section is cleared; it hides again instead of leaving an empty
  // surface.
  failure->showSentence({});
  EXPECT_FALSE(failure->isVisible());
  EXPECT_TRUE(failure->sentence().isEmpty());
}

// The times run on the bench's clock: a check on opening, one at 2000 ms that brings 654321, and
// one at 4000 ms that is denied and leads to a second code. The check at 6000 ms shows that
// polling goes on at the same pace for the new request.
TEST(LinkThisDevice, ARefusalShowsTheRedSentenceANewCodeAndTheWaitingLabel) {
  KeysSheet sheet(bridge::KeysNeed::link);
  sheet.bench.session->digits = "654321";
  sheet.bench.advance(milliseconds(2000));
  EXPECT_EQ(sheet.link()->shownNumbers(), QStringLiteral("654 321"));
  sheet.bench.session->states = {bridge::LinkState::denied};
  sheet.bench.advance(milliseconds(2000));
  EXPECT_EQ(sheet.link()->message(), QStringLiteral("Your other device said this wasn't you. Try again if it was."));
  EXPECT_EQ(sheet.link()->qrCode()->text(), QStringLiteral("qr-2"));
  EXPECT_TRUE(sheet.link()->waitingShown());
  sheet.bench.advance(milliseconds(2000));
  EXPECT_EQ(sheet.bench.session->checkTimes.back(), milliseconds(6000));
}

TEST(LinkThisDevice, ALinkReadsTheKeysAndTheSheetMovesOnByItself) {
  KeysSheet sheet(bridge::KeysNeed::link);
  // The state the model takes on once its keys are read again. The session's "linked" alone does
  // not move the sheet: the step reads the keys, and the view follows the state that comes of it.
  sheet.bench.model->needAfterCheck = bridge::KeysNeed::recoveryKey;
  sheet.bench.session->states = {bridge::LinkState::linked};
  sheet.bench.advance(milliseconds(2000));
  EXPECT_EQ(sheet.bench.model->checks, 1);
  EXPECT_NE(sheet.save(), nullptr);
}

// Linked, but the keys could not be read: the failure is said and the step stays.
TEST(LinkThisDevice, AKeyReadThatFailsAfterTheLinkIsSaid) {
  KeysSheet sheet(bridge::KeysNeed::link);
  sheet.bench.model->needAfterCheck = bridge::KeysNeed::recoveryKey;
  sheet.bench.model->checkFailure = model::Failure{model::Failure::Kind::transport, "You're offline.", {}, {}};
  sheet.bench.session->states = {bridge::LinkState::linked};
  sheet.bench.advance(milliseconds(2000));
  EXPECT_EQ(sheet.bench.model->checks, 1);
  EXPECT_EQ(sheet.bench.model->errors, std::vector<std::string>{"You're offline."});
  // needAfterCheck was set but never taken on, because the read failed. The sheet follows the
  // model's keys, not the success of the link.
  EXPECT_EQ(sheet.save(), nullptr) << "the keys held stay";
}

TEST(LinkThisDevice, ClosingTheSheetStopsTheChecksAndOpeningItAgainStartsANewRequest) {
  KeysBench bench;
  {
    KeysView view(bench.context());
    view.show();
    bench.main.drain();
  }
  // Long enough for several two-second checks, had the closed view left its timer running.
  bench.advance(milliseconds(10'000));
  EXPECT_EQ(bench.session->checkTimes.size(), 1U);
  // This second view is never shown: making it is enough to start a request. The new code comes
  // from that second start, not from the one abandoned.
  KeysView again(bench.context());
  bench.main.drain();
  EXPECT_EQ(bench.session->starts, 2);
  EXPECT_EQ(qobject_cast<LinkThisDevice*>(again.step())->qrCode()->text(), QStringLiteral("qr-2"));
}

TEST(LinkThisDevice, TheRecoveryKeyIsSentTrimmedAndOnlyWhileNoAttemptRuns) {
  KeysSheet sheet(bridge::KeysNeed::link);
  QPushButton* use = sheet.link()->useButton();
  EXPECT_FALSE(use->isEnabled());
  sheet.type(QStringLiteral("   "));
  // Spaces enable the button, yet the key sent is empty. Judging the key is left to the service,
  // whose refusal is shown as the message.
  EXPECT_TRUE(use->isEnabled());
  sheet.bench.session->recoveryError = bridge::NativeError::refused("That isn't a recovery key. Check it and try again.");
  sheet.click(use);
  EXPECT_EQ(sheet.bench.session->recoveryKeys, std::vector<std::string>{""});
  EXPECT_EQ(sheet.link()->message(), QStringLiteral("That isn't a recovery key. Check it and try again."));
  // A refused key stays in the field as typed, untrimmed, so that it can be corrected.
  EXPECT_EQ(sheet.link()->recoveryField()->toPlainText(), QStringLiteral("   "));

  sheet.bench.session->recoveryError.reset();
  sheet.type(QStringLiteral("  abc-def\n"));
  sheet.bench.session->calls.held = true;
  sheet.click(use);
  EXPECT_FALSE(use->isEnabled());  // while it runs
  // Clicked directly, because the sheet's helper insists on an enabled button. The list below must
  // still hold two entries, the refused one and this one.
  use->click();
  sheet.bench.main.drain();
  EXPECT_EQ(sheet.bench.session->recoveryKeys, (std::vector<std::string>{"", "abc-def"}));
  // The hold is lifted before the waiting calls are released, so that calls made by the resumed
  // work are not caught in turn.
  sheet.bench.session->calls.held = false;
  while (sheet.bench.session->calls.waiting() > 0) sheet.bench.session->calls.releaseOne();
  sheet.bench.main.drain();
  // Success empties the field and reads the keys once. This test sets no needAfterCheck, so the
  // link step stays and can still be examined.
  EXPECT_TRUE(sheet.link()->recoveryField()->toPlainText().isEmpty());
  EXPECT_EQ(sheet.bench.model->checks, 1);
  EXPECT_FALSE(sheet.link()->working());
}

TEST(LinkThisDevice, WithoutASessionItShowsProgressAndItsButtonDoesNothing) {
  KeysBench bench;
  // Takes the session away from the model before the view is made. The bench keeps its own hold on
  // it, so the test can still look at what was recorded.
  bench.model->open.reset();
  KeysView view(bench.context());
  bench.main.drain();
  auto* link = qobject_cast<LinkThisDevice*>(view.step());
  EXPECT_TRUE(link->progressShown());
  link->recoveryField()->setPlainText(QStringLiteral("abc"));
  link->useButton()->click();
  bench.main.drain();
  EXPECT_TRUE(bench.session->recoveryKeys.empty());
  EXPECT_TRUE(link->message().isEmpty());
}

// A key belongs to one view of the step: the first view's key is dropped with it, and the second
// view gets a new one. What is finally saved must be the key on screen, here number 2.
TEST(SaveRecoveryKey, OneKeyPerAppearanceCopiedAsASecretAndSavedOnceConfirmed) {
  KeysBench bench;
  bench.model->need = bridge::KeysNeed::recoveryKey;
  QString first;
  {
    KeysView view(bench.context());
    auto* save = qobject_cast<SaveRecoveryKey*>(view.step());
    first = save->shownKey();
    EXPECT_EQ(first, QStringLiteral("CRK-1-ABCD-EFGH-JKMN-PQRS"));
  }
  KeysView view(bench.context());
  view.show();
  auto* save = qobject_cast<SaveRecoveryKey*>(view.step());
  EXPECT_EQ(save->shownKey(), QStringLiteral("CRK-2-ABCD-EFGH-JKMN-PQRS"));
  EXPECT_EQ(bench.session->codesMade, 2);

  EXPECT_FALSE(save->showsCopied());
  // An icon cannot be compared by its looks, so its cache key stands for it: another key means
  // another icon.
  const qint64 plainIcon = save->copyButton()->icon().cacheKey();
  save->copyButton()->click();
  const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
  ASSERT_NE(copied, nullptr);
  EXPECT_EQ(copied->text(), save->shownKey());
  // KDE's convention for passwords: clipboard managers that honour this hint keep the text out of
  // their history.
  EXPECT_EQ(copied->data(QStringLiteral("x-kde-passwordManagerHint")), QByteArrayLiteral("secret"));
  // "Copy" answers the click with a check mark, keeping its word, and then goes back.
  EXPECT_TRUE(save->showsCopied());
  EXPECT_NE(save->copyButton()->icon().cacheKey(), plainIcon);
  EXPECT_EQ(save->copyButton()->text(), "Copy");
  EXPECT_EQ(save->copyButton()->accessibleDescription(), "Copied");
  // The check mark goes back by itself after a while, so the test keeps the event loop running
  // until it does.
  EXPECT_TRUE(async::testing::pumpUntil([save] { return !save->showsCopied(); }));
  EXPECT_TRUE(save->copyButton()->accessibleDescription().isEmpty());

  EXPECT_FALSE(save->actionButton()->isEnabled());
  // Ticking the toggle is the confirmation that the key is stored. Unticking it must disable the
  // action again, not just the first tick enable it.
  save->savedToggle()->setChecked(true);
  EXPECT_TRUE(save->actionButton()->isEnabled());
  save->savedToggle()->setChecked(false);
  EXPECT_FALSE(save->actionButton()->isEnabled());
  save->savedToggle()->setChecked(true);

  // Must be set before the click, because a successful save goes straight on to reading the keys.
  bench.model->needAfterCheck = bridge::KeysNeed::ready;
  save->actionButton()->click();
  bench.main.drain();
  EXPECT_EQ(bench.session->saved, std::vector<std::string>{"CRK-2-ABCD-EFGH-JKMN-PQRS"});
  EXPECT_TRUE(bench.session->upgraded.empty());
  // The copied key leaves the clipboard once it is saved, as it does when the sheet closes
  // unsaved.
  EXPECT_TRUE(QGuiApplication::clipboard()->text().isEmpty());
  EXPECT_EQ(bench.model->checks, 1);
  EXPECT_EQ(view.content().step, KeysStep::ready);
}

TEST(SaveRecoveryKey, TheKeyIsSelectedByKeyboardLeavesMarkedAndGoesFromTheClipboardWithTheSheet) {
  KeysBench bench;
  bench.model->need = bridge::KeysNeed::recoveryKey;
  QGuiApplication::clipboard()->clear();
  // True when the clipboard's present content carries the secret mark, whichever way it got there.
  const auto hinted = [] {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    return data != nullptr && data->data(QStringLiteral("x-kde-passwordManagerHint")) == QByteArrayLiteral("secret");
  };
  // Two ways to copy, the label's own shortcut and the button. Both must mark the key and both
  // must be undone on closing.
  for (const bool copiedByKeys : {true, false}) {
    SCOPED_TRACE(copiedByKeys);
    auto view = std::make_unique<KeysView>(bench.context());
    view->show();
    // Keyboard focus and shortcuts need an active window, which an offscreen one does not become
    // reliably by itself.
    QApplication::setActiveWindow(view.get());
    auto* save = qobject_cast<SaveRecoveryKey*>(view->step());
    QLabel* key = save->keyLabel();
    // A pointer's selection would reach the primary selection unmarked: the key is selected by
    // keyboard only.
    EXPECT_EQ(key->textInteractionFlags(), Qt::TextSelectableByKeyboard);
    EXPECT_EQ(key->contextMenuPolicy(), Qt::NoContextMenu);
    // A drag over nearly the whole label, which would select most of the key if the pointer could
    // select.
    QTest::mousePress(key, Qt::LeftButton, {}, QPoint(2, 4));
    QTest::mouseMove(key, QPoint(key->width() - 2, 4));
    QTest::mouseRelease(key, Qt::LeftButton, {}, QPoint(key->width() - 2, 4));
    EXPECT_FALSE(key->hasSelectedText());

    if (copiedByKeys) {
      key->setFocus();
      QTest::keySequence(key, QKeySequence::SelectAll);
      EXPECT_EQ(key->selectedText(), save->shownKey());
      // This copy starts in the label, not at the button, so without handling of its own it would
      // put plain unmarked text on the clipboard.
      QTest::keySequence(key, QKeySequence::Copy);
    } else {
      save->copyButton()->click();
    }
    EXPECT_EQ(QGuiApplication::clipboard()->text(), save->shownKey());
    EXPECT_TRUE(hinted());

    // Closed unsaved: the key does not stay on the clipboard.
    view->reject();
    EXPECT_TRUE(QGuiApplication::clipboard()->text().isEmpty());
    view.reset();
  }

  // What the clipboard holds of anything else stays.
  {
    // Clearing depends on what the clipboard holds at that moment. A sheet that wiped it on every
    // close would lose text copied from elsewhere.
    KeysView view(bench.context());
    view.show();
    QGuiApplication::clipboard()->setText(QStringLiteral("a note of the person's"));
    view.reject();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("a note of the person's"));
  }
  // The clipboard is shared by the whole process, so it is left empty for later tests.
  QGuiApplication::clipboard()->clear();
}

// With the upgrade state the same button calls the session's upgrade instead of its save, and the
// two recorded lists show which one ran.
TEST(SaveRecoveryKey, MovingToNewKeysUpgradesAndAFailureKeepsKeyAndToggle) {
  KeysBench bench;
  bench.model->need = bridge::KeysNeed::upgrade;
  KeysView view(bench.context());
  auto* save = qobject_cast<SaveRecoveryKey*>(view.step());
  const QString key = save->shownKey();
  save->savedToggle()->setChecked(true);
  bench.session->saveError = bridge::NativeError::refused("The service refused the new keys.");
  save->actionButton()->click();
  bench.main.drain();
  EXPECT_EQ(bench.session->upgraded, std::vector<std::string>{key.toStdString()});
  EXPECT_TRUE(bench.session->saved.empty());
  EXPECT_EQ(save->message(), QStringLiteral("The service refused the new keys."));
  // The person may already have written this key down, so a failure must not replace it with a new
  // one.
  EXPECT_EQ(save->shownKey(), key);
  EXPECT_TRUE(save->savedToggle()->isChecked());
  // Nothing changed at the service, so the keys are not read again.
  EXPECT_EQ(bench.model->checks, 0);
  // Again, with the same key.
  bench.session->saveError.reset();
  // The toggle is still ticked, so one click is enough to try again. Both attempts carry the same
  // key, and the successful one is followed by the key read.
  save->actionButton()->click();
  bench.main.drain();
  EXPECT_EQ(bench.session->upgraded, (std::vector<std::string>{key.toStdString(), key.toStdString()}));
  EXPECT_EQ(bench.model->checks, 1);
}

TEST(SaveRecoveryKey, WithoutASessionTheKeyIsEmptyAndTheButtonDoesNothing) {
  KeysBench bench;
  bench.model->need = bridge::KeysNeed::recoveryKey;
  bench.model->open.reset();
  KeysView view(bench.context());
  auto* save = qobject_cast<SaveRecoveryKey*>(view.step());
  EXPECT_TRUE(save->shownKey().isEmpty());
  // Even with the confirmation given, an empty key must not reach the session.
  save->savedToggle()->setChecked(true);
  save->actionButton()->click();
  bench.main.drain();
  EXPECT_TRUE(bench.session->saved.empty());
  EXPECT_EQ(bench.model->checks, 0);
}

TEST(KeysViewScreens, LinkingAndRecoveryKeyStepsLightAndDark) {
  for (const look::Appearance appearance : kScreenshotAppearances) {
    // In force before a sheet is made, so that its widgets are built in the appearance being shot.
    AppearanceScope scope(appearance);
    {
      KeysSheet sheet(bridge::KeysNeed::link);
      sheet.bench.session->digits = "482913";
      // The check made on opening ran before the digits were set; the next one, two seconds on,
      // brings them into the picture.
      sheet.bench.advance(milliseconds(2000));
      const QImage shot = saveScreenshot(*sheet.view, QStringLiteral("lock"), QStringLiteral("keys-linking"), appearance,
                                         QSize(500, 760));
      EXPECT_FALSE(shot.isNull());
    }
    {
      KeysSheet sheet(bridge::KeysNeed::recoveryKey);
      saveScreenshot(*sheet.view, QStringLiteral("lock"), QStringLiteral("keys-recovery-key"), appearance,
                     QSize(500, 620));
    }
    {
      KeysSheet sheet(bridge::KeysNeed::ready);
      saveScreenshot(*sheet.view, QStringLiteral("lock"), QStringLiteral("keys-ready"), appearance, QSize(500, 620));
    }
  }
}

}  // namespace
}  // namespace corvane::app::desktop::testing
