#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QVariantMap>
#include <climits>
#include <optional>
#include <string>
#include <vector>

#include "app/async/QtThreadExecutor.h"
#include "app/async/Run.h"
#include "app/async/tests/TestSupport.h"
#include "app/platform/DesktopNotifications.h"
#include "app/platform/DockBadge.h"
#include "app/platform/tests/FakeDesktopBus.h"

// The badge and notification permission on a private session bus, which the test
// "platform.desktop_bus.private_bus" starts (tests/with_private_bus.sh); elsewhere only the parts
// that need no bus run.

namespace corvane::app::platform {
namespace {

bool onPrivateDesktopBus() { return !qEnvironmentVariableIsEmpty("CORVANE_PLATFORM_PRIVATE_BUS"); }

#define REQUIRE_PRIVATE_DESKTOP_BUS() \
  if (!onPrivateDesktopBus()) GTEST_SKIP() << "runs on a private session bus (tests/with_private_bus.sh)"

struct BadgeCase {
  int count;
  std::optional<std::string> label;
  qint64 shownCount;
};
const BadgeCase kBadgeCases[] = {
    {0, std::nullopt, 0},  {-3, std::nullopt, 0}, {1, "1", 1},       {99, "99", 99},
    {100, "99+", 99},      {5000, "99+", 99},     {INT_MIN, std::nullopt, 0},
};

TEST(DockBadgeLabel, CountsBecomeLabelsAndTitles) {
  std::vector<std::optional<std::string>> titles;
  DockBadgeOutlets noBus{QDBusConnection(QStringLiteral("corvane-no-such-connection")),
                         [&](const std::optional<std::string>& label) { titles.push_back(label); }};
  for (const auto& c : kBadgeCases) {
    EXPECT_EQ(DockBadge::label(c.count), c.label) << c.count;
    DockBadge::set(c.count, noBus);  // without a bus only the title changes, and nothing fails
  }
  ASSERT_EQ(titles.size(), std::size(kBadgeCases));
  for (std::size_t i = 0; i < titles.size(); ++i) EXPECT_EQ(titles[i], kBadgeCases[i].label) << i;
  EXPECT_EQ(DockBadge::windowTitle(std::nullopt), "Corvane Chat");
  EXPECT_EQ(DockBadge::windowTitle("99+"), "Corvane Chat (99+)");
  DockBadge::set(3, DockBadgeOutlets{QDBusConnection(QStringLiteral("corvane-no-such-connection")), {}});
}

class DesktopBusTest : public ::testing::Test {
 protected:
  void SetUp() override { REQUIRE_PRIVATE_DESKTOP_BUS(); }

  // Runs DesktopNotifications::start on the main thread, pumping its event loop (the fake server lives there).
  async::detail::Outcome<bool> askPermission(QDBusConnection bus = QDBusConnection::sessionBus()) {
    std::optional<async::detail::Outcome<bool>> outcome;
    async::start<bool>(mainThread, DesktopNotifications::start(NotificationOptions{}, bus),
                       [&](async::detail::Outcome<bool> result) { outcome.emplace(std::move(result)); });
    EXPECT_TRUE(async::testing::pumpUntil([&] { return outcome.has_value(); }));
    return outcome ? std::move(*outcome) : async::detail::Outcome<bool>{};
  }

  async::MainThreadExecutor mainThread;
};

TEST_F(DesktopBusTest, TheBadgeGoesOutAsTheLauncherEntrySignal) {
  testing::LauncherSignalCatcher catcher(QStringLiteral("launcher-listener"));
  ASSERT_TRUE(catcher.listening());
  std::vector<std::optional<std::string>> titles;
  const DockBadgeOutlets outlets{QDBusConnection::sessionBus(),
                                 [&](const std::optional<std::string>& label) { titles.push_back(label); }};
  for (const auto& c : kBadgeCases) {
    SCOPED_TRACE(c.count);
    const auto before = catcher.heard.size();
    DockBadge::set(c.count, outlets);
    ASSERT_TRUE(async::testing::pumpUntil([&] { return catcher.heard.size() > before; }));
    const QDBusMessage& update = catcher.heard.back();
    EXPECT_EQ(update.signature(), QStringLiteral("sa{sv}"));
    ASSERT_EQ(update.arguments().size(), 2);
    EXPECT_EQ(update.arguments()[0].toString(), QStringLiteral("application://com.corvane.chat.desktop"));
    QVariantMap properties;
    update.arguments()[1].value<QDBusArgument>() >> properties;
    EXPECT_EQ(properties.value("count-visible").toBool(), c.label.has_value());
    EXPECT_EQ(properties.value("count").metaType().id(), QMetaType::LongLong);
    EXPECT_EQ(properties.value("count").toLongLong(), c.shownCount);
    EXPECT_EQ(titles.back(), c.label);
  }
}

TEST_F(DesktopBusTest, PermissionFollowsTheNotificationServer) {
  const auto absent = askPermission();
  ASSERT_FALSE(absent.failure);
  EXPECT_FALSE(*absent.value);  // no server is no error

  testing::FakeNotificationServer server(QStringLiteral("notification-server"));
  ASSERT_TRUE(server.registered());
  const auto present = askPermission();
  ASSERT_FALSE(present.failure);
  EXPECT_TRUE(*present.value);
  // The server answers what a client of the notification service asks first (asynchronously: it
  // is served on this thread).
  const auto askServer = [](const char* method) {
    QDBusPendingCall pending = QDBusConnection::sessionBus().asyncCall(QDBusMessage::createMethodCall(
        "org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.Notifications", method));
    EXPECT_TRUE(async::testing::pumpUntil([&] { return pending.isFinished(); }));
    return pending.reply();
  };
  EXPECT_EQ(askServer("GetServerInformation").signature(), QStringLiteral("ssss"));
  EXPECT_EQ(askServer("GetCapabilities").signature(), QStringLiteral("as"));
}

// Run by CTest with a session bus address that leads nowhere.
TEST(DesktopBusMissing, PermissionFailsWithTheBusError) {
  if (qEnvironmentVariableIsEmpty("CORVANE_NO_SESSION_BUS_TEST")) GTEST_SKIP() << "runs with a bus that leads nowhere";
  async::MainThreadExecutor mainThread;
  std::optional<async::detail::Outcome<bool>> outcome;
  async::start<bool>(mainThread, DesktopNotifications::start(NotificationOptions{}),
                     [&](async::detail::Outcome<bool> result) { outcome.emplace(std::move(result)); });
  ASSERT_TRUE(async::testing::pumpUntil([&] { return outcome.has_value(); }));
  ASSERT_TRUE(outcome->failure);
  try {
    std::rethrow_exception(outcome->failure);
  } catch (const DesktopBusError& error) {
    EXPECT_EQ(error.name.rfind("org.freedesktop.DBus.Error.", 0), 0u) << error.name;
    EXPECT_NE(std::string(error.what()).find(error.name), std::string::npos);
  }
  DockBadge::set(5);  // no bus: nothing happens, nothing fails
}

}  // namespace
}  // namespace corvane::app::platform
