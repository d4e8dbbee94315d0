#pragma once
// The add-people sheet: everyone who is not yet a member of the room, searched and sorted, each
// pressed to tick or untick; "Add" adds the ticked people as members in one request and closes the
// sheet when that succeeds. A failure keeps every choice (the model's banner says why). The people
// are a list model painted row by row (as in the new-conversation sheet).
#include <set>
#include <string>
#include <vector>

#include <QCollator>
#include <QDialog>

#include "app/desktop/components/ViewTasks.h"
#include "app/desktop/rooms/RoomSheetsContext.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace corvane::app::desktop {

class FormSection;
class PeopleList;
class PeoplePickerItems;

class AddMembersView final : public QDialog {
  Q_OBJECT

 public:
  AddMembersView(RoomSheetsContext context, std::string roomId, QWidget* parent = nullptr);

  const std::set<std::string>& picked() const { return picked_; }
  std::vector<std::string> listedPeople() const;
  QPushButton* addButton() const { return add_; }
  PeopleList* peopleList() const { return people_; }
  // "Everyone's here", shown over the list while it is empty.
  QWidget* emptyNote() const { return empty_; }

  void toggle(const std::string& user);
  void add();

 private:
  // Everyone who is not a member, sorted again: at the start and when the people or the room's
  // members change.
  void refreshPeople();
  void refreshShown();

  RoomSheetsContext context_;
  std::string roomId_;
  std::set<std::string> picked_;
  QCollator collator_;

  QLineEdit* search_;
  FormSection* peopleSection_;
  PeopleList* people_;
  PeoplePickerItems* items_;
  QWidget* empty_;
  QPushButton* add_;
  ViewTasks tasks_{context_.components.main};
};

}  // namespace corvane::app::desktop
