#include "app/desktop/shell/HomeSheets.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvane::app::desktop {
namespace {

QString homeSheetTitle(HomeSheetKind kind) {
  switch (kind) {
    case HomeSheetKind::newConversation: return QStringLiteral("New conversation");
    case HomeSheetKind::settings: return QStringLiteral("Settings");
    case HomeSheetKind::customize: return QStringLiteral("Customize");
  }
  return {};
}

}  // namespace

std::optional<QSize> homeSheetMinimumSize(HomeSheetKind kind) {
  switch (kind) {
    case HomeSheetKind::newConversation: return QSize(460, 520);
    case HomeSheetKind::customize: return QSize(460, 620);
    case HomeSheetKind::settings: return std::nullopt;
  }
  return std::nullopt;
}

QDialog* placeholderHomeSheet(const HomeSheetRequest& request, QWidget* parent) {
  auto* sheet = new QDialog(parent);
  const QString title = homeSheetTitle(request.kind);
  sheet->setWindowTitle(title);
  sheet->setAccessibleName(title);
  auto* column = new QVBoxLayout(sheet);
  auto* heading = new QLabel(title, sheet);
  heading->setTextFormat(Qt::PlainText);
  heading->setAccessibleName(title);
  column->addWidget(heading);
  column->addStretch(1);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, sheet);
  QPushButton* close = buttons->button(QDialogButtonBox::Close);
  close->setText(QStringLiteral("Close"));
  close->setAccessibleName(QStringLiteral("Close"));
  QObject::connect(buttons, &QDialogButtonBox::rejected, sheet, &QDialog::reject);
  column->addWidget(buttons);
  return sheet;
}

}  // namespace corvane::app::desktop
