// The one current appearance follows the application palette, tells each real change once, and
// runs a follower's restyling now and after each change while the follower lives.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QObject>
#include <QSignalSpy>

#include <memory>

#include "app/look/CurrentAppearance.h"
#include "app/look/LookAppearance.h"
#include "app/look/Palette.h"

namespace corvane::app::look {
namespace {

// The application palette of `appearance` while in scope.
class PaletteScope {
 public:
  explicit PaletteScope(Appearance appearance) : saved_(QGuiApplication::palette()) { install(appearance); }
  ~PaletteScope() { QGuiApplication::setPalette(saved_); }
  PaletteScope(const PaletteScope&) = delete;
  PaletteScope& operator=(const PaletteScope&) = delete;
  static void install(Appearance appearance) { QGuiApplication::setPalette(LookAppearance::paletteFor(appearance)); }

 private:
  QPalette saved_;
};

TEST(CurrentAppearance, ReadsTheApplicationPaletteWhenMade) {
  for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
    const PaletteScope scope(appearance);
    const CurrentAppearance current;
    EXPECT_EQ(current.appearance(), appearance);
    EXPECT_EQ(current.resolve(Palette::text), Palette::text.resolve(appearance));
  }
}

TEST(CurrentAppearance, TellsEachRealChangeOnce) {
  const PaletteScope scope(Appearance::light);
  const CurrentAppearance current;
  QSignalSpy changed(&current, &CurrentAppearance::changed);
  // A palette of the same appearance again, then a switch, then the same dark palette again.
  const Appearance steps[] = {Appearance::light, Appearance::dark, Appearance::dark, Appearance::light};
  const int expectedChanges[] = {0, 1, 1, 2};
  for (std::size_t step = 0; step < std::size(steps); ++step) {
    PaletteScope::install(steps[step]);
    EXPECT_EQ(current.appearance(), steps[step]) << "step " << step;
    EXPECT_EQ(changed.count(), expectedChanges[step]) << "step " << step;
  }
  EXPECT_EQ(changed.at(0).at(0).value<Appearance>(), Appearance::dark);
}

TEST(CurrentAppearance, FollowersRestyleNowAndOnEachChangeWhileTheyLive) {
  const PaletteScope scope(Appearance::light);
  const CurrentAppearance current;
  auto owner = std::make_unique<QObject>();
  std::vector<Appearance> seen;
  current.follow(owner.get(), [&] { seen.push_back(current.appearance()); });
  EXPECT_EQ(seen, std::vector<Appearance>{Appearance::light}) << "restyled at once";
  PaletteScope::install(Appearance::dark);
  EXPECT_EQ(seen, (std::vector<Appearance>{Appearance::light, Appearance::dark}));
  owner.reset();
  PaletteScope::install(Appearance::light);
  EXPECT_EQ(seen.size(), 2u) << "a follower that is gone is not run";
}

}  // namespace
}  // namespace corvane::app::look
