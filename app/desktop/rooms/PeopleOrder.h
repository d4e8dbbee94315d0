#pragma once
// Which people a people sheet lists and in what order: the display name (the name when present
// and not empty, else the id) filtered by the search as typed, case-insensitively, and sorted with
// the collator of the current locale, stably. Qt Widgets-free.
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

// The people whose display name contains `search` (all when it is empty), sorted by display name;
// people whose names compare equal keep the order they came in.
std::vector<const model::Person*> searchedAndSorted(const std::vector<const model::Person*>& people,
                                                    const QString& search, const QCollator& collator);

// The new-conversation sheet's people: never the user's own id; for a direct message no bot,
// webhook or assistant.
std::vector<const model::Person*> newRoomPeople(const std::map<std::string, model::Person>& people,
                                                std::string_view ownId, bool directMessage, const QString& search,
                                                const QCollator& collator);

// The add-people sheet's people: everyone who is not a member (`members` null: nobody is).
std::vector<const model::Person*> addMembersPeople(const std::map<std::string, model::Person>& people,
                                                   const std::vector<model::RoomMember>* members,
                                                   const QString& search, const QCollator& collator);

}  // namespace corvane::app::desktop
