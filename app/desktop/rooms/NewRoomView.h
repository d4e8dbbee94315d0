#pragma once
// The new-conversation sheet: the kind (a direct message, a group or a channel), a group's or
// channel's name and what new members see, the chosen people as chips, the people to choose from,
// and the failure of the last attempt. "Start" or "Create" hands `created` the room to open: an
// existing direct message with the person, or the new room. The sheet closes itself only on
// "Cancel"; the presenter closes it when `created` is called.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QCollator>
#include <QDialog>

#include "app/desktop/rooms/NewRoomRules.h"
#include "app/desktop/rooms/RoomSheetsContext.h"

class QButtonGroup;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace corvane::app::desktop {

class FormSection;
class PersonRowButton;

class NewRoomView final : public QDialog {
  Q_OBJECT

 public:
  using Created = std::function<void(const std::string& roomId)>;
  NewRoomView(RoomSheetsContext context, Created created, QWidget* parent = nullptr);

  const NewRoomChoice& choice() const { return choice_; }
  const std::optional<QString>& problem() const { return problem_; }
  // The listed people's ids, in order.
  std::vector<std::string> listedPeople() const;
  QPushButton* confirmButton() const { return confirm_; }

  void toggle(const std::string& user);
  void setKind(NewRoomKind kind);
  // What "Start"/"Create" does; nothing while the button is disabled.
  void create();

 private:
  void refreshKind();
  void refreshPeople();
  void refreshChips();
  void refreshMarks();
  void refreshConfirm();
  void refreshProblem();
  void restyle();

  RoomSheetsContext context_;
  Created created_;
  NewRoomChoice choice_;
  std::optional<QString> problem_;
  // From the press until the creation answers: the model says it is busy only once its task runs.
  bool creating_ = false;
  QCollator collator_;

  QLineEdit* search_;
  QButtonGroup* kinds_;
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
  std::vector<PersonRowButton*> rows_;
  FormSection* problemSection_;
  QLabel* problemText_;
  QPushButton* confirm_;
};

}  // namespace corvane::app::desktop
