#pragma once
// The members of a room's details as one painted list (MemberItems, MemberRowDelegate) and what the
// user may do to a member: the row's context menu (right click, or the menu key on the current row)
// with the role changes an owner may make and the removal, and the More button's menu with the
// removal alone (a click on it, or Space on the current row); a removal asks first.
#include <memory>
#include <string>

#include <QMenu>
#include <QMessageBox>
#include <QPointer>

#include "app/desktop/components/FormList.h"
#include "app/desktop/components/ViewTasks.h"
#include "app/desktop/rooms/MemberItems.h"
#include "app/desktop/rooms/RoomSheetsContext.h"

namespace corvane::app::desktop {

class MemberRowDelegate;

class MemberList final : public FormList {
  Q_OBJECT

 public:
  MemberList(RoomSheetsContext context, std::string roomId, QWidget* parent = nullptr);

  MemberItems& items() const { return *items_; }
  // The row's context menu items, in order.
  void fillMenu(int row, QMenu& menu);
  // The More button's items: "Remove"; none without the button.
  void fillMoreMenu(int row, QMenu& menu);
  // Where the row's More button is, in the viewport; empty without one.
  QRect moreButtonRect(int row) const;
  // The menu open now (the row's or its More button's); null while none is.
  QMenu* openMenu() const { return menu_; }

  void act(const std::string& user, MemberAction action);
  void askToRemove(const std::string& user);
  // The removal question while it shows.
  QMessageBox* confirmation() const { return confirmation_; }

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void pressed(const QModelIndex& index, bool byKeyboard, const QPoint& at);
  void popUp(QMenu* menu, const QPoint& globalPos);

  RoomSheetsContext context_;
  std::string roomId_;
  MemberItems* items_;
  MemberRowDelegate* delegate_;
  QPointer<QMenu> menu_;
  QPointer<QMessageBox> confirmation_;
  ViewTasks tasks_{context_.components.main};
};

}  // namespace corvane::app::desktop
