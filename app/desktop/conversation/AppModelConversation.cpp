/*
 * Turns the model's change signals into the screen's signals and looks up single rooms in the
 * model's collections. Line, member, typing and outbox changes are passed on at once. Rooms named
 * by summary, line, added or removed changes are also gathered in changedRooms_, and the model's
 * `flushed` signal empties that set into `roomChanged`. The lookups keep nothing of their own:
 * they read the model at the moment of the call.
 */
#include "app/desktop/conversation/AppModelConversation.h"

#include <algorithm>
#include <utility>

namespace corvane::app::desktop {

// Each connection has this object as its receiver, so Qt drops them all when it is destroyed and
// no lambda runs with a dead `this`.
AppModelConversation::AppModelConversation(model::AppModel& model, std::shared_ptr<const SignedInFacts> facts,
                                           QObject* parent)
    : ConversationScreenModel(parent), model_(&model), facts_(std::move(facts)) {
  connect(model_, &model::AppModel::changed, this, &ConversationScreenModel::changed);
  model::ModelChanges* changes = &model_->changes();
  const auto noteRoom = [this](const std::string& room) { changedRooms_.insert(room); };
  const auto noteRooms = [this](const std::vector<std::string>& rooms) { changedRooms_.insert(rooms.begin(), rooms.end()); };
  connect(changes, &model::ModelChanges::roomSummaryChanged, this, noteRoom);
  connect(changes, &model::ModelChanges::linesInserted, this, [this, noteRoom](const std::string& room, model::SeqRange range) {
    noteRoom(room);
    emit linesInserted(room, range);
  });
  connect(changes, &model::ModelChanges::linesChanged, this,
          [this, noteRoom](const std::string& room, const std::vector<std::string>& msgIds) {
            noteRoom(room);
            emit linesChanged(room, msgIds);
          });
  // These three do not note the room, so a change of members, typing or outbox alone leads to no
  // `roomChanged`.
  connect(changes, &model::ModelChanges::membersChanged, this, &ConversationScreenModel::membersChanged);
  connect(changes, &model::ModelChanges::typingChanged, this, &ConversationScreenModel::typingChanged);
  connect(changes, &model::ModelChanges::outboxChanged, this, &ConversationScreenModel::outboxChanged);
  connect(changes, &model::ModelChanges::roomsAdded, this, noteRooms);
  connect(changes, &model::ModelChanges::roomsRemoved, this, noteRooms);
  connect(changes, &model::ModelChanges::flushed, this, [this] {
    // The set is emptied before the first signal goes out, so a room noted by a slot during the
    // loop lands in the fresh set and waits for the next flush instead of changing the set being
    // walked. Rooms noted as a, b, a give two signals.
    for (const std::string& room : std::exchange(changedRooms_, {})) emit roomChanged(room);
  });
}

const model::RoomSummary* AppModelConversation::room(const std::string& roomId) const {
  const auto& rooms = model_->rooms();
  const auto found =
      std::find_if(rooms.begin(), rooms.end(), [&](const model::RoomSummary& room) { return room.roomId == roomId; });
  return found == rooms.end() ? nullptr : &*found;
}

const model::RoomLog* AppModelConversation::roomLog(const std::string& roomId) const {
  const auto found = model_->logs().find(roomId);
  // Null means the model has no entry for the room, which differs from an entry that is empty.
  return found == model_->logs().end() ? nullptr : &found->second;
}

const std::vector<model::Line>* AppModelConversation::outbox(const std::string& roomId) const {
  const auto found = model_->outbox().find(roomId);
  return found == model_->outbox().end() ? nullptr : &found->second;
}

const std::vector<model::RoomMember>* AppModelConversation::members(const std::string& roomId) const {
  const auto found = model_->members().find(roomId);
  return found == model_->members().end() ? nullptr : &found->second;
}

std::map<std::string, kit::MonotonicInstant> AppModelConversation::typing(const std::string& roomId) const {
  const auto found = model_->typing().find(roomId);
  // Unlike the pointer lookups, this returns a map by value, so a room without an entry and one
  // where nobody types look the same.
  return found == model_->typing().end() ? std::map<std::string, kit::MonotonicInstant>{} : found->second;
}

}  // namespace corvane::app::desktop
