/*
 * Turns insertions into the model's room logs into notifications. For each room it remembers the
 * highest seq already seen; when an insertion raises it, the newest suitable line above the old
 * mark is looked up and handed to tell(), which gathers the names and the preview, applies the
 * notification rules and posts through the hooks. The marks belong to one session and are dropped
 * when the session scope changes.
 */
#include "app/desktop/shell/MessageNotificationWatch.h"

#include <algorithm>

#include "app/desktop/shell/RoomRowDisplay.h"

namespace corvane::app::desktop {
namespace {

// The highest seq of the log's lines that are not pending, reading from the end.
std::uint64_t highestLineSeq(const model::RoomLog& log, std::size_t& read) {
  const auto& lines = log.lines();
  for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
    ++read;
    if (!line->pending) return line->seq;
  }
  // A log without settled lines gives 0, so a room first seen empty has the mark 0 and its later
  // message with seq 1 counts as new.
  return 0;
}

}  // namespace

std::optional<model::Line> newestIncomingLine(const model::RoomLog& log, std::uint64_t seenSeq,
                                              const std::string& myUserId, std::uint64_t fromSeq,
                                              std::size_t* read) {
  // The lines are in seq order: the newest match is the first one met from the end.
  const auto& lines = log.lines();
  for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
    if (line->seq <= seenSeq || line->seq < fromSeq) break;
    if (read != nullptr) ++*read;
    if (line->pending || line->deleted || line->user == myUserId) continue;
    if (!line->payload || line->payload->kind != model::MessageKind::message) continue;
    return *line;
  }
  return std::nullopt;
}

MessageNotificationWatch::MessageNotificationWatch(ShellScreenModel& model, Hooks hooks, QObject* parent)
    : QObject(parent), model_(model), hooks_(std::move(hooks)) {
  connect(&model_, &ShellScreenModel::linesInserted, this,
          [this](const std::string& roomId, model::SeqRange range) { linesInserted(roomId, range); });
}

void MessageNotificationWatch::linesInserted(const std::string& roomId, model::SeqRange range) {
  const std::string me = model_.facts().myUserId();
  if (me.empty()) return;  // no session
  // An expired scope locks to null and so never matches the current one.
  if (scope_.lock() != model_.sessionScope()) {
    scope_ = model_.sessionScope();
    seen_.clear();
  }
  const auto& logs = model_.logs();
  const auto log = logs.find(roomId);
  if (log == logs.end()) return;
  const std::uint64_t highest = highestLineSeq(log->second, linesRead_);
  const auto seen = seen_.find(roomId);
  if (seen == seen_.end()) {
    seen_.emplace(roomId, highest);
    return;
  }
  // Older history loaded in front of the log leaves the highest seq as it was, so it tells of
  // nothing.
  if (highest <= seen->second) return;
  const std::optional<model::Line> line = newestIncomingLine(log->second, seen->second, me, range.first, &linesRead_);
  // The mark moves before the rules are asked and also when no line suits: a message held back by
  // a pause or quiet hours is not told of later.
  seen->second = highest;
  if (line) tell(roomId, *line, me);
}

void MessageNotificationWatch::tell(const std::string& roomId, const model::Line& line, const std::string& me) {
  const model::RoomSummary* room = model_.findRoom(roomId);
  if (room == nullptr) return;

  IncomingMessage message;
  message.room = roomId;
  message.roomTitle = model_.facts().roomTitle(*room);
  message.sender = line.user;
  message.senderName = model_.facts().personName(line.user);
  // The row's preview without a group's sender prefix: the notification names the sender itself.
  model::RoomSummary direct = *room;
  direct.type = model::RoomType::dm;
  message.preview = firstPreviewLine(roomPreview(direct, line, roomRowSources(model_, *room)));
  // The payload can be read without a check because newestIncomingLine() returns only lines that
  // have one.
  const auto& mentions = line.payload->mentions;
  message.mentionsMe = mentions && std::find(mentions->begin(), mentions->end(), me) != mentions->end();
  // Without a windowActive hook the window counts as not active; without a post hook nothing is
  // sent.
  const bool active = hooks_.windowActive && hooks_.windowActive();
  const model::Instant now = hooks_.now ? hooks_.now() : std::chrono::system_clock::now();
  if (messageNotificationWanted(model_.prefs(), message, me, active, now) && hooks_.post) {
    hooks_.post(messageNotification(message, notificationDetail(model_.prefs().notify.preview, model_.locked())));
  }
}

}  // namespace corvane::app::desktop
