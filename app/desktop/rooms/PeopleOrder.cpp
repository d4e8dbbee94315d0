/*
 * Turns the model's people into the sorted rows of a sheet. newRoomPeople and addMembersPeople
 * gather their candidates as pointers into the caller's map and pass them to sortedPeople, which
 * copies what a row needs, so the result does not depend on the map afterwards. searchPeople
 * filters such a list without sorting it again; its pointers hold only while that list lives and
 * is not changed.
 */
#include "app/desktop/rooms/PeopleOrder.h"

#include <algorithm>
#include <set>
#include <utility>

#include <QCollatorSortKey>

namespace corvane::app::desktop {

QString personDisplayName(const model::Person& person) {
  const std::string& shown = person.name && !person.name->empty() ? *person.name : person.userId;
  return QString::fromStdString(shown);
}

// The hyphen keeps longer words out: "bot:ai-x" is an assistant, "bot:aim" is not, though
// isBotOrHookId accepts both.
bool isAssistantId(std::string_view user) { return user == "bot:ai" || user.starts_with("bot:ai-"); }

bool isBotOrHookId(std::string_view user) { return user.starts_with("bot:") || user.starts_with("hook:"); }

std::vector<ListedPerson> sortedPeople(const std::vector<const model::Person*>& people, const QCollator& collator) {
  // One sort key per person: a comparison of keys is a byte compare, where comparing names through
  // the collator would convert both on each of the n log n comparisons.
  struct Keyed {
    QCollatorSortKey key;
    // The person's index in `listed`, so that the sort moves small entries instead of whole
    // people.
    std::size_t at;
  };
  std::vector<ListedPerson> listed;
  std::vector<Keyed> keyed;
  listed.reserve(people.size());
  keyed.reserve(people.size());
  for (const model::Person* person : people) {
    QString name = personDisplayName(*person);
    // listed.size() is read before the person is appended, which makes it the index they are about
    // to get. The key and the folded name are both made before `name` is moved away.
    keyed.push_back(Keyed{collator.sortKey(name), listed.size()});
    QString folded = name.toCaseFolded();
    listed.push_back(ListedPerson{person->userId, std::move(name), std::move(folded)});
  }
  std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) { return a.key.compare(b.key) < 0; });
  std::vector<ListedPerson> sorted;
  sorted.reserve(keyed.size());
  // Each index occurs once, so no person is moved from twice. For "Cy" at 0 and "Al" at 1, the
  // keys sort to 1, 0 and the people are taken in that order.
  for (const Keyed& entry : keyed) sorted.push_back(std::move(listed[entry.at]));
  return sorted;
}

std::vector<const ListedPerson*> searchPeople(const std::vector<ListedPerson>& sorted, const QString& search) {
  const QString folded = search.toCaseFolded();
  std::vector<const ListedPerson*> found;
  for (const ListedPerson& person : sorted) {
    if (matchesSearch(person, folded)) found.push_back(&person);
  }
  return found;
}

std::vector<ListedPerson> newRoomPeople(const std::map<std::string, model::Person>& people, std::string_view ownId,
                                        bool directMessage, const QCollator& collator) {
  std::vector<const model::Person*> candidates;
  candidates.reserve(people.size());
  for (const auto& [id, person] : people) {
    if (person.userId == ownId) continue;
    if (directMessage && isBotOrHookId(person.userId)) continue;
    candidates.push_back(&person);
  }
  return sortedPeople(candidates, collator);
}

std::vector<ListedPerson> addMembersPeople(const std::map<std::string, model::Person>& people,
                                           const std::vector<model::RoomMember>* members, const QCollator& collator) {
  // Views into the members' own ids, which outlive this call, so no id is copied.
  std::set<std::string_view> memberIds;
  if (members != nullptr) {
    for (const model::RoomMember& member : *members) memberIds.insert(member.userId);
  }
  std::vector<const model::Person*> candidates;
  candidates.reserve(people.size());
  for (const auto& [id, person] : people) {
    if (!memberIds.contains(person.userId)) candidates.push_back(&person);
  }
  return sortedPeople(candidates, collator);
}

}  // namespace corvane::app::desktop
