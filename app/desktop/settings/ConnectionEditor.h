#pragma once
// The provider key editor: a window-modal sheet in which a manager types a provider's API key once;
// it goes to the service in one request and is then gone with the sheet (deleted when closed). "Save"
// is enabled while the entry is complete and no save is running; a refused save keeps the sheet open
// with everything typed (the reason is in the banner).
#include <functional>

#include <QDialog>

#include "app/desktop/components/ViewTasks.h"
#include "app/desktop/settings/ConnectionEntry.h"
#include "app/desktop/settings/SettingsContext.h"

class QComboBox;
class QLineEdit;
class QPushButton;

namespace corvane::app::desktop {

class ConnectionEditor final : public QDialog {
  Q_OBJECT

 public:
  // Deleted when closed. `saved` runs after a successful save, before the sheet closes.
  ConnectionEditor(SettingsContext context, std::function<void()> saved, QWidget* parent = nullptr);
  ~ConnectionEditor() override;

  bool saving() const { return saving_; }

 private:
  ConnectionEntry entry() const;
  void updateState();
  void save();

  SettingsContext context_;
  std::function<void()> saved_;
  bool saving_ = false;
  QComboBox* provider_;
  QLineEdit* label_;
  QLineEdit* key_;
  QLineEdit* baseUrl_;
  QPushButton* save_;
  ViewTasks tasks_;
};

}  // namespace corvane::app::desktop
