#pragma once
// A conversation's details sheet: what the room is (header and, in a direct message with a person,
// the security code), how the user is notified about it and whether it is pinned, its members and
// their roles, how much assistants read, its alerts and webhooks pages, and the ways out of it
// (hide, leave, delete for everyone). Everything is read from the model and redrawn when it
// changes; every change is a model operation. The pages push onto the sheet's own stack with a
// "Details" back button; customising and adding people are sheets over it. Leaving and deleting
// each ask first, and both buttons stay disabled while either runs.
#include <optional>
#include <string>
#include <vector>

#include <QDialog>
#include <QMessageBox>
#include <QPointer>

#include "app/async/Cancellation.h"
#include "app/desktop/rooms/RoomInfoRules.h"
#include "app/desktop/rooms/RoomSheetsContext.h"

class QCheckBox;
class QComboBox;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace corvane::app::desktop {

class FormSection;
class MemberRow;
class SecurityCodeSection;

class RoomInfoView final : public QDialog {
  Q_OBJECT

 public:
  RoomInfoView(RoomSheetsContext context, std::string roomId, QWidget* parent = nullptr);
  ~RoomInfoView() override;

  const std::string& roomId() const { return roomId_; }
  const RoomInfoPlan& plan() const { return plan_; }
  // The grouped form's sections, top to bottom, by their header (the header row and the sections
  // without header by their first button's text).
  std::vector<QWidget*> sections() const { return sections_; }
  QPushButton* doneButton() const { return done_; }
  QWidget* header() const { return header_; }
  FormSection* membersSection() const { return members_; }
  std::vector<MemberRow*> memberRows() const { return memberRows_; }
  QComboBox* notifyPicker() const { return notify_; }
  QCheckBox* pinnedSwitch() const { return pinned_; }
  QComboBox* contextPicker() const { return context_picker_; }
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
  void rebuild();
  // Rebuilds now, or once the open picker or menu has closed: rebuilding under it would close it
  // and drop the choice being made.
  void rebuildWhenIdle();
  void addHeader(const model::RoomSummary& room);
  void addNotifications();
  void addMembers();
  void addAssistants();
  void addAlerts();
  void addWebhooks();
  void addExit();
  FormSection* addSection(const QString& header, const QString& footer = {});
  void openChildSheet(QDialog* sheet);
  void push(QWidget* page, const QString& title);
  void exit(bool deleting);
  void refreshExitButtons();

  RoomSheetsContext context_;
  std::string roomId_;
  RoomInfoPlan plan_;
  bool exiting_ = false;
  async::CancellationSource lifetime_;

  QPushButton* done_;
  QStackedWidget* stack_;
  QWidget* pageHolder_ = nullptr;
  QVBoxLayout* content_;
  std::vector<QWidget*> sections_;
  QWidget* header_ = nullptr;
  FormSection* members_ = nullptr;
  std::vector<MemberRow*> memberRows_;
  QComboBox* notify_ = nullptr;
  bool rebuildWaiting_ = false;
  QCheckBox* pinned_ = nullptr;
  QComboBox* context_picker_ = nullptr;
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
};

}  // namespace corvane::app::desktop
