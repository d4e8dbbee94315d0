/*
 * Builds the devices page and runs its two jobs, reading the account's devices and signing one
 * out. Showing the page calls load(), whose result reaches showDevices(); that either stores the
 * list in devices_ and redraws, or leaves the old rows standing. A press on a row leads through
 * its menu to askSignOut() and then signOut(), which reads the list again once the removal has
 * succeeded. redraw() works only from devices_ and the model's current state, so it may be
 * repeated freely once the widgets exist.
 */
#include "app/desktop/settings/DevicesSettingsPage.h"

#include <QBoxLayout>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QShowEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/desktop/components/FailureBanner.h"
#include "app/desktop/components/FormButton.h"
#include "app/desktop/components/FormList.h"
#include "app/desktop/components/FormPage.h"
#include "app/desktop/components/FormSection.h"
#include "app/desktop/components/TextLabels.h"
#include "app/desktop/components/WrappingText.h"
#include "app/desktop/components/WidgetLook.h"
#include "app/desktop/settings/DeviceItems.h"
#include "app/desktop/settings/DeviceRowDelegate.h"
#include "app/desktop/settings/DeviceSettingsRules.h"
#include "app/look/MoreMenuRow.h"
#include "app/look/Palette.h"

namespace corvane::app::desktop {

// Members are initialised in the order they are declared, so context_ is filled before tasks_ and
// items_ read it; the parameter has been moved from by then. The null widgets are made in the
// layout callback, which has to run before rows_ is connected below.
DevicesSettingsPage::DevicesSettingsPage(SettingsContext context, QWidget* parent)
    : QWidget(parent),
      context_(std::move(context)),
      tasks_(context_.components.main),
      scan_(nullptr),
      list_(nullptr),
      items_(new DeviceItems(context_.zone, context_.locale, this)),
      rows_(nullptr),
      failure_(nullptr) {
  NotNull<const look::CurrentAppearance> appearance = context_.components.appearance;
  layOutFormPage(this, QStringLiteral("Devices"), PageTitle::shown, [&](QVBoxLayout* sections, QWidget* content) {
    scan_ = pageSection(appearance, {}, QStringLiteral("Approve a new device by scanning the code it shows."), content);
    auto* scan =
        new FormButton(appearance, QStringLiteral("Scan a link code"), FormButton::Role::normal, "qrcode.viewfinder");
    connect(scan, &QPushButton::clicked, this, [this] {
      if (context_.scan) context_.scan();
    });
    scan_->addRow(scan);
    sections->addWidget(scan_);
    list_ = pageSection(appearance, {}, devicesFooter(), content);
    rows_ = new FormList;
    rows_->setAccessibleName(QStringLiteral("Devices"));
    rows_->setItemDelegate(new DeviceRowDelegate(appearance, rows_));
    rows_->setModel(items_);
    list_->addRow(rows_);
    // In place of the rows, above the footer.
    failure_ = wrappingLabel(appearance, {}, {}, look::Palette::danger, list_);
    failure_->setContentsMargins(kSectionTextInset, 0, 0, 0);
    // The label takes the footer's index and pushes the footer down by one: with the footer at 2,
    // the label lands at 2 and the footer at 3. A layout that is not a box has no such insertion,
    // so there the label is simply added.
    if (auto* column = qobject_cast<QBoxLayout*>(list_->layout())) {
      column->insertWidget(column->indexOf(list_->footer()), failure_);
    } else {
      list_->layout()->addWidget(failure_);
    }
    failure_->hide();
    sections->addWidget(list_);
  });
  connect(rows_, &FormList::rowPressed, this, &DevicesSettingsPage::pressed);
  // The rows are painted in the colours of the appearance in force.
  followAppearance(appearance, rows_, [this] { rows_->viewport()->update(); });
  // Of the model's changes only the keys matter here, because they decide the scan section. The
  // device list is refreshed by loads instead.
  connect(context_.model.get(), &SettingsScreenModel::changed, this, [this](model::AppField field) {
    if (field == model::AppField::keys) redraw();
  });
  redraw();
}

DevicesSettingsPage::~DevicesSettingsPage() = default;

void DevicesSettingsPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // A spontaneous event comes from the window system, as when a minimised window is restored. Only
  // a show made by the program starts a load.
  if (!event->spontaneous()) load();
}

void DevicesSettingsPage::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  if (!event->spontaneous()) tasks_.cancelLoads();
}

