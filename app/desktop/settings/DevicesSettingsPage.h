#pragma once
// The devices page: the account's devices, loaded each time the page is shown, as one painted list,
// each but this one signed out from its More menu (a click on the button, or Space on the current
// row) after a confirmation; and, when the host allows it and this device is linked, a button to
// approve a new device by scanning its code. A list that could not be read, with none shown
// before, is said in the section, never shown as an account without devices.
#include <vector>

#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include "app/desktop/components/ViewTasks.h"
#include "app/desktop/settings/SettingsContext.h"


namespace corvane::app::desktop {

class DeviceItems;
class FormList;
class FormSection;
class WrappingText;

class DevicesSettingsPage final : public QWidget {
  Q_OBJECT

 public:
  explicit DevicesSettingsPage(SettingsContext context, QWidget* parent = nullptr);
  ~DevicesSettingsPage() override;

  const std::vector<model::MyDevice>& devices() const { return devices_; }
  FormList* deviceList() const { return rows_; }
  const DeviceItems& deviceItems() const { return *items_; }
  // The row's More menu: "Sign out"; nothing for this device's row.
  void fillMoreMenu(int row, QMenu& menu);
  // The open sign-out confirmation; null when none is open.
  QMessageBox* confirmation() const { return confirm_.data(); }
  // The sentence of a failed load shown in place of the rows; empty while none is.
  QString loadFailure() const;

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void load();
  void showDevices(model::Outcome<std::vector<model::MyDevice>> devices);
  void redraw();
  void pressed(const QModelIndex& index, bool byKeyboard, const QPoint& at);
  void askSignOut(const model::MyDevice& device);
  void signOut(const std::string& device);

  SettingsContext context_;
  ViewTasks tasks_;
  std::vector<model::MyDevice> devices_;
  FormSection* scan_;
  FormSection* list_;
  DeviceItems* items_;
  FormList* rows_;
  WrappingText* failure_;
  QPointer<QMessageBox> confirm_;
  QPointer<QMenu> menu_;
};

}  // namespace corvane::app::desktop
