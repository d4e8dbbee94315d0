#pragma once
// The shell's widgets over the application model with its gated fakes: controls are found by their
// accessible names, appearances are set for a scope, and screens are saved as PNG files.
#include <QApplication>
#include <QPalette>
#include <QString>
#include <QWidget>

#include "app/look/Color.h"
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

// The application palette of one appearance while in scope; the previous one comes back after.
class AppearanceScope {
 public:
  explicit AppearanceScope(look::Appearance appearance);
  ~AppearanceScope();
  AppearanceScope(const AppearanceScope&) = delete;
  AppearanceScope& operator=(const AppearanceScope&) = delete;

 private:
  QPalette saved_;
};

const char* appearanceLabel(look::Appearance appearance);

// Renders `widget` at `size` and saves it under the build folder's screenshots/shell/.
void saveShellScreenshot(QWidget& widget, QSize size, const QString& name);

class ShellWidgetFixture : public model::testing::ModelFixture {
 protected:
  // A model in phase signedOut.
  void openSignedOut();
};

}  // namespace corvane::app::desktop::testing
