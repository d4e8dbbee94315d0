#pragma once
// How a room sheet is laid out: its column, headed by the sheet's title, the people sheets' search
// field, and the buttons at its foot ("Cancel" and the confirming button, which Return presses while
// it is enabled), each inset as the room sheets are.
#include <QPushButton>
#include <QString>
#include <QWidget>

class QDialog;
class QLineEdit;
class QVBoxLayout;

namespace corvane::app::desktop {

// The sheet titled `title` (window title and accessible name) with its column of sections, the
// centred headline first.
QVBoxLayout* sheetColumn(QDialog* sheet, const QString& title);
// The people sheets' "Search people" field, in its own row of the column.
QLineEdit* addPeopleSearch(QVBoxLayout* column, QWidget* parent);
// "Cancel" and the confirming button (makeSheetButtons) in their own row at the column's foot,
// inset as the search field is; the confirming button, for the caller to connect.
QPushButton* addSheetButtons(QVBoxLayout* column, QDialog* sheet, const QString& confirmText);

}  // namespace corvane::app::desktop
