// The tray icon: whether closing the last window quits or leaves the program behind its tray icon,
// the tooltip and badge of the unread count, and the icon's menu and click.
#include <gtest/gtest.h>

#include <QAction>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QSystemTrayIcon>
#include <limits>

#include "app/desktop/components/WidgetLook.h"
#include "app/desktop/shell/TrayIcon.h"
#include "app/desktop/shell/TrayRules.h"
#include "app/desktop/testing/OffscreenWidgets.h"

namespace corvane::app::desktop {
namespace {

// The two flags are opposites: whichever way the tray question goes, exactly one of them is set.
TEST(TrayRulesTest, ATrayKeepsTheProgramAfterTheLastWindowAndWithoutOneClosingQuits) {
  EXPECT_EQ(lastWindowRule(true), (LastWindowRule{true, false}));
  EXPECT_EQ(lastWindowRule(false), (LastWindowRule{false, true}));
}

TEST(TrayRulesTest, TheTooltipAndBadgeCountUnreadChats) {
  struct Case {
    int count;
    const char* toolTip;
    std::optional<std::string> badge;
  };
  // The edges of the rule: anything below 1 gives the plain name and no badge, 1 takes the
  // singular, 99 is the last exact number, and from 100 on both texts are capped at 99+. The int
  // limits show that extreme counts take the same two paths.
  const Case cases[] = {
      {std::numeric_limits<int>::min(), "Corvane Chat", std::nullopt},
      {-1, "Corvane Chat", std::nullopt},
      {0, "Corvane Chat", std::nullopt},
      {1, "Corvane Chat: 1 unread chat", "1"},
      {2, "Corvane Chat: 2 unread chats", "2"},
      {99, "Corvane Chat: 99 unread chats", "99"},
      {100, "Corvane Chat: 99+ unread chats", "99+"},
      {std::numeric_limits<int>::max(), "Corvane Chat: 99+ unread chats", "99+"},
  };
  for (const Case& each : cases) {
    EXPECT_EQ(trayToolTip(each.count), each.toolTip) << each.count;
    EXPECT_EQ(trayBadgeText(each.count), each.badge) << each.count;
  }
}

struct TrayHookCalls {
  int opened = 0;
  int quit = 0;
};

// The hooks keep a reference to the counters, so the caller must declare them before the icon and
// let them outlive it.
std::unique_ptr<TrayIcon> recordingTrayIcon(TrayHookCalls& calls) {
  return std::make_unique<TrayIcon>(QIcon(symbolPixmap("BrandMark", std::nullopt, 64, kSymbolRatio)),
                                    TrayIcon::Hooks{[&calls] { ++calls.opened; }, [&calls] { ++calls.quit; }});
}

TEST(TrayIconTest, TheMenuOpensTheWindowOrQuitsAndAClickOpensTheWindow) {
  TrayHookCalls calls;
  const std::unique_ptr<TrayIcon> tray = recordingTrayIcon(calls);
  QStringList texts;
  // Separators are left out of the comparison, so the menu may group its entries without changing
  // the expected texts.
  for (QAction* action : tray->menu().actions()) {
    if (!action->isSeparator()) texts << action->text();
  }
  ASSERT_EQ(texts, (QStringList{"Open Corvane Chat", "Quit"}));
  EXPECT_EQ(tray->icon().contextMenu(), &tray->menu());

  // The first and last actions are triggered by position, which relies on no separator standing at
  // either end of the menu.
  tray->menu().actions().front()->trigger();
  EXPECT_EQ(calls.opened, 1);
  EXPECT_EQ(calls.quit, 0);
  tray->menu().actions().back()->trigger();
  EXPECT_EQ(calls.quit, 1);

  // The signal is emitted by hand, as no desktop panel is there to click on. One opening from the
  // menu plus one for each of the two reasons makes 3.
  for (const auto reason : {QSystemTrayIcon::Trigger, QSystemTrayIcon::DoubleClick}) {
    emit tray->icon().activated(reason);
  }
  EXPECT_EQ(calls.opened, 3);
  // The context menu shows itself; the middle button does nothing here.
  for (const auto reason : {QSystemTrayIcon::Context, QSystemTrayIcon::MiddleClick}) {
    emit tray->icon().activated(reason);
  }
  EXPECT_EQ(calls.opened, 3);
  EXPECT_EQ(calls.quit, 1);
}

TEST(TrayIconTest, TheCountShowsInTheTooltipAndOnThePicture) {
  TrayHookCalls calls;
  const std::unique_ptr<TrayIcon> tray = recordingTrayIcon(calls);
  EXPECT_EQ(tray->icon().toolTip(), QStringLiteral("Corvane Chat"));
  // The picture without a badge is the reference for both later comparisons, taken at the same 32
  // by 32 size so that only the drawing can differ.
  const QImage plain = tray->icon().icon().pixmap(32, 32).toImage();

  tray->setUnreadCount(3);
  EXPECT_EQ(tray->icon().toolTip(), QStringLiteral("Corvane Chat: 3 unread chats"));
  const QImage badged = tray->icon().icon().pixmap(32, 32).toImage();
  EXPECT_NE(badged, plain) << "no badge drawn";

  // Going back to 0 must give exactly the first picture, which fails if a badge is painted over
  // the previous picture instead of the original icon.
  tray->setUnreadCount(0);
  EXPECT_EQ(tray->icon().toolTip(), QStringLiteral("Corvane Chat"));
  EXPECT_EQ(tray->icon().icon().pixmap(32, 32).toImage(), plain) << "the badge stays after the count went";

  // The pictures side by side, as a panel would show them.
  QWidget strip;
  // The strip owns the layout and the labels, so they go with it at the end of the test.
  auto* row = new QHBoxLayout(&strip);
  for (const char* badge : {"", "1", "12", "99+"}) {
    auto* picture = new QLabel(&strip);
    picture->setPixmap(
        badgedTrayIcon(QIcon(symbolPixmap("BrandMark", std::nullopt, 64, kSymbolRatio)), badge).pixmap(48, 48));
    row->addWidget(picture);
  }
  for (const look::Appearance appearance : testing::kScreenshotAppearances) {
    testing::saveScreenshot(strip, QStringLiteral("shell"), QStringLiteral("tray-icon"), appearance);
  }
}

}  // namespace
}  // namespace corvane::app::desktop
