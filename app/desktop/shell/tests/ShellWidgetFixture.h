#pragma once
// The shell's widgets over the application model with its gated fakes: controls are found by their
// accessible names, appearances are set for a scope, and screens are saved as PNG files.
#include <QApplication>
#include <QPalette>
#include <QString>
#include <QWidget>

#include "app/desktop/shell/tests/ShellModelOf.h"
#include "app/desktop/testing/OffscreenWidgets.h"
#include "app/look/Color.h"
#include "app/look/CurrentAppearance.h"
#include "app/model/tests/ModelFixture.h"

namespace corvane::app::desktop {
class SearchResults;
}

namespace corvane::app::desktop::testing {

// The first widget of type T under `root` whose accessible name is `name`; null when none.
template <class T = QWidget>
T* namedWidget(const QWidget& root, const QString& name) {
  for (T* widget : root.findChildren<T*>()) {
    if (widget->accessibleName() == name) return widget;
  }
  return nullptr;
}

// The names the accessibility tree gives for `root` and everything under it.
QStringList accessibleNames(QWidget& root);

// The row of the search hit the accessibility tree names `name`; -1 when none.
int searchHitNamed(SearchResults& results, const QString& name);
// Lays the hits out and clicks the one at `row` in its middle.
void clickSearchHit(SearchResults& results, int row);

const char* appearanceLabel(look::Appearance appearance);

// Renders `widget` at `size` and saves it under the build folder's screenshots/shell/.
void saveShellScreenshot(QWidget& widget, QSize size, const QString& name);

class ShellWidgetFixture : public model::testing::ModelFixture {
 protected:
  // A model in phase signedOut.
  void openSignedOut();

  // The appearance the screens paint in; it follows the application palette.
  look::CurrentAppearance currentAppearance;
  // The shell's view of the current model.
  ShellModelOf shell{model};
};

}  // namespace corvane::app::desktop::testing
