// The chat core's events: what each changes in the model, and the tasks it starts for what must
// wait (a refresh, opening a room, a recheck, the keys state). Each such task belongs to the
// session scope it began in.
#include <algorithm>
#include <span>

#include "app/async/Run.h"
#include "app/model/AppModel.h"
#include "app/model/ModelLog.h"
#include "app/model/OutcomeForwards.h"

namespace corvane::app::model {

namespace {

constexpr const char* kUnlinkedDevicePrefix = "A device that isn't linked to its owner's account was added to ";
constexpr const char* kUnlinkedDeviceSuffix = ". Messages from it won't be shown.";
constexpr const char* kNotSentPrefix = "A message couldn't be sent: ";

// The summary that titles a room the list does not know yet.
RoomSummary placeholderSummary(const std::string& room) {
  return RoomSummary{room, RoomType::group, "full", "active", std::nullopt, 0, 0, std::nullopt, std::nullopt};
}

const RoomSummary* findSummary(const std::vector<RoomSummary>& rooms, const std::string& room) {
  const auto found =
      std::find_if(rooms.begin(), rooms.end(), [&room](const RoomSummary& summary) { return summary.roomId == room; });
  return found == rooms.end() ? nullptr : &*found;
}

}  // namespace

Instant AppModel::now() const { return std::chrono::time_point_cast<Instant::duration>(services_.clock->now()); }

void AppModel::handleEvent(const bridge::ChatEvent& event) {
  std::visit(
      [this](const auto& value) {
        using Kind = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<Kind, bridge::ChatEvent::Message>) {
          handleMessage(value.message);
        } else if constexpr (std::is_same_v<Kind, bridge::ChatEvent::Room>) {
          handleRoomChange(value.room);
        } else if constexpr (std::is_same_v<Kind, bridge::ChatEvent::Typing>) {
          presence_.noteTyping(value.room, value.user, now(), directory_);
        } else if constexpr (std::is_same_v<Kind, bridge::ChatEvent::Status>) {
          if (value.connected && !presence_.connected.get()) retryFailedLoads();
          presence_.connected.set(value.connected);
        } else if constexpr (std::is_same_v<Kind, bridge::ChatEvent::Error>) {
          printChatLine(value.reason);
        } else if constexpr (std::is_same_v<Kind, bridge::ChatEvent::RoomDevices>) {
          handleRoomDevices(value);
        } else if constexpr (std::is_same_v<Kind, bridge::ChatEvent::Frame>) {
          handleFrame(value.json);
        } else if constexpr (std::is_same_v<Kind, bridge::ChatEvent::Outbox>) {
          handleOutbox(value);
        } else if constexpr (std::is_same_v<Kind, bridge::ChatEvent::Recheck>) {
          // Under the scope's token: a reset ends the wait at once.
          scope_->spawn(*services_.main, ignoringAnswer(deviceChecks_.recheckRoom(value.room, value.afterMs)),
                        scope_->token());
        } else if constexpr (std::is_same_v<Kind, bridge::ChatEvent::Devices>) {
          spawn(ignoringAnswer(deviceChecks_.readKeys()));
        } else {
          static_assert(std::is_same_v<Kind, bridge::ChatEvent::Reconnect>, "every event kind is handled");
          if (socket_) socket_->reconnectNow();
        }
      },
      event.value);
}

void AppModel::handleMessage(const bridge::ChatMessage& message) {
  histories_.merge(message.room, std::span<const bridge::ChatMessage>(&message, 1), now());

  const bool readable = message.payloadJson.has_value();
  if (histories_.noteMessage(message.room, message.seq, readable) && !readable) enqueueLoad(message.room);

  const RoomSummary* summary = findSummary(directory_.rooms.get(), message.room);
  if (summary == nullptr) {
    spawn(refresh());
  } else if (summary->lastSeq < message.seq) {
    const std::string me = session_ ? session_->userId() : std::string();
    directory_.editRoom(message.room, [&message, &me](RoomSummary& changed) {
      changed.lastSeq = message.seq;
      changed.lastRecordSeq = message.seq;
      if (message.user == me) changed.readSeq = message.seq;
    });
  }

  presence_.typing.edit([&message](PresenceBoard::Typing& typing) {
    const auto room = typing.find(message.room);
    if (room != typing.end()) room->second.erase(message.user);
  });
}

void AppModel::handleRoomChange(const std::string& room) {
  if (findSummary(directory_.rooms.get(), room) == nullptr) {
    spawn(refresh());
    return;
  }
  histories_.resetAttemptsOfUnfinished(room);
  enqueueLoad(room);
}

void AppModel::handleRoomDevices(const bridge::ChatEvent::RoomDevices& change) {
  const bool unlinked =
      std::any_of(change.changes.begin(), change.changes.end(),
                  [](const bridge::RoomDeviceChange& device) { return device.added && !device.approved; });
  if (!unlinked) return;
  const RoomSummary* summary = findSummary(directory_.rooms.get(), change.room);
  const std::string title = roomTitle(summary != nullptr ? *summary : placeholderSummary(change.room));
  notices_.alert.set(kUnlinkedDevicePrefix + title + kUnlinkedDeviceSuffix);
}

void AppModel::handleOutbox(const bridge::ChatEvent::Outbox& settled) {
  outbox_.outbox.edit([&settled](PendingOutbox::Lines& outbox) {
    const auto room = outbox.find(settled.room);
    if (room == outbox.end()) return;
    std::erase_if(room->second, [&settled](const Line& line) { return line.msgId == settled.msgId; });
  });
  if (settled.failed) notices_.error.set(kNotSentPrefix + *settled.failed);
  if (settled.seq) spawn(openRoom(settled.room));
}

}  // namespace corvane::app::model
