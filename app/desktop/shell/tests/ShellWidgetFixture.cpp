/*
 * Finds, clicks and photographs the shell's widgets for the tests. Names are read from the
 * accessibility tree, and the row that searchHitNamed returns is what clickSearchHit takes.
 * AppearanceScope replaces the palette of the whole application until it is destroyed, so a widget
 * has to be drawn, for instance by saveShellScreenshot, while its scope lives. openSignedOut makes
 * and starts the model, which must happen before shell() is used.
 */
#include "app/desktop/shell/tests/ShellWidgetFixture.h"

#include <QAccessible>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLayout>
#include <QListView>
#include <QTest>

#include "app/desktop/shell/SearchResults.h"

#include "app/look/LookAppearance.h"
#include "testing/build_paths.h"

namespace corvane::app::desktop::testing {
namespace {

void collectAccessibleNames(QAccessibleInterface* node, QStringList& names, int depth) {
  // A missing interface ends the branch, and the depth limit bounds the recursion. Names come out
  // parent first, then children in order.
  if (!node || depth > 64) return;
  const QString name = node->text(QAccessible::Name);
  if (!name.isEmpty()) names.push_back(name);
  for (int index = 0; index < node->childCount(); ++index) collectAccessibleNames(node->child(index), names, depth + 1);
}

}  // namespace

QStringList accessibleNames(QWidget& root) {
  QStringList names;
  collectAccessibleNames(QAccessible::queryAccessibleInterface(&root), names, 0);
  return names;
}

int searchHitNamed(SearchResults& results, const QString& name) {
  QAccessibleInterface* list = QAccessible::queryAccessibleInterface(results.list());
  for (int index = 0; list && index < list->childCount(); ++index) {
    QAccessibleInterface* hit = list->child(index);
    // A match also needs a cell interface, as that is where the row number comes from.
    if (hit == nullptr || hit->text(QAccessible::Name) != name || hit->tableCellInterface() == nullptr) continue;
    return hit->tableCellInterface()->rowIndex();
  }
  return -1;
}

void clickSearchHit(SearchResults& results, int row) {
  QListView& list = *results.list();
  // The list gets its size first and then places its rows; without both, visualRect may be empty
  // or out of date.
  if (results.layout() != nullptr) results.layout()->activate();
  list.doItemsLayout();
  const QRect rect = list.visualRect(list.model()->index(row, 0));
  // A failed assertion leaves only this function: nothing is clicked and the caller goes on.
  ASSERT_TRUE(rect.isValid()) << "hit " << row << " is not laid out";
  QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, rect.center());
}

// Each scope saves the palette it finds, so nested scopes restore correctly from the inside out.
AppearanceScope::AppearanceScope(look::Appearance appearance) : saved_(QApplication::palette()) {
  QApplication::setPalette(look::LookAppearance::paletteFor(appearance));
}

AppearanceScope::~AppearanceScope() { QApplication::setPalette(saved_); }

const char* appearanceLabel(look::Appearance appearance) { return appearance == look::Appearance::dark ? "dark" : "light"; }

void saveShellScreenshot(QWidget& widget, QSize size, const QString& name) {
  widget.resize(size);
  widget.show();
  // Lets the pending show, resize and layout events run before the widget is grabbed.
  QApplication::processEvents();
  const QString folder = QString::fromUtf8(corvane::build_paths::screenshots_dir) + QStringLiteral("/shell");
  QDir().mkpath(folder);
  const QString path = folder + u'/' + name + QStringLiteral(".png");
  const QImage image = widget.grab().toImage();
  ASSERT_FALSE(image.isNull());
  ASSERT_TRUE(image.save(path)) << path.toStdString();
  EXPECT_GT(QFileInfo(path).size(), 0);
}

void ShellWidgetFixture::openSignedOut() {
  makeModel();
  ASSERT_TRUE(run(model->start()));
  ASSERT_EQ(model->phase(), model::AppModel::Phase::signedOut);
}

}  // namespace corvane::app::desktop::testing
