#include "app/desktop/shell/MessageNotificationWatch.h"

#include <algorithm>

#include "app/desktop/shell/RoomRowDisplay.h"

namespace corvane::app::desktop {
namespace {

std::uint64_t highestLineSeq(const model::RoomLog& log) {
  std::uint64_t highest = 0;
  for (const model::Line& line : log.lines()) {
    if (!line.pending) highest = std::max(highest, line.seq);
  }
  return highest;
}

}  // namespace

std::optional<model::Line> newestIncomingLine(const model::RoomLog& log, std::uint64_t seenSeq,
                                              const std::string& myUserId) {
  std::optional<model::Line> newest;
  for (const model::Line& line : log.lines()) {
    if (line.pending || line.deleted || line.seq <= seenSeq || line.user == myUserId) continue;
    if (!line.payload || line.payload->kind != model::MessageKind::message) continue;
    if (!newest || line.seq > newest->seq) newest = line;
  }
  return newest;
}

MessageNotificationWatch::MessageNotificationWatch(model::AppModel& model, Hooks hooks, QObject* parent)
    : QObject(parent), model_(model), hooks_(std::move(hooks)) {
  connect(&model_, &model::AppModel::changed, this, [this](model::AppField field) {
    if (field == model::AppField::logs) logsChanged();
  });
}

void MessageNotificationWatch::logsChanged() {
  if (!model_.session()) return;
  if (model_.sessionGeneration() != generation_) {
    generation_ = model_.sessionGeneration();
    seen_.clear();
  }
  const std::string me = model_.session()->userId();
  for (const auto& [roomId, log] : model_.logs()) {
    const std::uint64_t highest = highestLineSeq(log);
    const auto seen = seen_.find(roomId);
    if (seen == seen_.end()) {
      seen_.emplace(roomId, highest);
      continue;
    }
    if (highest <= seen->second) continue;
    const std::optional<model::Line> line = newestIncomingLine(log, seen->second, me);
    seen->second = highest;
    if (!line) continue;
    const auto& rooms = model_.rooms();
    const auto room = std::find_if(rooms.begin(), rooms.end(),
                                   [&roomId](const model::RoomSummary& each) { return each.roomId == roomId; });
    if (room == rooms.end()) continue;

    IncomingMessage message;
    message.room = roomId;
    message.roomTitle = model_.roomTitle(*room);
    message.sender = line->user;
    message.senderName = model_.personName(line->user);
    // The row's preview without a group's sender prefix: the notification names the sender itself.
    model::RoomSummary direct = *room;
    direct.type = model::RoomType::dm;
    message.preview = firstPreviewLine(roomPreview(direct, line, roomRowSources(model_, *room)));
    const auto& mentions = line->payload->mentions;
    message.mentionsMe = mentions && std::find(mentions->begin(), mentions->end(), me) != mentions->end();
    const bool active = hooks_.windowActive && hooks_.windowActive();
    const model::Instant now = hooks_.now ? hooks_.now() : std::chrono::system_clock::now();
    if (messageNotificationWanted(model_.prefs(), message, me, active, now) && hooks_.post) {
      hooks_.post(messageNotification(message, model_.prefs().notify.preview));
    }
  }
}

}  // namespace corvane::app::desktop
