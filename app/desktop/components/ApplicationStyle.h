#pragma once
// The application's style over Qt's Fusion: thin scroll bars without arrow buttons, not drawn
// while nothing scrolls, push buttons filled from the palette (the default one in the accent, a
// destructive one in the danger colour),
// and sheets and alerts in the screens' font. Colours are read from the palette at paint time, so
// a switch of appearance restyles what is open. Installed once on the application.
#include <QProxyStyle>
#include <optional>

class QAbstractButton;
class QAction;

namespace corvane::app::desktop {

class ApplicationStyle final : public QProxyStyle {
 public:
  ApplicationStyle();

  int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                  const QWidget* widget = nullptr) const override;
  QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl part,
                       const QWidget* widget = nullptr) const override;
  void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                          const QWidget* widget = nullptr) const override;
  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget = nullptr) const override;
  int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                QStyleHintReturn* returnData = nullptr) const override;
  void polish(QWidget* widget) override;
  void unpolish(QWidget* widget) override;
  using QProxyStyle::polish;
  using QProxyStyle::unpolish;
};

// Installs the application style (owned by the application) and the keyboard focus ring.
void installApplicationStyle();

// Marks a push button as destructive: the style draws it in the danger colour. A button of an
// alert added with the destructive role is drawn so without a mark.
void markDestructive(QAbstractButton* button);

// Tints a menu item's words: the danger colour for a destructive one, or another tint of the look.
enum class MenuItemTint { destructive, indigo };
void tintMenuItem(QAction* action, MenuItemTint tint);
// The tint a menu item was given, if any.
std::optional<MenuItemTint> tintOf(const QAction& action);

}  // namespace corvane::app::desktop
