#include "app/desktop/shell/UnreadRoomWatch.h"

#include "app/desktop/shell/UnreadRooms.h"

namespace corvane::app::desktop {

UnreadRoomWatch::UnreadRoomWatch(ShellScreenModel& model, std::function<void(std::size_t count)> counted,
                                 QObject* parent)
    : QObject(parent), model_(model), counted_(std::move(counted)) {
  for (const model::RoomSummary& room : model_.rooms()) {
    if (isCountedRoom(room) && model::isUnread(room)) unread_.insert(room.roomId);
  }
  connect(&model_, &ShellScreenModel::roomSummaryChanged, this, &UnreadRoomWatch::recount);
  connect(&model_, &ShellScreenModel::roomsCameOrWent, this, [this](const std::vector<std::string>& rooms) {
    for (const std::string& room : rooms) recount(room);
  });
  connect(&model_, &ShellScreenModel::turnEnded, this, [this] {
    if (std::exchange(named_, false) && counted_) counted_(count());
  });
}

void UnreadRoomWatch::recount(const std::string& room) {
  named_ = true;
  const model::RoomSummary* listed = model_.findRoom(room);
  if (listed != nullptr && isCountedRoom(*listed) && model::isUnread(*listed)) {
    unread_.insert(room);
  } else {
    unread_.erase(room);
  }
}

}  // namespace corvane::app::desktop
