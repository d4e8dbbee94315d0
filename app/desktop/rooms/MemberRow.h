#pragma once
// One member of a room's details: avatar, name (" (you)" on the user's own row), presence or
// "AI assistant", and the role badge. What the user may do to the member (change the role, remove
// them after a question) is in the row's context menu and, for a removal, its "More" menu.
#include <string>

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include "app/desktop/rooms/RoomInfoRules.h"
#include "app/desktop/rooms/RoomSheetsContext.h"

class QMenu;

namespace corvane::app::desktop {

class LineLabel;

class MemberRow final : public QWidget {
  Q_OBJECT

 public:
  MemberRow(RoomSheetsContext context, std::string roomId, model::RoomMember member, QWidget* parent = nullptr);

  const model::RoomMember& member() const { return member_; }
  const MemberRowPlan& plan() const { return plan_; }
  QString nameText() const;
  // None when the row shows no subtitle or badge.
  QString subtitleText() const;
  QString badgeText() const;
  // The "More" button; none when the user may not remove the member.
  QWidget* moreButton() const { return more_; }
  // The context menu's items, as the row shows them.
  void fillMenu(QMenu& menu);
  // The removal question while it shows.
  QMessageBox* confirmation() const { return confirmation_; }
  // Read once: the pointer may be cleared between two reads of it.
  bool confirmationShowing() const {
    const QMessageBox* box = confirmation_.data();
    return box != nullptr && box->isVisible();
  }

  void act(MemberAction action);
  void askToRemove();

 private:
  RoomSheetsContext context_;
  std::string roomId_;
  model::RoomMember member_;
  MemberRowPlan plan_;
  LineLabel* name_ = nullptr;
  LineLabel* subtitle_ = nullptr;
  QWidget* badge_ = nullptr;
  QWidget* more_ = nullptr;
  QPointer<QMessageBox> confirmation_;
};

}  // namespace corvane::app::desktop
