/*
 * Picks the title a room is shown under, going from the most specific source to a fixed word. A
 * name in the log wins for every type of room; only a direct message is then named after someone,
 * first from the log's authors, then through the membership lookups for a partner or an assistant.
 */
#include "app/model/features/RoomTitles.h"

namespace corvane::app::model {

namespace {

constexpr const char* kDmAssistantId = "bot:ai";
constexpr const char* kDmAssistantTitle = "Corvane AI";

bool isDmPersonId(const std::string& user) { return !user.starts_with("bot:") && !user.starts_with("hook:"); }

}  // namespace

std::string RoomTitles::personName(const std::string& user) const { return directory_.personName(user); }

std::string RoomTitles::roomTitle(const RoomSummary& room) const {
  const auto& logs = histories_.logs.get();
  const auto log = logs.find(room.roomId);
  if (log != logs.end() && log->second.name() && !log->second.name()->empty()) return *log->second.name();
  if (room.type == RoomType::channel) return "Channel";
  if (room.type != RoomType::dm) return "Group";

  // The first other person in log order, so that the title stays the same from run to run.
  if (log != logs.end()) {
    const std::string me = access_.session ? access_.session->userId() : std::string();
    for (const Line& entry : log->second.lines()) {
      if (entry.user != me && isDmPersonId(entry.user)) return personName(entry.user);
    }
  }
  // The log gave nobody, so in effect this asks the member list.
  if (const auto partner = membership_.dmPartner(room.roomId)) return personName(*partner);
  const auto assistant = membership_.aiMember(room.roomId);
  if (!assistant) return "Direct message";
  const auto& people = directory_.people.get();
  // Once the assistant has a record here, a missing or empty name gives its id; the fixed title is
  // for "bot:ai" without a record.
  if (const auto person = people.find(*assistant); person != people.end()) {
    return person->second.name && !person->second.name->empty() ? *person->second.name : *assistant;
  }
  return *assistant == kDmAssistantId ? kDmAssistantTitle : *assistant;
}

}  // namespace corvane::app::model
