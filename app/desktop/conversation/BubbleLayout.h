#pragma once
// The layout inside a message bubble: its children stacked top to bottom, the bubble exactly as
// wide as its widest child (never wider than offered), children without height skipped, and the
// last of two or more children pushed to the trailing edge, so the time line ends the bubble on the
// right under text of any length.
#include <optional>
#include <span>
#include <vector>

#include <QLayout>
#include <QRectF>
#include <QSizeF>

namespace corvane::app::desktop {

// The bubble's size for its children's sizes, each measured at the offered width (none: the
// children's own width). Every child counts for the width; spacing goes only between children
// that have a height.
QSizeF bubbleFittingSize(std::span<const QSizeF> childSizes, std::optional<qreal> offeredWidth, qreal spacing);

// Where each child goes inside `bounds`, its size measured at the bounds' width; none for a child
// without height, which is not placed. A placed child is at most as wide as the bounds.
std::vector<std::optional<QRectF>> bubblePlacement(std::span<const QSizeF> childSizes, const QRectF& bounds,
                                                   qreal spacing);

// The same rules as a Qt layout. A child's size at an offered width is its size hint, narrowed to
// the width and, when its height depends on its width, that height; a hidden child has no size.
class BubbleLayout final : public QLayout {
 public:
  explicit BubbleLayout(qreal spacing, QWidget* parent = nullptr);
  ~BubbleLayout() override;
  BubbleLayout(const BubbleLayout&) = delete;
  BubbleLayout& operator=(const BubbleLayout&) = delete;

  qreal bubbleSpacing() const { return spacing_; }

  void addItem(QLayoutItem* item) override;
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  int count() const override;
  QSize sizeHint() const override;
  QSize minimumSize() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  void setGeometry(const QRect& rect) override;
  Qt::Orientations expandingDirections() const override { return {}; }

 private:
  // Every child's size at the offered content width (none: unbounded).
  std::vector<QSizeF> childSizes(std::optional<qreal> width) const;

  qreal spacing_;
  std::vector<QLayoutItem*> items_;
};

}  // namespace corvane::app::desktop