void DevicesSettingsPage::load() {
  tasks_.load<model::Outcome<std::vector<model::MyDevice>>>(
      "loading the devices", showFailure(context_.model, context_.model->myDevices()),
      [this](model::Outcome<std::vector<model::MyDevice>> devices) { showDevices(std::move(devices)); });
}

void DevicesSettingsPage::showDevices(model::Outcome<std::vector<model::MyDevice>> devices) {
  // The banner has said why; the rows shown before stay. With none shown, the section says it
  // too: an empty section would read as an account without devices once the banner has gone.
  if (!devices) {
    // Both conditions count: an error not meant to be shown stays silent, and a failed reload over
    // existing rows adds no sentence beside them.
    if (devices.error().shown() && devices_.empty()) {
      failure_->setPlainText(qtText(devices.error().message));
      failure_->show();
    }
    return;
  }
  failure_->hide();
  devices_ = std::move(*devices);
  redraw();
}

// isVisibleTo asks whether the label would show if the page did, so the answer does not depend on
// the page itself being on screen.
QString DevicesSettingsPage::loadFailure() const { return failure_->isVisibleTo(this) ? failure_->text() : QString(); }

void DevicesSettingsPage::redraw() {
  scan_->setVisible(showsScanSection(context_.canScan, context_.model->keys()));
  items_->setDevices(devices_, context_.model->thisDeviceId());
  // Until the first load returns the section is empty: no rows, only its footer.
  list_->showRows(!devices_.empty());
}

void DevicesSettingsPage::fillMoreMenu(int row, QMenu& menu) {
  if (!items_->shown(row).offersSignOut) return;
  QAction* signOut = menu.addAction(QStringLiteral("Sign out"));
  // The device is captured by value, since a load may replace the rows while the menu is open and
  // the row number could then mean another device.
  connect(signOut, &QAction::triggered, this, [this, device = items_->device(row)] { askSignOut(device); });
}

void DevicesSettingsPage::pressed(const QModelIndex& index, bool byKeyboard, const QPoint& at) {
  if (!items_->shown(index.row()).offersSignOut) return;
  look::popUpRowMenu(*rows_, index, byKeyboard, at, menu_,
                     [this, row = index.row()](QMenu& menu) { fillMoreMenu(row, menu); });
}

void DevicesSettingsPage::askSignOut(const model::MyDevice& device) {
  // At most one question stays open. Closing the old box also deletes it, and the QPointer turns
  // null by itself when that happens.
  if (QMessageBox* shown = confirm_.data()) shown->close();
  auto* box = new QMessageBox(this);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::WindowModal);
  box->setIcon(QMessageBox::Warning);
  box->setWindowTitle(QStringLiteral("Sign this device out?"));
  box->setText(QStringLiteral("Sign this device out?"));
  box->setTextFormat(Qt::PlainText);
  box->setAccessibleName(QStringLiteral("Sign this device out?"));
  QPushButton* confirmed = box->addButton(QStringLiteral("Sign out"), QMessageBox::DestructiveRole);
  confirmed->setAccessibleName(QStringLiteral("Sign out"));
  QPushButton* cancel = box->addButton(QMessageBox::Cancel);
  cancel->setAccessibleName(QStringLiteral("Cancel"));
  // Cancel is both the default and the escape button, so neither Return on the fresh box nor
  // Escape signs a device out.
  box->setDefaultButton(cancel);
  box->setEscapeButton(cancel);
  // Copies the id, because open() below returns at once and `device` may be gone when the button
  // is clicked.
  connect(confirmed, &QPushButton::clicked, this, [this, id = device.device] { signOut(id); });
  confirm_ = box;
  box->open();
}

void DevicesSettingsPage::signOut(const std::string& device) {
  // Not a load of the page: a reload after the sign-out writes the list even after a later load.
  async::Task<model::Done> removing = showFailure(context_.model, context_.model->removeDevice(device));
  tasks_.run<model::Done>("signing a device out", std::move(removing), [this](model::Done removed) {
    // After a failed removal the list is left as it was; only a successful one is worth reading
    // again.
    if (!removed) return;
    tasks_.run<model::Outcome<std::vector<model::MyDevice>>>(
        "loading the devices", showFailure(context_.model, context_.model->myDevices()),
        [this](model::Outcome<std::vector<model::MyDevice>> devices) { showDevices(std::move(devices)); });
  });
}

}  // namespace corvane::app::desktop
