// The names shown for people and rooms over the parts alone, without a model: a person's name or
// id, and a room's title from its log's name, a direct message's other party or assistant, else
// its type.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/model/features/RoomMembership.h"
#include "app/model/features/RoomTitles.h"
#include "app/model/tests/StandAloneParts.h"

namespace corvane::app::model::testing {
namespace {

// Checks the names shown for people and the titles chosen for rooms. The helpers write people,
// logs and members straight into the parts, and the titles read them from there, with a membership
// over the same parts at hand. A title is settled by the first source that gives one: a name in
// the log, another author, another member, an assistant, then the room's type. Most tests use a
// single room, x, with alice signed in.
struct TitlesBench {
  TitlesBench() { parts.open(); }

  static async::Task<Done> noRefresh() { co_return Done{}; }
  static RoomSummary summaryOf(const std::string& room, const std::string& type) {
    return RoomSummary{room,        RoomType::fromText(type), "full", "active", std::nullopt, 1, 0, std::nullopt,
                       std::nullopt};
  }
  // Replaces all people at once; if an id is given twice, the later person stays.
  void setPeople(const std::vector<Person>& people) {
    std::map<std::string, Person> byId;
    for (const Person& person : people) byId[person.userId] = person;
    parts.directory.people.set(byId);
  }
  // Builds a fresh log, so the room's earlier lines are dropped while other rooms keep theirs.
  void setLog(const std::string& room, const std::vector<bridge::ChatMessage>& messages) {
    RoomLog made;
    made.mergeMessages(messages, Instant{});
    parts.histories.logs.edit([&](std::map<std::string, RoomLog>& logs) { logs[room] = made; });
  }
  void setMembers(const std::string& room, const std::vector<std::string>& users) {
    std::vector<RoomMember> list;
    for (const std::string& user : users) list.push_back(RoomMember{user, "member"});
    parts.directory.members.edit(
        [&](std::map<std::string, std::vector<RoomMember>>& members) { members[room] = list; });
  }

  // Declared before the membership and the titles, which are built from it and must not outlive
  // it.
  StandAloneParts parts;
  RoomMembership membership{parts.session.access(), parts.directory, parts.histories, [] { return noRefresh(); }};
  RoomTitles titles{parts.session.access(), parts.directory, parts.histories, membership};
};

// The room is fixed to x, the one the summaries and logs below use.
bridge::ChatMessage titledMessage(std::uint64_t seq, const std::string& user) {
  return StandAloneParts::message("x", seq, user);
}

TEST(RoomTitles, PersonNameFallsBackToTheId) {
  TitlesBench bench;
  // Eve has a record with an empty name and zed has no record; both are shown by id.
  bench.setPeople({Person{"bob", "Bob Stone"}, Person{"eve", ""}});
  EXPECT_EQ(bench.titles.personName("bob"), "Bob Stone");
  EXPECT_EQ(bench.titles.personName("eve"), "eve");
  EXPECT_EQ(bench.titles.personName("zed"), "zed");
}

TEST(RoomTitles, ANameTheOtherPartyTheAssistantElseTheType) {
  TitlesBench bench;
  bench.setPeople({Person{"bob", "Bob Stone"}, Person{"carol", "Carol"}, Person{"bot:ai-helper", "Helper"},
                   Person{"bot:ai-blank", ""}});
  // Members left unset mean that the room has no list at all, which differs from a list holding
  // only the user.
  struct Case {
    const char* name;
    std::string type;
    std::vector<bridge::ChatMessage> log;
    std::optional<std::vector<std::string>> members;
    std::string title;
  };
  // The room-state payload is what names the room; its author plays no part in the title.
  bridge::ChatMessage named = titledMessage(9, "bob");
  named.payloadJson = R"({"kind":"room-state","name":"Launch"})";
  bridge::ChatMessage unnamed = titledMessage(9, "bob");
  unnamed.payloadJson = R"({"kind":"room-state","name":""})";
  // Each case takes away the source that decided before it. With only alice and hook:ci as
  // authors, for example, the log offers no other party, so the member list gives carol. The
  // assistant bot:ai has a fixed title even without a record, while the unknown bot:ai-x shows its
  // id.
  const Case cases[] = {
      {"a name in the log wins", "dm", {titledMessage(1, "bob"), named}, std::nullopt, "Launch"},
      {"a named channel", "channel", {named}, std::nullopt, "Launch"},
      {"an empty name counts for none", "group", {unnamed}, std::nullopt, "Group"},
      {"the other author", "dm", {titledMessage(1, "alice"), titledMessage(2, "bob")}, std::nullopt, "Bob Stone"},
      {"the first author in log order", "dm", {titledMessage(1, "carol"), titledMessage(2, "bob")}, std::nullopt,
       "Carol"},
      {"an author not among the people", "dm", {titledMessage(1, "zed")}, std::nullopt, "zed"},
      {"own and hook lines: the members decide",
       "dm",
       {titledMessage(1, "alice"), titledMessage(2, "hook:ci")},
       std::vector<std::string>{"alice", "carol"},
       "Carol"},
      {"then the assistant", "dm", {titledMessage(1, "alice")}, std::vector<std::string>{"alice", "bot:ai-helper"},
       "Helper"},
      {"an assistant without a name", "dm", {}, std::vector<std::string>{"bot:ai-blank"}, "bot:ai-blank"},
      {"an unknown assistant", "dm", {}, std::vector<std::string>{"bot:ai-x"}, "bot:ai-x"},
      {"the service's assistant", "dm", {}, std::vector<std::string>{"alice", "bot:ai"}, "Corvane AI"},
      {"nobody", "dm", {titledMessage(1, "alice")}, std::vector<std::string>{"alice"}, "Direct message"},
      {"no log, no members", "dm", {}, std::nullopt, "Direct message"},
      {"group", "group", {titledMessage(1, "bob")}, std::nullopt, "Group"},
      {"unknown type", "forum", {}, std::nullopt, "Group"},
      {"channel", "channel", {}, std::nullopt, "Channel"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The bench is shared by all cases, so the log and members of the last one must go first.
    bench.parts.histories.logs.set({});
    bench.parts.directory.members.set({});
    // An empty case log leaves the room without any log entry.
    if (!c.log.empty()) bench.setLog("x", c.log);
    if (c.members) bench.setMembers("x", *c.members);
    EXPECT_EQ(bench.titles.roomTitle(TitlesBench::summaryOf("x", c.type)), c.title);
  }
}

TEST(RoomTitles, WithoutASessionNoAuthorIsTheUsersOwn) {
  TitlesBench bench;
  bench.setLog("x", {titledMessage(1, "alice"), titledMessage(2, "bob")});
  // Alice wrote first but is the user, so bob is the other party, shown by id because no people
  // are set.
  EXPECT_EQ(bench.titles.roomTitle(TitlesBench::summaryOf("x", "dm")), "bob");
  // With the session gone nobody counts as the user, so the first author, alice, becomes the other
  // party.
  bench.parts.session.session.reset();
  EXPECT_EQ(bench.titles.roomTitle(TitlesBench::summaryOf("x", "dm")), "alice");
}

}  // namespace
}  // namespace corvane::app::model::testing
