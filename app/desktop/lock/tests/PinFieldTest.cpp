#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QSignalSpy>
#include <QTest>

#include "app/async/tests/TestSupport.h"
#include "app/desktop/lock/PinField.h"
#include "app/desktop/lock/ShakeEffect.h"

namespace corvane::app::desktop {
namespace {

struct PinFieldBench {
  look::CurrentAppearance appearance;
  PinField field{appearance};
  QSignalSpy completed{&field, &PinField::completed};
};

TEST(PinField, TheSixthDigitCompletesAndTheOwnerEmptiesIt) {
  PinFieldBench bench;
  QObject::connect(&bench.field, &PinField::completed, &bench.field, [&] { bench.field.clear(); });
  QTest::keyClicks(&bench.field, "123");
  EXPECT_EQ(bench.field.accessibleName(), "PIN, 3 of 6 digits");
  EXPECT_EQ(bench.completed.count(), 0);
  QTest::keyClicks(&bench.field, "45x6");
  ASSERT_EQ(bench.completed.count(), 1);
  EXPECT_EQ(bench.completed.at(0).at(0).toString(), "123456");
  EXPECT_EQ(bench.field.text(), "");
  EXPECT_EQ(bench.field.accessibleName(), "PIN, 0 of 6 digits");
  QTest::keyClicks(&bench.field, "7");
  EXPECT_EQ(bench.field.text(), "7") << "the next keystroke starts a new entry";
}

TEST(PinField, PastingKeepsOnlyTheFirstSixNumbers) {
  const std::pair<QString, QString> cases[] = {
      {"12-34 a56", "123456"}, {"1234567", "123456"}, {QString::fromUtf8("١٢٣٤٥٦"), QString::fromUtf8("١٢٣٤٥٦")}};
  for (const auto& [pasted, pin] : cases) {
    PinFieldBench bench;
    QApplication::clipboard()->setText(pasted);
    bench.field.paste();
    ASSERT_EQ(bench.completed.count(), 1) << pasted.toStdString();
    EXPECT_EQ(bench.completed.at(0).at(0).toString(), pin);
  }
  PinFieldBench partial;
  QApplication::clipboard()->setText("4-5");
  partial.field.paste();
  EXPECT_EQ(partial.field.text(), "45");
  EXPECT_EQ(partial.completed.count(), 0);
}

TEST(PinField, ADisabledFieldRefusesEntryAndNothingLeavesByTheClipboard) {
  PinFieldBench bench;
  bench.field.setEnabled(false);
  QTest::keyClicks(&bench.field, "123456");
  EXPECT_EQ(bench.field.text(), "");
  bench.field.setEnabled(true);
  QTest::keyClicks(&bench.field, "123");
  QApplication::clipboard()->setText("kept");
  bench.field.selectAll();
  bench.field.copy();
  EXPECT_EQ(QApplication::clipboard()->text(), "kept");
  EXPECT_EQ(bench.field.contextMenuPolicy(), Qt::NoContextMenu);
}

TEST(PinField, EachShakeCountsOnce) {
  PinFieldBench bench;
  bench.field.shake();
  bench.field.shake();
  EXPECT_EQ(bench.field.shakes(), 2);
}

TEST(ShakeEffect, SwingsBothWaysAndComesToRestAtTheNextCount) {
  ShakeEffect effect;
  double left = 0;
  double right = 0;
  QObject::connect(&effect, &ShakeEffect::moved, [&] {
    left = std::min(left, effect.offset());
    right = std::max(right, effect.offset());
  });
  effect.shake();
  EXPECT_EQ(effect.shakes(), 1);
  ASSERT_TRUE(async::testing::pumpUntil([&] { return effect.amount() == 1.0; }));
  EXPECT_NEAR(effect.offset(), 0, 1e-9);
  EXPECT_GT(right, 5);
  EXPECT_LT(left, -5);
  EXPECT_LE(right, 10 + 1e-9);
  EXPECT_GE(left, -10 - 1e-9);
}

}  // namespace
}  // namespace corvane::app::desktop
