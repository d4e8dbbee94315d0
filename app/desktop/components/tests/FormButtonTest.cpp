/*
 * Checks form buttons in two steps: the pure function that turns role, shape and state into
 * colours and opacity, then the widget as it is really painted. The painting tests render a button
 * into an image and search its pixels for the one closest to an expected colour, so they need no
 * exact glyph positions.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>

#include <QApplication>
#include <QImage>

#include "app/desktop/components/FormButton.h"
#include "app/desktop/components/FormButtonLook.h"
#include "app/look/Palette.h"

namespace corvane::app::desktop {
namespace {

using Role = FormButtonRole;
using Shape = FormButtonShape;

TEST(FormButtonLook, TheRoleGivesTheTextColourAndTheShapeTheRest) {
  struct Case {
    Role role;
    Shape shape;
    bool enabled;
    bool pressed;
    look::DynamicColor text;
    bool outlined;
    double opacity;
  };
  // Disabled wins over the role: a destructive button then takes the secondary text colour at full
  // opacity. Pressing keeps the colour and only fades the button, to 0.6 when plain and 0.7 as a
  // capsule.
  const Case cases[] = {
      {Role::normal, Shape::plain, true, false, look::Palette::accent, false, 1.0},
      {Role::destructive, Shape::plain, true, false, look::Palette::danger, false, 1.0},
      {Role::destructive, Shape::plain, true, true, look::Palette::danger, false, 0.6},
      {Role::destructive, Shape::plain, false, false, look::Palette::secondaryText, false, 1.0},
      {Role::normal, Shape::capsule, true, false, look::Palette::text, true, 1.0},
      {Role::destructive, Shape::capsule, true, false, look::Palette::danger, true, 1.0},
      {Role::normal, Shape::capsule, true, true, look::Palette::text, true, 0.7},
      {Role::destructive, Shape::capsule, false, false, look::Palette::secondaryText, true, 1.0},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& test = cases[i];
    // The local `look` hides the namespace only for plain uses; before `::` the name still finds
    // the namespace, so `look::Palette` below works.
    const FormButtonLook look = formButtonLook(test.role, test.shape, test.enabled, test.pressed);
    EXPECT_EQ(look.text, test.text) << "case " << i;
    EXPECT_EQ(look.outlined, test.outlined) << "case " << i;
    EXPECT_DOUBLE_EQ(look.opacity, test.opacity) << "case " << i;
    if (test.outlined) {
      EXPECT_EQ(look.fill, look::Palette::surface) << "case " << i;
      EXPECT_EQ(look.border, look::Palette::line) << "case " << i;
    }
  }
}

// How near the button's painting comes to `colour`: the smallest sum of channel differences.
int nearest(const QImage& image, const QColor& colour) {
  // Stays at INT_MAX when no pixel is opaque enough, which fails an upper bound but passes a lower
  // one.
  int best = INT_MAX;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor seen = image.pixelColor(x, y);
      if (seen.alpha() < 200) continue;
      // For example, (200, 40, 50) against (210, 30, 50) gives 10 + 10 + 0 = 20.
      best = std::min(best, std::abs(seen.red() - colour.red()) + std::abs(seen.green() - colour.green()) +
                                std::abs(seen.blue() - colour.blue()));
    }
  }
  return best;
}

// The button is never shown, so it is given its hinted size here. The empty render flags leave out
// the window background, and what the button does not paint keeps the light surface colour.
QImage painted(FormButton& button) {
  button.resize(button.sizeHint());
  QImage image(button.size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(look::Palette::surface.resolve(look::Appearance::light));
  button.render(&image, {}, {}, QWidget::RenderFlags());
  return image;
}

TEST(FormButton, ADestructiveButtonIsDrawnInTheDangerColourInEitherShape) {
  const look::CurrentAppearance appearance;
  const QColor danger = look::Palette::danger.resolve(look::Appearance::light);
  for (const Shape shape : {Shape::plain, Shape::capsule}) {
    FormButton destructive(appearance, QStringLiteral("Leave this conversation"), Role::destructive, shape);
    FormButton normal(appearance, QStringLiteral("Leave this conversation"), Role::normal, shape);
    // Smoothed text may never reach the pure colour, hence a tolerance, with a wide gap to the
    // bound for the normal button.
    EXPECT_LE(nearest(painted(destructive), danger), 40) << static_cast<int>(shape);
    EXPECT_GT(nearest(painted(normal), danger), 120) << static_cast<int>(shape);
    EXPECT_EQ(destructive.accessibleName(), QStringLiteral("Leave this conversation"));
    // In a dialog, an auto-default button could be pressed by Enter from another field.
    EXPECT_FALSE(destructive.autoDefault());
    EXPECT_FALSE(destructive.isDefault());
  }
}

TEST(FormButton, APlainButtonMakesRoomForItsSymbolAndACapsuleKeepsItsHeight) {
  const look::CurrentAppearance appearance;
  FormButton bare(appearance, QStringLiteral("Copy URL"));
  FormButton withSymbol(appearance, QStringLiteral("Copy URL"), Role::normal, "doc.on.doc");
  EXPECT_EQ(withSymbol.sizeHint().width(), bare.sizeHint().width() + 22);
  EXPECT_EQ(bare.shape(), Shape::plain);
  // Its symbol is painted in the role's colour before the text.
  const QImage image = painted(withSymbol);
  // Only the leftmost 16 columns are searched, because the label has the same accent colour and
  // would match too.
  EXPECT_LE(nearest(image.copy(0, 0, 16, image.height()), look::Palette::accent.resolve(look::Appearance::light)), 40);

  FormButton capsule(appearance, QStringLiteral("Open"), Role::normal, Shape::capsule);
  EXPECT_EQ(capsule.sizeHint().height(), 30);
  EXPECT_EQ(capsule.minimumSizeHint(), capsule.sizeHint());
  // A fixed width policy keeps a layout from stretching the capsule past its hint.
  EXPECT_EQ(capsule.sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
}

}  // namespace
}  // namespace corvane::app::desktop
