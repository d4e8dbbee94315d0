// The application style as a person sees it: scroll bars thin, without arrows and absent while
// nothing scrolls; a ring in the accent colour around a control reached by the keyboard and none
// after a click; sheets' buttons filled from the palette, in the screens' font.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QTest>
#include <QVBoxLayout>
#include <cstdlib>

#include "app/desktop/components/ApplicationStyle.h"
#include "app/desktop/components/FocusRing.h"
#include "app/desktop/components/TypeScale.h"
#include "app/desktop/testing/OffscreenWidgets.h"
#include "app/look/ControlLook.h"
#include "app/look/LookAppearance.h"
#include "app/look/Palette.h"

namespace corvane::app::desktop {
namespace {

using testing::kScreenshotAppearances;

// The application palette of one appearance for the test's span.
class ApplicationStyleTest : public ::testing::TestWithParam<look::Appearance> {
 protected:
  void SetUp() override {
    ASSERT_NE(dynamic_cast<const ApplicationStyle*>(QApplication::style()), nullptr);
    saved_ = QApplication::palette();
    QApplication::setPalette(look::LookAppearance::paletteFor(GetParam()));
  }
  void TearDown() override { QApplication::setPalette(saved_); }

  // A scroll area of `height` whose content is `contentHeight` tall, shown and laid out.
  static std::unique_ptr<QScrollArea> scrollArea(int height, int contentHeight) {
    auto area = std::make_unique<QScrollArea>();
    auto* content = new QLabel(QStringLiteral("Content"));
    content->setFixedSize(160, contentHeight);
    area->setWidget(content);
    area->setFrameShape(QFrame::NoFrame);
    area->resize(200, height);
    area->setAttribute(Qt::WA_DontShowOnScreen);
    area->show();
    QApplication::processEvents();
    return area;
  }

  QPalette saved_;
};

bool anyPixelNot(const QImage& image, const QRect& area, const QColor& colour) {
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      if (image.pixelColor(x, y) != colour) return true;
    }
  }
  return false;
}

TEST_P(ApplicationStyleTest, AScrollBarIsThinArrowlessAndAbsentWhileNothingScrolls) {
  const auto fits = scrollArea(300, 200);
  EXPECT_FALSE(fits->verticalScrollBar()->isVisible());

  const auto overflows = scrollArea(300, 1200);
  QScrollBar* bar = overflows->verticalScrollBar();
  ASSERT_TRUE(bar->isVisible());
  EXPECT_EQ(bar->width(), look::kScrollBarThickness);
  // No arrow buttons: both ends of the bar page through the content.
  QStyleOptionSlider option;
  option.initFrom(bar);
  option.orientation = Qt::Vertical;
  option.minimum = bar->minimum();
  option.maximum = bar->maximum();
  option.pageStep = bar->pageStep();
  option.sliderPosition = bar->value();
  option.subControls = QStyle::SC_All;
  QStyle* style = QApplication::style();
  EXPECT_TRUE(style->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarAddLine, bar).isEmpty());
  EXPECT_TRUE(style->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSubLine, bar).isEmpty());
  EXPECT_EQ(style->hitTestComplexControl(QStyle::CC_ScrollBar, &option, QPoint(4, 1), bar), QStyle::SC_ScrollBarSlider);
  EXPECT_EQ(style->hitTestComplexControl(QStyle::CC_ScrollBar, &option, QPoint(4, bar->height() - 2), bar),
            QStyle::SC_ScrollBarAddPage);
  // The handle is the palette's text colour over the area's own background.
  const QImage drawn = overflows->grab().toImage();
  const QRect handle = style->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, bar)
                           .translated(bar->mapTo(overflows.get(), QPoint()));
  const QColor middle = drawn.pixelColor(handle.center());
  EXPECT_NE(middle, drawn.pixelColor(handle.center() + QPoint(0, handle.height())));
  EXPECT_LT(std::abs(middle.lightness() - look::Palette::text.resolve(GetParam()).lightness()),
            std::abs(drawn.pixelColor(0, 0).lightness() - look::Palette::text.resolve(GetParam()).lightness()));

  // A bar with nothing to scroll draws nothing, whatever its policy.
  QScrollBar idle(Qt::Vertical);
  idle.setRange(0, 0);
  idle.resize(look::kScrollBarThickness, 200);
  QImage empty(idle.size(), QImage::Format_ARGB32_Premultiplied);
  empty.fill(Qt::transparent);
  idle.render(&empty, {}, {}, QWidget::RenderFlags());
  EXPECT_FALSE(anyPixelNot(empty, empty.rect(), QColor(Qt::transparent)));

  testing::saveScreenshot(*overflows, QStringLiteral("components"), QStringLiteral("scroll-bar"), GetParam());
}

