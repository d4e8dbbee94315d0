/*
 * Walks through the two PIN sheets by typing into their field, where the sixth digit submits
 * without a button. The sheet that sets a PIN goes from a first entry to a repeat, falls back to
 * the first step on a refusal, and hands over the PIN once both agree. The sheet that confirms one
 * asks the lock, and its verdict arrives only when the test drains the main queue.
 */
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>

#include "app/desktop/components/TypeScale.h"
#include "app/desktop/lock/PinField.h"
#include "app/desktop/lock/PinSheets.h"
#include "app/desktop/testing/OffscreenWidgets.h"
#include "app/lock/testing/LockFixture.h"

namespace corvane::app::desktop {
namespace {

using testing::widgetNamed;

TEST(SetPinView, RefusesEasyAndDifferingPinsThenHandsTheChoiceOver) {
  look::CurrentAppearance appearance;
  QStringList chosen;
  SetPinView sheet(appearance, [&](const QString& pin) { chosen.append(pin); });
  sheet.open();
  EXPECT_EQ(sheet.windowTitle(), "App lock PIN");
  EXPECT_EQ(sheet.windowModality(), Qt::WindowModal);
  EXPECT_EQ(sheet.heading(), "Choose a 6-digit PIN");

  // An easy PIN is refused at the first step: the heading stays, the field shakes and is emptied
  // for the next try.
  QTest::keyClicks(sheet.pinField(), "123456");
  EXPECT_EQ(sheet.explanation(), "That PIN is too easy to guess. Try another.");
  EXPECT_EQ(sheet.heading(), "Choose a 6-digit PIN");
  EXPECT_EQ(sheet.pinField()->shakes(), 1);
  EXPECT_EQ(sheet.pinField()->text(), "");

  // An accepted first entry moves to the repeat and replaces the refusal with the standing
  // explanation.
  QTest::keyClicks(sheet.pinField(), "845217");
  EXPECT_EQ(sheet.heading(), "Enter it again");
  EXPECT_EQ(sheet.explanation(),
            "You'll enter it to open Corvane Chat on this device. It isn't your login password.");
  // The last two digits are swapped, 17 against 71, so this is a near miss. It sends the user back
  // to the first step, not to another try at the repeat.
  QTest::keyClicks(sheet.pinField(), "845271");
  EXPECT_EQ(sheet.explanation(), "Those didn't match. Start again.");
  EXPECT_EQ(sheet.heading(), "Choose a 6-digit PIN");
  // The count runs on across steps: one shake for the easy PIN and one for the mismatch.
  EXPECT_EQ(sheet.pinField()->shakes(), 2);
  EXPECT_TRUE(chosen.isEmpty());

  // Both entries are needed again, because the mismatch discarded the earlier first entry.
  QTest::keyClicks(sheet.pinField(), "845217");
  QTest::keyClicks(sheet.pinField(), "845217");
  // Comparing the whole list also proves that the callback ran just once.
  EXPECT_EQ(chosen, QStringList{"845217"});
  EXPECT_FALSE(sheet.isVisible());
  EXPECT_EQ(sheet.result(), QDialog::Accepted);
}

TEST(SetPinView, CancelAfterAFirstEntryCallsNothing) {
  look::CurrentAppearance appearance;
  int calls = 0;
  SetPinView sheet(appearance, [&](const QString&) { ++calls; });
  sheet.open();
  // The sheet now holds an accepted first entry, which cancelling must not pass on.
  QTest::keyClicks(sheet.pinField(), "845217");
  widgetNamed<QPushButton>(&sheet, "Cancel")->click();
  EXPECT_FALSE(sheet.isVisible());
  EXPECT_EQ(calls, 0);

  SetPinView escaped(appearance, [&](const QString&) { ++calls; });
  escaped.open();
  QTest::keyClick(&escaped, Qt::Key_Escape);
  EXPECT_FALSE(escaped.isVisible());
  EXPECT_EQ(calls, 0);
}

// The heading at the third title's size, semi-bold, and the explanation at the footnote's, in both
// sheets, whatever the explanation says.
TEST(SetPinView, TheHeadingAndTheExplanationReadAtTheirStylesSizes) {
  look::CurrentAppearance appearance;
  SetPinView sheet(appearance, [](const QString&) {});
  sheet.open();
  // This PIN is refused, so the explanation is measured while it shows the refusal and not its
  // usual text.
  QTest::keyClicks(sheet.pinField(), "111111");
  // The labels are found by the text they show at this moment, so the lookups have to follow the
  // typing.
  const QLabel* heading = widgetNamed<QLabel>(&sheet, sheet.heading());
  const QLabel* explanation = widgetNamed<QLabel>(&sheet, sheet.explanation());
  ASSERT_TRUE(heading && explanation);
  const QFont title = textFont(look::TextStyle::title3, QFont::DemiBold);
  EXPECT_EQ(heading->font().pointSizeF(), title.pointSizeF());
  EXPECT_EQ(heading->font().weight(), QFont::DemiBold);
  EXPECT_EQ(explanation->font().pointSizeF(), textFont(look::TextStyle::footnote).pointSizeF());

  lock::testing::LockBench bench;
  bench.putPinLock("845217");
  auto lock = bench.make();
  // This sheet is never opened: its heading must already have its font once it is built.
  ConfirmPinView confirm(appearance, *lock, bench.main, [] {});
  const QLabel* current = widgetNamed<QLabel>(&confirm, "Enter your current PIN");
  ASSERT_TRUE(current);
  EXPECT_EQ(current->font().pointSizeF(), title.pointSizeF());
}

TEST(SetPinView, ScreenshotAfterAnEasyPin) {
  for (const look::Appearance appearance : testing::kScreenshotAppearances) {
    // Entered before the appearance and the sheet are created, so both are built under the look
    // being pictured.
    testing::AppearanceScope scope(appearance);
    look::CurrentAppearance current;
    SetPinView sheet(current, [](const QString&) {});
    QTest::keyClicks(sheet.pinField(), "000000");
    // Two digits after the refusal put filled and empty positions in the same picture as the
    // refusal text.
    QTest::keyClicks(sheet.pinField(), "12");
    testing::saveScreenshot(sheet, "lock", "set-pin-easy", appearance, {420, 300});
  }
}

TEST(ConfirmPinView, AWrongPinShakesAndMayBeRetriedTheRightOneConfirmsOnce) {
  lock::testing::LockBench bench;
  bench.putPinLock("845217");
  // The sheet refers to this lock, so the lock is declared first and outlives it.
  auto lock = bench.make();
  look::CurrentAppearance appearance;
  int confirmed = 0;
  ConfirmPinView sheet(appearance, *lock, bench.main, [&] { ++confirmed; });
  sheet.open();
  EXPECT_EQ(sheet.windowTitle(), "App lock");
  ASSERT_TRUE(widgetNamed<QLabel>(&sheet, "Enter your current PIN"));
  // Twelve wrong entries in a row show that confirming has no limit on tries here.
  for (int attempt = 1; attempt <= 12; ++attempt) {
    QTest::keyClicks(sheet.pinField(), "111111");
    // The field is emptied at once, before the verdict is in; the shake is checked only after the
    // drain that delivers it.
    EXPECT_EQ(sheet.pinField()->text(), "");
    bench.main.drain();
    EXPECT_EQ(sheet.pinField()->shakes(), attempt);
  }
  // Wrong entries on this sheet must not add to the failures the lock stores.
  EXPECT_EQ(lock->stored().failures, 0) << "not counted";
  EXPECT_TRUE(sheet.isVisible());

  QTest::keyClicks(sheet.pinField(), "845217");
  // Typed before the first right answer has been delivered, so a second check could be under way;
  // the confirmation must still happen once.
  QTest::keyClicks(sheet.pinField(), "845217");
  bench.main.drain();
  EXPECT_EQ(confirmed, 1);
  EXPECT_FALSE(sheet.isVisible());
  EXPECT_EQ(sheet.result(), QDialog::Accepted);
}

}  // namespace
}  // namespace corvane::app::desktop
