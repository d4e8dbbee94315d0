/*
 * Drives a banner that shows a title, a detail and a symbol for what the user's keys need, and
 * that opens a dialog when clicked. One table test checks the texts on their own; the widget tests
 * feed setKeys and then read the labels, the accessible name and openSheet(). The dialog comes
 * from a factory given to the constructor, so a test can hand in a plain QDialog and count how
 * often it is asked for one. The last suite saves pictures of two states in several appearances.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include "app/desktop/components/KeysBanner.h"
#include "app/desktop/components/KeysBannerRules.h"
#include "app/desktop/testing/OffscreenWidgets.h"

namespace corvane::app::desktop {
namespace {

TEST(KeysBannerRules, TextsAndSymbolsOfEveryState) {
  struct Case {
    bridge::KeysNeed keys;
    const char* title;
    const char* detail;
    const char* symbol;
  };
  // The ready row has an empty title and detail but still a symbol, so a ready banner has a key to
  // show and no words.
  const Case cases[] = {
      {bridge::KeysNeed::ready, "", "", "key.fill"},
      {bridge::KeysNeed::link, "Link this device",
       "Approve it from another device where you use Corvane Chat, or use your recovery key.",
       "iphone.and.arrow.forward"},
      {bridge::KeysNeed::recoveryKey, "Save your recovery key",
       "If you lose all your devices, it's the only way back into your messages.", "key.fill"},
      {bridge::KeysNeed::upgrade, "Save your new recovery key",
       "Your account moves to newer keys. Your other devices link again afterwards.", "key.fill"},
  };
  for (const Case& c : cases) {
    const KeysBannerContent content = keysBannerContent(c.keys);
    EXPECT_EQ(content.title, c.title) << c.symbol;
    EXPECT_EQ(content.detail, c.detail) << c.title;
    EXPECT_EQ(content.symbol, c.symbol) << c.title;
  }
}

TEST(KeysBannerWidget, FollowsTheKeysAndAClickOnTheChevronOpensTheSheet) {
  int made = 0;
  const look::CurrentAppearance appearance;
  // The factory captures the counter by reference, so the counter is declared before the banner
  // and outlives it.
  KeysBanner banner(appearance, [&](QWidget* parent) {
    ++made;
    return new QDialog(parent);
  });
  banner.setKeys(bridge::KeysNeed::link);
  banner.resize(360, 80);
  banner.show();
  EXPECT_EQ(banner.accessibleName(), QStringLiteral("Link this device"));
  EXPECT_NE(testing::widgetNamed<QLabel>(&banner, QStringLiteral("iphone.and.arrow.forward")), nullptr);
  // The same banner is reused: the new state has to replace both the accessible name and the
  // symbol of the one before.
  banner.setKeys(bridge::KeysNeed::upgrade);
  EXPECT_EQ(banner.accessibleName(), QStringLiteral("Save your new recovery key"));
  EXPECT_NE(testing::widgetNamed<QLabel>(&banner, QStringLiteral("key.fill")), nullptr);

  QLabel* chevron = testing::widgetNamed<QLabel>(&banner, QStringLiteral("chevron.right"));
  ASSERT_NE(chevron, nullptr);
  // The click goes to the banner itself, at the chevron's centre, so it is the banner's own mouse
  // handling that is tested.
  QTest::mouseClick(&banner, Qt::LeftButton, {}, chevron->geometry().center());
  EXPECT_EQ(made, 1);
  ASSERT_NE(banner.openSheet(), nullptr);
  EXPECT_TRUE(banner.openSheet()->isVisible());
  EXPECT_EQ(banner.openSheet()->windowModality(), Qt::WindowModal);
  // A second click while the sheet is open opens nothing more; closing it lets the next click open one.
  QTest::mouseClick(&banner, Qt::LeftButton);
  // Without a position QTest clicks the middle of the widget. The factory is not asked again, so
  // the count stays at 1.
  EXPECT_EQ(made, 1);
  banner.openSheet()->reject();
  // Null straight after reject(), with no turn of the event loop in between.
  EXPECT_EQ(banner.openSheet(), nullptr);
  // Far from the chevron this time: a click near the left edge opens the sheet too, and the count
  // goes to 2.
  QTest::mouseClick(&banner, Qt::LeftButton, {}, QPoint(20, 20));
  EXPECT_EQ(made, 2);
  banner.openSheet()->reject();
}

TEST(KeysBannerWidget, TheSheetOutlivesTheBannerThatOpenedIt) {
  const look::CurrentAppearance appearance;
  QWidget window;
  // On the heap because the test deletes it midway; until then the window owns it, also when an
  // assertion ends the test early.
  auto* banner = new KeysBanner(appearance, [](QWidget* parent) { return new QDialog(parent); }, &window);
  banner->setKeys(bridge::KeysNeed::recoveryKey);
  window.resize(360, 120);
  window.show();
  QTest::mouseClick(banner, Qt::LeftButton, {}, QPoint(20, 20));
  // A QPointer turns null when the dialog is destroyed, so the check after the delete never reads
  // a dead object.
  QPointer<QDialog> sheet = banner->openSheet();
  ASSERT_NE(sheet, nullptr);
  // Qt deletes children with their parent, so a sheet parented to the banner would vanish along
  // with it.
  EXPECT_EQ(sheet->parentWidget(), &window);
  // The room list drops the banner once the keys are ready; the sheet stays open over the window.
  delete banner;
  ASSERT_FALSE(sheet.isNull());
  EXPECT_TRUE(sheet->isVisible());
  sheet->reject();
}

TEST(KeysBannerWidget, ReadyShowsOnlyTheKeyAndTheChevron) {
  const look::CurrentAppearance appearance;
  KeysBanner banner(appearance);
  // Starts from a state with texts, so that ready has something to take away; a fresh banner could
  // pass without clearing anything.
  banner.setKeys(bridge::KeysNeed::link);
  banner.setKeys(bridge::KeysNeed::ready);
  banner.show();
  int visibleTexts = 0;
  for (QLabel* label : banner.findChildren<QLabel*>()) {
    if (label->isVisible() && !label->text().isEmpty()) ++visibleTexts;
  }
  EXPECT_EQ(visibleTexts, 0);
  EXPECT_NE(testing::widgetNamed<QLabel>(&banner, QStringLiteral("key.fill")), nullptr);
}

// In the list column's narrowest card the longest title runs onto a second line, whole, and the
// banner grows to hold it rather than cutting it.
TEST(KeysBannerWidget, ALongTitleWrapsWholeInANarrowBanner) {
  for (const int width : {230, 360}) {
    SCOPED_TRACE(width);
    // As the list's card holds it: a child given the card's width, whatever its layout would like.
    QWidget card;
    const look::CurrentAppearance appearance;
    auto* banner = new KeysBanner(appearance, {}, &card);
    banner->setKeys(bridge::KeysNeed::upgrade);
    // The geometry below relies on heightForWidth(), which means something only if the banner's
    // height depends on its width.
    ASSERT_TRUE(banner->hasHeightForWidth());
    banner->setGeometry(0, 0, width, banner->heightForWidth(width));
    card.resize(width, banner->height());
    card.show();
    QLabel* title = nullptr;
    // Looked up by the full string, so a title shortened with an ellipsis would not be found and
    // the assertion below would fail.
    for (QLabel* label : banner->findChildren<QLabel*>()) {
      if (label->text() == QStringLiteral("Save your new recovery key")) title = label;
    }
    ASSERT_NE(title, nullptr);
    EXPECT_TRUE(banner->rect().contains(title->geometry()));
    // Either layout will do: a wrapping label needs the height of all its lines at its width, a
    // single line needs room for the text's whole advance.
    const bool fits = title->wordWrap()
                          ? title->heightForWidth(title->width()) <= title->height()
                          : title->fontMetrics().horizontalAdvance(title->text()) <= title->contentsRect().width();
    EXPECT_TRUE(fits) << "the title is cut";
  }
}

class KeysBannerScreenshots : public ::testing::TestWithParam<look::Appearance> {};

TEST_P(KeysBannerScreenshots, LinkAndRecoveryKey) {
  for (const auto& [keys, name] : {std::pair{bridge::KeysNeed::link, "keys-banner-link"},
                                   std::pair{bridge::KeysNeed::recoveryKey, "keys-banner-recovery-key"}}) {
    const look::CurrentAppearance appearance;
    KeysBanner banner(appearance);
    banner.setKeys(keys);
    testing::saveScreenshot(banner, QStringLiteral("components"), QString::fromUtf8(name), GetParam(), QSize(360, 104));
  }
}

INSTANTIATE_TEST_SUITE_P(Appearances, KeysBannerScreenshots, ::testing::ValuesIn(testing::kScreenshotAppearances));

}  // namespace
}  // namespace corvane::app::desktop
