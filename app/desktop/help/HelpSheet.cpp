/*
 * Puts the help home and its HelpStack in a dialog above a closing button. open() is what makes
 * the sheet window-modal and self-deleting; one built directly through the constructor has neither
 * setting.
 */
#include "app/desktop/help/HelpSheet.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/desktop/help/HelpStack.h"
#include "app/desktop/help/HelpView.h"

namespace corvane::app::desktop::help {

HelpSheet::HelpSheet(const HelpContext& context, QWidget* parent)
    : QDialog(parent), stack_(nullptr) {
  auto* home = new HelpView(context);
  stack_ = new HelpStack(context, home, this);
  setWindowTitle(QStringLiteral("Help and support"));
  setAccessibleName(QStringLiteral("Help and support"));
  auto* done = new QPushButton(QStringLiteral("Done"), this);
  done->setAccessibleName(QStringLiteral("Done"));
  // Push buttons in a dialog are auto-default, so Return in a text field could otherwise press
  // this one and close the sheet.
  done->setAutoDefault(false);
  connect(done, &QPushButton::clicked, this, &QDialog::accept);
  auto* footer = new QHBoxLayout;
  footer->setContentsMargins(12, 6, 12, 10);
  footer->addStretch(1);
  footer->addWidget(done);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(stack_, 1);
  layout->addLayout(footer);
  resize(640, 720);
  // Opened, the sheet waits in the search rather than on no field.
  home->setFocus(Qt::OtherFocusReason);
}

HelpSheet* HelpSheet::open(QWidget* over, const HelpContext& context) {
  auto* sheet = new HelpSheet(context, over ? over->window() : nullptr);
  // The returned pointer dangles once the sheet has closed, so a caller that keeps it needs a
  // QPointer.
  sheet->setAttribute(Qt::WA_DeleteOnClose);
  sheet->setWindowModality(Qt::WindowModal);
  // Qualified because the static open() hides QDialog's own, which returns at once instead of
  // waiting for the sheet to close.
  sheet->QDialog::open();
  return sheet;
}

}  // namespace corvane::app::desktop::help
