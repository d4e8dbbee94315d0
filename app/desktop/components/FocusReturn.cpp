/*
 * Picks the widget to return to when called, and moves the focus only once the dialog finishes. It
 * must therefore be called before the sheet takes the focus.
 */
#include "app/desktop/components/FocusReturn.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QWidget>

namespace corvane::app::desktop {
namespace {

bool canTakeFocus(const QWidget* widget) {
  return widget != nullptr && widget->isVisible() && widget->isEnabled() && widget->focusPolicy() != Qt::NoFocus;
}

}  // namespace

void returnFocusWhenClosed(QDialog& sheet, QWidget* fallback) {
  QWidget* before = QApplication::focusWidget();
  // The application has no focus widget while none of its windows is active, but a window still
  // remembers its own.
  if (before == nullptr && sheet.parentWidget() != nullptr) before = sheet.parentWidget()->window()->focusWidget();
  // A focus inside the sheet itself is no place to come back to.
  if (before != nullptr && (before == &sheet || sheet.isAncestorOf(before))) before = nullptr;
  // Guarded pointers turn null if either widget is destroyed while the sheet is open.
  QObject::connect(&sheet, &QDialog::finished, &sheet,
                   [before = QPointer<QWidget>(before), fallback = QPointer<QWidget>(fallback)] {
                     QWidget* target = canTakeFocus(before.data()) ? before.data() : fallback.data();
                     if (target != nullptr && target->isVisible()) target->setFocus(Qt::OtherFocusReason);
                   });
}

}  // namespace corvane::app::desktop
