#include "app/desktop/settings/DevicesSettingsPage.h"

#include <QHBoxLayout>
#include <QHideEvent>
#include <QShowEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/desktop/components/WidgetLook.h"
#include "app/desktop/settings/DeviceSettingsRules.h"
#include "app/desktop/settings/SettingsDates.h"
#include "app/desktop/settings/SettingsGroup.h"
#include "app/look/Form.h"
#include "app/look/MoreMenuRow.h"
#include "app/look/Palette.h"

namespace corvane::app::desktop {

DevicesSettingsPage::DevicesSettingsPage(SettingsContext context, QWidget* parent)
    : QWidget(parent),
      context_(std::move(context)),
      tasks_(context_.components.main),
      dates_(std::make_unique<SettingsDates>(context_.zone, context_.locale)),
      scan_(nullptr),
      list_(nullptr) {
  setAccessibleName(QStringLiteral("Devices"));
  const look::CurrentAppearance* appearance = context_.components.appearance;
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(new look::Form([&]() -> QWidget* {
    auto* content = new QWidget;
    auto* sections = new QVBoxLayout(content);
    sections->setContentsMargins(0, 0, 0, 0);
    sections->addWidget(pageTitle(QStringLiteral("Devices"), content));
    scan_ = new SettingsGroup(appearance, {}, QStringLiteral("Approve a new device by scanning the code it shows."),
                              content);
    QPushButton* scan = settingsButton(QStringLiteral("Scan a link code"));
    followAppearance(appearance, scan, [scan, appearance] {
      scan->setIcon(symbolIcon("qrcode.viewfinder", resolved(appearance, look::Palette::accent)));
    });
    connect(scan, &QPushButton::clicked, this, [this] {
      if (context_.scan) context_.scan();
    });
    scan_->addRow(scan);
    sections->addWidget(scan_);
    list_ = new SettingsGroup(appearance, {}, devicesFooter(), content);
    sections->addWidget(list_);
    return content;
  }));
  connect(context_.model.get(), &SettingsScreenModel::changed, this, [this](model::AppField field) {
    if (field == model::AppField::keys) redraw();
  });
  redraw();
}

DevicesSettingsPage::~DevicesSettingsPage() = default;

void DevicesSettingsPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!event->spontaneous()) load();
}

void DevicesSettingsPage::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  if (!event->spontaneous()) tasks_.cancelLoads();
}

void DevicesSettingsPage::load() {
  tasks_.load<std::vector<model::MyDevice>>("loading the devices", context_.model->myDevices(),
                                            [this](std::vector<model::MyDevice> devices) {
                                              devices_ = std::move(devices);
                                              redraw();
                                            });
}

void DevicesSettingsPage::redraw() {
  scan_->setVisible(showsScanSection(context_.canScan, context_.model->keys()));
  list_->clearRows();
  const look::CurrentAppearance* appearance = context_.components.appearance;
  const std::optional<std::string> thisDevice = context_.model->thisDeviceId();
  for (const model::MyDevice& device : devices_) {
    const DeviceRow shown = deviceRow(device, thisDevice);
    auto* content = new QWidget;
    auto* line = new QHBoxLayout(content);
    line->setContentsMargins(0, 4, 0, 4);
    line->setSpacing(12);
    auto* icon = new QLabel(content);
    icon->setFixedWidth(28);
    icon->setObjectName(QString::fromUtf8(shown.symbol));
    followAppearance(appearance, icon, [icon, appearance, symbol = shown.symbol] {
      icon->setPixmap(symbolPixmap(symbol, resolved(appearance, look::Palette::secondaryText), 24));
    });
    line->addWidget(icon);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(plainLabel(shown.title, content));
    if (shown.added) {
      QLabel* added = secondaryLabel(appearance, QStringLiteral("Added ") + dates_->date(*shown.added), content);
      added->setFont(scaledFont(added->font(), 0.85));
      texts->addWidget(added);
    }
    line->addLayout(texts);
    line->addStretch(1);
    content->setObjectName(QStringLiteral("deviceRow"));
    content->setAccessibleName(shown.title);
    if (!shown.offersSignOut) {
      list_->addRow(content);
      continue;
    }
    list_->addRow(menuRow(appearance, content, [this, device](QMenu& menu) {
      QAction* signOut = menu.addAction(QStringLiteral("Sign out"));
      connect(signOut, &QAction::triggered, this, [this, device] { askSignOut(device); });
    }));
  }
}

void DevicesSettingsPage::askSignOut(const model::MyDevice& device) {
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
  box->setDefaultButton(cancel);
  box->setEscapeButton(cancel);
  connect(confirmed, &QPushButton::clicked, this, [this, id = device.device] { signOut(id); });
  confirm_ = box;
  box->open();
}

void DevicesSettingsPage::signOut(const std::string& device) {
  // Not a load of the page: a reload after the sign-out writes the list even after a later load.
  QPointer<DevicesSettingsPage> self = this;
  tasks_.run<bool>("signing a device out", context_.model->removeDevice(device), [self](bool removed) {
    DevicesSettingsPage* page = self.data();
    if (page == nullptr || !removed) return;
    page->tasks_.run<std::vector<model::MyDevice>>("loading the devices", page->context_.model->myDevices(),
                                                   [self](std::vector<model::MyDevice> devices) {
                                                     DevicesSettingsPage* shown = self.data();
                                                     if (shown == nullptr) return;
                                                     shown->devices_ = std::move(devices);
                                                     shown->redraw();
                                                   });
  });
}

}  // namespace corvane::app::desktop
