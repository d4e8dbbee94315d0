/*
 * Checks a row of buttons of which at most one is selected, each option pairing a stored value
 * with a shown label. Segments are found and clicked by label, while the control's value and its
 * `chosen` signal use the stored value, such as "light" for "Light". Clicks raise the signal; a
 * value set by the program changes the selection silently. The look of a segment is tested on its
 * own without a widget, and the last test lays out two controls in a shown row to compare their
 * widths.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include <QHBoxLayout>
#include <QSignalSpy>
#include <QStringList>

#include "app/desktop/components/SegmentLook.h"
#include "app/desktop/components/Segmented.h"
#include "app/look/Palette.h"

namespace corvane::app::desktop {
namespace {

std::vector<Segmented::Option> themes() {
  return {{QStringLiteral("system"), QStringLiteral("System")},
          {QStringLiteral("light"), QStringLiteral("Light")},
          {QStringLiteral("dark"), QStringLiteral("Dark")}};
}

// Collects each selected label, so a comparison also fails when two segments are selected at once.
QStringList selected(const Segmented& control) {
  QStringList labels;
  for (const char* label : {"System", "Light", "Dark"}) {
    if (control.isSelected(QString::fromLatin1(label))) labels << QString::fromLatin1(label);
  }
  return labels;
}

TEST(SegmentLook, OnlyTheSelectedSegmentIsRaised) {
  EXPECT_EQ(segmentLook(true).text, look::Palette::text);
  EXPECT_TRUE(segmentLook(true).filled);
  EXPECT_EQ(segmentLook(true).fill, look::Palette::surface);
  EXPECT_DOUBLE_EQ(segmentLook(true).shadowOpacity, 0.08);
  EXPECT_EQ(segmentLook(false).text, look::Palette::secondaryText);
  EXPECT_FALSE(segmentLook(false).filled);
  EXPECT_DOUBLE_EQ(segmentLook(false).shadowOpacity, 0);
}

TEST(Segmented, AClickWritesItsValueEvenWhenAlreadySelected) {
  const look::CurrentAppearance appearance;
  Segmented control(&appearance, themes(), QStringLiteral("dark"));
  QSignalSpy chosen(&control, &Segmented::chosen);
  EXPECT_EQ(selected(control), QStringList{"Dark"});

  control.segment(QStringLiteral("Light"))->click();
  EXPECT_EQ(control.value(), "light");
  EXPECT_EQ(selected(control), QStringList{"Light"}) << "one segment at a time";
  control.segment(QStringLiteral("Light"))->click();
  EXPECT_EQ(selected(control), QStringList{"Light"}) << "a second click does not unselect it";
  // The repeated click is reported as well: two clicks, two signals.
  ASSERT_EQ(chosen.count(), 2);
  EXPECT_EQ(chosen.at(1).at(0).toString(), "light");

  // Set by the program: nothing is said.
  control.setValue(QStringLiteral("system"));
  EXPECT_EQ(selected(control), QStringList{"System"});
  EXPECT_EQ(chosen.count(), 2);
  // A label that no option has gives null, not some default segment.
  EXPECT_EQ(control.segment(QStringLiteral("Sepia")), nullptr);
}

TEST(Segmented, AValueOfNoOptionSelectsNoneUntilAClick) {
  const look::CurrentAppearance appearance;
  // No option has this value, and the control does not fall back to the first one.
  Segmented control(&appearance, themes(), QStringLiteral("sepia"));
  EXPECT_TRUE(selected(control).isEmpty());
  control.segment(QStringLiteral("Dark"))->click();
  EXPECT_EQ(selected(control), QStringList{"Dark"});
  // Returning to an unknown value must also clear "Dark", so the last valid choice does not
  // linger.
  control.setValue(QStringLiteral("sepia"));
  EXPECT_TRUE(selected(control).isEmpty());
}

TEST(Segmented, SegmentsAreNamedFocusableButtonsThatShareTheRowOnlyWhenAskedTo) {
  const look::CurrentAppearance appearance;
  QWidget row;
  row.resize(480, 60);
  auto* line = new QHBoxLayout(&row);
  auto* fitted = new Segmented(&appearance, themes(), QStringLiteral("system"), &row);
  auto* filling = new Segmented(&appearance, themes(), QStringLiteral("system"), &row, Segmented::Width::fillsRow);
  line->addWidget(fitted);
  line->addWidget(filling);
  // The layout gives out widths when the row is shown; measured earlier, they would not be the
  // final ones.
  row.show();
  for (const Segmented* control : {fitted, filling}) {
    QAbstractButton* dark = control->segment(QStringLiteral("Dark"));
    ASSERT_NE(dark, nullptr);
    EXPECT_EQ(dark->accessibleName(), "Dark");
    EXPECT_TRUE(dark->isCheckable());
    EXPECT_EQ(dark->focusPolicy(), Qt::StrongFocus);
  }
  EXPECT_EQ(fitted->width(), fitted->sizeHint().width()) << "as wide as its labels";
  EXPECT_GT(filling->width(), filling->sizeHint().width()) << "the rest of the row";
  const int system = filling->segment(QStringLiteral("System"))->width();
  const int dark = filling->segment(QStringLiteral("Dark"))->width();
  // A width that three does not divide leaves a pixel or two over, so a difference of one is
  // allowed.
  EXPECT_LE(std::abs(system - dark), 1) << "shared evenly";
}

}  // namespace
}  // namespace corvane::app::desktop
