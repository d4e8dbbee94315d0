// The security-alert sheet: its words, the lock-down and its outcomes, the new key's sheet.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <deque>
#include <stdexcept>

#include "app/async/Callback.h"
#include "app/async/Cancellation.h"
#include "app/bridge/SessionRecords.h"
#include "app/desktop/components/WrappingText.h"
#include "app/desktop/shell/SecurityAlertTexts.h"
#include "app/desktop/shell/SecurityAlertView.h"
#include "app/desktop/testing/DesktopLogCapture.h"
#include "app/desktop/testing/LongWordFit.h"
#include "app/desktop/testing/OffscreenWidgets.h"
#include "app/kit/service/tests/FakeSocket.h"
#include "app/look/CurrentAppearance.h"

namespace corvane::app::desktop {
namespace {

// Finds the first descendant of type T with this accessible name that is not hidden inside the
// parent. A null result therefore means either no such widget or a hidden one, and the tests use
// it to say that a text is not shown.
template <class T>
T* namedChild(const QWidget& parent, const QString& name) {
  for (T* child : parent.findChildren<T*>()) {
    // isVisibleTo asks whether the child would show if the parent did, so the search also works
    // after the sheet itself has been hidden.
    if (child->accessibleName() == name && child->isVisibleTo(&parent)) return child;
  }
  return nullptr;
}

// Lets a test stand in for the service. The sheet's request is recorded and left waiting in
// answers, and work handed to main runs only when the test drains it, so the state during a
// request can be checked without timing.
class SecurityAlertSheetTest : public ::testing::Test {
 protected:
  // A test may end with a request still waiting. Failing it and draining lets the suspended
  // coroutine run to its end while the fixture's members still exist; they are destroyed only
  // after this body.
  ~SecurityAlertSheetTest() override {
    for (auto& answer : answers) answer.fail(std::make_exception_ptr(std::runtime_error("gone")));
    main.drain();
  }

  // Opens a sheet whose lock-down notes the alert's kind and then waits until the test completes
  // it. The sheet refers back to this fixture, so it must not outlive it; the tests keep it as a
  // local.
  std::unique_ptr<SecurityAlertView> makeView(model::SecurityAlert alert) {
    auto view = std::make_unique<SecurityAlertView>(
        std::move(alert),
        [this](model::SecurityAlert asked) -> async::Task<std::string> {
          requests.push_back(asked.kind);
          // A copy of the pointer in the coroutine's own frame, which the inner callback captures
          // by value instead of reaching through the outer lambda.
          SecurityAlertSheetTest* self = this;
          co_return co_await async::callback<std::string>(
              [self](async::Completion<std::string> done) { self->answers.push_back(done); });
        },
        main, appearance);
    // open() returns at once, where exec() would block the test in its own event loop.
    view->open();
    return view;
  }
  // Completes the oldest waiting request and runs what follows from it. The click must have been
  // drained first, or answers is empty and front() has nothing to give.
  void answerKey(const std::string& key) {
    answers.front().resolve(key);
    answers.pop_front();
    main.drain();
  }
  // The same path as answerKey, ending in an error whose text the sheet is expected to show as its
  // problem.
  void answerFailure(const std::string& text) {
    answers.front().fail(std::make_exception_ptr(std::runtime_error(text)));
    answers.pop_front();
    main.drain();
  }

