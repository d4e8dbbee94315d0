// The keyboard's ring round a control at the edge of what holds it: drawn whole, one level out,
// and following the control when what lies between moves.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include "app/desktop/components/FocusRing.h"
#include "app/desktop/components/SheetButtons.h"
#include "app/look/ControlLook.h"
#include "app/look/CurrentAppearance.h"

namespace corvane::app::desktop {
namespace {

// The frame has no meta-object of its own: the type is checked here.
FocusRingFrame* shownRing(QWidget& window) {
  for (QWidget* child : window.findChildren<QWidget*>()) {
    if (auto* frame = dynamic_cast<FocusRingFrame*>(child); frame != nullptr && frame->isVisible()) return frame;
  }
  return nullptr;
}

// Whether `seen` is the ring's colour, give or take the smoothing of its line.
bool ringColoured(const QColor& seen, const QColor& ring) {
  return std::abs(seen.red() - ring.red()) <= 40 && std::abs(seen.green() - ring.green()) <= 40 &&
         std::abs(seen.blue() - ring.blue()) <= 40;
}

TEST(FocusRing, ASheetsCancelAtItsButtonBoxsEdgeHasItsRingWhole) {
  installFocusRing();
  QDialog sheet;
  auto* column = new QVBoxLayout(&sheet);
  column->setContentsMargins(20, 20, 20, 20);
  auto* field = new QLineEdit(&sheet);
  column->addWidget(field);
  const SheetButtons buttons = makeSheetButtons(&sheet, QStringLiteral("Create"));
  column->addWidget(buttons.box);
  sheet.resize(420, 160);
  sheet.show();
  QApplication::setActiveWindow(&sheet);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet));

  for (QPushButton* button : {buttons.cancel, buttons.confirm}) {
    SCOPED_TRACE(button->text().toStdString());
    field->setFocus();
    button->setFocus(Qt::TabFocusReason);
    FocusRingFrame* ring = shownRing(sheet);
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(ring->target(), button);
    const QRect around = QRect(ring->mapTo(&sheet, QPoint(0, 0)), ring->size());
    const QRect control = QRect(button->mapTo(&sheet, QPoint(0, 0)), button->size());
    EXPECT_EQ(around, control.adjusted(-FocusRingFrame::kOutset, -FocusRingFrame::kOutset, FocusRingFrame::kOutset,
                                       FocusRingFrame::kOutset));
    EXPECT_TRUE(ring->parentWidget()->rect().contains(ring->geometry())) << "no side of the ring cut off";

    // Each side's line is painted, at its middle.
    QApplication::processEvents();
    const QImage painted = sheet.grab().toImage();
    const qreal ratio = painted.devicePixelRatio();
    const QColor colour = look::focusRingColor(look::CurrentAppearance().appearance());
    const int inset = static_cast<int>(look::kFocusRingWidth / 2);
    const QPoint middle = around.center();
    for (const QPoint side : {QPoint(around.left() + inset, middle.y()), QPoint(around.right() - inset, middle.y()),
                              QPoint(middle.x(), around.top() + inset), QPoint(middle.x(), around.bottom() - inset)}) {
      const QColor seen = painted.pixelColor((QPointF(side) * ratio).toPoint());
      EXPECT_TRUE(ringColoured(seen, colour))
          << side.x() << "," << side.y() << " is " << seen.name().toStdString() << ", not " << colour.name().toStdString();
    }
  }

  // The box moves inside the sheet (the sheet grows): the ring goes with its control.
  sheet.resize(520, 260);
  QApplication::processEvents();
  FocusRingFrame* ring = shownRing(sheet);
  ASSERT_NE(ring, nullptr);
  const QRect control = QRect(buttons.confirm->mapTo(&sheet, QPoint(0, 0)), buttons.confirm->size());
  EXPECT_EQ(QRect(ring->mapTo(&sheet, QPoint(0, 0)), ring->size()),
            control.adjusted(-FocusRingFrame::kOutset, -FocusRingFrame::kOutset, FocusRingFrame::kOutset,
                             FocusRingFrame::kOutset));
}

}  // namespace
}  // namespace corvane::app::desktop
