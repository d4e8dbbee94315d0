#pragma once
// The new-conversation sheet: the kind (a direct message, a group or a channel), a group's or
// channel's name and what new members see, the chosen people as chips, the people to choose from,
// and the failure of the last attempt. "Start" or "Create" hands `created` the room to open: an
// existing direct message with the person, or the new room. The sheet closes itself only on
// "Cancel"; the presenter closes it when `created` is called. The people are a list model painted
// row by row, so a keystroke in the search costs the rows on screen, not a widget per person; the
// list stays where it is under the pointer while the chips above it come and go.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QCollator>
#include <QDialog>

#include "app/desktop/rooms/NewRoomRules.h"
#include "app/desktop/components/ViewTasks.h"
#include "app/desktop/components/WrappingText.h"
#include "app/desktop/rooms/RoomSheetsContext.h"

class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace corvane::app::desktop {

class FormSection;
class PeopleList;
class PeoplePickerItems;
class Segmented;

class NewRoomView final : public QDialog {
  Q_OBJECT

 public:
  using Created = std::function<void(const std::string& roomId)>;
  NewRoomView(RoomSheetsContext context, Created created, QWidget* parent = nullptr);

  const NewRoomChoice& choice() const { return choice_; }
  const std::optional<QString>& problem() const { return problem_; }
  // The name was cut to what a conversation's name may hold: said under the field until it changes.
  bool nameCut() const { return nameCut_; }
  // The listed people's ids, in order.
  std::vector<std::string> listedPeople() const;
  QPushButton* confirmButton() const { return confirm_; }
  PeopleList* peopleList() const { return people_; }
  QScrollArea* form() const { return form_; }

  void toggle(const std::string& user);
  void setKind(NewRoomKind kind);
  // What "Start"/"Create" does; nothing while the button is disabled.
  void create();

 private:
  void refreshKind();
  // Everyone the sheet may list, sorted again: at the start, when the people change, and when a
  // direct message's list (no bots) gives way to a group's.
  void refreshPeople();
  void refreshChips();
  // Runs `change` of what shows above the list, then scrolls the form by as much as the list moved,
  // making room at the form's end when it cannot scroll that far.
  void keepingListInPlace(const std::function<void()>& change);
  void refreshConfirm();
  void refreshProblem();
  void setNameCut(bool cut);
  void refreshNoMatch();
  void restyle();

  RoomSheetsContext context_;
  Created created_;
  NewRoomChoice choice_;
  std::optional<QString> problem_;
  bool nameCut_ = false;
  // From the press until the creation answers: the model says it is busy only once its task runs.
  bool creating_ = false;
  QCollator collator_;

  QLineEdit* search_;
  QScrollArea* form_;
  Segmented* kinds_;
  FormSection* kindSection_;
  FormSection* nameSection_;
  QLabel* channelMark_;
  QLineEdit* name_;
  QComboBox* history_;
  FormSection* chipSection_;
  QScrollArea* chipArea_;
  QWidget* chipRow_;
  QHBoxLayout* chips_;
  FormSection* peopleSection_;
  PeopleList* people_;
  QLabel* noMatch_;  // in place of the list while the search matches nobody
  PeoplePickerItems* items_;
  FormSection* problemSection_;
  // Room at the form's end, kept while the list stays in place under chips that need it.
  QWidget* slack_;
  WrappingText* problemText_;
  QPushButton* confirm_;
  ViewTasks tasks_{context_.components.main};
};

}  // namespace corvane::app::desktop
