/*
 * Pins the light and dark values of the colours and gradients and checks how resolve picks between
 * them for an appearance. Solid colours need only the appearance; gradients also take a rectangle,
 * which decides where they start and stop. Fading by an opacity is checked separately, over a
 * table of cases. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include "app/look/Palette.h"

namespace corvane::app::look {
namespace {

TEST(LookPalette, CanvasFollowsTheAppearanceAndNoneTakesLight) {
  EXPECT_EQ(Palette::canvas.resolve(Appearance::dark), QColor(0x09, 0x0C, 0x11));
  EXPECT_EQ(Palette::canvas.resolve(Appearance::light), QColor(0xE9, 0xE5, 0xDC));
  EXPECT_EQ(Palette::canvas.resolve(Appearance::none), QColor(0xE9, 0xE5, 0xDC));
  EXPECT_EQ(Palette::canvas.resolve(Appearance::dark).alpha(), 255);
}

TEST(LookPalette, SelectedColoursAreTheTextPairAndItsInverse) {
  EXPECT_EQ(Palette::selectedFill, Palette::text);
  EXPECT_EQ(Palette::selectedText.light, Palette::text.dark);
  EXPECT_EQ(Palette::selectedText.dark, Palette::text.light);
}

TEST(LookPalette, RailIsDarkInBothAppearances) {
  EXPECT_EQ(Palette::rail.resolve(Appearance::light), QColor(0x1C, 0x24, 0x30));
  EXPECT_EQ(Palette::rail.resolve(Appearance::dark), QColor(0x0C, 0x10, 0x16));
  for (const Appearance appearance : {Appearance::light, Appearance::dark, Appearance::none}) {
    EXPECT_EQ(Palette::railText.resolve(appearance), QColor(0xF7, 0xF5, 0xF0));
    EXPECT_EQ(signInText.resolve(appearance), QColor(0xF7, 0xF5, 0xF0));
    // Lightness in HSL is the mean of the largest and smallest channel: (48 + 28) / 2 = 38 for the
    // light rail and (22 + 12) / 2 = 17 for the dark one, so the pale rail text stays readable on
    // both.
    EXPECT_LT(Palette::rail.resolve(appearance).lightness(), 64);
  }
}

// An opaque colour takes the opacity as its alpha; a translucent one keeps its share of it, so
// fading a faded colour fades it further; an opacity outside 0 to 1 stops at the bound.
TEST(LookPalette, WithOpacityScalesTheColoursOwnAlpha) {
  struct Case {
    QColor color;
    qreal opacity;
    int alpha;
  };
  // Half of 255 is 127.5 and must round up to 128, while half of an alpha of 128 is exactly 64.
  const Case cases[] = {
      {QColor(10, 20, 30), 1.0, 255},     {QColor(10, 20, 30), 0.5, 128}, {QColor(10, 20, 30), 0.0, 0},
      {QColor(10, 20, 30, 128), 0.5, 64}, {QColor(10, 20, 30), 1.5, 255}, {QColor(10, 20, 30), -0.5, 0},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const QColor faded = withOpacity(cases[i].color, cases[i].opacity);
    EXPECT_EQ(faded.alpha(), cases[i].alpha) << "case " << i;
    // QColor::rgb() reports full alpha whatever the colour holds, so this compares the three
    // channels alone.
    EXPECT_EQ(faded.rgb(), cases[i].color.rgb()) << "case " << i;
  }
}

TEST(LookPalette, SingleColoursAndGradients) {
  EXPECT_EQ(connectingColor.resolve(Appearance::dark), QColor(0xE0, 0xA9, 0x3E));
  EXPECT_EQ(connectingColor.resolve(Appearance::light), QColor(0xB9, 0x80, 0x19));

  const QLinearGradient bubble = Palette::mineBubble.resolve(Appearance::dark, QRectF(0, 0, 100, 50));
  EXPECT_EQ(bubble.start(), QPointF(0, 0));
  // The bubble runs from corner to corner of its rectangle, while the backdrop below runs straight
  // down, ending at x = 0.
  EXPECT_EQ(bubble.finalStop(), QPointF(100, 50));
  ASSERT_EQ(bubble.stops().size(), 2);
  EXPECT_EQ(bubble.stops()[0].second, QColor(0x3A, 0x46, 0x60));
  EXPECT_EQ(bubble.stops()[1].second, QColor(0x2C, 0x35, 0x49));

  const QLinearGradient backdrop = signInBackdrop.resolve(Appearance::light, QRectF(0, 0, 100, 50));
  EXPECT_EQ(backdrop.finalStop(), QPointF(0, 50));
  EXPECT_EQ(backdrop.stops()[0].second, QColor(0x1C, 0x24, 0x30));
  EXPECT_EQ(backdrop.stops()[1].second, QColor(0x0E, 0x14, 0x1C));
}

}  // namespace
}  // namespace corvane::app::look
