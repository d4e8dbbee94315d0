#include "app/desktop/shell/UpdateAlertBoxes.h"

#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include "app/async/Callback.h"

namespace corvane::app::desktop {

QMessageBox* makePlainMessageBox(QWidget* parent, const QString& name, const QString& text,
                                 const QString& informative) {
  auto* box = new QMessageBox(parent);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setAccessibleName(name);
  box->setWindowTitle(QStringLiteral("Corvane Chat"));

  box->setTextFormat(Qt::PlainText);
  box->setText(text);
  if (!informative.isEmpty()) {
    box->setInformativeText(informative);
    // The informative label does not follow the box's text format on every Qt version.
    if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
      label->setTextFormat(Qt::PlainText);
    }
  }
  keepPlainMessageBoxWidth(*box);
  return box;
}

void setPlainInformativeText(QMessageBox& box, const QString& informative) {
  box.setInformativeText(informative);
  if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
    label->setTextFormat(Qt::PlainText);
  }
  keepPlainMessageBoxWidth(box);
}

void keepPlainMessageBoxWidth(QMessageBox& box) {
  // A box sizes itself to its texts alone: one with a short text would leave the window manager too
  // little room for the title. Its grid, made anew on each change of the texts, takes a floor of
  // width in a row of its own.
  if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
    grid->addItem(new QSpacerItem(kPlainMessageBoxMinimumWidth, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                  grid->rowCount(), 0, 1, grid->columnCount());
  }
}

void UpdateAlertBoxes::upToDate() {
  QMessageBox* box = makePlainMessageBox(parent(), QStringLiteral("Up to date"),
                                         QStringLiteral("Corvane Chat is up to date."), {});
  box->addButton(QMessageBox::Ok);
  box->open();
}

void UpdateAlertBoxes::checkFailed(const std::string& reason) {
  QMessageBox* box = makePlainMessageBox(parent(), QStringLiteral("Update check failed"),
                                         QStringLiteral("Corvane Chat couldn't check for updates."),
                                         QString::fromStdString(reason));
  box->setIcon(QMessageBox::Warning);
  box->addButton(QMessageBox::Ok);
  box->open();
}

async::Task<bool> UpdateAlertBoxes::offer(platform::UpdateFeed feed) {
  QPointer<QWidget> over = parent();
  auto present = [over, feed](async::Completion<bool> done) {
    QMessageBox* box = makePlainMessageBox(over.data(), QStringLiteral("Update available"),
                                           QString::fromStdString(updateOfferTitle(feed)),
                                           QString::fromStdString(updateOfferDetail(feed)));
    QPushButton* install = box->addButton(QStringLiteral("Install and Restart"), QMessageBox::AcceptRole);
    install->setAccessibleName(QStringLiteral("Install and Restart"));
    QPushButton* later = box->addButton(QStringLiteral("Later"), QMessageBox::RejectRole);
    later->setAccessibleName(QStringLiteral("Later"));
    box->setDefaultButton(install);
    box->setEscapeButton(later);
    QObject::connect(box, &QMessageBox::finished, box,
                     [box, install, done] { done.resolve(box->clickedButton() == install); });
    // A box that goes without an answer (the application quitting) declines.
    QObject::connect(box, &QObject::destroyed, [done] { done.resolve(false); });
    box->open();
  };
  bool accepted = false;
  try {
    accepted = co_await async::callback<bool>(std::move(present));
  } catch (const async::AbandonedError&) {
    accepted = false;
  }
  co_return accepted;
}

void UpdateAlertBoxes::installFailed(const std::string& message) {
  QMessageBox* box = makePlainMessageBox(parent(), QStringLiteral("Update failed"), QString::fromStdString(message), {});
  box->setIcon(QMessageBox::Warning);
  box->addButton(QMessageBox::Ok);
  box->open();
}

}  // namespace corvane::app::desktop
