// The spring curve and the switch that turns motion off.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <QVariantAnimation>

#include "app/async/tests/TestSupport.h"
#include "app/desktop/components/Motion.h"

namespace corvane::app::desktop {
namespace {

TEST(Motion, TheSpringStartsAtRestOvershootsALittleAndSettlesExactlyAtTheEnd) {
  EXPECT_EQ(springProgress(0), 0);
  EXPECT_EQ(springProgress(1), 1);
  // Progress outside 0 to 1 is held at the nearer end.
  EXPECT_EQ(springProgress(-1), 0);
  EXPECT_EQ(springProgress(2), 1);
  double highest = 0;
  // Samples 0.01 to 0.99 and leaves out the ends, which are exact by the checks above.
  for (int step = 1; step < 100; ++step) highest = std::max(highest, springProgress(step / 100.0));
  // A damping of 0.85 overshoots by e^(−πζ/√(1−ζ²)), about 0.6 %.
  EXPECT_GT(highest, 1.004);
  // With ζ = 0.85 the exponent is about −5.07 and the peak about 1.0063, between the two bounds.
  EXPECT_LT(highest, 1.008);
  EXPECT_NEAR(springProgress(0.99), 1, 0.003) << "settled before the end: no jump at the last frame";
  EXPECT_EQ(springCurve().valueForProgress(1), 1);

  // About 1.3 times the response.
  EXPECT_NEAR(springDurationMs(kSectionSpringResponse), 259, 1);
  EXPECT_NEAR(springDurationMs(kNewestSpringResponse), 647, 1);
}

TEST(Motion, WithoutMotionAnAnimationEndsWithinTheCall) {
  QVariantAnimation animation;
  animation.setStartValue(0.0);
  animation.setEndValue(1.0);
  animation.setDuration(500);
  QSignalSpy finished(&animation, &QAbstractAnimation::finished);
  QSignalSpy values(&animation, &QVariantAnimation::valueChanged);
  runAnimation(animation, false);
  // No event loop has run since the call, so the signal must have come from inside it.
  EXPECT_EQ(finished.count(), 1);
  EXPECT_EQ(animation.state(), QAbstractAnimation::Stopped);
  // The animation's own duration is left as it was, which lets the next run take its full 500 ms.
  EXPECT_EQ(animation.duration(), 500);

  runAnimation(animation, true);
  EXPECT_EQ(animation.state(), QAbstractAnimation::Running);
  // The spy still holds the first run's signal, so the second end makes two.
  EXPECT_TRUE(async::testing::pumpUntil([&] { return finished.count() == 2; }));
  EXPECT_EQ(values.last().at(0).toDouble(), 1.0);
}

}  // namespace
}  // namespace corvane::app::desktop
