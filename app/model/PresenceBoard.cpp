/*
 * Decides which typing and presence frames are kept, asking the RoomDirectory passed to each call
 * who and what is known. A typing mark passes a stale sweep, then a room and member check, before
 * it is stored. Presence arrives one person at a time or as a whole list, and both ways hold
 * unknown people to the same bound. Whole lists end in replaceAll, which compares old with new so
 * that only people whose entry differs are named in changes_.
 */
#include "app/model/PresenceBoard.h"

#include <algorithm>

namespace corvane::app::model {

namespace {

bool listedRoom(const RoomDirectory& directory, const std::string& room) {
  const auto& rooms = directory.rooms.get();
  return std::any_of(rooms.begin(), rooms.end(), [&room](const RoomSummary& summary) { return summary.roomId == room; });
}

bool memberOf(const std::vector<RoomMember>& members, const std::string& user) {
  return std::any_of(members.begin(), members.end(), [&user](const RoomMember& member) { return member.userId == user; });
}

// Looks at people alone: while it is empty the bound is 5000, and from the first person on it is
// 50, even if room members were known earlier.
std::size_t unknownPresenceBound(const RoomDirectory& directory) {
  return directory.people.get().empty() ? kMaxPresenceBeforePeople : kMaxPresenceOfUnknownPeople;
}

// Keeps every known person's entry and the first entries of unknown people up to their bound.
void trimUnknownPresence(PresenceBoard::Presence& entries, const RoomDirectory& directory) {
  const std::size_t bound = unknownPresenceBound(directory);
  std::size_t unknown = 0;
  // The map runs in id order, so with a bound of 50 and 60 unknown people the last ten ids go. The
  // && keeps known people out of the count.
  std::erase_if(entries, [&](const auto& entry) { return !knownPerson(directory, entry.first) && ++unknown > bound; });
}

}  // namespace

bool knownPerson(const RoomDirectory& directory, const std::string& user) {
  if (directory.people.get().contains(user)) return true;
  const auto& members = directory.members.get();
  return std::any_of(members.begin(), members.end(), [&user](const auto& room) { return memberOf(room.second, user); });
}

void dropStaleTyping(PresenceBoard::Typing& typing, kit::MonotonicInstant now) {
  for (auto room = typing.begin(); room != typing.end();) {
    // A mark exactly 6 seconds old goes; one a moment younger stays.
    std::erase_if(room->second, [now](const auto& mark) { return !(now - mark.second < kTypingShownFor); });
    room = room->second.empty() ? typing.erase(room) : std::next(room);
  }
}

void PresenceBoard::noteTyping(const std::string& room, const std::string& user, kit::MonotonicInstant at,
                               const RoomDirectory& directory) {
  typing.edit([&](Typing& marks) {
    // Runs before the checks, so even a refused mark clears old ones, and stale typers take no
    // place in the limit below.
    dropStaleTyping(marks, at);
    if (!listedRoom(directory, room)) return;
    const auto& members = directory.members.get();
    const auto roomMembers = members.find(room);
    if (roomMembers != members.end()) {
      if (!memberOf(roomMembers->second, user)) return;
    } else {
      const auto shown = marks.find(room);
      // With five others shown a sixth typer is refused, while one of those five still gets a
      // newer time.
      const bool full = shown != marks.end() && !shown->second.contains(user) &&
                        shown->second.size() >= kMaxTypersWithoutMembers;
      if (full) return;
    }
    marks[room][user] = at;
  });
}

void PresenceBoard::notePresence(const std::string& user, const std::optional<std::string>& status,
                                 const RoomDirectory& directory) {
  bool changed = false;
  presence.edit([&](Presence& entries) {
    if (!status) {
      changed = entries.erase(user) > 0;
      return;
    }
    // Only a new entry for an unknown person is measured against the bound; someone already held
    // can change status even when it is reached.
    if (!entries.contains(user) && !knownPerson(directory, user)) {
      const auto unknown = std::count_if(entries.begin(), entries.end(), [&directory](const auto& entry) {
        return !knownPerson(directory, entry.first);
      });
      if (static_cast<std::size_t>(unknown) >= unknownPresenceBound(directory)) return;
    }
    auto [entry, fresh] = entries.try_emplace(user, *status);
    changed = fresh || entry->second != *status;
    entry->second = *status;
  });
  if (changed) changes_.notePresence(user);
}

void PresenceBoard::replacePresence(Presence list, const RoomDirectory& directory) {
  trimUnknownPresence(list, directory);
  replaceAll(std::move(list));
}

void PresenceBoard::forgetUnknownPresence(const RoomDirectory& directory) {
  Presence trimmed = presence.get();
  trimUnknownPresence(trimmed, directory);
  replaceAll(std::move(trimmed));
}

void PresenceBoard::replaceAll(Presence entries) {
  // This refers to the field's own value, so both comparisons must finish before set replaces it.
  const Presence& before = presence.get();
  for (const auto& [user, status] : entries) {
    const auto found = before.find(user);
    if (found == before.end() || found->second != status) changes_.notePresence(user);
  }
  for (const auto& [user, status] : before) {
    if (!entries.contains(user)) changes_.notePresence(user);
  }
  presence.set(std::move(entries));
}

}  // namespace corvane::app::model
