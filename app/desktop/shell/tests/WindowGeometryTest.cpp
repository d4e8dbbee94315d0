// The main window's saved geometry: the rule on saved rectangles (a table), and real windows
// saved, restored, and given their default when what was saved no longer fits.
#include <gtest/gtest.h>

#include <QDataStream>
#include <QIODevice>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QWidget>

#include "app/desktop/shell/WindowGeometry.h"
#include "app/desktop/shell/WindowGeometryRule.h"

namespace corvane::app::desktop {
namespace {

// Bytes in QWidget::saveGeometry's form with these rectangles, of `version`.
QByteArray savedGeometryBytes(QRect frame, QRect normal, quint16 version = 3) {
  QByteArray bytes;
  QDataStream stream(&bytes, QIODevice::WriteOnly);
  // Qt writes saved geometry with this stream version, so the bytes must be encoded the same way
  // to be read back.
  stream.setVersion(QDataStream::Qt_4_0);
  // The fields carry no names, so their order and widths are the format: a header with the
  // version, the frame and normal rectangles, the screen number, the maximized and full-screen
  // flags, the screen's width and the geometry.
  stream << quint32(0x1D9D0CB) << version << quint16(0) << frame << normal << qint32(0) << quint8(0) << quint8(0)
         << qint32(1920) << normal;
  return bytes;
}

TEST(WindowGeometryRuleTest, ReadsOnlyWhatQtSavedAndKeepsCoordinatesNear) {
  // Bytes from a real window come first, so the reader is held to what Qt writes and not only to
  // the helper above.
  QWidget window;
  window.setGeometry(40, 50, 300, 200);
  const std::optional<SavedWindowRects> fromQt = readSavedWindowRects(window.saveGeometry());
  ASSERT_TRUE(fromQt);
  EXPECT_EQ(fromQt->normal, QRect(40, 50, 300, 200));

  const QRect plain(10, 10, 400, 300);
  EXPECT_TRUE(readSavedWindowRects(savedGeometryBytes(plain, plain)));
  EXPECT_FALSE(readSavedWindowRects({}));
  EXPECT_FALSE(readSavedWindowRects(QByteArray("not a geometry at all")));
  // The header takes 4 + 2 + 2 = 8 bytes, so 12 bytes end inside the first rectangle.
  EXPECT_FALSE(readSavedWindowRects(savedGeometryBytes(plain, plain).left(12))) << "cut short";
  EXPECT_FALSE(readSavedWindowRects(savedGeometryBytes(plain, plain, 9))) << "a version Qt cannot read";
  // The frame is good and only the normal rectangle is inverted, with a width of 1 - 5 + 1 = -3,
  // so both rectangles have to be checked.
  EXPECT_FALSE(readSavedWindowRects(savedGeometryBytes(plain, QRect(QPoint(5, 5), QPoint(1, 1)))));
  // The value still fits an int, so the rectangle itself is valid and is refused for its distance
  // alone.
  const QRect far(QPoint(2'000'000'000, 0), QSize(400, 300));
  EXPECT_FALSE(readSavedWindowRects(savedGeometryBytes(far, far))) << "coordinates far off any desktop";
}

TEST(WindowGeometryRuleTest, AWindowFitsWhenItIsBigEnoughAndOnAScreen) {
  // Two screens side by side: the second runs from x 1920 to 3200 and is 56 pixels shorter than
  // the first.
  const std::vector<QRect> screens{QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)};
  const QSize minimum(820, 560);
  struct Case {
    const char* name;
    QRect frame;
    bool fits;
  };
  // The corner cases differ in what stays visible: from -1000, -670 a window of 1100 by 720 leaves
  // 100 by 50 pixels on screen, which is enough, and from -1050, -690 it leaves 50 by 30, which is
  // not. The window across both screens shows 420 pixels of its width on the first and 680 on the
  // second.
  const Case cases[] = {
      {"on the first screen", QRect(100, 100, 1100, 720), true},
      {"on the second screen", QRect(2000, 100, 900, 600), true},
      {"across both", QRect(1500, 100, 1100, 720), true},
      {"a grabbable corner left on screen", QRect(-1000, -670, 1100, 720), true},
      {"too little left on screen", QRect(-1050, -690, 1100, 720), false},
      {"right of every screen", QRect(3300, 100, 1100, 720), false},
      {"below every screen", QRect(100, 1100, 1100, 720), false},
      {"where an unplugged screen was", QRect(-2000, 0, 1100, 720), false},
      {"narrower than the minimum", QRect(100, 100, 600, 720), false},
      {"lower than the minimum", QRect(100, 100, 1100, 300), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(savedWindowFits(SavedWindowRects{c.frame, c.frame}, screens, minimum), c.fits) << c.name;
  }
  EXPECT_FALSE(savedWindowFits(SavedWindowRects{QRect(100, 100, 1100, 720), QRect(100, 100, 1100, 720)}, {}, minimum))
      << "no screen at all";
}

// A window like the main one, scaled to the test's offscreen screen.
class WindowGeometryTest : public ::testing::Test {
 protected:
  // The saved sizes used below differ from this default, so a window's size alone tells whether it
  // was restored.
  static constexpr QSize kDefault{400, 300};
  static constexpr QSize kMinimum{200, 150};

  // The settings outlast a test, so the key is removed to keep one test's geometry from reaching
  // the next.
  ~WindowGeometryTest() override { QSettings().remove(key); }

  static std::unique_ptr<QWidget> freshWindow() {
    auto window = std::make_unique<QWidget>();
    window->resize(kDefault);
    window->setMinimumSize(kMinimum);
    return window;
  }
  static QRect screen() { return QGuiApplication::primaryScreen()->availableGeometry(); }

  const QString key = QStringLiteral("testWindowGeometry");
};

TEST_F(WindowGeometryTest, AClosedWindowComesBackWhereItWas) {
  const QRect placed(screen().topLeft() + QPoint(40, 60), QSize(500, 350));
  {
    std::unique_ptr<QWidget> window = freshWindow();
    // The keeper becomes a child of the window, which is how it is found again further down, so
    // the window deletes it.
    auto* keeper = new WindowGeometryKeeper(*window, key);
    static_cast<void>(keeper);
    window->setGeometry(placed);
    window->show();
    // Closing is what saves. The window is then destroyed, so the next one can get its place only
    // from the settings.
    window->close();
  }
  std::unique_ptr<QWidget> again = freshWindow();
  // Creating the keeper is enough to restore: no other call is made before the geometry is
  // compared.
  new WindowGeometryKeeper(*again, key);
  EXPECT_EQ(again->geometry(), placed);

  // Saved on request as well (the program ending closes no window).
  auto* keeper = again->findChild<WindowGeometryKeeper*>();
  // This window is neither shown nor closed, so the new size can reach the settings only through
  // save.
  again->resize(450, 320);
  keeper->save();
  std::unique_ptr<QWidget> third = freshWindow();
  new WindowGeometryKeeper(*third, key);
  EXPECT_EQ(third->size(), QSize(450, 320));
}

TEST_F(WindowGeometryTest, WhatNoLongerFitsGivesTheDefault) {
  const QPoint onScreen = screen().topLeft() + QPoint(40, 60);
  struct Case {
    const char* name;
    QByteArray saved;
    bool restored;
  };
  // The saving window has no minimum size, so it can produce a geometry of 120 by 90 that the
  // restoring window must refuse.
  const auto savedFrom = [](QRect geometry) {
    QWidget saving;
    saving.setGeometry(geometry);
    return saving.saveGeometry();
  };
  const Case cases[] = {
      {"on the screen", savedFrom(QRect(onScreen, QSize(500, 350))), true},
      {"off to the right", savedFrom(QRect(screen().topRight() + QPoint(3000, 0), QSize(500, 350))), false},
      {"off above and left", savedFrom(QRect(QPoint(-5000, -5000), QSize(500, 350))), false},
      {"below the minimum size", savedFrom(QRect(onScreen, QSize(120, 90))), false},
      {"nothing saved", QByteArray(), false},
      {"damaged bytes", QByteArray("\x01\xd9\xd0\xcb garbage", 12), false},
  };
  for (const Case& c : cases) {
    // A new window for each case, so a geometry restored by one cannot pass for the result of the
    // next.
    std::unique_ptr<QWidget> window = freshWindow();
    EXPECT_EQ(restoreWindowGeometry(*window, c.saved), c.restored) << c.name;
    if (c.restored) {
      EXPECT_EQ(window->geometry(), QRect(onScreen, QSize(500, 350))) << c.name;
    } else {
      // A refused geometry must leave the window at the size it already had, not partly changed.
      EXPECT_EQ(window->size(), kDefault) << c.name;
    }
  }
}

}  // namespace
}  // namespace corvane::app::desktop
