#include <gtest/gtest.h>

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <vector>

#include "app/look/LookAppearance.h"
#include "app/look/Palette.h"
#include "app/look/tests/FakePortal.h"

namespace corvane::app::look {
namespace {

// Keeps the application palette of the platform across a test that installs ours.
class LookAppearanceTest : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = QGuiApplication::palette(); }
  void TearDown() override { QGuiApplication::setPalette(saved_); }

  static void installPlatformWindowColor(const QColor& window) {
    QPalette palette = QGuiApplication::palette();
    palette.setColor(QPalette::Window, window);
    QGuiApplication::setPalette(palette);
  }

 private:
  QPalette saved_;
};

// A bus connection that is not connected: no portal at all.
QDBusConnection noBus() { return QDBusConnection(QStringLiteral("corvane-look-no-bus")); }

TEST(LookColorScheme, ReadsOneOrTwoVariantLayers) {
  const auto layered = [](uint scheme, int layers) {
    QVariant value(scheme);
    for (int i = 0; i < layers; ++i) value = QVariant::fromValue(QDBusVariant(value));
    return value;
  };
  struct Case {
    QVariant answer;
    std::optional<Appearance> appearance;
  };
  const std::vector<Case> cases = {
      {layered(1, 1), Appearance::dark},  {layered(1, 2), Appearance::dark},
      {layered(2, 1), Appearance::light}, {layered(2, 2), Appearance::light},
      {layered(0, 2), std::nullopt},      {layered(7, 1), std::nullopt},
      {layered(1, 3), std::nullopt},      {QVariant(QStringLiteral("dark")), std::nullopt},
      {QVariant(1), std::nullopt},
  };
  for (size_t index = 0; index < cases.size(); ++index) {
    EXPECT_EQ(LookAppearance::appearanceOfColorScheme(cases[index].answer), cases[index].appearance)
        << "case " << index;
  }
}

TEST_F(LookAppearanceTest, WithoutAPortalThePlatformWindowColourDecides) {
  installPlatformWindowColor(QColor(0x20, 0x20, 0x24));
  LookAppearance dark(noBus());
  EXPECT_EQ(dark.appearance(), Appearance::dark);
  // Ours is installed now and is dark: a second reading still sees the platform's colour only
  // through what it captured at start.
  EXPECT_EQ(QGuiApplication::palette().color(QPalette::Window), Palette::canvas.resolve(Appearance::dark));
  dark.setPreference(QStringLiteral("system"));
  EXPECT_EQ(dark.appearance(), Appearance::dark);

  installPlatformWindowColor(QColor(0xF0, 0xF0, 0xF0));
  LookAppearance light(noBus());
  EXPECT_EQ(light.appearance(), Appearance::light);
  EXPECT_EQ(QGuiApplication::palette().color(QPalette::Window), Palette::canvas.resolve(Appearance::light));
}

TEST_F(LookAppearanceTest, ThePreferenceOverridesAndSignalsOnlyChanges) {
  installPlatformWindowColor(QColor(0xF0, 0xF0, 0xF0));
  LookAppearance look(noBus());
  QSignalSpy changes(&look, &LookAppearance::appearanceChanged);
  look.setPreference(QStringLiteral("dark"));
  EXPECT_EQ(look.appearance(), Appearance::dark);
  look.setPreference(QStringLiteral("dark"));
  look.setPreference(QStringLiteral("light"));
  look.setPreference(QStringLiteral("Dark"));  // not a value of the setting: the system's
  ASSERT_EQ(changes.size(), 2);
  EXPECT_EQ(changes[0][0].value<Appearance>(), Appearance::dark);
  EXPECT_EQ(changes[1][0].value<Appearance>(), Appearance::light);
  EXPECT_EQ(look.appearance(), Appearance::light);
}

