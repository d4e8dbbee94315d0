/*
 * Builds the frame of a room sheet from the top down: a titled column, an inset search row and an
 * inset row of buttons. The column has no side margins, so each row brings its own inset of 20 and
 * other content may run to the edges. Rows stand in the order of the calls, so the buttons are
 * added last to end up at the foot.
 */
#include "app/desktop/rooms/RoomSheetColumn.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "app/desktop/components/SheetButtons.h"
#include "app/desktop/components/TypeScale.h"

namespace corvane::app::desktop {

QVBoxLayout* sheetColumn(QDialog* sheet, const QString& title) {
  sheet->setWindowTitle(title);
  sheet->setAccessibleName(title);
  auto* column = new QVBoxLayout(sheet);
  column->setContentsMargins(0, 12, 0, 12);
  column->setSpacing(8);
  auto* heading = new QLabel(title, sheet);
  // Plain text, so that characters in a title that look like markup show as typed.
  heading->setTextFormat(Qt::PlainText);
  heading->setFont(textFont(look::TextStyle::headline));
  heading->setAlignment(Qt::AlignHCenter);
  column->addWidget(heading);
  return column;
}

QLineEdit* addPeopleSearch(QVBoxLayout* column, QWidget* parent) {
  auto* search = new QLineEdit(parent);
  search->setPlaceholderText(QStringLiteral("Search people"));
  search->setAccessibleName(QStringLiteral("Search people"));
  search->setClearButtonEnabled(true);
  auto* searchRow = new QHBoxLayout;
  searchRow->setContentsMargins(20, 0, 20, 0);
  searchRow->addWidget(search);
  column->addLayout(searchRow);
  return search;
}

QPushButton* addSheetButtons(QVBoxLayout* column, QDialog* sheet, const QString& confirmText) {
  const SheetButtons buttons = makeSheetButtons(sheet, confirmText);
  auto* buttonRow = new QHBoxLayout;
  buttonRow->setContentsMargins(20, 0, 20, 0);
  buttonRow->addWidget(buttons.box);
  column->addLayout(buttonRow);
  return buttons.confirm;
}

}  // namespace corvane::app::desktop
