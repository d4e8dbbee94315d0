#pragma once
// The editors' text fields: a field shows its title until something is typed, and assistive
// technology reads the title as its name.
#include <QLineEdit>
#include <QString>

namespace corvane::app::desktop {

inline QLineEdit* titledField(const QString& title) {
  auto* edit = new QLineEdit;
  edit->setPlaceholderText(title);
  edit->setAccessibleName(title);
  return edit;
}

}  // namespace corvane::app::desktop
