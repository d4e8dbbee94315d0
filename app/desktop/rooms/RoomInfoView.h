#pragma once
// A conversation's details sheet: what the room is (header and, in a direct message with a person,
// the security code), how the user is notified about it and whether it is pinned, its members and
// their roles, how much assistants read, its alerts and webhooks pages, and the ways out of it
// (hide, leave, delete for everyone). Everything is read from the model; every change is a model
// operation. The sheet follows only its own room's changes, and of them updates in place only the
// sections whose data changed (a section comes or goes only when the plan for the room says so),
// so that its scroll position and the focus stay where the person left them. The members are one
// painted list. The pages push onto the sheet's own stack with a "Details" back button;
// customising and adding people are sheets over it. Leaving and deleting each ask first, and both
// buttons stay disabled while either runs.
#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QDialog>
#include <QMessageBox>
#include <QPointer>

#include "app/async/Cancellation.h"
#include "app/desktop/rooms/RoomInfoRules.h"
#include "app/desktop/components/ViewTasks.h"
#include "app/desktop/rooms/RoomSheetsContext.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace corvane::app::desktop {

class WrappingText;

class FormSection;
class MemberList;
class PageStack;
class RoomAvatar;
class SecurityCodeSection;

class RoomInfoView final : public QDialog {
  Q_OBJECT

 public:
  RoomInfoView(RoomSheetsContext context, std::string roomId, QWidget* parent = nullptr);
  ~RoomInfoView() override;

  const std::string& roomId() const { return roomId_; }
  const RoomInfoPlan& plan() const { return plan_; }
  // The grouped form's sections, top to bottom.
  std::vector<QWidget*> sections() const;
  QPushButton* doneButton() const { return done_; }
  QWidget* header() const { return header_; }
  FormSection* membersSection() const { return members_; }
  // The members' list; hidden while they are not loaded.
  MemberList* memberList() const { return memberList_; }
  // How many sections were made, and how many were updated in place, since the sheet was made.
  std::uint64_t sectionsMade() const { return sectionsMade_; }
  std::uint64_t sectionsUpdated() const { return sectionsUpdated_; }
  QComboBox* notifyPicker() const { return notify_; }
  QCheckBox* pinnedSwitch() const { return pinned_; }
  QComboBox* contextPicker() const { return contextPicker_; }
  SecurityCodeSection* securitySection() const { return security_; }
  // Each of these is none while its section is left out.
  QPushButton* customizeButton() const { return customize_; }
  QPushButton* addPeopleButton() const { return addPeople_; }
  QPushButton* alertsLink() const { return alerts_; }
  QPushButton* webhooksLink() const { return webhooks_; }
  QPushButton* hideButton() const { return hide_; }
  QPushButton* leaveButton() const { return leave_; }
  QPushButton* deleteButton() const { return delete_; }
  // The question of a leave or a deletion while it shows; the sheet over it while one shows.
  QMessageBox* confirmation() const { return confirmation_; }
  // Read once: the pointer may be cleared between two reads of it.
  bool confirmationShowing() const {
    const QMessageBox* box = confirmation_.data();
    return box != nullptr && box->isVisible();
  }
  QDialog* childSheet() const { return childSheet_; }
  // The pushed page (webhooks or alerts) while one shows.
  QWidget* page() const;
  bool exiting() const { return exiting_; }

  void showWebhooks();
  void showAlerts();
  void back();
  void askToLeave();
  void askToDelete();
  void hideRoom();

 private:
  // The sections in their order in the form.
  enum class Slot { header, security, notifications, members, assistants, alerts, webhooks, exit, count };
  // What a change of the model may touch, as bits.
  enum Part : unsigned {
    headerPart = 1U << 0,
    notificationsPart = 1U << 1,
    membersPart = 1U << 2,
    settingsPart = 1U << 3,
    allParts = headerPart | notificationsPart | membersPart | settingsPart,
  };

  // Plans the sheet again, makes or takes away the sections the plan adds or drops, and updates in
  // place those of `parts`; once the open picker or menu has closed, while one is open, as an update
  // under it would close it and drop the choice being made.
  void refresh(unsigned parts);
  void refreshWhenIdle(unsigned parts);
  // Takes every section away (a switch of appearance), to be made anew.
  void clear();
  void place(Slot slot, QWidget* section);
  void remove(Slot slot);
  void makeHeader(const model::RoomSummary& room);
  void updateHeader(const model::RoomSummary& room);
  void makeSecurity();
  void makeNotifications();
  void updateNotifications();
  void makeMembers();
  void updateMembers();
  void makeAssistants();
  void updateAssistants();
  void makeAlerts();
  void updateAlerts();
  void makeWebhooks();
  void makeExit();
  FormSection* makeSection(const QString& header, const QString& footer = {});
  void openChildSheet(QDialog* sheet);
  void push(QWidget* page, const QString& title);
  void exit(bool deleting);
  void refreshExitButtons();
  // Whether the people named are shown here: members, or the direct message's other party.
  bool showsAnyOf(const std::set<std::string>& users) const;

  RoomSheetsContext context_;
  std::string roomId_;
  RoomInfoPlan plan_;
  bool exiting_ = false;

  QPushButton* done_;
  PageStack* stack_;
  QVBoxLayout* content_;
  std::array<QWidget*, static_cast<std::size_t>(Slot::count)> sections_{};
  unsigned waiting_ = 0;
  bool retryPosted_ = false;
  std::uint64_t sectionsMade_ = 0;
  std::uint64_t sectionsUpdated_ = 0;
  // What the exit section was made for.
  RoomExit exitMade_ = RoomExit::none;
  bool deleteMade_ = false;

  QWidget* header_ = nullptr;
  RoomAvatar* avatar_ = nullptr;
  WrappingText* title_ = nullptr;
  WrappingText* topic_ = nullptr;
  QLabel* kind_ = nullptr;
  FormSection* members_ = nullptr;
  QProgressBar* membersProgress_ = nullptr;
  MemberList* memberList_ = nullptr;
  QComboBox* notify_ = nullptr;
  QCheckBox* pinned_ = nullptr;
  QComboBox* contextPicker_ = nullptr;
  QLabel* alertsValue_ = nullptr;
  SecurityCodeSection* security_ = nullptr;
  QPushButton* customize_ = nullptr;
  QPushButton* addPeople_ = nullptr;
  QPushButton* alerts_ = nullptr;
  QPushButton* webhooks_ = nullptr;
  QPushButton* hide_ = nullptr;
  QPushButton* leave_ = nullptr;
  QPushButton* delete_ = nullptr;
  QPointer<QMessageBox> confirmation_;
  QPointer<QDialog> childSheet_;
  ViewTasks tasks_{context_.components.main};
};

}  // namespace corvane::app::desktop
