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
  for (QWidget* child : section.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    if (child != section.header() && child != section.footer()) return child;
  }
  return nullptr;
}

struct LookCase {
  const char* name;
  SectionLook look;
  bool surfaceBeforeRows;
  int minimumRowHeight;
};

class FormSectionLooks : public ::testing::TestWithParam<LookCase> {};

TEST_P(FormSectionLooks, RowsComeAndGoWithTheSurfaceAsTheLookSays) {
  const look::CurrentAppearance appearance;
  const LookCase& test = GetParam();
  QWidget host;
  auto* section = new FormSection(&appearance, QStringLiteral("Webhooks"), &host, test.look);
  section->setFooter(QStringLiteral("Posts arrive as messages."));
  host.show();
  QWidget* surface = surfaceOf(*section);
  ASSERT_NE(surface, nullptr);
  EXPECT_EQ(surface->isVisible(), test.surfaceBeforeRows);
  EXPECT_TRUE(section->header()->isVisible());
  EXPECT_EQ(section->header()->accessibleName(), "Webhooks");
  EXPECT_TRUE(section->footer()->isVisible());
  EXPECT_TRUE(section->footer()->wordWrap());

  auto* row = new QPushButton(QStringLiteral("Add"));
  section->addRow(row);
  EXPECT_TRUE(surface->isVisible());
  EXPECT_TRUE(row->isVisible()) << "a row added to a shown section shows";
  EXPECT_EQ(row->parentWidget(), surface);
  EXPECT_GE(row->minimumHeight(), test.minimumRowHeight);
  EXPECT_EQ(section->rowCount(), 1);

  section->clearRows();
  EXPECT_EQ(section->rowCount(), 0);
  EXPECT_EQ(surface->isVisible(), test.surfaceBeforeRows);
  section->showRows(true);
  EXPECT_EQ(surface->isVisible(), false) << "no surface for a list with nothing in it";

  // An empty text hides the header and the footer; a new one shows them again.
  section->setHeader({});
  section->setFooter({});
  EXPECT_FALSE(section->header()->isVisible());
  EXPECT_FALSE(section->footer()->isVisible());
  section->setHeader(QStringLiteral("Projects"));
  EXPECT_TRUE(section->header()->isVisible());
  EXPECT_EQ(section->header()->text(), "Projects");
}

INSTANTIATE_TEST_SUITE_P(Looks, FormSectionLooks,
                         ::testing::Values(LookCase{"sheet", sheetSectionLook(), true, 0},
                                           LookCase{"page", pageSectionLook(), false, 34}),
                         [](const ::testing::TestParamInfo<LookCase>& tested) { return std::string(tested.param.name); });

TEST(FormSection, AHeaderWithoutItsOwnFontIsTheInheritedOneInBold) {
  const look::CurrentAppearance appearance;
  QWidget host;
  host.setFont(pixelFont(11));
  auto* page = new FormSection(&appearance, QStringLiteral("Assistants"), &host, pageSectionLook());
  EXPECT_TRUE(page->header()->font().bold());
  EXPECT_EQ(QFontInfo(page->header()->font()).pixelSize(), 11);
  auto* sheet = new FormSection(&appearance, QStringLiteral("Name"), &host);
  EXPECT_EQ(QFontInfo(sheet->header()->font()).pixelSize(), 10) << "the footnote style, in logical pixels";
  EXPECT_EQ(sheet->header()->font().weight(), QFont::DemiBold);
}

TEST(FormSection, ALabelledRowNamesItsControlAndGivesItItsShare) {
  auto* control = new QPushButton;
  std::unique_ptr<QWidget> row(labelledRow(QStringLiteral("Notify me about"), control, 2));
  EXPECT_EQ(control->parentWidget(), row.get());
  EXPECT_EQ(control->accessibleName(), "Notify me about");
  const auto* line = qobject_cast<QBoxLayout*>(row->layout());
  ASSERT_NE(line, nullptr);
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
  ASSERT_EQ(menu.actions().size(), 2);
  EXPECT_EQ(menu.actions().front(), title);
  EXPECT_FALSE(title->isSeparator());
  EXPECT_FALSE(title->isEnabled()) << "the keyboard passes over it";
  auto* label = qobject_cast<QLabel*>(title->defaultWidget());
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->text(), QStringLiteral("Status"));
  EXPECT_EQ(label->font(), *sheetSectionLook().headerFont);
  const QColor secondary = look::Palette::secondaryText.resolve(look::Appearance::light);
  for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Disabled}) {
    EXPECT_EQ(label->palette().color(group, QPalette::WindowText), secondary) << group;
  }
}

}  // namespace
}  // namespace corvane::app::desktop
