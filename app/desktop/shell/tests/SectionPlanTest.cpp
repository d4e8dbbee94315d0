// The room list's plan: banners, search results or sections, in the cases that decide its shape.
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/desktop/shell/SectionPlan.h"

namespace corvane::app::desktop {
namespace {

using Kind = PlanItem::Kind;
using Collapsed = std::set<std::string, std::less<>>;

// Every room the cases name, in the one list their groupings point into.
const std::vector<model::RoomSummary>& planRooms() {
  // Built on the first call and then reused, so a place stays valid from one case to the next. The
  // order below fixes the places: "a" is 0, "b" is 1, "p" is 2, "p1" is 3, "p2" is 4 and "w" is 5.
  static const std::vector<model::RoomSummary> rooms = [] {
    std::vector<model::RoomSummary> all;
    for (const char* id : {"a", "b", "p", "p1", "p2", "w"}) {
      model::RoomSummary room;
      room.roomId = id;
      room.type = model::RoomType::group;
      room.state = "active";
      all.push_back(room);
    }
    return all;
  }();
  return rooms;
}

// Searches the shared list for the id and gives its index, so planRoom("w") is 5. An unknown id
// throws, which stops a mistyped case instead of letting it point at another room.
model::RoomPlace planRoom(const std::string& id) {
  const std::vector<model::RoomSummary>& rooms = planRooms();
  for (std::size_t place = 0; place < rooms.size(); ++place) {
    if (rooms[place].roomId == id) return static_cast<model::RoomPlace>(place);
  }
  throw std::invalid_argument("no plan room " + id);
}

// Turns room ids into places in the order given, which is the order the folder's rows are expected
// in. An empty list makes a folder that holds no rooms but still has its id and name.
FolderRooms planFolder(const std::string& id, const std::string& name, std::vector<std::string> rooms) {
  FolderRooms folder{{id, name}, {}};
  for (const auto& room : rooms) folder.rooms.push_back(planRoom(room));
  return folder;
}

// The plan written compactly: "keys", "paused", "search:<query>", "empty:<text>",
// "header:<key>:<title>:<count>[:collapsed]", "row:<id>", "hint:<folder>".
std::vector<std::string> planOutline(const std::vector<PlanItem>& plan) {
  std::vector<std::string> outline;
  for (const PlanItem& item : plan) {
    // Each kind writes only the fields its case is about: banners carry no text, search and empty
    // text use the title, rows and hints use the key. A new kind needs its own branch here, or it
    // would be missing from the outline without a word.
    switch (item.kind) {
      case Kind::keysBanner: outline.push_back("keys"); break;
      case Kind::pausedBanner: outline.push_back("paused"); break;
      case Kind::searchResults: outline.push_back("search:" + item.title); break;
      case Kind::emptyText: outline.push_back("empty:" + item.title); break;
      case Kind::header:
        // The count is written for a collapsed section too. A pinned section of two rooms reads
        // "header:pinned:Pinned:2" when open and "header:pinned:Pinned:2:collapsed" when closed.
        outline.push_back("header:" + item.key + ":" + item.title + ":" + std::to_string(item.count) +
                          (item.collapsed ? ":collapsed" : ""));
        break;
      case Kind::row: outline.push_back("row:" + item.key); break;
      case Kind::folderHint: outline.push_back("hint:" + item.key); break;
    }
  }
  return outline;
}

// The cases fill these fields by position, so a field added or moved in the middle shifts the
// values of every case after it.
struct PlanCase {
  const char* name;
  RoomGrouping grouping;
  bool filterIsAll = true;
  // Kept apart from the grouping, because a filter can leave the grouping without rooms while the
  // account has some. That difference decides between the "No conversations yet." text and the
  // filter's own empty text.
  bool hasRooms = true;
  bridge::KeysNeed keys = bridge::KeysNeed::ready;
  bool paused = false;
  std::string query;
  Collapsed collapsed;
  std::vector<std::string> expected;
  // Stands last with a default, so the cases about shape can leave it out; the cases about a list
  // not read yet give it.
  ListReading reading{};
};

// Runs each grouping through sectionPlan and compares the whole outline, so a missing, extra or
// misplaced item fails. Under the all filter an empty folder shows its header and a hint; under
// another filter it is left out. The rest gets the "Chats" header only when another section stands
// beside it.
TEST(SectionPlanRule, Shapes) {
  const std::vector<PlanCase> cases = {
      {"no rooms, two folders under all",
       RoomGrouping{{}, {planFolder("f1", "Work", {}), planFolder("f2", "Home", {})}, {}},
       true, false, bridge::KeysNeed::ready, false, "", {},
       {"empty:No conversations yet.", "header:f1:Work:0", "hint:f1", "header:f2:Home:0", "hint:f2"}},
      {"unread with nothing unread hides the folders",
       RoomGrouping{{}, {planFolder("f1", "Work", {}), planFolder("f2", "Home", {})}, {}},
       false, true, bridge::KeysNeed::ready, false, "", {},
       {"empty:You're all caught up."}},
      {"rest only: rows without a header",
       RoomGrouping{{}, {}, {planRoom("a"), planRoom("b")}},
       true, true, bridge::KeysNeed::ready, false, "", {},
       {"row:a", "row:b"}},
      {"rest only, an empty folder under another filter",
       RoomGrouping{{}, {planFolder("f1", "Work", {})}, {planRoom("a")}},
       false, true, bridge::KeysNeed::ready, false, "", {},
       {"row:a"}},
      {"rest with an empty folder under all gets its header",
       RoomGrouping{{}, {planFolder("f1", "Work", {})}, {planRoom("a")}},
       true, true, bridge::KeysNeed::ready, false, "", {},
       {"header:f1:Work:0", "hint:f1", "header:rest:Chats:1", "row:a"}},
      {"pinned collapsed keeps its header and count",
       RoomGrouping{{planRoom("p1"), planRoom("p2")}, {planFolder("f1", "Work", {"w"})}, {planRoom("a")}},
       true, true, bridge::KeysNeed::ready, false, "", {"pinned", "gone-folder"},
       {"header:pinned:Pinned:2:collapsed", "header:f1:Work:1", "row:w", "header:rest:Chats:1", "row:a"}},
      {"a collapsed folder and rest",
       RoomGrouping{{}, {planFolder("f1", "Work", {"w"})}, {planRoom("a")}},
       true, true, bridge::KeysNeed::ready, false, "", {"f1", "rest"},
       {"header:f1:Work:1:collapsed", "header:rest:Chats:1:collapsed"}},
      {"keys banner first under link, then the paused banner",
       RoomGrouping{{}, {}, {planRoom("a")}},
       true, true, bridge::KeysNeed::link, true, "", {},
       {"keys", "paused", "row:a"}},
      {"a query of two characters, a blank included, shows results instead",
       RoomGrouping{{planRoom("p")}, {}, {planRoom("a")}},
       true, true, bridge::KeysNeed::upgrade, false, " a", {"pinned"},
       {"keys", "search: a"}},
      {"one character shows the sections again, collapsed state kept",
       RoomGrouping{{planRoom("p")}, {}, {planRoom("a")}},
       true, true, bridge::KeysNeed::ready, false, "a", {"pinned"},
       {"header:pinned:Pinned:1:collapsed", "header:rest:Chats:1", "row:a"}},
      {"one user-perceived character of several code points is not a query",
       RoomGrouping{{}, {}, {planRoom("a")}},
       true, true, bridge::KeysNeed::ready, false, "e\u0301", {},
       {"row:a"}},
  };
  for (const PlanCase& c : cases) {
    // The same empty text goes into each case, so an outline with "You're all caught up." shows
    // that the filter's text was chosen, and "No conversations yet." that it was passed over.
    const SectionPlanInputs inputs{planRooms(), c.grouping, c.filterIsAll, "You're all caught up.", c.hasRooms,
                                   c.reading,   c.keys,     c.paused,      c.query,                 c.collapsed};
    EXPECT_EQ(planOutline(sectionPlan(inputs)), c.expected) << c.name;
  }
}

// Until the list is read, nothing says the account has no conversations: the empty list says it
// is being read, or why it could not be; rooms listed from what came for them meanwhile show.
TEST(SectionPlanRule, AListNotReadYetSaysSoInsteadOfNoConversations) {
  // The plan must show this sentence word for word, so the expected outline is built from the same
  // string rather than from a copy.
  const std::string refused = "Your conversations couldn't be loaded (403). Try again.";
  // Still being read, with no failure to tell. The plan answers with its "Reading your
  // conversations…" text, even where a filter would otherwise have put its own empty text.
  const ListReading unread{true, std::nullopt};
  // No longer being read, and a reason is given. That reason takes the place of the text for an
  // empty account.
  const ListReading failed{false, refused};
  const std::vector<PlanCase> cases = {
      {"still read, no rooms", RoomGrouping{}, true, false, bridge::KeysNeed::ready, false, "", {},
       {"empty:Reading your conversations\u2026"}, unread},
      {"still read, two folders",
       RoomGrouping{{}, {planFolder("f1", "Work", {}), planFolder("f2", "Home", {})}, {}},
       true, false, bridge::KeysNeed::ready, false, "", {},
       {"empty:Reading your conversations\u2026", "header:f1:Work:0", "hint:f1", "header:f2:Home:0", "hint:f2"}, unread},
      {"refused for good, no rooms", RoomGrouping{}, true, false, bridge::KeysNeed::ready, false, "", {},
       {"empty:" + refused}, failed},
      {"still read, a filter that leaves out the rooms listed so far", RoomGrouping{}, false, true,
       bridge::KeysNeed::ready, false, "", {}, {"empty:Reading your conversations\u2026"}, unread},
      {"still read, a room listed from a message", RoomGrouping{{}, {}, {planRoom("a")}}, true, true,
       bridge::KeysNeed::ready, false, "", {}, {"row:a"}, unread},
      {"refused for good, under the keys banner", RoomGrouping{}, true, false, bridge::KeysNeed::link, false, "", {},
       {"keys", "empty:" + refused}, failed},
  };
  for (const PlanCase& c : cases) {
    const SectionPlanInputs inputs{planRooms(), c.grouping, c.filterIsAll, "You're all caught up.", c.hasRooms,
                                   c.reading,   c.keys,     c.paused,      c.query,                 c.collapsed};
    // The case with two folders keeps their headers and hints below the reading text, so a list
    // still being read changes the words and not the sections.
    EXPECT_EQ(planOutline(sectionPlan(inputs)), c.expected) << c.name;
  }
}

// Follows one room in each of the three groups. The pinned section is collapsed, so "p" must give
// no row, while "w" from the folder and "a" from the rest give one each.
TEST(SectionPlanRule, RowsCarryTheirRoomsAndEachRoomOnce) {
  const RoomGrouping grouping{{planRoom("p")}, {planFolder("f1", "Work", {"w"})}, {planRoom("a")}};
  const Collapsed collapsed{"pinned"};
  const auto plan =
      sectionPlan(SectionPlanInputs{planRooms(), grouping, true, "", true, {}, bridge::KeysNeed::ready, false, "", collapsed});
  std::vector<std::string> rows;
  for (const PlanItem& item : plan) {
    if (item.kind != Kind::row) continue;
    // Stops the test here when a row has no room, because the next line reads through the
    // optional.
    ASSERT_TRUE(item.room.has_value());
    EXPECT_EQ(item.room->roomId, item.key);
    rows.push_back(item.key);
  }
  // Comparing the whole list checks three things at once: the collapsed room is absent, no room
  // comes twice, and the folder's rows come before the rest.
  EXPECT_EQ(rows, (std::vector<std::string>{"w", "a"}));
}

// A first toggle of a key adds it and a second removes it. The set holds only the collapsed
// sections, so an empty set means that everything is open.
TEST(SectionPlanRule, ToggleInsertsAndRemovesTheExactKey) {
  Collapsed collapsed;
  toggleSection(collapsed, "pinned");
  toggleSection(collapsed, "f1");
  EXPECT_EQ(collapsed, (Collapsed{"f1", "pinned"}));
  toggleSection(collapsed, "Pinned");  // keys are exact texts
  toggleSection(collapsed, "pinned");
  // "Pinned" was not in the set and is added, while "pinned" was and is removed. The capital sorts
  // before the small letter, which puts "Pinned" ahead of "f1".
  EXPECT_EQ(collapsed, (Collapsed{"Pinned", "f1"}));
}

}  // namespace
}  // namespace corvane::app::desktop
