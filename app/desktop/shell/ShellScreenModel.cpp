#include "app/desktop/shell/ShellScreenModel.h"

namespace corvane::app::desktop {

RoomRowSources roomRowSources(const ShellScreenModel& model, const model::RoomSummary& room) {
  RoomRowSources sources;
  const auto log = model.logs().find(room.roomId);
  if (log != model.logs().end()) sources.log = &log->second;
  const auto load = model.loads().find(room.roomId);
  if (load != model.loads().end()) sources.load = &load->second;
  const auto prefs = model.prefs().rooms.find(room.roomId);
  if (prefs != model.prefs().rooms.end()) sources.prefs = &prefs->second;
  sources.flagged = model::isRoomFlagged(model.flags(), room.roomId);
  sources.roomTitle = model.facts().roomTitle(room);
  sources.myUserId = model.facts().myUserId();
  sources.mentionHandle = [&model](const std::string& user) { return model.mentionHandle(user); };
  if (room.type == model::RoomType::dm) {
    sources.dmPartner = model.dmPartner(room.roomId);
    sources.aiMember = model.aiMember(room.roomId);
  }
  return sources;
}

}  // namespace corvane::app::desktop
