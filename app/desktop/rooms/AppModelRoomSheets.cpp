/*
 * Relays the application model's change signals as the room sheets' own signals and answers
 * lookups from the model's containers. The connections are made once, at construction, and nothing
 * read from the model is kept here, so a sheet told of a change reads the current value by asking
 * again. Reading a photo is the one operation here with a choice of its own: on the pool or in
 * place.
 */
#include "app/desktop/rooms/AppModelRoomSheets.h"

#include <functional>
#include <utility>

#include "app/desktop/components/PhotoFile.h"
#include "app/model/PoolWork.h"

namespace corvane::app::desktop {

AppModelRoomSheets::AppModelRoomSheets(model::AppModel& model, std::shared_ptr<const SignedInFacts> facts,
                                       QObject* parent)
    : RoomSheetsModel(parent), model_(&model), facts_(std::move(facts)) {
  connect(model_, &model::AppModel::changed, this, &RoomSheetsModel::changed);
  const model::ModelChanges* changes = &model_->changes();
  // Rooms added or removed arrive as one batch of ids, while the sheets listen per room: a batch
  // of three gives three roomChanged signals.
  const auto roomsCameOrWent = [this](const std::vector<std::string>& rooms) {
    for (const std::string& room : rooms) emit roomChanged(room);
  };
  connect(changes, &model::ModelChanges::roomSummaryChanged, this, &RoomSheetsModel::roomChanged);
  connect(changes, &model::ModelChanges::roomsAdded, this, roomsCameOrWent);
  connect(changes, &model::ModelChanges::roomsRemoved, this, roomsCameOrWent);
  connect(changes, &model::ModelChanges::membersChanged, this, &RoomSheetsModel::membersChanged);
  connect(changes, &model::ModelChanges::roomSettingsChanged, this, &RoomSheetsModel::roomSettingsChanged);
}

// Null means the model holds no log for this room. Otherwise the pointer leads into the model's
// own container, so look it up again after a change instead of keeping it.
const model::RoomLog* AppModelRoomSheets::roomLog(const std::string& roomId) const {
  const auto found = model_->logs().find(roomId);
  return found == model_->logs().end() ? nullptr : &found->second;
}

const std::vector<model::RoomMember>* AppModelRoomSheets::members(const std::string& roomId) const {
  const auto found = model_->members().find(roomId);
  return found == model_->members().end() ? nullptr : &found->second;
}

const model::RoomSettings* AppModelRoomSheets::roomSettings(const std::string& roomId) const {
  const auto found = model_->roomSettings().find(roomId);
  return found == model_->roomSettings().end() ? nullptr : &found->second;
}

// Not a coroutine itself: the fields are moved straight into the call, and the task that comes
// back is the sending part's own.
async::Task<model::Outcome<std::string>> AppModelRoomSheets::createRoom(RoomToCreate room) {
  return model_->sending().createRoom(std::move(room.kind), std::move(room.members), std::move(room.name),
                                      std::move(room.historyMode));
}

async::Task<std::optional<QImage>> AppModelRoomSheets::readPhoto(QString path) {
  // The path is captured by copy, so the reader depends on nothing of the caller's when it runs on
  // another thread.
  std::function<std::optional<QImage>()> read = [path] { return readPhotoFile(path); };
  // Without a pool the file is read right here, and the calling thread waits for it.
  if (model_->pool() == nullptr) co_return read();
  co_return co_await model::onPool<std::optional<QImage>>(model_->pool(), std::move(read));
}

}  // namespace corvane::app::desktop
