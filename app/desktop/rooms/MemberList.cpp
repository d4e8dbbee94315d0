/*
 * Joins a list model, a delegate that paints its rows and the menus that act on a member. A press
 * or a context menu request finds the row, fills a fresh menu from that row's plan and opens it
 * without blocking; the chosen action carries the member's id, not the row, on to act or
 * askToRemove. A removal from either menu leads to the same question, and only its Remove button
 * sends the request, while a role change goes out at once.
 */
#include "app/desktop/rooms/MemberList.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QPushButton>

#include "app/desktop/components/FailureBanner.h"
#include "app/desktop/components/ApplicationStyle.h"
#include "app/desktop/components/DesktopLog.h"
#include "app/desktop/components/WidgetLook.h"
#include "app/desktop/rooms/MemberRowDelegate.h"
#include "app/look/MoreMenuRow.h"
#include "app/look/Palette.h"

namespace corvane::app::desktop {

MemberList::MemberList(RoomSheetsContext context, std::string roomId, QWidget* parent)
    : FormList(parent),
      context_(std::move(context)),
      roomId_(std::move(roomId)),
      items_(new MemberItems(*context_.model, roomId_, this)),
      delegate_(new MemberRowDelegate(
          context_.components,
          [this](const std::string& user) {
            // A photo can arrive after its person has left the list, where rowOf gives -1;
            // otherwise just that one row is repainted.
            const int row = items_->rowOf(user);
            if (row >= 0) update(items_->index(row));
          },
          this)) {
  setAccessibleName(QStringLiteral("Members"));
  setItemDelegate(delegate_);
  setModel(items_);
  connect(this, &FormList::rowPressed, this, &MemberList::pressed);
}

void MemberList::fillMenu(int row, QMenu& menu) {
  const MemberRow& shown = items_->row(row);
  const QColor secondary = resolved(context_.components.appearance, look::Palette::secondaryText);
  for (const MemberMenuItem& item : shown.plan.items) {
    QAction* action = menu.addAction(QString::fromStdString(item.label));
    if (!item.symbol.empty()) action->setIcon(symbolIcon(item.symbol, secondary));
    if (item.action == MemberAction::remove) tintMenuItem(action, MenuItemTint::destructive);
    // The id and the action are copied into the handler, as a refresh may move or drop the row
    // while the menu is open.
    connect(action, &QAction::triggered, this,
            [this, user = shown.member.userId, which = item.action] { act(user, which); });
  }
}

void MemberList::fillMoreMenu(int row, QMenu& menu) {
  const MemberRow& shown = items_->row(row);
  if (!shown.plan.mayRemove) return;
  QAction* remove = menu.addAction(QStringLiteral("Remove"));
  tintMenuItem(remove, MenuItemTint::destructive);
  connect(remove, &QAction::triggered, this, [this, user = shown.member.userId] { askToRemove(user); });
}

QRect MemberList::moreButtonRect(int row) const {
  if (!items_->row(row).plan.mayRemove) return {};
  // The delegate calls the same look::moreButtonRect to draw the button, so the area that reacts
  // and the one painted stay together.
  return look::moreButtonRect(visualRect(items_->index(row)));
}

void MemberList::pressed(const QModelIndex& index, bool byKeyboard, const QPoint& at) {
  const QRect button = moreButtonRect(index.row());
  // The empty rectangle is tested first: a key press counts wherever the pointer is, and would
  // otherwise open an empty menu on a row without the button.
  if (button.isEmpty() || !(byKeyboard || button.contains(at))) return;
  auto* menu = new QMenu(this);
  fillMoreMenu(index.row(), *menu);
  popUp(menu, viewport()->mapToGlobal(button.bottomLeft()));
}

void MemberList::contextMenuEvent(QContextMenuEvent* event) {
  const bool fromKeyboard = event->reason() == QContextMenuEvent::Keyboard;
  const QModelIndex index = fromKeyboard ? currentIndex() : indexAt(event->pos());
  // Accepted before the early return, so a row without items doesn't pass the request on to the
  // parent widget.
  event->accept();
  if (!index.isValid() || items_->row(index.row()).plan.items.empty()) return;
  auto* menu = new QMenu(this);
  fillMenu(index.row(), *menu);
  popUp(menu, fromKeyboard ? viewport()->mapToGlobal(visualRect(index).center()) : event->globalPos());
}

void MemberList::popUp(QMenu* menu, const QPoint& globalPos) {
  if (menu_) menu_->close();
  // popup() returns at once, so the menu has to delete itself when it closes; the QPointer then
  // reads null again.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu_ = menu;
  menu->popup(globalPos);
}

void MemberList::act(const std::string& user, MemberAction action) {
  if (action == MemberAction::remove) {
    askToRemove(user);
    return;
  }
  // The current role is sent all the same.
  tasks_.run<model::Done>("changing a role",
                          showFailure(context_.model, context_.model->setRole(roomId_, user, std::string(roleOf(action)))));
}

void MemberList::askToRemove(const std::string& user) {
  const int row = items_->rowOf(user);
  const QMessageBox* shown = confirmation_.data();
  // Checked anew, since the member or the right to remove may have gone after the menu was filled.
  // The -1 test must come before row(), whose at() would throw on it.
  if (row < 0 || !items_->row(row).plan.mayRemove || (shown != nullptr && shown->isVisible())) return;
  const QString name = QString::fromStdString(context_.model->facts().personName(user));
  // The box holds the member it asks about, as the rows may change while it shows; it goes with
  // the list, so that a list made anew (an appearance switch) never leaves a Remove that does nothing.
  auto* box = new QMessageBox(QMessageBox::NoIcon, QStringLiteral("Remove %1?").arg(name),
                              QStringLiteral("Remove %1?").arg(name), QMessageBox::Cancel, this);
  // A display name holding markup would otherwise be shown as rich text by Qt's automatic
  // detection.
  box->setTextFormat(Qt::PlainText);
  box->setAttribute(Qt::WA_DeleteOnClose);
  QPushButton* remove = box->addButton(QStringLiteral("Remove"), QMessageBox::DestructiveRole);
  connect(remove, &QPushButton::clicked, box, tasks_.bound([this, user](bool) {
    tasks_.run<model::Done>("removing a member",
                            showFailure(context_.model, context_.model->removeMember(roomId_, user)));
  }));
  confirmation_ = box;
  box->open();
}

}  // namespace corvane::app::desktop
