/*
 * Types, pastes and paints a six-digit PIN field, and times the shake that marks a refusal. The
 * field filters what it is given down to digits and emits completed with the text at the sixth;
 * emptying it is left to the owner, which the first test plays. Painting is checked pixel by pixel
 * on the canvas colour, and the shake by recording its offsets while the event loop runs.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <cstdlib>

#include "app/async/tests/TestSupport.h"
#include "app/desktop/lock/PinField.h"
#include "app/desktop/lock/ShakeEffect.h"
#include "app/look/LookAppearance.h"
#include "app/look/Palette.h"

namespace corvane::app::desktop {
namespace {

// Order matters: the field is built from the appearance and the spy attaches to the field, and
// they are torn down in reverse.
struct PinFieldBench {
  look::CurrentAppearance appearance;
  PinField field{appearance};
  QSignalSpy completed{&field, &PinField::completed};
};

TEST(PinField, TheSixthDigitCompletesAndTheOwnerEmptiesIt) {
  PinFieldBench bench;
  // Connected after the bench's spy, so the spy has recorded the PIN before this slot empties the
  // field.
  QObject::connect(&bench.field, &PinField::completed, &bench.field, [&] { bench.field.clear(); });
  QTest::keyClicks(&bench.field, "123");
  EXPECT_EQ(bench.field.accessibleName(), "PIN, 3 of 6 digits");
  EXPECT_EQ(bench.completed.count(), 0);
  // The "x" is dropped without disturbing the entry: three digits become five, stay five, and the
  // "6" completes them.
  QTest::keyClicks(&bench.field, "45x6");
  ASSERT_EQ(bench.completed.count(), 1);
  EXPECT_EQ(bench.completed.at(0).at(0).toString(), "123456");
  EXPECT_EQ(bench.field.text(), "");
  EXPECT_EQ(bench.field.accessibleName(), "PIN, 0 of 6 digits");
  QTest::keyClicks(&bench.field, "7");
  EXPECT_EQ(bench.field.text(), "7") << "the next keystroke starts a new entry";
}

// The largest difference in lightness (0 to 255) from `ground` of the pixels in `area`.
int strongestLightnessStep(const QImage& image, const QRect& area, const QColor& ground) {
  int strongest = 0;
  // QRect's bottom and right are the last row and column inside it, hence <= in both loops.
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      // Lightness ignores hue: on a ground of 255 a pixel of 200 is a step of 55, whether it is
      // lighter or darker than the ground.
      strongest = std::max(strongest, std::abs(image.pixelColor(x, y).lightness() - ground.lightness()));
    }
  }
  return strongest;
}

// On the canvas the screens put it on, an empty position reads as a ring, a typed one as a dot in
// the accent, in both appearances.
TEST(PinField, EmptyPositionsShowOnTheCanvas) {
  // The palette belongs to the whole application, so it is put back at the end for the tests that
  // follow. The loop uses only EXPECT checks, which do not return early past that line.
  const QPalette saved = QApplication::palette();
  for (const look::Appearance shown : {look::Appearance::light, look::Appearance::dark}) {
    SCOPED_TRACE(shown == look::Appearance::dark ? "dark" : "light");
    QApplication::setPalette(look::LookAppearance::paletteFor(shown));
    PinFieldBench bench;
    bench.field.resize(bench.field.sizeHint());
    QTest::keyClicks(&bench.field, "12");
    const QColor canvas = look::Palette::canvas.resolve(shown);
    QImage image(bench.field.size(), QImage::Format_ARGB32);
    image.fill(canvas);
    // DrawChildren without the window background leaves the canvas showing wherever the field
    // paints nothing.
    bench.field.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    // Six dots of 16 with 14 between them, centred: the first is typed, the last is empty.
    const int left = (image.width() - (6 * 16 + 5 * 14)) / 2;
    const int top = (image.height() - 16) / 2;
    const QRect firstDot(left, top, 16, 16);
    // One dot and one gap make 30, so the last dot starts 150 to the right of the first and ends
    // at 166, the full width of the row.
    const QRect lastDot(left + 5 * (16 + 14), top, 16, 16);
    EXPECT_EQ(image.pixelColor(firstDot.center()), look::Palette::accent.resolve(shown));
    EXPECT_GE(strongestLightnessStep(image, lastDot, canvas), 40);
    EXPECT_EQ(image.pixelColor(lastDot.center()), canvas) << "an empty position is a ring, not a dot";
  }
  QApplication::setPalette(saved);
}

TEST(PinField, PastingKeepsOnlyTheFirstSixNumbers) {
  // Other characters are removed before the cut to six, so "12-34 a56" still yields a full PIN and
  // "1234567" loses its last digit. Arabic-Indic digits count as digits and are handed on as they
  // were pasted, not turned into ASCII.
  const std::pair<QString, QString> cases[] = {
      {"12-34 a56", "123456"}, {"1234567", "123456"}, {QString::fromUtf8("١٢٣٤٥٦"), QString::fromUtf8("١٢٣٤٥٦")}};
  for (const auto& [pasted, pin] : cases) {
    PinFieldBench bench;
    QApplication::clipboard()->setText(pasted);
    bench.field.paste();
    ASSERT_EQ(bench.completed.count(), 1) << pasted.toStdString();
    EXPECT_EQ(bench.completed.at(0).at(0).toString(), pin);
  }
  // Two digits are left after filtering, which is too few, so they stay in the field and nothing
  // completes.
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
  // A known text is put on the clipboard first, so a copy that wrote anything, even an empty
  // string, would show.
  QApplication::clipboard()->setText("kept");
  // Copying without a selection does nothing in a line edit, so the check needs the digits
  // selected.
  bench.field.selectAll();
  bench.field.copy();
  EXPECT_EQ(QApplication::clipboard()->text(), "kept");
  EXPECT_EQ(bench.field.contextMenuPolicy(), Qt::NoContextMenu);
}

TEST(PinField, EachShakeCountsOnce) {
  PinFieldBench bench;
  bench.field.shake();
  // No events run between the two calls, so the second shake begins before the first has moved and
  // must still count.
  bench.field.shake();
  EXPECT_EQ(bench.field.shakes(), 2);
}

TEST(ShakeEffect, SwingsBothWaysAndComesToRestAtTheNextCount) {
  ShakeEffect effect;
  double left = 0;
  double right = 0;
  // Collects the extremes on both sides, since the offset at the end says nothing about the swing.
  QObject::connect(&effect, &ShakeEffect::moved, [&] {
    left = std::min(left, effect.offset());
    right = std::max(right, effect.offset());
  });
  effect.shake();
  EXPECT_EQ(effect.shakes(), 1);
  // The comparison is exact: the amount has to land on the number of shakes itself, not merely
  // close to it.
  ASSERT_TRUE(async::testing::pumpUntil([&] { return effect.amount() == 1.0; }));
  EXPECT_NEAR(effect.offset(), 0, 1e-9);
  // The offset is sampled at timer steps that may miss the peak, so the swing need only pass 5
  // each way, while 10 is the limit it must not exceed.
  EXPECT_GT(right, 5);
  EXPECT_LT(left, -5);
  EXPECT_LE(right, 10 + 1e-9);
  EXPECT_GE(left, -10 - 1e-9);
}

}  // namespace
}  // namespace corvane::app::desktop
