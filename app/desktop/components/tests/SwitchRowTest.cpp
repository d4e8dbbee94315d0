/*
 * Drives a labelled switch with simulated mouse and key events and checks its state, focus,
 * accessible readout and painting. A test builds a look::CurrentAppearance first and then the row
 * that is given it; where both are locals, the row is therefore destroyed before the appearance.
 * The switch is reached through toggle() and the text through label(), and a signal spy or a
 * grabbed image shows what an event changed.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "app/desktop/components/FormSection.h"
#include "app/desktop/components/LineLabel.h"
#include "app/desktop/components/SwitchRow.h"

namespace corvane::app::desktop {
namespace {

TEST(SwitchRow, AClickAnywhereOnTheCapsuleToggles) {
  const look::CurrentAppearance appearance;
  SwitchRow row(appearance, QStringLiteral("Pinned"));
  SwitchBox* toggle = row.toggle();
  // The row is not shown here, so no layout has sized the switch. It needs its real width before
  // the click points are worked out from it.
  toggle->resize(toggle->sizeHint());
  QSignalSpy toggled(toggle, &QCheckBox::toggled);
  // A check box takes clicks on its indicator only; the knob's far end must turn the switch too.
  const QPoint points[] = {{3, 11}, {toggle->width() - 3, 11}, toggle->rect().center()};
  bool expected = false;
  for (const QPoint& point : points) {
    QTest::mouseClick(toggle, Qt::LeftButton, {}, point);
    // Three single flips go on, off, on. A click that toggled twice would leave the state as it
    // was and fail at once.
    expected = !expected;
    EXPECT_EQ(toggle->isChecked(), expected) << point.x();
  }
  EXPECT_EQ(toggled.count(), 3);
  // A click on the label is not a click on the switch.
  QTest::mouseClick(row.label(), Qt::LeftButton);
  EXPECT_EQ(toggled.count(), 3);
}

TEST(SwitchRow, TabReachesTheSwitchAndSpaceTogglesIt) {
  const look::CurrentAppearance appearance;
  QWidget window;
  window.setAttribute(Qt::WA_DontShowOnScreen);
  auto* layout = new QVBoxLayout(&window);
  auto* before = new QLineEdit(&window);
  auto* row = new SwitchRow(appearance, QStringLiteral("Quiet hours"), &window);
  layout->addWidget(before);
  layout->addWidget(row);
  window.show();
  QApplication::setActiveWindow(&window);
  QApplication::processEvents();
  // Key focus moves only within an active window; without this check a focus failure below could
  // come from the window and not from the row.
  ASSERT_TRUE(window.isActiveWindow());
  before->setFocus(Qt::MouseFocusReason);

  QTest::keyClick(before, Qt::Key_Tab);
  ASSERT_TRUE(row->toggle()->hasFocus());
  QTest::keyClick(row->toggle(), Qt::Key_Space);
  EXPECT_TRUE(row->toggle()->isChecked());
  QTest::keyClick(row->toggle(), Qt::Key_Space);
  EXPECT_FALSE(row->toggle()->isChecked());

  // While it has focus the switch draws its ring, around the capsule.
  const QImage focused = row->toggle()->grab().toImage();
  before->setFocus(Qt::MouseFocusReason);
  // Two presses of Space have left the switch off in both images, so the focus is what differs
  // between them.
  const QImage unfocused = row->toggle()->grab().toImage();
  EXPECT_NE(focused, unfocused);
}

TEST(SwitchRow, AssistiveToolsReadACheckableSwitchNamedByItsLabel) {
  const look::CurrentAppearance appearance;
  SwitchRow row(appearance, QStringLiteral("Show message text"));
  QAccessibleInterface* readout = QAccessible::queryAccessibleInterface(row.toggle());
  ASSERT_NE(readout, nullptr);
  EXPECT_EQ(readout->role(), QAccessible::CheckBox);
  EXPECT_EQ(readout->text(QAccessible::Name), QStringLiteral("Show message text"));
  EXPECT_TRUE(readout->state().checkable);
  EXPECT_FALSE(readout->state().checked);
  row.toggle()->setChecked(true);
  // The interface queried before the change is read again, so its state has to come from the
  // switch at each reading.
  EXPECT_TRUE(readout->state().checked);
  EXPECT_TRUE(row.toggle()->focusPolicy() & Qt::TabFocus);
  EXPECT_EQ(row.focusProxy(), row.toggle());
}

TEST(SwitchRow, OnAndOffPaintDifferentlyAndALongLabelLeavesTheSwitchWhole) {
  const look::CurrentAppearance appearance;
  // 400 wide letters cannot fit into 240 pixels, so one of the two widgets has to give up room.
  SwitchRow row(appearance, QString(400, QLatin1Char('w')));
  row.resize(240, 40);
  row.show();
  QApplication::processEvents();
  // The switch keeps its size; the label gives way, elided.
  EXPECT_EQ(row.toggle()->size(), row.toggle()->sizeHint());
  EXPECT_LE(row.label()->geometry().right(), row.toggle()->x());
  EXPECT_TRUE(row.label()->text().endsWith(QChar(0x2026)));

  const QImage off = row.toggle()->grab().toImage();
  row.toggle()->setChecked(true);
  EXPECT_NE(row.toggle()->grab().toImage(), off);
}

TEST(SwitchRow, AddedToASectionItIsOneOfItsRows) {
  const look::CurrentAppearance appearance;
  FormSection section(appearance, QStringLiteral("Alerts"));
  SwitchBox* first = addSwitchRow(section, appearance, QStringLiteral("Incidents"));
  SwitchBox* second = addSwitchRow(section, appearance, QStringLiteral("Deploys"));
  EXPECT_EQ(section.rowCount(), 2);
  EXPECT_EQ(first->accessibleName(), QStringLiteral("Incidents"));
  EXPECT_EQ(second->accessibleName(), QStringLiteral("Deploys"));
  // isVisibleTo asks whether the row would show if the section did, so the section itself need not
  // be shown.
  EXPECT_TRUE(first->parentWidget()->isVisibleTo(&section));
}

}  // namespace
}  // namespace corvane::app::desktop
