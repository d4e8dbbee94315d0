#pragma once
// What every area's widget tests share: controls found by accessible name, the look's palette of
// an appearance on a widget, and offscreen renderings saved as PNG files under the build folder's
// screenshots/ (light and dark), so anyone can see what a person sees.
#include <QImage>
#include <QList>
#include <QPalette>
#include <QPoint>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include "app/look/Color.h"

namespace corvane::app::desktop::testing {

// Every widget under `root` (itself included) of type T whose accessible name is `name`.
template <class T>
QList<T*> widgetsNamed(QWidget* root, const QString& name) {
  QList<T*> found;
  if (auto* self = qobject_cast<T*>(root); self && root->accessibleName() == name) found.append(self);
  for (T* child : root->findChildren<T*>()) {
    if (child->accessibleName() == name) found.append(child);
  }
  return found;
}

// The one widget of that name; a test failure (and null) when there is none or more than one.
template <class T = QWidget>
T* widgetNamed(QWidget* root, const QString& name);

// Gives the widget the look's application palette of `appearance`.
void applyAppearance(QWidget& widget, look::Appearance appearance);

// The application palette of one appearance while in scope, as the desktop's switch installs it
// (so every look::CurrentAppearance follows); the previous one comes back after.
class AppearanceScope {
 public:
  explicit AppearanceScope(look::Appearance appearance);
  ~AppearanceScope();
  AppearanceScope(const AppearanceScope&) = delete;
  AppearanceScope& operator=(const AppearanceScope&) = delete;

 private:
  QPalette saved_;
};

// What `probe` reads of a widget (a pixel, a symbol's colour) across a switch of the application's
// appearance: the widget made and shown in light, then switched to dark, one made anew in dark, and
// the first once switched back to light. A widget that follows the appearance reads the same
// switched as made anew, and the same back as first. Each widget lies in a host that carries a
// light palette of its own, as areas with a background of their own do (the conversation's history
// pane): what takes its colours from its palette rather than from the appearance stays light.
struct AppearanceSwitchReads {
  QColor light;
  QColor switched;
  QColor madeDark;
  QColor back;
};
AppearanceSwitchReads readAcrossAppearanceSwitch(const std::function<std::unique_ptr<QWidget>()>& make,
                                                 const std::function<QColor(QWidget&)>& probe);

// Lays the widget out at `size` (its size hint when empty) in `appearance` (the widget's palette and,
// while it renders, the application's), renders it offscreen and saves it as
// screenshots/<area>/<name>-<light|dark>.png; the image saved.
QImage saveScreenshot(QWidget& widget, const QString& area, const QString& name, look::Appearance appearance,
                      QSize size = {});

// Hovers `widget` at `at` (its centre when null) with a tooltip event and answers the text the
// tooltip then shows as a person reads it (mark-up read as Qt's tooltip reads it); empty when no
// tooltip shows. The tooltip is hidden again.
QString hoveredToolTipText(QWidget& widget, QPoint at = {});

// The first and last rows of `area` in `image` that hold ink (any pixel set apart from the area's
// bottom-right corner, taken as its background); nothing when the area is blank.
struct InkRows {
  int first = 0;
  int last = 0;
  int height() const { return last - first + 1; }
};
std::optional<InkRows> inkRows(const QImage& image, const QRect& area);

// How many pixels of the image are clearly coloured rather than a shade of grey: colour emoji have
// many, outline glyphs drawn in a grey pen none.
int colouredPixels(const QImage& image);

// Whether a coloured pixel touches the image's edge: a colour glyph cut off by its box does.
bool colourTouchesEdge(const QImage& image);

// Both appearances, for parameterised tests.
inline constexpr look::Appearance kScreenshotAppearances[] = {look::Appearance::light, look::Appearance::dark};

}  // namespace corvane::app::desktop::testing

#include "app/desktop/testing/OffscreenWidgets.inl"
