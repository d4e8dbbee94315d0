/*
 * Drives the filter chips with real mouse clicks and checks the chosen filter, the checked chip
 * and the change signal against each other. A second test resizes the widget to the height it asks
 * for at several widths and reads the rows back from the chips' positions. The last one takes a
 * screenshot for each listed appearance.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include "app/desktop/components/FilterChips.h"
#include "app/desktop/testing/OffscreenWidgets.h"

namespace corvane::app::desktop {
namespace {

TEST(FilterChipsWidget, OneChipPerFilterAndAClickSelectsIt) {
  const look::CurrentAppearance appearance;
  FilterChips chips(appearance);
  chips.resize(480, 40);
  chips.show();
  QSignalSpy changed(&chips, &FilterChips::filterChanged);
  const char* labels[] = {"All", "Unread", "Flagged", "Channels", "Direct", "Groups"};
  // Asserted, not just expected: the lookups below are dereferenced without a check, so a missing
  // chip must end the test here.
  for (const char* text : labels) ASSERT_NE(testing::widgetNamed<FilterChip>(&chips, QString::fromUtf8(text)), nullptr);
  EXPECT_TRUE(testing::widgetNamed<FilterChip>(&chips, QStringLiteral("All"))->isChecked());

  QTest::mouseClick(testing::widgetNamed<FilterChip>(&chips, QStringLiteral("Direct")), Qt::LeftButton);
  EXPECT_EQ(chips.filter(), model::RoomFilter::dm);
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed.at(0).at(0).value<model::RoomFilter>(), model::RoomFilter::dm);
  EXPECT_FALSE(testing::widgetNamed<FilterChip>(&chips, QStringLiteral("All"))->isChecked());
  EXPECT_EQ(testing::widgetNamed<FilterChip>(&chips, QStringLiteral("Direct"))->accessibleDescription(),
            QStringLiteral("selected"));

  // The selected chip stays selected when clicked again.
  QTest::mouseClick(testing::widgetNamed<FilterChip>(&chips, QStringLiteral("Direct")), Qt::LeftButton);
  EXPECT_TRUE(testing::widgetNamed<FilterChip>(&chips, QStringLiteral("Direct"))->isChecked());
  EXPECT_EQ(chips.filter(), model::RoomFilter::dm);
  EXPECT_EQ(changed.count(), 1);

  // A filter set from code moves the checked chip but sends no signal, so the count stays at the
  // one from the click.
  chips.setFilter(model::RoomFilter::unread);
  EXPECT_TRUE(testing::widgetNamed<FilterChip>(&chips, QStringLiteral("Unread"))->isChecked());
  EXPECT_EQ(changed.count(), 1);
}

// The home column's narrowest and widest rooms for the chips: too narrow for one row of six, the
// chips take a second row rather than hiding past the edge.
TEST(FilterChipsWidget, EveryChipStaysWholeInsideTheRowsAtAnyColumnWidth) {
  const look::CurrentAppearance appearance;
  FilterChips chips(appearance);
  const int oneRow = chips.sizeHint().width();
  // The last two widths sit on either side of the limit: the hinted width must hold all chips in
  // one row, and one pixel less must wrap.
  for (const int width : {272, 332, oneRow, oneRow - 1}) {
    SCOPED_TRACE(width);
    ASSERT_TRUE(chips.hasHeightForWidth());
    chips.resize(width, chips.heightForWidth(width));
    chips.show();
    QApplication::processEvents();
    int rows = 0;
    int lastTop = -1;
    // The chips are visited in child order, so a top lower down than the previous chip's starts a
    // new row. Starting from -1 lets a first row at y = 0 count.
    for (const FilterChip* chip : chips.findChildren<FilterChip*>()) {
      EXPECT_TRUE(chips.rect().contains(chip->geometry())) << chip->text().toStdString() << " is cut off";
      // A chip could lie inside the widget and still be squeezed, so its label must also fit its
      // own width.
      EXPECT_LE(chip->fontMetrics().horizontalAdvance(chip->text()), chip->width()) << chip->text().toStdString();
      if (chip->y() > lastTop) ++rows;
      lastTop = chip->y();
    }
    if (width >= oneRow) {
      EXPECT_EQ(rows, 1);
    } else {
      EXPECT_GT(rows, 1);
    }
  }
}

class FilterChipsScreenshots : public ::testing::TestWithParam<look::Appearance> {};

TEST_P(FilterChipsScreenshots, FlaggedSelected) {
  const look::CurrentAppearance appearance;
  FilterChips chips(appearance);
  chips.setFilter(model::RoomFilter::flagged);
  testing::saveScreenshot(chips, QStringLiteral("components"), QStringLiteral("filter-chips"), GetParam(),
                          QSize(480, chips.heightForWidth(480)));
}

INSTANTIATE_TEST_SUITE_P(Appearances, FilterChipsScreenshots, ::testing::ValuesIn(testing::kScreenshotAppearances));

}  // namespace
}  // namespace corvane::app::desktop
