#include "app/model/PresenceBoard.h"

#include <algorithm>
#include <iterator>

namespace corvane::app::model {

namespace {

bool listedRoom(const RoomDirectory& directory, const std::string& room) {
  const auto& rooms = directory.rooms.get();
  return std::any_of(rooms.begin(), rooms.end(), [&room](const RoomSummary& summary) { return summary.roomId == room; });
}

bool memberOf(const std::vector<RoomMember>& members, const std::string& user) {
  return std::any_of(members.begin(), members.end(), [&user](const RoomMember& member) { return member.userId == user; });
}

// With no people loaded yet every presence counts, up to a bound; afterwards only known people.
bool presenceKept(const RoomDirectory& directory, const std::string& user) {
  return directory.people.get().empty() || knownPerson(directory, user);
}

}  // namespace

bool knownPerson(const RoomDirectory& directory, const std::string& user) {
  if (directory.people.get().contains(user)) return true;
  const auto& members = directory.members.get();
  return std::any_of(members.begin(), members.end(), [&user](const auto& room) { return memberOf(room.second, user); });
}

void dropStaleTyping(PresenceBoard::Typing& typing, Instant now) {
  std::erase_if(typing, [now](auto& room) {
    std::erase_if(room.second, [now](const auto& mark) { return !(now - mark.second < kTypingShownFor); });
    return room.second.empty();
  });
}

void PresenceBoard::noteTyping(const std::string& room, const std::string& user, Instant at,
                               const RoomDirectory& directory) {
  typing.edit([&](Typing& marks) {
    dropStaleTyping(marks, at);
    if (!listedRoom(directory, room)) return;
    const auto& members = directory.members.get();
    const auto roomMembers = members.find(room);
    if (roomMembers != members.end()) {
      if (!memberOf(roomMembers->second, user)) return;
    } else {
      const auto shown = marks.find(room);
      const bool full = shown != marks.end() && !shown->second.contains(user) &&
                        shown->second.size() >= kMaxTypersWithoutMembers;
      if (full) return;
    }
    marks[room][user] = at;
  });
}

void PresenceBoard::notePresence(const std::string& user, const std::optional<std::string>& status,
                                 const RoomDirectory& directory) {
  presence.edit([&](Presence& entries) {
    if (!status) {
      entries.erase(user);
      return;
    }
    if (!presenceKept(directory, user)) return;
    const bool full = directory.people.get().empty() && !entries.contains(user) &&
                      entries.size() >= kMaxPresenceBeforePeople;
    if (!full) entries[user] = *status;
  });
}

void PresenceBoard::replacePresence(Presence list, const RoomDirectory& directory) {
  std::erase_if(list, [&directory](const auto& entry) { return !presenceKept(directory, entry.first); });
  if (directory.people.get().empty()) {
    while (list.size() > kMaxPresenceBeforePeople) list.erase(std::prev(list.end()));
  }
  presence.set(std::move(list));
}

void PresenceBoard::forgetUnknownPresence(const RoomDirectory& directory) {
  const bool stale = std::any_of(presence.get().begin(), presence.get().end(),
                                 [&directory](const auto& entry) { return !presenceKept(directory, entry.first); });
  if (!stale) return;
  presence.edit([&directory](Presence& entries) {
    std::erase_if(entries, [&directory](const auto& entry) { return !presenceKept(directory, entry.first); });
  });
}

}  // namespace corvane::app::model
