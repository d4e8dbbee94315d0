// The bubble layout's sizing and placement rules, on sizes alone and as a Qt layout of widgets.
#include <gtest/gtest.h>

#include <QLabel>
#include <QWidget>

#include "app/desktop/conversation/BubbleLayout.h"

namespace corvane::app::desktop {
namespace {

// Pins down how a bubble stacks its children: it is as wide as its widest child up to the offered
// width, heights add up with a gap between children that have height, and the last of several
// children moves to the trailing edge. Tables and scopes feed plain sizes to the two rule
// functions. The widget tests then take real children through BubbleLayout, adding margins, a
// hidden child and text that wraps.
struct BubbleSizeCase {
  const char* name;
  std::vector<QSizeF> children;
  std::optional<qreal> offered;
  QSizeF expected;
};

TEST(BubbleLayoutRules, SizeThatFits) {
  const std::vector<BubbleSizeCase> cases = {
      {"no children", {}, 300, {0, 0}},
      {"one child", {{80, 20}}, 300, {80, 20}},
      {"a zero-height child takes no gap", {{50, 20}, {10, 0}, {60, 30}}, 300, {60, 56}},
      {"widest child under the offer", {{180, 20}, {40, 14}}, 300, {180, 40}},
      {"narrower offer wins", {{180, 20}, {40, 14}}, 120, {120, 40}},
      {"unspecified offer takes the widest", {{180, 20}, {40, 14}}, std::nullopt, {180, 40}},
      {"a zero-height child still counts for the width", {{40, 20}, {200, 0}}, 300, {200, 20}},
      {"all zero height", {{40, 0}, {20, 0}}, 300, {40, 0}},
  };
  for (std::size_t index = 0; index < cases.size(); ++index) {
    const BubbleSizeCase& c = cases[index];
    // In the third row the flat child adds neither height nor a gap: 20 + 6 + 30 = 56.
    EXPECT_EQ(bubbleFittingSize(c.children, c.offered, 6), c.expected) << index << ": " << c.name;
  }
}

TEST(BubbleLayoutRules, PlaceSubviews) {
  // The bounds start away from the origin, so a placement that forgets the offset fails. They span
  // x from 10 to 130.
  const QRectF bounds(10, 5, 120, 200);
  {
    SCOPED_TRACE("one child stays at the leading edge");
    const auto placed = bubblePlacement(std::vector<QSizeF>{{60, 20}}, bounds, 6);
    ASSERT_TRUE(placed[0]);
    EXPECT_EQ(*placed[0], QRectF(10, 5, 60, 20));
  }
  {
    SCOPED_TRACE("the last of several goes to the trailing edge; a zero-height child is skipped");
    const auto placed = bubblePlacement(std::vector<QSizeF>{{80, 20}, {30, 0}, {50, 14}}, bounds, 6);
    ASSERT_TRUE(placed[0]);
    EXPECT_EQ(*placed[0], QRectF(10, 5, 80, 20));
    EXPECT_FALSE(placed[1]);
    ASSERT_TRUE(placed[2]);
    // The right edge 130 less the width 50 gives x 80; y is 5 + 20 + 6 = 31, with no second gap
    // for the skipped child.
    EXPECT_EQ(*placed[2], QRectF(130 - 50, 31, 50, 14));
  }
  {
    SCOPED_TRACE("a zero-height last child: nothing is pushed right");
    const auto placed = bubblePlacement(std::vector<QSizeF>{{80, 20}, {50, 14}, {40, 0}}, bounds, 6);
    ASSERT_TRUE(placed[1]);
    // The trailing edge is kept for the last entry of the list, not for the last one with height,
    // so this child stays at x 10.
    EXPECT_EQ(placed[1]->left(), 10);
    EXPECT_FALSE(placed[2]);
  }
  {
    SCOPED_TRACE("a child wider than the bounds is proposed the bounds' width");
    const auto placed = bubblePlacement(std::vector<QSizeF>{{180, 20}}, bounds, 6);
    ASSERT_TRUE(placed[0]);
    EXPECT_EQ(placed[0]->width(), 120);
  }
  EXPECT_TRUE(bubblePlacement({}, bounds, 6).empty());
}

// A widget of one fixed size hint.
class BubbleFixedChild final : public QWidget {
 public:
  BubbleFixedChild(QSize hint, QWidget* parent) : QWidget(parent), hint_(hint) {}
  QSize sizeHint() const override { return hint_; }

 private:
  QSize hint_;
};

TEST(BubbleLayoutWidget, StacksChildrenAndPushesTheTimeRight) {
  QWidget bubble;
  auto* layout = new BubbleLayout(6, &bubble);
  layout->setContentsMargins(12, 8, 12, 8);
  auto* text = new BubbleFixedChild({160, 40}, &bubble);
  auto* hidden = new BubbleFixedChild({300, 30}, &bubble);
  // Its hint of 300 would be the widest, so the sizes below also show that a hidden child counts
  // for neither width nor height nor gap.
  hidden->hide();
  auto* time = new BubbleFixedChild({40, 12}, &bubble);
  layout->addWidget(text);
  layout->addWidget(hidden);
  layout->addWidget(time);

  // With the margins this is 184 by 74: 12 on either side, 8 above and 8 below.
  EXPECT_EQ(layout->sizeHint(), QSize(160 + 24, 40 + 6 + 12 + 16));
  bubble.resize(layout->sizeHint());
  bubble.show();
  layout->activate();
  EXPECT_EQ(text->geometry(), QRect(12, 8, 160, 40));
  // The content ends at x 172, so the 40-wide child starts at 132; its top is at 54.
  EXPECT_EQ(time->geometry(), QRect(12 + 160 - 40, 8 + 40 + 6, 40, 12));
}

TEST(BubbleLayoutWidget, WrappedTextGrowsWhenNarrowed) {
  QWidget bubble;
  auto* layout = new BubbleLayout(6, &bubble);
  auto* text = new QLabel(QStringLiteral("A message long enough to wrap over more than one line when it is narrow"),
                          &bubble);
  // QLabel's height depends on its width only while word wrap is on.
  text->setWordWrap(true);
  layout->addWidget(text);
  layout->addWidget(new BubbleFixedChild({40, 12}, &bubble));
  // At 2000 pixels the text has room for one line, at 120 it must wrap.
  EXPECT_GT(layout->heightForWidth(120), layout->heightForWidth(2000));
}

}  // namespace
}  // namespace corvane::app::desktop
