// The components follow the application's one appearance: made in light and switched to dark, each
// paints (or tints its symbols) as one made in dark does, and as it first did once switched back.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPushButton>

#include <functional>
#include <memory>
#include <string>

#include "app/desktop/components/Avatars.h"
#include "app/desktop/components/EmojiPickerView.h"
#include "app/desktop/components/FilterChips.h"
#include "app/desktop/components/FocusRing.h"
#include "app/desktop/components/KeysBanner.h"
#include "app/desktop/components/PictureViews.h"
#include "app/desktop/components/RoomMenu.h"
#include "app/desktop/components/tests/FakeComponentModel.h"
#include "app/desktop/components/tests/FakeRoomMenuTarget.h"
#include "app/desktop/testing/OffscreenWidgets.h"

namespace corvane::app::desktop {
namespace {

QColor pixelAt(QWidget& widget, QPoint at) { return widget.grab().toImage().pixelColor(at); }

// The colour of a symbol: its most opaque pixel.
QColor symbolColor(const QPixmap& symbol) {
  const QImage image = symbol.toImage().convertToFormat(QImage::Format_ARGB32);
  QColor most(Qt::transparent);
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor seen = image.pixelColor(x, y);
      if (seen.alpha() > most.alpha()) most = seen;
    }
  }
  return most;
}

// A widget sized for its probe.
template <typename Widget>
std::unique_ptr<QWidget> sized(std::unique_ptr<Widget> widget, QSize size) {
  widget->resize(size);
  return widget;
}

struct FollowCase {
  const char* name;
  std::function<std::unique_ptr<QWidget>()> make;
  std::function<QColor(QWidget&)> probe;
};

TEST(AppearanceFollow, EachComponentMadeInLightPaintsDarkAfterASwitchAndLightAgainAfter) {
  testing::ComponentHarness harness;
  harness.facts->presenceMap["ann"] = "online";
  testing::FakeRoomMenuTarget target;
  const look::CurrentAppearance& appearance = harness.appearance;
  model::RoomSummary room;
  room.roomId = "r1";
  room.type = model::RoomType::fromText("group");
  const model::GifRef gif{"g1", "https://gifs.example/a.gif", 200, 100, std::nullopt};
  model::FileRef file;
  file.fileId = "f1";
  file.name = "photo.jpg";
  file.type = "image/jpeg";

  const FollowCase cases[] = {
      {"filter chips: the selected chip's fill",
       [&] { return sized(std::make_unique<FilterChips>(appearance), QSize(480, 40)); },
       [](QWidget& chips) {
         QWidget* all = testing::widgetNamed<FilterChip>(&chips, QStringLiteral("All"));
         return pixelAt(*all, QPoint(6, 15));
       }},
      {"keys banner: its surface",
       [&] {
         auto banner = std::make_unique<KeysBanner>(appearance);
         banner->setKeys(bridge::KeysNeed::link);
         return sized(std::move(banner), QSize(360, 104));
       },
       [](QWidget& banner) { return pixelAt(banner, QPoint(5, banner.height() / 2)); }},
      {"keys banner: its chevron",
       [&] {
         auto banner = std::make_unique<KeysBanner>(appearance);
         banner->setKeys(bridge::KeysNeed::link);
         return sized(std::move(banner), QSize(360, 104));
       },
       [](QWidget& banner) {
         return symbolColor(testing::widgetNamed<QLabel>(&banner, QStringLiteral("chevron.right"))->pixmap());
       }},
      {"room menu: an item's symbol",
       [&] {
         return std::make_unique<RoomMenu>(
             appearance, room, target.prefs, target.flags, target, [] {}, [] {});
       },
       [](QWidget& menu) {
         for (QAction* action : menu.actions()) {
           if (!action->icon().isNull()) return symbolColor(action->icon().pixmap(16));
         }
         return QColor();
       }},
      {"focus ring: the ring beside the control",
       [&] {
         auto window = std::make_unique<QWidget>();
         window->resize(200, 80);
         auto* control = new QPushButton(QStringLiteral("Control"), window.get());
         control->setGeometry(40, 20, 120, 36);
         (new FocusRingFrame(appearance, window.get()))->setTarget(control);
         return window;
       },
       [](QWidget& window) { return pixelAt(window, QPoint(38, 38)); }},
      {"emoji picker: a section's title",
       [&] { return std::make_unique<EmojiPickerView>(appearance, [](const std::string&) {}); },
       [](QWidget& picker) {
         for (const QLabel* title : picker.findChildren<QLabel*>()) {
           if (title->text() == QStringLiteral("Smileys")) return title->palette().color(QPalette::WindowText);
         }
         return QColor();
       }},
      {"person avatar: the presence dot's ring",
       [&] { return std::make_unique<PersonAvatar>(harness.context(), "ann", 40, true); },
       [](QWidget& avatar) { return pixelAt(avatar, QPoint(34, 39)); }},
      {"GIF view: its fill while loading", [&] { return std::make_unique<GifView>(harness.context(), gif, 320); },
       [](QWidget& view) { return pixelAt(view, QPoint(8, view.height() / 2)); }},
      {"GIF cell: its fill while loading",
       [&] { return sized(std::make_unique<GifCell>(harness.context(), gif), QSize(150, 75)); },
       [](QWidget& cell) { return pixelAt(cell, QPoint(8, cell.height() / 2)); }},
      {"image thumb: its fill while loading",
       [&] { return std::make_unique<ImageThumb>(harness.context(), "r1", file); },
       [](QWidget& thumb) { return pixelAt(thumb, QPoint(12, thumb.height() / 2)); }},
  };
  for (const FollowCase& test : cases) {
    SCOPED_TRACE(test.name);
    const testing::AppearanceSwitchReads reads = testing::readAcrossAppearanceSwitch(test.make, test.probe);
    ASSERT_TRUE(reads.light.isValid() && reads.switched.isValid());
    EXPECT_NE(reads.switched, reads.light) << "the switch changed nothing";
    EXPECT_EQ(reads.switched, reads.madeDark)
        << reads.switched.name().toStdString() << " against " << reads.madeDark.name().toStdString();
    EXPECT_EQ(reads.back, reads.light);
  }
}

}  // namespace
}  // namespace corvane::app::desktop