TEST(LookApplicationPalette, ComesFromThePalettesColours) {
  for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
    const QPalette palette = LookAppearance::paletteFor(appearance);
    EXPECT_EQ(palette.color(QPalette::Window), Palette::canvas.resolve(appearance));
    EXPECT_EQ(palette.color(QPalette::Base), Palette::field.resolve(appearance));
    EXPECT_EQ(palette.color(QPalette::Text), Palette::text.resolve(appearance));
    EXPECT_EQ(palette.color(QPalette::Highlight), Palette::accent.resolve(appearance));
    EXPECT_EQ(palette.color(QPalette::Button), Palette::fill.resolve(appearance));
    EXPECT_EQ(palette.color(QPalette::PlaceholderText), Palette::secondaryText.resolve(appearance));
    EXPECT_EQ(palette.color(QPalette::ButtonText), Palette::text.resolve(appearance));
    // A disabled command reads apart from an enabled one.
    for (const QPalette::ColorRole role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText}) {
      EXPECT_EQ(palette.color(QPalette::Disabled, role), Palette::tertiaryText.resolve(appearance));
      EXPECT_NE(palette.color(QPalette::Disabled, role), palette.color(QPalette::Active, role));
    }
  }
}

// These run on a private session bus (dbus-run-session), started by the test
// "look.LookPortal.private_bus"; elsewhere they are skipped.
class LookPortalTest : public LookAppearanceTest {
 protected:
  void SetUp() override {
    if (qEnvironmentVariableIsEmpty("CORVANE_LOOK_PRIVATE_BUS")) GTEST_SKIP() << "needs a private session bus";
    LookAppearanceTest::SetUp();
    // A light platform, so that a dark portal answer shows.
    installPlatformWindowColor(QColor(0xF0, 0xF0, 0xF0));
  }

  static std::unique_ptr<LookAppearance> settledLook() {
    auto look = std::make_unique<LookAppearance>(QDBusConnection::sessionBus());
    EXPECT_TRUE(QTest::qWaitFor([&look] { return look->portalSettled(); }, 10000));
    return look;
  }

  // Returns once everything that reached the program's connection before the portal's answer to
  // a Read of ours has been handed on: the answer is handed on after it.
  static void roundTripThroughThePortal() {
    QDBusMessage read = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("Read"));
    read << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme");
    QDBusPendingCallWatcher answer(QDBusConnection::sessionBus().asyncCall(read));
    QSignalSpy finished(&answer, &QDBusPendingCallWatcher::finished);
    ASSERT_TRUE(QTest::qWaitFor([&finished] { return !finished.isEmpty(); }, 10000));
  }

  static bool becomes(const LookAppearance& look, Appearance appearance) {
    return QTest::qWaitFor([&look, appearance] { return look.appearance() == appearance; }, 10000);
  }

  // A portal that has come up with the dark scheme: the look takes it, then follows its switch to
  // light.
  static void followsDarkThenLight(FakeSettingsPortal& portal, const LookAppearance& look) {
    ASSERT_TRUE(portal.registered());
    ASSERT_TRUE(becomes(look, Appearance::dark));
    portal.changeScheme(2);
    ASSERT_TRUE(becomes(look, Appearance::light));
  }
};

TEST_F(LookPortalTest, AnswersInOneAndTwoLayersSetTheAppearance) {
  struct Case {
    uint scheme;
    int layers;
    Appearance appearance;
  };
  const std::vector<Case> cases = {{1, 1, Appearance::dark},
                                   {1, 2, Appearance::dark},
                                   {2, 2, Appearance::light},
                                   {2, 1, Appearance::light},
                                   {0, 2, Appearance::light}};  // no preference: the platform's
  for (size_t index = 0; index < cases.size(); ++index) {
    FakeSettingsPortal portal(cases[index].scheme, cases[index].layers, QStringLiteral("corvane-look-fake-portal"));
    ASSERT_TRUE(portal.registered());
    const auto look = settledLook();
    EXPECT_EQ(portal.reads(), 1) << "case " << index;
    EXPECT_EQ(look->appearance(), cases[index].appearance) << "case " << index;
  }
}

TEST_F(LookPortalTest, NoPortalLeavesThePlatformsAppearance) {
  installPlatformWindowColor(QColor(0x10, 0x10, 0x10));
  const auto look = settledLook();
  EXPECT_EQ(look->appearance(), Appearance::dark);
}

