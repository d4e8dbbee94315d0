/*
 * Checks who is offered when picking people and in what order. Building a list leaves out those
 * who do not belong and sorts the rest by display name with a collator; searching then filters
 * that sorted list without sorting it again. The helpers reduce both results to ids, so that each
 * expectation reads as an ordered list. The last test covers the id prefixes that set bots,
 * webhooks and assistants apart from people.
 */
#include "app/desktop/rooms/PeopleOrder.h"

#include <gtest/gtest.h>

#include <QLocale>

namespace corvane::app::desktop {
namespace {

using People = std::map<std::string, model::Person>;

// The result is a map, so people come out in the order of their ids however the entries were
// written, and a repeated id would keep its last name.
People peopleOf(const std::vector<std::pair<std::string, std::optional<std::string>>>& entries) {
  People people;
  for (const auto& [id, name] : entries) people[id] = model::Person{id, name};
  return people;
}

// Search results are pointers to people in the sorted list, not copies, so that list has to stay
// alive while they are read.
std::vector<std::string> ids(const std::vector<const ListedPerson*>& people) {
  std::vector<std::string> out;
  for (const ListedPerson* person : people) out.push_back(person->user);
  return out;
}

std::vector<std::string> ids(const std::vector<ListedPerson>& people) {
  std::vector<std::string> out;
  for (const ListedPerson& person : people) out.push_back(person.user);
  return out;
}

// A fixed locale keeps the expected orders the same on every machine.
QCollator englishCollator() { return QCollator(QLocale(QLocale::English, QLocale::UnitedStates)); }

TEST(PeopleOrder, NewRoomPeopleFollowTheKindTheSearchAndTheLocale) {
  const People people = peopleOf({{"me", "Me Myself"},
                                  {"u1", "Anna"},
                                  {"u2", "Dan"},
                                  {"u3", "Bob"},
                                  {"bot:ai", "Assistant"},
                                  {"bot:ai-x", "Helper"},
                                  {"bot:x", "Robot"},
                                  {"hook:1", "Alerts"},
                                  {"u4", "Maria anders"}});
  struct Case {
    const char* label;
    bool directMessage;
    QString search;
    std::vector<std::string> expected;
  };
  // "AN" matches inside a name too: Anna, Dan and Maria anders. " a" finds only Maria anders,
  // because its space is part of the search and must match the one between her two names.
  const std::vector<Case> cases = {
      {"dm leaves out bots, webhooks and assistants", true, "", {"u1", "u3", "u2", "u4"}},
      {"a group keeps them", false, "", {"hook:1", "u1", "bot:ai", "u3", "u2", "bot:ai-x", "u4", "bot:x"}},
      {"case-insensitive search", true, "AN", {"u1", "u2", "u4"}},
      {"the search is not trimmed", true, " a", {"u4"}},
      {"nobody matches", false, "zz", {}},
  };
  for (std::size_t index = 0; index < cases.size(); ++index) {
    const Case& c = cases[index];
    const std::vector<ListedPerson> sorted = newRoomPeople(people, "me", c.directMessage, englishCollator());
    EXPECT_EQ(ids(searchPeople(sorted, c.search)), c.expected)
        << "case " << index << ": " << c.label;
  }
}

TEST(PeopleOrder, TheOwnIdIsNeverListedAndNoSessionListsEveryone) {
  const People people = peopleOf({{"me", "Me"}, {"u1", "Anna"}});
  for (const bool dm : {true, false}) {
    EXPECT_EQ(ids(newRoomPeople(people, "me", dm, englishCollator())), std::vector<std::string>{"u1"});
  }
  // An empty own id matches nobody, so "me" is listed like the others, and the name Me sorts after
  // Anna.
  EXPECT_EQ(ids(newRoomPeople(people, "", false, englishCollator())), (std::vector<std::string>{"u1", "me"}));
}

TEST(PeopleOrder, SortsByDisplayNameInTheLocaleAndStably) {
  // A name-less or empty-named person is sorted and searched by id.
  const People people = peopleOf({{"p1", "Zoe"}, {"p2", "Émile"}, {"p3", "eve"}, {"p4", "Adam"}, {"carl", std::nullopt},
                                  {"bea", std::string()}});
  const std::vector<ListedPerson> sorted = newRoomPeople(people, "", false, englishCollator());
  // By the text used for sorting, this is Adam, bea, carl, Émile, eve, Zoe: ids mix with names,
  // and neither the accent nor the small letter pushes a name to the end.
  EXPECT_EQ(ids(sorted), (std::vector<std::string>{"p4", "bea", "carl", "p2", "p3", "p1"}));
  EXPECT_EQ(ids(searchPeople(sorted, "CAR")), std::vector<std::string>{"carl"});
  // Case-insensitively beyond ASCII: the search and the names are folded alike.
  EXPECT_EQ(ids(searchPeople(sorted, QStringLiteral("ÉMI"))), std::vector<std::string>{"p2"});

  // Equal names keep the order in which they came (the people map's).
  const People twins = peopleOf({{"b", "Sam"}, {"a", "Sam"}, {"c", "Sam"}, {"d", "Ann"}});
  // The entries are written b, a, c, but the map yields a, b, c, and the sort must leave these
  // three Sams that way behind Ann.
  EXPECT_EQ(ids(newRoomPeople(twins, "", false, englishCollator())), (std::vector<std::string>{"d", "a", "b", "c"}));
}

TEST(PeopleOrder, AddMembersLeavesOutOnlyMembers) {
  const People people = peopleOf({{"me", "Me"}, {"u1", "Anna"}, {"u2", "Bob"}, {"bot:ai", "Assistant"}, {"hook:1", "Hook"}});
  const std::vector<model::RoomMember> members{{"me", "owner"}, {"u1", "member"}};
  // Unlike the list for a direct message, this one keeps the assistant and the webhook; only the
  // two members, me and Anna, are gone.
  EXPECT_EQ(ids(addMembersPeople(people, &members, englishCollator())),
            (std::vector<std::string>{"bot:ai", "u2", "hook:1"}));
  // No member list loaded: nobody is left out, the user included.
  EXPECT_EQ(ids(addMembersPeople(people, nullptr, englishCollator())),
            (std::vector<std::string>{"u1", "bot:ai", "u2", "hook:1", "me"}));
  // The temporary list lives until the end of this expression, which is long enough for the
  // pointers in the result.
  EXPECT_TRUE(searchPeople(addMembersPeople(people, &members, englishCollator()), "zz").empty());
  const std::vector<model::RoomMember> everyone{{"me", "owner"}, {"u1", "member"}, {"u2", "member"},
                                                {"bot:ai", "member"}, {"hook:1", "member"}};
  EXPECT_TRUE(addMembersPeople(people, &everyone, englishCollator()).empty());
}

TEST(PeopleOrder, KindsOfIds) {
  struct Case {
    const char* id;
    bool assistant;
    bool botOrHook;
  };
  // An assistant id is "bot:ai" itself or "bot:ai" followed by a dash, so "bot:aix" is merely a
  // bot. The prefixes count only at the start and in small letters, which rules out "user-bot:"
  // and "Bot:ai".
  const Case cases[] = {{"bot:ai", true, true},   {"bot:ai-x", true, true}, {"bot:aix", false, true},
                        {"bot:x", false, true},   {"hook:1", false, true},  {"Bot:ai", false, false},
                        {"user-bot:", false, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(isAssistantId(c.id), c.assistant) << c.id;
    EXPECT_EQ(isBotOrHookId(c.id), c.botOrHook) << c.id;
  }
}

}  // namespace
}  // namespace corvane::app::desktop
