/*
 * Checks the wrapping rules first as plain arithmetic on sizes and points, then through a real
 * layout holding widgets. Measuring and placing must break the rows at the same children, or a
 * container would get a height that does not fit its contents.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

#include <limits>
#include <vector>

#include "app/desktop/components/FlowLayout.h"
#include "app/desktop/components/FlowLayoutRules.h"

namespace corvane::app::desktop {
namespace {

TEST(FlowLayoutRules, SizesAndRows) {
  struct Case {
    const char* what;
    std::vector<FlowSize> children;
    std::optional<double> width;
    double spacing;
    FlowSize size;
  };
  // In the first case 40 + 8 + 40 = 88 fits in 100, but a third child would reach 136 and wraps,
  // giving a height of 20 + 8 + 20 = 48.
  const std::vector<Case> cases = {
      {"two share a row, the third wraps", {{40, 20}, {40, 20}, {40, 20}}, 100, 8, {88, 48}},
      {"a child wider than the width takes a row alone", {{30, 10}, {150, 12}, {30, 10}}, 100, 8, {150, 48}},
      {"a child ending exactly at the edge stays", {{46, 10}, {46, 14}}, 100, 8, {100, 14}},
      {"unspecified width: one row", {{40, 20}, {50, 10}, {60, 5}}, std::nullopt, 5, {160, 20}},
      {"no children", {}, 100, 8, {0, 0}},
      {"the first child never wraps", {{200, 10}}, 100, 8, {200, 10}},
      {"a zero width keeps the first in its row", {{10, 10}, {10, 10}}, 0, 2, {10, 22}},
  };
  for (size_t index = 0; index < cases.size(); ++index) {
    const Case& c = cases[index];
    EXPECT_EQ(flowSizeThatFits(c.children, c.width, c.spacing), c.size) << c.what;
  }
}

TEST(FlowLayoutRules, PlacementsFollowTheMeasuredRows) {
  const std::vector<FlowSize> children{{40, 20}, {40, 30}, {40, 20}, {100, 10}};
  // The first row is 30 high, so the next starts at 5 + 30 + 8 = 43, and the last at 43 + 20 + 8 =
  // 71.
  const std::vector<FlowPoint> points = flowPlacements(children, 10, 5, 100, 8);
  // Rows are top-aligned; the second row starts below the taller child of the first.
  EXPECT_EQ(points, (std::vector<FlowPoint>{{10, 5}, {58, 5}, {10, 43}, {10, 71}}));
  const FlowSize measured = flowSizeThatFits(children, 100, 8);
  EXPECT_EQ(measured.height, 71 + 10 - 5);  // the last row's bottom, less the bounds' top
  EXPECT_TRUE(flowPlacements({}, 0, 0, 10, 1).empty());
}

TEST(FlowLayoutWidget, PlacesChildWidgetsInRowsAndHeightFollowsWidth) {
  QWidget container;
  auto* layout = new FlowLayout(8, &container);
  std::vector<QWidget*> chips;
  for (int index = 0; index < 3; ++index) {
    auto* chip = new QWidget(&container);
    chip->setFixedSize(40, 20);
    layout->addWidget(chip);
    chips.push_back(chip);
  }
  // Without a width limit all three share a row: 3 × 40 + 2 × 8 = 136.
  EXPECT_EQ(layout->sizeHint(), QSize(136, 20));
  EXPECT_TRUE(layout->hasHeightForWidth());
  EXPECT_EQ(layout->heightForWidth(100), 48);
  layout->setGeometry(QRect(0, 0, 100, 48));
  EXPECT_EQ(chips[0]->geometry(), QRect(0, 0, 40, 20));
  EXPECT_EQ(chips[1]->geometry(), QRect(48, 0, 40, 20));
  EXPECT_EQ(chips[2]->geometry(), QRect(0, 28, 40, 20));
  EXPECT_EQ(layout->count(), 3);
  // takeAt hands the item over to the caller, who must delete it; the chip widget itself still
  // belongs to the container.
  delete layout->takeAt(0);
  EXPECT_EQ(layout->count(), 2);
  EXPECT_EQ(layout->itemAt(5), nullptr);
}

}  // namespace
}  // namespace corvane::app::desktop