TEST_F(LookPortalTest, FollowsSettingChangedWithOneSignalPerChange) {
  FakeSettingsPortal portal(2, 2, QStringLiteral("corvane-look-fake-portal"));
  ASSERT_TRUE(portal.registered());
  const auto look = settledLook();
  ASSERT_EQ(look->appearance(), Appearance::light);
  QSignalSpy changes(look.get(), &LookAppearance::appearanceChanged);
  portal.changeOtherSetting();
  portal.changeScheme(1);
  portal.changeScheme(1);
  portal.changeScheme(2);  // signals arrive in order: this one comes after the others
  ASSERT_TRUE(QTest::qWaitFor([&changes] { return changes.size() >= 2; }, 10000));
  ASSERT_EQ(changes.size(), 2);
  EXPECT_EQ(changes[0][0].value<Appearance>(), Appearance::dark);
  EXPECT_EQ(changes[1][0].value<Appearance>(), Appearance::light);
  portal.changeScheme(1);
  ASSERT_TRUE(becomes(*look, Appearance::dark));
  EXPECT_EQ(QGuiApplication::palette().color(QPalette::Window), Palette::canvas.resolve(Appearance::dark));
}

// The bus may start the portal only when the first read reaches it, or the portal may start after
// the program; either way its scheme and its changes are followed.
TEST_F(LookPortalTest, FollowsAPortalThatStartsAfterTheProgram) {
  const auto look = settledLook();
  ASSERT_EQ(look->appearance(), Appearance::light);  // no portal yet: the platform's
  FakeSettingsPortal portal(1, 2, QStringLiteral("corvane-look-fake-portal"));
  followsDarkThenLight(portal, *look);
}

TEST_F(LookPortalTest, FollowsAPortalThatRestarts) {
  auto first = std::make_unique<FakeSettingsPortal>(2, 2, QStringLiteral("corvane-look-fake-portal"));
  ASSERT_TRUE(first->registered());
  const auto look = settledLook();
  ASSERT_EQ(look->appearance(), Appearance::light);
  first.reset();
  // The desktop turned dark while no portal ran: the new one tells it only when asked.
  FakeSettingsPortal second(1, 1, QStringLiteral("corvane-look-fake-portal-again"));
  followsDarkThenLight(second, *look);
}

TEST_F(LookPortalTest, IgnoresSettingChangedFromANameThatIsNotThePortal) {
  FakeSettingsPortal portal(2, 2, QStringLiteral("corvane-look-fake-portal"));
  ASSERT_TRUE(portal.registered());
  const auto look = settledLook();
  ASSERT_EQ(look->appearance(), Appearance::light);
  QSignalSpy changes(look.get(), &LookAppearance::appearanceChanged);
  // A listener of every sender makes the bus bring the impostor's signal to the program's connection.
  const SettingChangedListener listener(QDBusConnection::sessionBus());
  sendSchemeChangeAsImpostor(1);
  ASSERT_TRUE(QTest::qWaitFor([&listener] { return listener.heard() == 1; }, 10000));
  roundTripThroughThePortal();
  EXPECT_TRUE(changes.isEmpty());
  EXPECT_EQ(look->appearance(), Appearance::light);
  portal.changeScheme(1);  // the portal itself is still followed
  ASSERT_TRUE(becomes(*look, Appearance::dark));
}

TEST_F(LookPortalTest, ThePreferenceOverridesThePortal) {
  FakeSettingsPortal portal(1, 2, QStringLiteral("corvane-look-fake-portal"));
  ASSERT_TRUE(portal.registered());
  const auto look = settledLook();
  const auto follower = settledLook();  // follows the system, to know when a change arrived
  ASSERT_EQ(look->appearance(), Appearance::dark);
  look->setPreference(QStringLiteral("light"));
  EXPECT_EQ(look->appearance(), Appearance::light);
  QSignalSpy followed(follower.get(), &LookAppearance::appearanceChanged);
  portal.changeScheme(2);
  portal.changeScheme(1);
  ASSERT_TRUE(QTest::qWaitFor([&followed] { return followed.size() == 2; }, 10000));
  EXPECT_EQ(look->appearance(), Appearance::light);
  look->setPreference(QStringLiteral("system"));
  EXPECT_EQ(look->appearance(), Appearance::dark);
  look->setPreference(QStringLiteral("dark"));
  portal.changeScheme(2);
  ASSERT_TRUE(QTest::qWaitFor([&follower] { return follower->appearance() == Appearance::light; }, 10000));
  EXPECT_EQ(look->appearance(), Appearance::dark);
}

}  // namespace
}  // namespace corvane::app::look
