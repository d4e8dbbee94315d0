// The chat core's events: what each changes in the model, and the tasks it starts for what must
// wait (a refresh, opening a room, a recheck, the keys state). Each such task belongs to the
// session scope it began in.
#include <algorithm>
#include <map>
#include <optional>
#include <span>
#include <string>

#include "app/async/Run.h"
#include "app/kit/service/CoreFailureText.h"
#include "app/model/AppModel.h"
#include "app/model/ModelLog.h"
#include "app/model/IgnoringAnswer.h"

namespace corvane::app::model {

namespace {

constexpr const char* kUnlinkedDevicePrefix = "A device that isn't linked to its owner's account was added to ";
constexpr const char* kUnlinkedDeviceSuffix = ". Messages from it won't be shown.";
constexpr const char* kNotSentPrefix = "A message couldn't be sent: ";

// The summary that titles a room the list does not know yet, and lists it until the list is read.
RoomSummary placeholderSummary(const std::string& room) {
  return RoomSummary{room, RoomType::group, "full", "active", std::nullopt, 0, 0, std::nullopt, std::nullopt};
}

bool logHolds(const std::map<std::string, RoomLog>& logs, const std::string& room, const std::string& msgId) {
  const auto log = logs.find(room);
  return log != logs.end() && log->second.holds(msgId);
}

// Moves the room's pending line of the message into its log as the line numbered `seq`: the log
// gains it before the outbox loses it, so that a screen reading both in between shows it once, and
// both changes are said in the same turn. A copy merged before keeps its place; one this device
// could not read takes the pending line's payload. The line as merged; none, and nothing changed,
// when the room has no pending line of the message (of `sender`, when given).
std::optional<Line> settlePending(PendingOutbox& outbox, RoomHistories& histories, const std::string& room,
                                  const std::string& msgId, std::uint64_t seq, const std::string* sender) {
  const Line* pending = outbox.find(room, msgId);
  if (pending == nullptr || (sender != nullptr && pending->user != *sender)) return std::nullopt;
  Line sent = sentLine(*pending, seq);
  histories.mergeLine(room, sent);
  outbox.take(room, msgId);
  return sent;
}

// What a numbered message that entered a room's log asks besides the log.
struct Arrival {
  bool readAgain = false;  // a forced load of the room: the message is unreadable here
  bool unlisted = false;   // the room list did not know the room: it is listed as the model knows it
};

// The loader's record and the room's summary follow a numbered message of `user` that entered the
// room's log; the caller starts what the answer asks. A room the list does not know is listed at
// once, with the message as its newest, rather than left out until the list is read again.
Arrival followArrival(RoomHistories& histories, RoomDirectory& directory, bridge::ChatSessionProtocol* session,
                      const std::string& room, std::uint64_t seq, const std::string& user, bool readable) {
  Arrival arrival;
  arrival.readAgain = histories.noteMessage(room, seq, readable) && !readable;
  const RoomSummary* summary = directory.findRoom(room);
  const std::string me = session != nullptr ? session->userId() : std::string();
  if (summary == nullptr) {
    arrival.unlisted = true;
    RoomSummary placeholder = placeholderSummary(room);
    placeholder.lastSeq = seq;
    placeholder.lastRecordSeq = seq;
    if (user == me) placeholder.readSeq = seq;
    directory.listPlaceholder(std::move(placeholder));
  } else if (summary->lastSeq < seq) {
    directory.editRoom(room, [seq, &user, &me](RoomSummary& changed) {
      changed.lastSeq = seq;
      changed.lastRecordSeq = seq;
      if (user == me) changed.readSeq = seq;
    });
  }
  return arrival;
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
          presence_.noteTyping(value.room, value.user, services_.monotonic->now(), directory_);
        } else if constexpr (std::is_same_v<Kind, bridge::ChatEvent::Status>) {
          if (value.connected && !presence_.connected.get()) {
            loader_.retryFailed();
            refresher_.socketOpened();
          }
          presence_.connected.set(value.connected);
          // The core sends its outbox on every open socket.
          if (value.connected) sending_.outboxMoved();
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
  // This device's own message, back over the socket before its outbox event: it settles here.
  const std::optional<Line> sent =
      settlePending(outbox_, histories_, message.room, message.msgId, message.seq, &message.user);
  if (sent) sending_.outboxMoved();

  const bool readable = message.payloadJson.has_value() || (sent && sent->payload.has_value());
  const Arrival arrival =
      followArrival(histories_, directory_, session_.get(), message.room, message.seq, message.user, readable);
  if (arrival.readAgain) loader_.enqueue(message.room);
  if (arrival.unlisted) spawn(ignoringAnswer(refresher_.run()));

  presence_.typing.edit([&message](PresenceBoard::Typing& typing) {
    const auto room = typing.find(message.room);
    if (room != typing.end()) room->second.erase(message.user);
  });
}

void AppModel::handleRoomChange(const std::string& room) {
  if (directory_.findRoom(room) == nullptr) {
    directory_.listPlaceholder(placeholderSummary(room));
    spawn(ignoringAnswer(refresher_.run()));
    return;
  }
  histories_.resetAttemptsOfUnfinished(room);
  loader_.enqueue(room);
}

void AppModel::handleRoomDevices(const bridge::ChatEvent::RoomDevices& change) {
  const bool unlinked =
      std::any_of(change.changes.begin(), change.changes.end(),
                  [](const bridge::RoomDeviceChange& device) { return device.added && !device.approved; });
  if (!unlinked) return;
  const RoomSummary* summary = directory_.findRoom(change.room);
  const std::string title = titles_.roomTitle(summary != nullptr ? *summary : placeholderSummary(change.room));
  notices_.alert.set(kUnlinkedDevicePrefix + title + kUnlinkedDeviceSuffix);
}

void AppModel::handleOutbox(const bridge::ChatEvent::Outbox& settled) {
  if (settled.seq) {
    // Sent: the pending line becomes the log's line in this change, unless its copy settled it.
    const std::optional<Line> sent =
        settlePending(outbox_, histories_, settled.room, settled.msgId, *settled.seq, nullptr);
    if (sent) {
      const Arrival arrival = followArrival(histories_, directory_, session_.get(), settled.room, *settled.seq,
                                            sent->user, sent->payload.has_value());
      if (arrival.readAgain) loader_.enqueue(settled.room);
      if (arrival.unlisted) spawn(ignoringAnswer(refresher_.run()));
    }
  }
  outbox_.take(settled.room, settled.msgId);
  sending_.outboxMoved();
  if (settled.failed) notices_.error.set(kNotSentPrefix + kit::coreFailureSentence(*settled.failed));
  // Only a sent message that the log does not hold (its pending line was gone) needs the history.
  if (settled.seq && !logHolds(histories_.logs.get(), settled.room, settled.msgId)) {
    spawn(ignoringAnswer(roomOpening_.open(settled.room)));
  }
}

}  // namespace corvane::app::model