TEST_P(ApplicationStyleTest, KeyboardFocusRingsTheControlInTheAccentAndAClickDoesNot) {
  QWidget window;
  window.setAttribute(Qt::WA_DontShowOnScreen);
  auto* layout = new QVBoxLayout(&window);
  layout->setContentsMargins(20, 20, 20, 20);
  auto* first = new QPushButton(QStringLiteral("First"));
  auto* second = new QPushButton(QStringLiteral("Second"));
  layout->addWidget(first);
  layout->addWidget(second);
  window.resize(220, 140);
  window.show();
  QApplication::setActiveWindow(&window);
  QApplication::processEvents();
  ASSERT_TRUE(window.isActiveWindow());
  first->setFocus(Qt::MouseFocusReason);
  QApplication::processEvents();
  const QImage without = window.grab().toImage();

  second->setFocus(Qt::TabFocusReason);
  QApplication::processEvents();
  const QImage with = window.grab().toImage();
  // The ring runs just outside the control, in the accent colour.
  const QPoint onRing(second->x() - 2, second->geometry().center().y());
  const QColor accent = look::focusRingColor(GetParam());
  EXPECT_NE(without.pixelColor(onRing), with.pixelColor(onRing));
  const QColor seen = with.pixelColor(onRing);
  EXPECT_LE(std::abs(seen.red() - accent.red()) + std::abs(seen.green() - accent.green()) +
                std::abs(seen.blue() - accent.blue()),
            60)
      << seen.name().toStdString() << " " << accent.name().toStdString();
  // Only around the focused control.
  EXPECT_EQ(without.pixelColor(QPoint(first->x() - 2, first->geometry().center().y())),
            with.pixelColor(QPoint(first->x() - 2, first->geometry().center().y())));
  testing::saveScreenshot(window, QStringLiteral("components"), QStringLiteral("focus-ring"), GetParam(),
                          window.size());

  // A click moves focus and the ring goes; Tab brings it back to the next control.
  first->setFocus(Qt::MouseFocusReason);
  QApplication::processEvents();
  EXPECT_EQ(window.grab().toImage().pixelColor(onRing), without.pixelColor(onRing));
  QTest::keyClick(&window, Qt::Key_Tab);
  QApplication::processEvents();
  ASSERT_TRUE(second->hasFocus());
  EXPECT_EQ(window.grab().toImage().pixelColor(onRing), with.pixelColor(onRing));
}

TEST_P(ApplicationStyleTest, ASheetsButtonsAreFilledFromThePaletteInTheScreensFont) {
  QMessageBox box(QMessageBox::Question, QStringLiteral("Delete this chat?"),
                  QStringLiteral("It goes from this device only."), QMessageBox::Cancel | QMessageBox::Ok);
  box.setDefaultButton(QMessageBox::Ok);
  box.setAttribute(Qt::WA_DontShowOnScreen);
  box.show();
  QApplication::processEvents();
  EXPECT_DOUBLE_EQ(box.font().pointSizeF(), textFont(look::TextStyle::body).pointSizeF());
  const auto fillOf = [](QAbstractButton* button) {
    // The button's left edge inside its rounding, clear of its label.
    return button->grab().toImage().pixelColor(4, button->height() / 2);
  };
  EXPECT_EQ(fillOf(box.button(QMessageBox::Ok)), look::Palette::accent.resolve(GetParam()));
  EXPECT_EQ(fillOf(box.button(QMessageBox::Cancel)), look::Palette::fill.resolve(GetParam()));
  // Their word alone: no theme icon over the label.
  EXPECT_TRUE(box.button(QMessageBox::Ok)->icon().isNull());
  EXPECT_TRUE(box.button(QMessageBox::Cancel)->icon().isNull());
  testing::saveScreenshot(box, QStringLiteral("components"), QStringLiteral("sheet-buttons"), GetParam(), box.size());
}

