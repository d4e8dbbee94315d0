#pragma once
// Which people a people sheet lists and in what order: the display name (the name when present
// and not empty, else the id) sorted with the collator of the current locale, stably, once for the
// people a sheet may list; then filtered by the search as typed, case-insensitively, as it changes.
// Qt Widgets-free.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <QCollator>
#include <QString>

#include "app/model/values/RoomSummary.h"

namespace corvane::app::desktop {

QString personDisplayName(const model::Person& person);

// "bot:ai" and ids beginning "bot:ai-" (case-sensitive).
bool isAssistantId(std::string_view user);
// Ids beginning "bot:" or "hook:": bots, webhooks and assistants.
bool isBotOrHookId(std::string_view user);

// One person as a sheet lists them: the id, the display name, and that name case-folded, which the
// search compares (so a keystroke folds no name).
struct ListedPerson {
  std::string user;
  QString name;
  QString folded;
  bool operator==(const ListedPerson&) const = default;
};

// The people sorted by display name; people whose names compare equal keep the order they came in.
std::vector<ListedPerson> sortedPeople(const std::vector<const model::Person*>& people, const QCollator& collator);

// Whether the display name contains the search; `foldedSearch` is the search as typed, case-folded
// (QString::toCaseFolded). An empty search matches everyone.
inline bool matchesSearch(const ListedPerson& person, const QString& foldedSearch) {
  return foldedSearch.isEmpty() || person.folded.contains(foldedSearch);
}
// Those of `sorted` that match `search` (as typed), in order.
std::vector<const ListedPerson*> searchPeople(const std::vector<ListedPerson>& sorted, const QString& search);

// The new-conversation sheet's people, sorted: never the user's own id; for a direct message no
// bot, webhook or assistant.
std::vector<ListedPerson> newRoomPeople(const std::map<std::string, model::Person>& people, std::string_view ownId,
                                        bool directMessage, const QCollator& collator);

// The add-people sheet's people, sorted: everyone who is not a member (`members` null: nobody is).
std::vector<ListedPerson> addMembersPeople(const std::map<std::string, model::Person>& people,
                                           const std::vector<model::RoomMember>* members, const QCollator& collator);

}  // namespace corvane::app::desktop
