#pragma once
// Who is online and typing, the user's own presence setting, and whether the socket is connected.
// Marks come from the service's frames: only those of rooms and people the model knows are kept,
// and typing marks go once they no longer show, so a stream of frames cannot fill the memory.
#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <string>

#include "app/kit/http/MonotonicClock.h"
#include "app/model/KeyedMapNotices.h"
#include "app/model/ModelChanges.h"
#include "app/model/RoomDirectory.h"
#include "app/model/TrackedField.h"

namespace corvane::app::model {

// A typing mark shows for less than this after it arrived.
inline constexpr std::chrono::seconds kTypingShownFor{6};
// Typers kept per listed room whose members the model has not loaded.
inline constexpr std::size_t kMaxTypersWithoutMembers = 5;
// Presence entries of people the model does not know: many before the organisation's people are
// loaded (the service's list may come first), few after (someone who joined since).
inline constexpr std::size_t kMaxPresenceBeforePeople = 5000;
inline constexpr std::size_t kMaxPresenceOfUnknownPeople = 50;

class PresenceBoard {
 public:
  // Room id -> user id -> when the typing mark arrived, on the monotonic clock: the mark's age is
  // all that counts, and a wall clock set back must not keep it showing.
  using Typing = std::map<std::string, std::map<std::string, kit::MonotonicInstant>>;
  // User id -> status.
  using Presence = std::map<std::string, std::string>;

  static constexpr const char* defaultStatus = "auto";

  // Each change of someone's presence is also said by person in `changes`, and each change of a
  // room's typing marks by room.
  PresenceBoard(FieldObserver& observer, ModelChanges& changes)
      : changes_(changes),
        typingNotices_(observer, AppField::typing, [&changes](const std::string& room) { changes.noteTyping(room); }),
        connected(AppField::connected, observer, false),
        typing(AppField::typing, typingNotices_),
        presence(AppField::presence, observer),
        myStatus(AppField::myStatus, observer, defaultStatus) {
    typingNotices_.attach(typing.get());
  }

 private:
  ModelChanges& changes_;
  KeyedMapNotices<std::map<std::string, kit::MonotonicInstant>> typingNotices_;

 public:
  TrackedField<bool> connected;
  TrackedField<Typing> typing;
  TrackedField<Presence> presence;
  TrackedField<std::string> myStatus;

  // A typing mark at `at`: marks that no longer show are dropped first; the new one is kept for a
  // listed room, from one of its members (or, members unknown, while the room has few typers).
  void noteTyping(const std::string& room, const std::string& user, kit::MonotonicInstant at,
                  const RoomDirectory& directory);
  // A person came online with `status`, or went (none).
  void notePresence(const std::string& user, const std::optional<std::string>& status,
                    const RoomDirectory& directory);
  // The service's whole list replaces the presence, people not known only up to their bound.
  void replacePresence(Presence list, const RoomDirectory& directory);
  // The people changed: entries of people not known beyond their bound go.
  void forgetUnknownPresence(const RoomDirectory& directory);

  void clearAccountState() {
    typing.set({});
    replaceAll({});
    myStatus.set(defaultStatus);
  }

 private:
  // The whole presence replaced; each person whose entry changed is said.
  void replaceAll(Presence entries);
};

// A person of "/people" or a member of a loaded room.
bool knownPerson(const RoomDirectory& directory, const std::string& user);
// Only marks newer than the shown window at `now`; rooms left without marks go.
void dropStaleTyping(PresenceBoard::Typing& typing, kit::MonotonicInstant now);

}  // namespace corvane::app::model
