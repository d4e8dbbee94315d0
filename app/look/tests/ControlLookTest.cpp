/*
 * Checks the rules that decide how controls look: when the focus ring shows, which colours buttons
 * take and when scroll bars appear. No widget is made; each rule is a function called with plain
 * values. The colour tests run in both appearances from one shared list, and judge legibility by a
 * contrast ratio worked out here, so a changed palette colour can fail them without any change to
 * the rules.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "app/look/ControlLook.h"
#include "app/look/Palette.h"

namespace corvane::app::look {
namespace {

constexpr Appearance kAppearances[] = {Appearance::light, Appearance::dark};

// The WCAG contrast ratio of two opaque colours.
double contrast(const QColor& one, const QColor& other) {
  // Relative luminance: each channel is made linear, then weighted. The weights add up to 1, so
  // black gives 0 and white gives 1.
  const auto luminance = [](const QColor& color) {
    const auto channel = [](double value) {
      return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) + 0.0722 * channel(color.blueF());
  };
  const double lighter = std::max(luminance(one), luminance(other));
  const double darker = std::min(luminance(one), luminance(other));
  // The added 0.05 keeps black from dividing by zero. Black against white gives 1.05 / 0.05 = 21,
  // and equal colours give 1; the order of the arguments does not matter.
  return (lighter + 0.05) / (darker + 0.05);
}

TEST(ControlLookRules, KeyboardFocusShowsTheRingAndClicksDoNot) {
  // Getting the window back says nothing about keyboard or mouse, so that reason must leave the
  // ring as it was.
  const std::pair<Qt::FocusReason, FocusRingChange> cases[] = {
      {Qt::TabFocusReason, FocusRingChange::show},       {Qt::BacktabFocusReason, FocusRingChange::show},
      {Qt::ShortcutFocusReason, FocusRingChange::show},  {Qt::MouseFocusReason, FocusRingChange::hide},
      {Qt::PopupFocusReason, FocusRingChange::hide},     {Qt::OtherFocusReason, FocusRingChange::hide},
      {Qt::MenuBarFocusReason, FocusRingChange::hide},   {Qt::ActiveWindowFocusReason, FocusRingChange::keep},
  };
  for (const auto& [reason, change] : cases) EXPECT_EQ(focusRingChange(reason), change) << reason;
}

TEST(ControlLookRules, TheRingIsTheAccentAndStandsOutFromTheSurfaces) {
  for (const Appearance appearance : kAppearances) {
    EXPECT_EQ(focusRingColor(appearance), Palette::accent.resolve(appearance));
    for (const DynamicColor& ground : {Palette::surface, Palette::canvas, Palette::field}) {
      // 3.0 is the least contrast WCAG asks of parts that are not text.
      EXPECT_GE(contrast(focusRingColor(appearance), ground.resolve(appearance)), 3.0);
    }
  }
}

TEST(ControlLookRules, ButtonTextReadsOnItsFillInEveryState) {
  for (const Appearance appearance : kAppearances) {
    for (const ButtonRole role :
         {ButtonRole::plain, ButtonRole::primary, ButtonRole::destructive, ButtonRole::destructivePrimary}) {
      for (const ButtonState state : {ButtonState::normal, ButtonState::hovered, ButtonState::pressed}) {
        const ButtonColors colors = buttonColors(appearance, role, state);
        // 4.5 is the WCAG AA minimum for text of normal size. The disabled state is left out of
        // this loop because its text is meant to be fainter; it is compared with the normal state
        // below.
        EXPECT_GE(contrast(colors.text, colors.fill), 4.5)
            << static_cast<int>(appearance) << " " << static_cast<int>(role) << " " << static_cast<int>(state);
      }
    }
    // The primary button is the accent; a plain one is the palette's fill with its line.
    EXPECT_EQ(buttonColors(appearance, ButtonRole::primary, ButtonState::normal).fill,
              Palette::accent.resolve(appearance));
    EXPECT_EQ(buttonColors(appearance, ButtonRole::plain, ButtonState::normal).fill, Palette::fill.resolve(appearance));
    EXPECT_EQ(buttonColors(appearance, ButtonRole::plain, ButtonState::normal).border, Palette::line.resolve(appearance));
    // A destructive button writes its word in the danger colour, or is filled with it as the default.
    EXPECT_EQ(buttonColors(appearance, ButtonRole::destructive, ButtonState::normal).text,
              Palette::danger.resolve(appearance));
    EXPECT_EQ(buttonColors(appearance, ButtonRole::destructivePrimary, ButtonState::normal).fill,
              Palette::danger.resolve(appearance));
    // Disabled reads as such: fainter than enabled.
    EXPECT_LT(contrast(buttonColors(appearance, ButtonRole::plain, ButtonState::disabled).text,
                       Palette::fill.resolve(appearance)),
              contrast(buttonColors(appearance, ButtonRole::plain, ButtonState::normal).text,
                       Palette::fill.resolve(appearance)));
  }
}

TEST(ControlLookRules, ScrollBarsShowOnlyWithSomethingToScrollInThePalettesText) {
  // Equal or reversed ends leave nothing to scroll, while a single step, 0 to 1, is enough.
  EXPECT_FALSE(scrollBarShows(0, 0));
  EXPECT_FALSE(scrollBarShows(5, 5));
  EXPECT_FALSE(scrollBarShows(10, 0));
  EXPECT_TRUE(scrollBarShows(0, 1));
  for (const Appearance appearance : kAppearances) {
    const QColor rest = scrollHandleColor(appearance, false);
    const QColor active = scrollHandleColor(appearance, true);
    // rgb() leaves out the handle's transparency, so this compares the colour alone and the alpha
    // is checked on its own below.
    EXPECT_EQ(rest.rgb(), Palette::text.resolve(appearance).rgb());
    EXPECT_GT(rest.alphaF(), 0.1);
    EXPECT_GT(active.alphaF(), rest.alphaF());
  }
}

}  // namespace
}  // namespace corvane::app::look
