#pragma once
// The new-conversation sheet's decisions: the texts of each kind, choosing and unchoosing people,
// the kind change, when the confirming button is enabled, and what pressing it does (hand over an
// existing direct message, or create a room with which members, name and history). Qt Widgets-free.
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <QString>

#include "app/model/values/RoomSummary.h"

namespace corvane::app::desktop {

enum class NewRoomKind { dm, group, channel };

inline constexpr std::array<NewRoomKind, 3> kNewRoomKinds{NewRoomKind::dm, NewRoomKind::group, NewRoomKind::channel};

struct NewRoomKindTexts {
  QString segment;          // the picker's segment, also its accessible name
  QString description;      // under the picker
  QString nameHeader;       // empty: no name section
  QString namePlaceholder;
  QString peopleHeader;
  QString confirm;
};
NewRoomKindTexts newRoomKindTexts(NewRoomKind kind);
// Under the sheet when a name was cut to what a conversation's name may hold.
inline constexpr const char* kRoomNameCut =
    "A conversation's name can be at most 100 characters, so the rest was left out.";
// In place of the people list while the search matches nobody.
inline constexpr const char* kNoPersonMatches = "No one matches your search.";
model::RoomType roomTypeOf(NewRoomKind kind);

// What new members of a group or channel may read: the value sent and its label.
struct HistoryChoice {
  std::string_view value;
  std::string_view label;
};
inline constexpr std::array<HistoryChoice, 2> kHistoryChoices{{
    {"full", "Everything before they joined"},
    {"from-join", "Only from when they join"},
}};

// The sheet's choices; every field starts afresh with each sheet.
struct NewRoomChoice {
  NewRoomKind kind = NewRoomKind::dm;
  std::vector<std::string> picked;  // in the order chosen
  QString name;
  std::string history = "full";
};

// A direct message holds at most one person: pressing the chosen one clears, another replaces.
// Other kinds add the person at the end, or take out every occurrence of a chosen one.
void toggleNewRoomPerson(NewRoomChoice& choice, const std::string& user);
// To a direct message with more than one person chosen: nobody stays chosen. Name and history stay.
void changeNewRoomKind(NewRoomChoice& choice, NewRoomKind kind);

// Unicode space separators and tabs taken from both ends; line breaks stay.
QString trimSpacesAndTabs(const QString& text);

// Disabled while `busy`; a direct message needs one person, a channel a name, a group a person.
bool newRoomConfirmEnabled(const NewRoomChoice& choice, bool busy);

struct ExistingRoom {
  std::string roomId;
  bool operator==(const ExistingRoom&) const = default;
};
struct RoomToCreate {
  model::RoomType kind;
  std::vector<std::string> members;
  std::optional<std::string> name;
  std::optional<std::string> historyMode;
  bool operator==(const RoomToCreate&) const = default;
};
using NewRoomPlan = std::variant<ExistingRoom, RoomToCreate>;

// A direct message with a person who already has an active one with the user is handed over;
// anything else is created.
NewRoomPlan planNewRoom(const NewRoomChoice& choice, const std::vector<model::RoomSummary>& rooms,
                        const std::function<std::optional<std::string>(const std::string& roomId)>& dmPartner);

}  // namespace corvane::app::desktop
