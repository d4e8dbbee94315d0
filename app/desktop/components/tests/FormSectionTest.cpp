/*
 * Checks how a form section shows and hides its parts, and that its look does not depend on the
 * page around it. The row tests run once for each way of adding a row, and find the surface by
 * ruling out the header and footer among the section's direct children. They show the host first,
 * because a Qt widget reports itself visible only when its ancestors are shown. The rest covers
 * labelled rows and the menu title that borrows the header's font.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <QBoxLayout>
#include <QFontInfo>
#include <QLabel>
#include <QMenu>
#include <QWidgetAction>
#include <QPushButton>

#include "app/desktop/components/FormSection.h"
#include "app/desktop/components/MenuSectionTitle.h"
#include "app/desktop/components/TypeScale.h"
#include "app/look/Palette.h"

namespace corvane::app::desktop {
namespace {

// The surface behind the rows: the section's one child that is neither its header nor its footer.
QWidget* surfaceOf(FormSection& section) {
  // Only direct children are searched, so a row inside the surface can't be mistaken for the
  // surface itself. The answer is null when nothing but the header and footer is found, which is
  // why callers assert on it.
  for (QWidget* child : section.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    if (child != section.header() && child != section.footer()) return child;
  }
  return nullptr;
}

// The two ways a row joins a section: as a row of its own, or straight into the rows' layout.
struct RowCase {
  const char* name;
  // A plain function pointer is enough because the lambdas passed below capture nothing.
  void (*add)(FormSection&, QWidget*);
};

class FormSectionRows : public ::testing::TestWithParam<RowCase> {};

TEST_P(FormSectionRows, TheSurfaceShowsWhileTheSectionHoldsARow) {
  // Declared before the host because the section is given its address: locals are destroyed in
  // reverse, so the host takes the section down while the appearance still exists.
  const look::CurrentAppearance appearance;
  const RowCase& test = GetParam();
  QWidget host;
  auto* section = new FormSection(&appearance, QStringLiteral("Webhooks"), &host);
  section->setFooter(QStringLiteral("Posts arrive as messages."));
  host.show();
  QWidget* surface = surfaceOf(*section);
  ASSERT_NE(surface, nullptr);
  // The header and footer show without any row; the surface alone waits for one.
  EXPECT_FALSE(surface->isVisible()) << "no empty surface";
  EXPECT_TRUE(section->header()->isVisible());
  EXPECT_EQ(section->header()->accessibleName(), "Webhooks");
  EXPECT_TRUE(section->footer()->isVisible());
  EXPECT_TRUE(section->footer()->wordWrap());

  // Made without a parent, so the parent check below proves that adding the row is what puts it on
  // the surface.
  auto* row = new QPushButton(QStringLiteral("Add"));
  test.add(*section, row);
  EXPECT_TRUE(surface->isVisible());
  EXPECT_TRUE(row->isVisible()) << "a row added to a shown section shows";
  EXPECT_EQ(row->parentWidget(), surface);
  EXPECT_EQ(section->rowCount(), 1);

  section->clearRows();
  EXPECT_EQ(section->rowCount(), 0);
  EXPECT_FALSE(surface->isVisible());
  // Asking for the rows is not enough: the surface needs both a row and showRows(true). The next
  // steps check the other half, where a row is present but showRows(false) hides the surface.
  section->showRows(true);
  EXPECT_FALSE(surface->isVisible()) << "no surface for a list with nothing in it";

  test.add(*section, new QPushButton(QStringLiteral("Again")));
  EXPECT_TRUE(surface->isVisible());
  section->showRows(false);
  EXPECT_FALSE(surface->isVisible());

  // An empty text hides the header and the footer; a new one shows them again.
  section->setHeader({});
  section->setFooter({});
  EXPECT_FALSE(section->header()->isVisible());
  EXPECT_FALSE(section->footer()->isVisible());
  section->setHeader(QStringLiteral("Projects"));
  EXPECT_TRUE(section->header()->isVisible());
  EXPECT_EQ(section->header()->text(), "Projects");
}

// The last argument turns each case's name into part of the test's name. GoogleTest accepts only
// letters, digits and underscores there, and the names must differ.
INSTANTIATE_TEST_SUITE_P(
    Ways, FormSectionRows,
    ::testing::Values(RowCase{"addRow", [](FormSection& section, QWidget* row) { section.addRow(row); }},
                      RowCase{"layout", [](FormSection& section, QWidget* row) { section.rows()->addWidget(row); }}),
    [](const ::testing::TestParamInfo<RowCase>& tested) { return std::string(tested.param.name); });

TEST(FormSection, RemovingTheLastRowHidesTheSurface) {
  const look::CurrentAppearance appearance;
  QWidget host;
  auto* section = new FormSection(&appearance, {}, &host);
  host.show();
  auto* first = new QPushButton(QStringLiteral("First"));
  auto* second = new QPushButton(QStringLiteral("Second"));
  section->addRow(first);
  section->addRow(second);
  QWidget* surface = surfaceOf(*section);
  ASSERT_NE(surface, nullptr);
  // With two rows, taking one away must leave the surface up; only the second removal, which
  // brings the count from 1 to 0, hides it.
  section->removeRow(first);
  EXPECT_TRUE(surface->isVisible());
  section->removeRow(second);
  EXPECT_FALSE(surface->isVisible());
}

// Every section is drawn the same way, whatever font the page around it has.
TEST(FormSection, HeaderAndFooterAreFootnotesWhateverThePage) {
  const look::CurrentAppearance appearance;
  // Neither page size is the expected 10, so a header or footer that inherited the host's font
  // would fail in both rounds.
  for (const int pageFont : {11, 17}) {
    QWidget host;
    host.setFont(pixelFont(pageFont));
    auto* section = new FormSection(&appearance, QStringLiteral("Name"), &host);
    section->setFooter(QStringLiteral("Shown to everyone in it."));
    EXPECT_EQ(QFontInfo(section->header()->font()).pixelSize(), 10) << "the footnote style, in logical pixels";
    EXPECT_EQ(section->header()->font().weight(), QFont::DemiBold);
    EXPECT_EQ(section->header()->font(), sectionHeaderFont());
    EXPECT_EQ(QFontInfo(section->footer()->font()).pixelSize(), 10);
    EXPECT_TRUE(section->header()->wordWrap()) << "a long header wraps instead of being cut";
  }
}

TEST(FormSection, ALabelledRowNamesItsControlAndGivesItItsShare) {
  auto* control = new QPushButton;
  // The pointer owns the row, and the control goes with it as its child, so the control needs no
  // cleanup of its own.
  std::unique_ptr<QWidget> row(labelledRow(QStringLiteral("Notify me about"), control, 2));
  EXPECT_EQ(control->parentWidget(), row.get());
  EXPECT_EQ(control->accessibleName(), "Notify me about");
  const auto* line = qobject_cast<QBoxLayout*>(row->layout());
  ASSERT_NE(line, nullptr);
  // indexOf finds only items held by this layout directly, so the check also fails if the control
  // sits in some nested layout.
  EXPECT_EQ(line->stretch(line->indexOf(control)), 2);
  ASSERT_NE(row->findChild<QLabel*>(), nullptr);
  EXPECT_EQ(row->findChild<QLabel*>()->text(), "Notify me about");
}

// A menu's section title reads as a form section's header: its font and colour, not the
// platform's stock section, and no item to choose.
TEST(FormSection, AMenusSectionTitleLooksLikeASectionHeader) {
  const look::CurrentAppearance appearance;
  QMenu menu;
  QWidgetAction* title = addMenuSectionTitle(menu, QStringLiteral("Status"), &appearance);
  menu.addAction(QStringLiteral("Busy"));
  // The title counts as an action beside "Busy", so two actions are expected, with the title first
  // because it was added first.
  ASSERT_EQ(menu.actions().size(), 2);
  EXPECT_EQ(menu.actions().front(), title);
  EXPECT_FALSE(title->isSeparator());
  EXPECT_FALSE(title->isEnabled()) << "the keyboard passes over it";
  auto* label = qobject_cast<QLabel*>(title->defaultWidget());
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->text(), QStringLiteral("Status"));
  EXPECT_EQ(label->font(), sectionHeaderFont());
  const QColor secondary = look::Palette::secondaryText.resolve(look::Appearance::light);
  // A disabled QWidgetAction disables its widget too, so the label paints from the Disabled group.
  // Checking both groups makes sure the title keeps the secondary colour instead of a greyed one.
  for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Disabled}) {
    EXPECT_EQ(label->palette().color(group, QPalette::WindowText), secondary) << group;
  }
}

}  // namespace
}  // namespace corvane::app::desktop
