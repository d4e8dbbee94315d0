/*
 * Turns the item list from roomMenuItems() into Qt menus and sends each chosen action on. The
 * constructor computes the list once, and build() makes the widgets from it again on an appearance
 * change, so a rebuild shows the same labels and checks in new tints. A triggered choice or
 * action, at whatever depth, ends in perform(), which calls the target for changes to the room and
 * the two callbacks for what the window does itself.
 */
#include "app/desktop/components/RoomMenu.h"

#include <QActionGroup>

#include "app/desktop/components/WidgetLook.h"
#include "app/look/Palette.h"

namespace corvane::app::desktop {
namespace {

// Menu texts are plain: an "&" of a folder's name is shown, not taken as a shortcut mark.
QString plainMenuText(const std::string& label) { return qtText(label).replace(u'&', QStringLiteral("&&")); }

}  // namespace

RoomMenu::RoomMenu(const look::CurrentAppearance& appearance, const model::RoomSummary& room,
                   const model::UserPrefs& prefs, const std::vector<model::FollowUpFlag>& flags, RoomMenuTarget& target,
                   std::function<void()> customize, std::function<void()> newFolder, QWidget* parent)
    : QMenu(parent),
      appearance_(appearance),
      room_(room.roomId),
      target_(target),
      customize_(std::move(customize)),
      newFolder_(std::move(newFolder)) {
  setAccessibleName(QStringLiteral("Room menu"));
  // Must be filled before follow() gets build(), which reads it.
  items_ = roomMenuItems(room, prefs, flags);
  // The symbols are tinted for the appearance: built again when it changes.
  appearance_.follow(this, [this] { build(); });
}

void RoomMenu::build() {
  clear();
  // The submenus and the level group of an earlier build are children of their own.
  qDeleteAll(findChildren<QMenu*>(Qt::FindDirectChildrenOnly));
  // Groups made for choices inside a submenu were deleted with it; this removes one made at the
  // top level.
  qDeleteAll(findChildren<QActionGroup*>(Qt::FindDirectChildrenOnly));
  addItems(*this, items_);
}

void RoomMenu::addItems(QMenu& menu, const std::vector<RoomMenuItem>& items) {
  const QColor tint = appearance_.resolve(look::Palette::text);
  // One group per call, made at the first choice, so the heading appears once and each submenu has
  // its own exclusive set.
  QActionGroup* levels = nullptr;
  for (const RoomMenuItem& item : items) {
    switch (item.kind) {
      case RoomMenuItem::Kind::divider: menu.addSeparator(); break;
      case RoomMenuItem::Kind::submenu: {
        QMenu* submenu = menu.addMenu(symbolIcon(item.symbol, tint), plainMenuText(item.label));
        submenu->setAccessibleName(qtText(item.label));
        submenu->menuAction()->setObjectName(qtText(item.symbol));
        addItems(*submenu, item.children);
        break;
      }
      case RoomMenuItem::Kind::choice: {
        if (!levels) {
          menu.addSection(QStringLiteral("Notify me about"));
          levels = new QActionGroup(&menu);
          levels->setExclusive(true);
        }
        QAction* action = menu.addAction(plainMenuText(item.label));
        action->setCheckable(true);
        action->setChecked(item.checked);
        levels->addAction(action);
        // Copied, so the handler does not depend on the item in the loop.
        const RoomMenuAction chosen = item.action;
        connect(action, &QAction::triggered, this, [this, chosen] { perform(chosen); });
        break;
      }
      case RoomMenuItem::Kind::action: {
        QAction* action = menu.addAction(symbolIcon(item.symbol, tint), plainMenuText(item.label));
        action->setObjectName(qtText(item.symbol));
        const RoomMenuAction chosen = item.action;
        connect(action, &QAction::triggered, this, [this, chosen] { perform(chosen); });
        break;
      }
    }
  }
}

void RoomMenu::perform(const RoomMenuAction& action) {
  using Kind = RoomMenuAction::Kind;
  switch (action.kind) {
    case Kind::none: break;
    case Kind::setPinned: {
      // The change gets its own copy of the value because the target's task can run it after
      // perform() has returned.
      const bool on = action.on;
      target_.updateRoomPrefs(room_, [on](model::UserPrefs::Room& entry) { applyPinned(entry, on); });
      break;
    }
    // No message id: the flag is the room's own. Clearing arrives as on = false with allInRoom =
    // true, setting as true with false.
    case Kind::setFlag: target_.setFlag(room_, std::nullopt, action.on, action.allInRoom); break;
    case Kind::markRead: target_.markRoomRead(room_); break;
    case Kind::setNotify: {
      const std::string level = action.value.value_or("default");
      target_.updateRoomPrefs(room_, [level](model::UserPrefs::Room& entry) { applyNotify(entry, level); });
      break;
    }
    case Kind::setFolder: {
      const std::optional<std::string> folder = action.value;
      target_.updateRoomPrefs(room_, [folder](model::UserPrefs::Room& entry) { applyFolder(entry, folder); });
      break;
    }
    case Kind::newFolder:
      // An empty std::function would throw when called, so a menu given no callback does nothing
      // here.
      if (newFolder_) newFolder_();
      break;
    case Kind::customize:
      if (customize_) customize_();
      break;
    case Kind::hide: target_.hideRoom(room_); break;
  }
}

}  // namespace corvane::app::desktop