// Whether some pixel of the image is within a few steps of `colour`.
bool anyPixelNear(const QImage& image, const QColor& colour) {
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor pixel = image.pixelColor(x, y);
      if (std::abs(pixel.red() - colour.red()) + std::abs(pixel.green() - colour.green()) +
              std::abs(pixel.blue() - colour.blue()) <
          24) {
        return true;
      }
    }
  }
  return false;
}

// A destructive action says so in the danger colour: an alert's button of the destructive role and
// a button marked destructive write their word in it, a default destructive one is filled with it;
// the alert's other buttons keep their colours.
TEST_P(ApplicationStyleTest, DestructiveButtonsAreDrawnInTheDangerColour) {
  const QColor danger = look::Palette::danger.resolve(GetParam());
  QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Delete this message for everyone?"), QString(),
                  QMessageBox::Cancel);
  QPushButton* remove = box.addButton(QStringLiteral("Delete"), QMessageBox::DestructiveRole);
  box.setDefaultButton(QMessageBox::Cancel);
  box.setAttribute(Qt::WA_DontShowOnScreen);
  box.show();
  QApplication::processEvents();
  EXPECT_TRUE(anyPixelNear(remove->grab().toImage(), danger));
  EXPECT_FALSE(anyPixelNear(box.button(QMessageBox::Cancel)->grab().toImage(), danger));

  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* marked = new QPushButton(QStringLiteral("This wasn't me"));
  auto* plain = new QPushButton(QStringLiteral("Approve"));
  auto* markedDefault = new QPushButton(QStringLiteral("Remove"));
  for (QPushButton* button : {marked, plain, markedDefault}) layout->addWidget(button);
  markDestructive(marked);
  markDestructive(markedDefault);
  markedDefault->setDefault(true);
  window.setAttribute(Qt::WA_DontShowOnScreen);
  window.show();
  QApplication::processEvents();
  EXPECT_TRUE(anyPixelNear(marked->grab().toImage(), danger));
  EXPECT_FALSE(anyPixelNear(plain->grab().toImage(), danger));
  EXPECT_EQ(markedDefault->grab().toImage().pixelColor(4, markedDefault->height() / 2), danger);
  testing::saveScreenshot(box, QStringLiteral("components"), QStringLiteral("destructive-alert"), GetParam(),
                          box.size());
}

// A tinted menu item writes its words in its tint; the other items keep the menu's text colour.
TEST_P(ApplicationStyleTest, TintedMenuItemsWriteTheirWordsInTheirTint) {
  QMenu menu;
  QAction* remove = menu.addAction(QStringLiteral("Delete"));
  QAction* rename = menu.addAction(QStringLiteral("Rename"));
  QAction* plain = menu.addAction(QStringLiteral("Open"));
  tintMenuItem(remove, MenuItemTint::destructive);
  tintMenuItem(rename, MenuItemTint::indigo);
  menu.popup(QPoint(0, 0));
  QApplication::processEvents();
  const QImage drawn = menu.grab().toImage();
  const QColor danger = look::Palette::danger.resolve(GetParam());
  const QColor indigo = look::kIndigo.resolve(GetParam());
  EXPECT_TRUE(anyPixelNear(drawn.copy(menu.actionGeometry(remove)), danger));
  EXPECT_TRUE(anyPixelNear(drawn.copy(menu.actionGeometry(rename)), indigo));
  EXPECT_FALSE(anyPixelNear(drawn.copy(menu.actionGeometry(plain)), danger));
  EXPECT_FALSE(anyPixelNear(drawn.copy(menu.actionGeometry(plain)), indigo));
  menu.close();
}

INSTANTIATE_TEST_SUITE_P(Appearances, ApplicationStyleTest, ::testing::ValuesIn(kScreenshotAppearances),
                         [](const ::testing::TestParamInfo<look::Appearance>& param) {
                           return param.param == look::Appearance::dark ? "dark" : "light";
                         });

}  // namespace
}  // namespace corvane::app::desktop
