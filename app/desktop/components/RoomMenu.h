#pragma once
// The context menu of one conversation in the room list, built from roomMenuItems() when it is
// opened. It holds no state: each choice hands its change to the model's operations and returns.
#include <functional>
#include <optional>
#include <string>

#include <QMenu>

#include "app/desktop/components/RoomMenuSpecs.h"
#include "app/look/CurrentAppearance.h"

namespace corvane::app::desktop {

// The model's operations the menu calls; each starts its own task and returns at once.
class RoomMenuTarget {
 public:
  using PrefsChange = std::function<void(model::UserPrefs::Room&)>;
  virtual ~RoomMenuTarget() = default;
  virtual void updateRoomPrefs(const std::string& room, PrefsChange change) = 0;
  virtual void setFlag(const std::string& room, std::optional<std::string> msgId, bool on, bool allInRoom) = 0;
  virtual void markRoomRead(const std::string& room) = 0;
  virtual void hideRoom(const std::string& room) = 0;
};

class RoomMenu final : public QMenu {
  Q_OBJECT

 public:
  // `target` must outlive the menu; `customize` and `newFolder` are the home window's own.
  RoomMenu(const look::CurrentAppearance& appearance, const model::RoomSummary& room, const model::UserPrefs& prefs,
           const std::vector<model::FollowUpFlag>& flags, RoomMenuTarget& target, std::function<void()> customize,
           std::function<void()> newFolder, QWidget* parent = nullptr);

  // What choosing an item of the menu does.
  void perform(const RoomMenuAction& action);

 private:
  void addItems(QMenu& menu, const std::vector<RoomMenuItem>& items);
  void build();

  const look::CurrentAppearance& appearance_;
  std::vector<RoomMenuItem> items_;

  std::string room_;
  RoomMenuTarget& target_;
  std::function<void()> customize_;
  std::function<void()> newFolder_;
};

}  // namespace corvane::app::desktop