  kit::testing::ManualExecutor main;
  look::CurrentAppearance appearance;
  std::vector<std::string> requests;
  // Oldest first, so a test that clicks again after a failure answers the requests in the order
  // they were made.
  std::deque<async::Completion<std::string>> answers;
};

// Takes the expected words from securityAlertTexts, so this checks that the sheet shows them and
// not what they say. The time and the problem must be absent, not just empty, when there is none.
TEST_F(SecurityAlertSheetTest, ShowsTheKindsWordsAndTheTimeOnlyWhenPresent) {
  for (const std::string kind : {"recovery-key-used", "admin-recovery-pending", "other"}) {
    SCOPED_TRACE(kind);
    const SecurityAlertTexts texts = securityAlertTexts(kind);
    auto view = makeView({kind, "d1", std::nullopt, std::nullopt});
    EXPECT_NE(namedChild<WrappingText>(*view, QString::fromStdString(texts.title)), nullptr);
    EXPECT_EQ(namedChild<WrappingText>(*view, QStringLiteral("Explanation"))->text().toStdString(), texts.explanation);
    QPushButton* lockDown = namedChild<QPushButton>(*view, QString::fromStdString(texts.lockDownButton));
    ASSERT_NE(lockDown, nullptr);
    EXPECT_TRUE(lockDown->property("corvaneDestructive").toBool()) << "drawn in the danger colour";
    EXPECT_EQ(namedChild<WrappingText>(*view, QStringLiteral("Time")), nullptr);
    EXPECT_EQ(namedChild<WrappingText>(*view, QStringLiteral("Problem")), nullptr);
  }
  auto timed = makeView({"recovery-key-used", std::nullopt, std::nullopt, "2026-12-14T10:00:00Z <i>"});
  WrappingText* at = namedChild<WrappingText>(*timed, QStringLiteral("Time"));
  ASSERT_NE(at, nullptr);
  EXPECT_EQ(at->text(), QStringLiteral("2026-12-14T10:00:00Z <i>"));
  // Checked apart from text(), because a label that read the mark-up would drop the tag from what
  // the user sees while text() still held it.
  EXPECT_EQ(at->plainText(), QStringLiteral("2026-12-14T10:00:00Z <i>")) << "mark-up stays text";
}

TEST_F(SecurityAlertSheetTest, AFailureShowsTheLatestSentenceAndReenables) {
  auto view = makeView({"recovery-key-used"});
  QPushButton* lock = namedChild<QPushButton>(*view, QStringLiteral("This wasn't me, lock it"));
  lock->click();
  main.drain();
  EXPECT_TRUE(view->busy());
  // Only the lock-down button is held back while the request runs; "It was me" stays usable, so
  // the user is not shut in behind a slow service.
  EXPECT_FALSE(lock->isEnabled());
  EXPECT_TRUE(namedChild<QPushButton>(*view, QStringLiteral("It was me"))->isEnabled());
  // Qt ignores click() on a disabled button, so this second click must leave the number of
  // requests at one.
  lock->click();
  main.drain();
  EXPECT_EQ(requests.size(), 1u) << "one request while one runs";
  answerFailure("first failure");
  lock->click();
  main.drain();
  answerFailure("second failure");
  EXPECT_FALSE(view->busy());
  EXPECT_TRUE(lock->isEnabled());
  WrappingText* problem = namedChild<WrappingText>(*view, QStringLiteral("Problem"));
  ASSERT_NE(problem, nullptr);
  // Two failures in a row leave one sentence, the second. The new one replaces the old and is not
  // added to it.
  EXPECT_EQ(problem->text(), QStringLiteral("second failure"));
}

// The service's time and problem that are one long word break inside themselves within the sheet;
// a problem of words breaks between them.
TEST_F(SecurityAlertSheetTest, ALongWordFromTheServiceBreaksWithinTheSheet) {
  const QString word = desktop::testing::unbrokenWord();
  auto view = makeView({"recovery-key-used", std::nullopt, std::nullopt, word.toStdString()});
  namedChild<QPushButton>(*view, QStringLiteral("This wasn't me, lock it"))->click();
  main.drain();
  answerFailure(word.toStdString());
  // The width is set after the failure has arrived, so that the layout being measured already
  // includes the problem text.
  desktop::testing::showAtWidth(*view, 420);
  EXPECT_TRUE(desktop::testing::fitsInWindow(*view, namedChild<WrappingText>(*view, QStringLiteral("Time"))));
  EXPECT_TRUE(desktop::testing::fitsInWindow(*view, namedChild<WrappingText>(*view, QStringLiteral("Problem"))));
  for (const look::Appearance shot : desktop::testing::kScreenshotAppearances) {
    desktop::testing::saveScreenshot(*view, QStringLiteral("shell"), QStringLiteral("security-alert-long-word"), shot,
                                     view->size());
  }

  // A second attempt on the same sheet swaps the long word for an ordinary sentence, which shows
  // that breaking inside words does not carry over to text with spaces.
  namedChild<QPushButton>(*view, QStringLiteral("This wasn't me, lock it"))->click();
  main.drain();
  answerFailure(desktop::testing::ordinarySentence().toStdString());
  desktop::testing::showAtWidth(*view, 420);
  EXPECT_TRUE(desktop::testing::wrapsBetweenWords(namedChild<WrappingText>(*view, QStringLiteral("Problem"))));
}

// Both cases end the request with an exception and must leave the sheet no longer busy. They
// differ only in the log: the refusal writes one line with its status, the cancellation writes
// none.
TEST_F(SecurityAlertSheetTest, AFailedLockDownIsLoggedOnceAndACancelledOneNot) {
  struct Case {
    std::exception_ptr failure;
    std::vector<std::string> logged;
  };
  const Case cases[] = {
      {std::make_exception_ptr(bridge::NativeError::http(503, "Service unavailable")),
       {"account lockdown failed (refused, status 503): Service unavailable"}},
      {std::make_exception_ptr(async::CancelledError()), {}},
  };
  for (std::size_t index = 0; index < std::size(cases); ++index) {
    SCOPED_TRACE(index);
    auto view = makeView({"recovery-key-used"});
    // Made anew in each round, so the lines compared below belong to this lock-down alone.
    testing::DesktopLogCapture log;
    namedChild<QPushButton>(*view, QStringLiteral("This wasn't me, lock it"))->click();
    main.drain();
    answers.front().fail(cases[index].failure);
    answers.pop_front();
    main.drain();
    EXPECT_FALSE(view->busy());
    EXPECT_EQ(log.lines(), cases[index].logged);
  }
}

TEST_F(SecurityAlertSheetTest, TheNewKeyResistsEscapeAndCloseAndCopiesWithTheHint) {
  auto view = makeView({"admin-recovery-pending", "d1", "q1", std::nullopt});
  namedChild<QPushButton>(*view, QStringLiteral("Stop it, this isn't me"))->click();
  main.drain();
  EXPECT_EQ(requests, (std::vector<std::string>{"admin-recovery-pending"}));
  answerKey("ABCD-EFGH-IJKL");
  // The key is checked before the sheet's widgets, so a lock-down that gave no key stops the test
  // here and not at a null label.
  ASSERT_EQ(view->code(), "ABCD-EFGH-IJKL");
  EXPECT_NE(namedChild<WrappingText>(*view, QString::fromUtf8(kNewKeyTitle)), nullptr);
  EXPECT_EQ(namedChild<WrappingText>(*view, QStringLiteral("Advice"))->text(), QString::fromUtf8(kNewKeyAdvice));
  EXPECT_EQ(namedChild<WrappingText>(*view, QStringLiteral("Recovery key"))->text(), QStringLiteral("ABCD-EFGH-IJKL"));

  // Escape and close() would normally dismiss a dialog. Here the sheet must stay, because the user
  // has not yet said that the key is saved.
  QTest::keyClick(view.get(), Qt::Key_Escape);
  EXPECT_TRUE(view->isVisible());
  view->close();
  EXPECT_TRUE(view->isVisible());

  namedChild<QPushButton>(*view, QStringLiteral("Copy"))->click();
  const QMimeData* copied = QApplication::clipboard()->mimeData();
  ASSERT_NE(copied, nullptr);
  EXPECT_EQ(copied->text(), QStringLiteral("ABCD-EFGH-IJKL"));
  // The hint travels beside the plain text under its own format, so pasting still gives the bare
  // key while clipboard tools that know the hint can leave it out of their history.
  EXPECT_EQ(copied->data(QStringLiteral("x-kde-passwordManagerHint")), QByteArrayLiteral("secret"));
  // The clipboard belongs to the whole application, so the key is cleared rather than left for the
  // tests that follow.
  QApplication::clipboard()->clear();

  bool accepted = false;
  QObject::connect(view.get(), &QDialog::accepted, [&] { accepted = true; });
  // The one button expected to end the sheet at this stage, and it must do so as an acceptance,
  // not merely by hiding it.
  namedChild<QPushButton>(*view, QStringLiteral("I saved it"))->click();
  EXPECT_TRUE(accepted);
  EXPECT_FALSE(view->isVisible());
}

// Dismissing the sheet does not cancel a lock-down already under way. The account's new key would
// otherwise arrive with nowhere to be shown, so its arrival has to open the sheet again.
TEST_F(SecurityAlertSheetTest, ItWasMeDuringALockDownStillBringsTheKeyBack) {
  auto view = makeView({"recovery-key-used"});
  namedChild<QPushButton>(*view, QStringLiteral("This wasn't me, lock it"))->click();
  main.drain();
  namedChild<QPushButton>(*view, QStringLiteral("It was me"))->click();
  EXPECT_FALSE(view->isVisible());
  answerKey("NEW-KEY");
  EXPECT_TRUE(view->isVisible()) << "the sheet comes back on the new key";
  EXPECT_EQ(namedChild<WrappingText>(*view, QStringLiteral("Recovery key"))->text(), QStringLiteral("NEW-KEY"));
}

}  // namespace
}  // namespace corvane::app::desktop
