/*
 * Paints scroll bars, button panels and labels, and tinted menu items in the application's own
 * look, and leaves other drawing to Qt's Fusion style. Each drawing call works out light or dark
 * from the option's palette, derives a role and state from the option and widget, and asks the
 * look code for colours. Destructive marks and menu tints travel as dynamic properties: the free
 * functions at the end write them and the drawing code reads them back. Installing the style also
 * installs the focus ring, which is needed because the style suppresses the usual focus
 * rectangles.
 */
#include "app/desktop/components/ApplicationStyle.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyleFactory>
#include <QStyleOption>
#include <algorithm>
#include <optional>

#include "app/desktop/components/FocusRing.h"
#include "app/desktop/components/RoundedSurface.h"
#include "app/desktop/components/TypeScale.h"
#include "app/look/ControlLook.h"
#include "app/look/Palette.h"

namespace corvane::app::desktop {
namespace {

// Lightness runs from 0 to 255, so a window colour of 127 counts as dark and one of 128 as light.
look::Appearance appearanceOfPalette(const QPalette& palette) {
  return palette.color(QPalette::Window).lightness() < 128 ? look::Appearance::dark : look::Appearance::light;
}

// The handle's place along a bar of `length` for the slider's value, and its length.
std::pair<int, int> scrollHandleSpan(const QStyleOptionSlider& bar, int length) {
  // Widened before subtracting, since the distance between two extreme int values does not fit an
  // int.
  const qint64 range = static_cast<qint64>(bar.maximum) - bar.minimum;
  const qint64 page = std::max(0, bar.pageStep);
  // With nothing to scroll, the handle fills the whole bar.
  int handle = length;
  if (range > 0) {
    // The handle takes the share of the bar that one page takes of the whole content. With a range
    // of 300, a page of 100 and a length of 200, that is 100 * 200 / 400 = 50 before the limits
    // apply.
    handle = static_cast<int>(std::clamp<qint64>(page * length / std::max<qint64>(1, range + page),
                                                 look::kScrollHandleMinimumLength, length));
  }
  // The handle travels over the length it does not cover itself: with 200 and 50, the start runs
  // from 0 to 150, so its far edge meets the bar's end. The slider position is used, which follows
  // a drag even when the value is not updated until release.
  const int start = QStyle::sliderPositionFromValue(bar.minimum, bar.maximum, bar.sliderPosition, length - handle,
                                                    bar.upsideDown);
  return {start, handle};
}

look::ButtonState buttonState(const QStyleOption& option) {
  // The order sets the precedence: a disabled button never looks hovered, and a pressed or checked
  // one keeps its pressed look under the pointer.
  if (!(option.state & QStyle::State_Enabled)) return look::ButtonState::disabled;
  if (option.state & (QStyle::State_Sunken | QStyle::State_On)) return look::ButtonState::pressed;
  if (option.state & QStyle::State_MouseOver) return look::ButtonState::hovered;
  return look::ButtonState::normal;
}

bool isPrimaryButton(const QStyleOptionButton& button) {
  return (button.features & QStyleOptionButton::DefaultButton) != 0;
}

constexpr const char* kDestructiveProperty = "corvaneDestructive";
constexpr const char* kMenuTintProperty = "corvaneMenuTint";

// The tint of the menu item drawn in `rect`, when its action has one.
std::optional<QColor> menuItemTint(const QWidget* widget, const QRect& rect, look::Appearance appearance) {
  // The style option does not carry the action, so it is looked up by the centre of the item's
  // rectangle in the menu being painted.
  const auto* menu = qobject_cast<const QMenu*>(widget);
  const QAction* action = menu != nullptr ? menu->actionAt(rect.center()) : nullptr;
  const std::optional<MenuItemTint> tint = action != nullptr ? tintOf(*action) : std::nullopt;
  if (!tint) return std::nullopt;
  switch (*tint) {
    case MenuItemTint::destructive: return look::Palette::danger.resolve(appearance);
    case MenuItemTint::indigo: return look::kIndigo.resolve(appearance);
  }
  // Reached when the stored number matches none of the cases, because `tintOf` casts it back
  // unchecked.
  return std::nullopt;
}

bool isDestructiveButton(const QWidget* widget) {
  const auto* button = qobject_cast<const QAbstractButton*>(widget);
  if (button == nullptr) return false;
  if (button->property(kDestructiveProperty).toBool()) return true;
  // Buttons of a message box need no mark: the role they were added with decides. The cast is
  // there only because `buttonRole` takes a non-const pointer.
  auto* box = qobject_cast<QMessageBox*>(button->window());
  return box != nullptr && box->buttonRole(const_cast<QAbstractButton*>(button)) == QMessageBox::DestructiveRole;
}

look::ButtonRole buttonRole(const QStyleOption& option, const QWidget* widget) {
  // The cast gives null for an option that is not a button's, and the button then counts as not
  // primary.
  const auto* button = qstyleoption_cast<const QStyleOptionButton*>(&option);
  const bool primary = button != nullptr && isPrimaryButton(*button);
  if (isDestructiveButton(widget)) return primary ? look::ButtonRole::destructivePrimary : look::ButtonRole::destructive;
  return primary ? look::ButtonRole::primary : look::ButtonRole::plain;
}

}  // namespace

// The proxy takes ownership of the Fusion style created here.
ApplicationStyle::ApplicationStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

int ApplicationStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const {
  switch (metric) {
    case PM_ScrollBarExtent: return look::kScrollBarThickness;
    case PM_ScrollBarSliderMin: return look::kScrollHandleMinimumLength;
    // No overlap, so the bar sits beside the scrolled content instead of covering part of it.
    case PM_ScrollView_ScrollBarOverlap: return 0;
    default: return QProxyStyle::pixelMetric(metric, option, widget);
  }
}

QRect ApplicationStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl part,
                                       const QWidget* widget) const {
  const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
  if (control != CC_ScrollBar || !bar) return QProxyStyle::subControlRect(control, option, part, widget);
  // No arrow buttons: the groove is the whole bar and the handle moves along all of it.
  const bool horizontal = bar->orientation == Qt::Horizontal;
  const QRect area = bar->rect;
  const int length = horizontal ? area.width() : area.height();
  // The drawing code gets the handle through this same method, so what is painted and what can be
  // grabbed come from one calculation.
  const auto [start, handle] = scrollHandleSpan(*bar, length);
  const auto along = [&](int from, int size) {
    return horizontal ? QRect(area.left() + from, area.top(), size, area.height())
                      : QRect(area.left(), area.top() + from, area.width(), size);
  };
  // The parts tile the bar without gaps. With a length of 200, a start of 30 and a handle of 50,
  // the page areas cover 0 to 30 and 80 to 200, and the slider covers 30 to 80.
  switch (part) {
    case SC_ScrollBarGroove: return area;
    case SC_ScrollBarSlider: return along(start, handle);
    case SC_ScrollBarSubPage: return along(0, start);
    case SC_ScrollBarAddPage: return along(start + handle, length - start - handle);
    case SC_ScrollBarAddLine:
    case SC_ScrollBarSubLine:
    case SC_ScrollBarFirst:
    case SC_ScrollBarLast: return {};
    default: return QProxyStyle::subControlRect(control, option, part, widget);
  }
}

void ApplicationStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                          QPainter* painter, const QWidget* widget) const {
  const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
  if (control != CC_ScrollBar || !bar) {
    QProxyStyle::drawComplexControl(control, option, painter, widget);
    return;
  }
  if (!look::scrollBarShows(bar->minimum, bar->maximum)) return;
  // The pointer may be over the bar but off the handle, so the active part is checked as well as
  // the state.
  const bool active = (bar->activeSubControls & SC_ScrollBarSlider) &&
                      (bar->state & (State_MouseOver | State_Sunken));
  // Only the painted shape is inset; the area that can be grabbed keeps the bar's full thickness.
  const QRectF handle = QRectF(subControlRect(CC_ScrollBar, bar, SC_ScrollBarSlider, widget))
                            .adjusted(look::kScrollHandleInset, look::kScrollHandleInset, -look::kScrollHandleInset,
                                      -look::kScrollHandleInset);
  if (handle.isEmpty()) return;
  // Half the shorter side makes the ends semicircles: a handle 8 wide and 50 long gets a radius of
  // 4.
  const qreal round = std::min(handle.width(), handle.height()) / 2;
  RoundedSurface{look::scrollHandleColor(appearanceOfPalette(bar->palette), active), {}, round}.paint(*painter, handle);
}

void ApplicationStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                     const QWidget* widget) const {
  if (element == PE_PanelButtonCommand) {
    const look::ButtonColors colors =
        look::buttonColors(appearanceOfPalette(option->palette), buttonRole(*option, widget), buttonState(*option));
    RoundedSurface surface{colors.fill, {}, look::kButtonRadius};
    // A fully transparent border colour stands for no border, so no pen is set.
    if (colors.border.alpha() != 0) surface.border = QPen(colors.border, 1);
    // A pen of width 1 is centred on its path, so the half-pixel inset keeps the stroke inside the
    // widget: an edge at 0 is drawn from 0.5 and covers 0 to 1.
    surface.paint(*painter, QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5));
    return;
  }
  // The focus ring of the whole application stands in for the style's own focus rectangles.
  if (element == PE_FrameFocusRect) return;
  QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void ApplicationStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                                   const QWidget* widget) const {
  if (element == CE_PushButtonLabel) {
    if (const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option)) {
      // The label in the text colour of its fill.
      QStyleOptionButton label = *button;
      // Uses the same role and state as the panel, so the text colour matches the fill beneath it
      // in every state.
      const look::ButtonColors colors =
          look::buttonColors(appearanceOfPalette(option->palette), buttonRole(*option, widget), buttonState(*option));
      label.palette.setColor(QPalette::ButtonText, colors.text);
      label.palette.setColor(QPalette::WindowText, colors.text);
      QProxyStyle::drawControl(element, &label, painter, widget);
      return;
    }
  }
  // Disabled and selected items skip the tint and keep the base style's greyed or highlighted
  // text.
  if (element == CE_MenuItem && (option->state & State_Enabled) && !(option->state & State_Selected)) {
    if (const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option)) {
      if (const std::optional<QColor> tint =
              menuItemTint(widget, item->rect, appearanceOfPalette(option->palette))) {
        QStyleOptionMenuItem tinted = *item;
        // The tint goes into all three text roles, so it does not matter which of them the base
        // style reads.
        for (const QPalette::ColorRole role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText}) {
          tinted.palette.setColor(role, *tint);
        }
        QProxyStyle::drawControl(element, &tinted, painter, widget);
        return;
      }
    }
  }
  QProxyStyle::drawControl(element, option, painter, widget);
}

int ApplicationStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                                QStyleHintReturn* returnData) const {
  switch (hint) {
    // A click on the bar pages there at once rather than stepping.
    case SH_ScrollBar_LeftClickAbsolutePosition: return 1;
    case SH_ScrollBar_ContextMenu: return 0;
    // The sheets' buttons are filled pills with their word alone; a theme's icon would sit on it.
    case SH_DialogButtonBox_ButtonsHaveIcons: return 0;
    default: return QProxyStyle::styleHint(hint, option, widget, returnData);
  }
}

void ApplicationStyle::polish(QWidget* widget) {
  // A font set explicitly on a dialog is kept. Setting one here raises the same attribute, so
  // polishing the dialog again does not replace it.
  QProxyStyle::polish(widget);
  // Sheets and alerts read in the screens' font rather than the platform's default.
  if (qobject_cast<QDialog*>(widget) && !widget->testAttribute(Qt::WA_SetFont)) {
    widget->setFont(textFont(look::TextStyle::body));
  }
  // Makes Qt repaint the button when the pointer enters or leaves; without it the hovered colours
  // could fail to appear or linger.
  if (qobject_cast<QPushButton*>(widget)) widget->setAttribute(Qt::WA_Hover);
}

void ApplicationStyle::unpolish(QWidget* widget) { QProxyStyle::unpolish(widget); }

void installApplicationStyle() {
  // The application takes ownership of the style, so nothing here deletes it.
  QApplication::setStyle(new ApplicationStyle);
  installFocusRing();
}

// Stored as a plain int, which a QVariant holds without the enum being registered as a type.
void tintMenuItem(QAction* action, MenuItemTint tint) { action->setProperty(kMenuTintProperty, static_cast<int>(tint)); }

std::optional<MenuItemTint> tintOf(const QAction& action) {
  const QVariant tint = action.property(kMenuTintProperty);
  // An unset property has to be told apart first, because an invalid variant also converts to 0
  // and would pass for a tint.
  if (!tint.isValid()) return std::nullopt;
  return static_cast<MenuItemTint>(tint.toInt());
}

void markDestructive(QAbstractButton* button) {
  button->setProperty(kDestructiveProperty, true);
  // Changing a dynamic property does not repaint a widget by itself, so a visible button would
  // otherwise keep its old colours for now.
  button->update();
}

}  // namespace corvane::app::desktop
