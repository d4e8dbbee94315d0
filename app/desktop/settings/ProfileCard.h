#pragma once
// The first block of the settings sheet's home page: the user's avatar with its camera badge (a
// button: "Change photo"), name, address, the photo buttons ("Add a photo", or "Change photo" and
// "Remove") and the status chip with its "Status" menu. The photo is picked and cropped by the
// sheet (photoWanted); removing it and choosing a status go to the model.
#include <QActionGroup>
#include <QLabel>
#include <QToolButton>
#include <QWidget>

#include "app/desktop/components/ViewTasks.h"
#include "app/desktop/settings/SettingsContext.h"

class QPushButton;

namespace corvane::app::desktop {

class PersonAvatar;

class ProfileCard final : public QWidget {
  Q_OBJECT

 public:
  ProfileCard(const SettingsContext& context, QWidget* parent = nullptr);

  QToolButton* statusChip() const { return chip_; }
  QActionGroup* statusGroup() const { return statuses_; }
  QString address() const { return address_->text(); }
  QString name() const { return name_->text(); }
  // Chooses a status as its menu item does.
  void chooseStatus(const std::string& status);
  // Reads the model again.
  void refresh();

 signals:
  // "Add a photo", "Change photo" or the avatar was pressed.
  void photoWanted();

 private:
  void removePhoto();

  SettingsContext context_;
  PersonAvatar* avatar_;
  QLabel* name_;
  QLabel* address_;
  QPushButton* add_;
  QPushButton* change_;
  QPushButton* remove_;
  QToolButton* chip_;
  QActionGroup* statuses_;
  ViewTasks tasks_{context_.components.main};
};

}  // namespace corvane::app::desktop
