#include <gtest/gtest.h>

#include <QFontInfo>
#include <QFontMetricsF>

#include "app/desktop/components/TypeScale.h"

namespace corvane::app::desktop {
namespace {

struct StyleCase {
  look::TextStyle style;
  int pixels;
};

// Every style is sized in logical pixels, whatever the application's default font is in points.
TEST(TypeScale, EachStyleIsItsSizeInLogicalPixels) {
  const StyleCase cases[] = {
      {look::TextStyle::body, 13},        {look::TextStyle::callout, 12},  {look::TextStyle::headline, 13},
      {look::TextStyle::subheadline, 11}, {look::TextStyle::footnote, 10}, {look::TextStyle::caption, 10},
      {look::TextStyle::caption2, 10},    {look::TextStyle::title3, 15},   {look::TextStyle::title2, 17},
  };
  for (const StyleCase& tested : cases) {
    SCOPED_TRACE(static_cast<int>(tested.style));
    EXPECT_EQ(QFontInfo(textFont(tested.style)).pixelSize(), tested.pixels);
    EXPECT_EQ(QFontInfo(monospacedFont(tested.style)).pixelSize(), tested.pixels);
  }
}

// A size outside the styles is in the same unit, in whole pixels.
TEST(TypeScale, AnExplicitSizeIsInTheSameUnitAsTheStyles) {
  EXPECT_EQ(pixelFont(13), textFont(look::TextStyle::body));
  EXPECT_EQ(pixelFont(13, QFont::DemiBold), textFont(look::TextStyle::headline));
  EXPECT_EQ(QFontInfo(pixelFont(26, QFont::Bold)).pixelSize(), 26);
  EXPECT_EQ(QFontInfo(pixelFont(0)).pixelSize(), 1) << "never an empty size";
}

TEST(TypeScale, WeightsAndItalicsAreKeptAndAHeadlineIsNeverLighterThanSemiBold) {
  EXPECT_EQ(textFont(look::TextStyle::caption, QFont::Bold).weight(), QFont::Bold);
  EXPECT_TRUE(textFont(look::TextStyle::callout, QFont::Normal, true).italic());
  EXPECT_EQ(textFont(look::TextStyle::headline).weight(), QFont::DemiBold);
  EXPECT_EQ(textFont(look::TextStyle::headline, QFont::Bold).weight(), QFont::Bold);
  EXPECT_EQ(monospacedFont(look::TextStyle::title3, QFont::Medium).weight(), QFont::Medium);
  // Codes line up: a narrow letter takes as much room as a wide one.
  const QFontMetricsF mono(monospacedFont(look::TextStyle::body));
  EXPECT_DOUBLE_EQ(mono.horizontalAdvance(QStringLiteral("iiii")), mono.horizontalAdvance(QStringLiteral("MMMM")));
}

}  // namespace
}  // namespace corvane::app::desktop
