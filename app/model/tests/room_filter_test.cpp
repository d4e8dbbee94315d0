// The room list's rules over a small fixture of rooms, preferences, logs and flags.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/async/Callback.h"
#include "app/async/Run.h"
#include "app/kit/service/tests/FakeSocket.h"
#include "app/model/RoomFilter.h"

namespace corvane::app::model {
namespace {

// Leaves readSeq and lastRecordSeq unset, so a room made with the default lastSeq of 0 counts as
// read and one with a higher lastSeq as unread, until a test sets a mark.
RoomSummary listRoom(std::string id, std::string type = "group", std::uint64_t lastSeq = 0) {
  RoomSummary room;
  room.roomId = std::move(id);
  room.type = RoomType::fromText(type);
  room.state = "active";
  room.lastSeq = lastSeq;
  return room;
}

// The message id follows from seq ("m1" for 1), so lines of one room need different seqs. Times
// are seconds after the clock's epoch, and only their order matters to the tests.
Line listLine(std::uint64_t seq, std::string user, int atSeconds, std::string kind = "message") {
  Line line;
  line.seq = seq;
  line.msgId = "m" + std::to_string(seq);
  line.user = std::move(user);
  line.at = Instant{} + std::chrono::seconds(atSeconds);
  Payload payload;
  payload.kind = MessageKind::fromText(kind);
  line.payload = std::move(payload);
  return line;
}

// Rooms, preferences, logs and flags that the rules read, owned by the test.
struct RoomListFixture {
  // A room's place in this vector is what the sections hold, so tests that edit the vector must
  // ask for the sections again before reading ids through it.
  std::vector<RoomSummary> rooms;
  UserPrefs prefs;
  std::map<std::string, RoomLog> logs;
  std::vector<FollowUpFlag> flags;

  // The order here is that of RoomListState's fields. Each query calls this again, so edits a test
  // makes to the fields between two queries are seen.
  RoomListState state() const { return {rooms, prefs, logs, flags}; }
  bool matches(const RoomSummary& room, RoomFilter filter) const { return roomMatches(room, state(), filter); }
  RoomSections sections(RoomFilter filter) const { return filterRooms(state(), filter); }
  // Creates the room's log on first use, even for a room that is not in `rooms`; the test on the
  // order of ids relies on that to add logs of unlisted rooms.
  void message(const std::string& room, std::uint64_t seq, int atSeconds, std::string kind = "message") {
    logs[room].insert(listLine(seq, "ana", atSeconds, std::move(kind)));
  }
};

// Turns places into ids so that expectations can be read. The checked at() throws on a place
// outside the list, so a place left over from a longer list fails the test instead of reading past
// the end.
std::vector<std::string> roomIds(const std::vector<RoomSummary>& rooms, const std::vector<RoomPlace>& places) {
  std::vector<std::string> ids;
  for (const RoomPlace place : places) ids.push_back(rooms.at(place).roomId);
  return ids;
}

using Ids = std::vector<std::string>;

// The table is in the order of kRoomFilters and is compared index by index, so reordering the
// filters, or adding one without a row here, fails.
TEST(RoomFilterValues, LabelsRawValuesAndEmptyTexts) {
  struct Case {
    RoomFilter filter;
    const char* raw;
    const char* label;
    const char* empty;
  };
  const Case cases[] = {
      {RoomFilter::all, "all", "All", "No all yet."},
      {RoomFilter::unread, "unread", "Unread", "You're all caught up."},
      {RoomFilter::flagged, "flagged", "Flagged",
       "Nothing flagged. Flag a conversation or a message to come back to it."},
      {RoomFilter::channel, "channel", "Channels", "No channels yet."},
      {RoomFilter::dm, "dm", "Direct", "No direct yet."},
      {RoomFilter::group, "group", "Groups", "No groups yet."},
  };
  // Must stop the test on a mismatch, because the loop below indexes kRoomFilters by the table's
  // size.
  ASSERT_EQ(std::size(cases), kRoomFilters.size());
  for (size_t index = 0; index < std::size(cases); ++index) {
    const Case& c = cases[index];
    EXPECT_EQ(kRoomFilters[index], c.filter) << "case " << index;
    EXPECT_EQ(rawValue(c.filter), c.raw) << "case " << index;
    EXPECT_EQ(roomFilterFrom(c.raw), c.filter) << "case " << index;
    EXPECT_EQ(label(c.filter), c.label) << "case " << index;
    EXPECT_EQ(emptyText(c.filter), c.empty) << "case " << index;
  }
  // Near misses: the match is exact in case and spacing, labels are not raw values, and "linked"
  // is a room type that has no filter of its own.
  for (const char* raw : {"", "All", "channels", "direct", " all", "linked"}) {
    EXPECT_EQ(roomFilterFrom(raw), std::nullopt) << raw;
  }
}

// A room is unread when its newest number is above its mark. The newest number is lastRecordSeq if
// set, else lastSeq, and a missing mark counts as 0: with no mark, lastSeq 0 is read and lastSeq 1
// is unread.
TEST(RoomFilterRules, UnreadRule) {
  struct Case {
    std::optional<std::uint64_t> readSeq;
    std::optional<std::uint64_t> lastRecordSeq;
    std::uint64_t lastSeq;
    bool unread;
  };
  // The rows with UINT64_MAX hold the comparison to unsigned 64-bit numbers; read as signed, the
  // largest value would be -1 and fall below the mark 0.
  const Case cases[] = {
      {std::nullopt, std::nullopt, 0, false},
      {std::nullopt, std::nullopt, 1, true},
      {5, 5, 9, false},  // the record sequence number wins over lastSeq
      {5, 6, 5, true},
      {9, std::nullopt, 9, false},
      {0, std::nullopt, UINT64_MAX, true},
      {UINT64_MAX, std::nullopt, UINT64_MAX, false},
  };
  for (size_t index = 0; index < std::size(cases); ++index) {
    RoomSummary room = listRoom("r", "group", cases[index].lastSeq);
    room.readSeq = cases[index].readSeq;
    room.lastRecordSeq = cases[index].lastRecordSeq;
    EXPECT_EQ(isUnread(room), cases[index].unread) << "case " << index;
  }
}

// The three rooms have different types, no read mark and a flag each, so every filter would list
// at least one of them if its state or hidden mark did not keep it out.
TEST(RoomFilterRules, ArchivedDeletedAndHiddenRoomsAreNeverListed) {
  RoomListFixture fixture;
  RoomSummary archived = listRoom("a", "group", 3);
  archived.state = "archived";
  RoomSummary deleted = listRoom("d", "dm", 3);
  deleted.state = "deleted";
  RoomSummary hidden = listRoom("h", "channel", 10);
  // A hidden entry holds the sequence number at which the room was hidden. The room stays out
  // while lastSeq is not above it: 10 against 10 is hidden, 11 is listed again.
  fixture.prefs.rooms["h"].hidden = 10;
  fixture.flags = {{"a", std::nullopt, "t"}, {"d", std::nullopt, "t"}, {"h", std::nullopt, "t"}};
  for (const RoomFilter filter : kRoomFilters) {
    EXPECT_FALSE(fixture.matches(archived, filter)) << rawValue(filter);
    EXPECT_FALSE(fixture.matches(deleted, filter)) << rawValue(filter);
    EXPECT_FALSE(fixture.matches(hidden, filter)) << rawValue(filter);
  }
  hidden.lastSeq = 11;  // something new arrived
  EXPECT_TRUE(fixture.matches(hidden, RoomFilter::all));
  EXPECT_TRUE(fixture.matches(hidden, RoomFilter::unread));
  EXPECT_TRUE(fixture.matches(hidden, RoomFilter::channel));
  EXPECT_EQ(fixture.prefs.rooms["h"].hidden, 10u);  // the rule does not clear the entry
  // The hidden mark compares with lastSeq, not lastRecordSeq.
  hidden.lastSeq = 10;
  hidden.lastRecordSeq = 12;
  EXPECT_FALSE(fixture.matches(hidden, RoomFilter::all));
}

// A linked room has no type filter, so it shows up only under all, unread and flagged. The dm is
// read because its mark 4 equals its lastSeq, the group because its lastSeq is 0.
TEST(RoomFilterRules, ByFilterAndType) {
  RoomListFixture fixture;
  const RoomSummary channel = listRoom("c", "channel", 1);
  RoomSummary dm = listRoom("d", "dm", 4);
  dm.readSeq = 4;
  const RoomSummary group = listRoom("g", "group");
  const RoomSummary linked = listRoom("l", "linked", 2);
  // The first flag names a message in "g", the second the room "l" itself; either kind puts the
  // room under the flagged filter.
  fixture.flags = {{"g", std::string("m1"), "t"}, {"l", std::nullopt, "t"}};
  struct Case {
    const RoomSummary* room;
    RoomFilter filter;
    bool listed;
  };
  const Case cases[] = {
      {&channel, RoomFilter::all, true},     {&channel, RoomFilter::unread, true},
      {&channel, RoomFilter::flagged, false}, {&channel, RoomFilter::channel, true},
      {&channel, RoomFilter::dm, false},     {&dm, RoomFilter::dm, true},
      {&dm, RoomFilter::unread, false},      {&dm, RoomFilter::group, false},
      {&group, RoomFilter::group, true},     {&group, RoomFilter::flagged, true},  // a message flag counts
      {&group, RoomFilter::unread, false},   {&linked, RoomFilter::all, true},
      {&linked, RoomFilter::unread, true},   {&linked, RoomFilter::flagged, true},
      {&linked, RoomFilter::channel, false}, {&linked, RoomFilter::dm, false},
      {&linked, RoomFilter::group, false},
  };
  for (size_t index = 0; index < std::size(cases); ++index) {
    EXPECT_EQ(fixture.matches(*cases[index].room, cases[index].filter), cases[index].listed) << "case " << index;
  }
}

// Each room lands in one section, tried in this order: pinned, then the folder its preferences
// name, then the rest. None of the rooms has messages or a manual order, so each section keeps the
// list's order.
TEST(RoomFilterSections, PinnedFoldersAndRest) {
  RoomListFixture fixture;
  fixture.rooms = {listRoom("p"), listRoom("f1"), listRoom("gone"), listRoom("plain"), listRoom("f2")};
  fixture.prefs.folders = {{"F", "Work"}, {"G", "Home"}, {"E", "Empty"}};
  fixture.prefs.rooms["p"].pinned = true;
  fixture.prefs.rooms["p"].folder = "F";  // pinned wins over the folder
  fixture.prefs.rooms["f1"].folder = "F";
  fixture.prefs.rooms["f2"].folder = "G";
  // No folder has this id, so the room falls to the rest instead of vanishing from the list.
  fixture.prefs.rooms["gone"].folder = "deleted-folder";
  // An explicit false means the same as no pinned value at all: the room goes to the rest.
  fixture.prefs.rooms["plain"].pinned = false;

  RoomSections sections = fixture.sections(RoomFilter::all);
  EXPECT_EQ(roomIds(fixture.rooms, sections.pinned), Ids{"p"});
  // Stops the test before the indexing below. The folder without rooms is counted too, and the
  // folders come in the order of the preferences.
  ASSERT_EQ(sections.folders.size(), 3u);
  EXPECT_EQ(sections.folders[0].folder.name, "Work");
  EXPECT_EQ(roomIds(fixture.rooms, sections.folders[0].rooms), Ids{"f1"});
  EXPECT_EQ(roomIds(fixture.rooms, sections.folders[1].rooms), Ids{"f2"});
  EXPECT_EQ(sections.folders[2].folder.id, "E");
  EXPECT_TRUE(sections.folders[2].rooms.empty());
  EXPECT_EQ(roomIds(fixture.rooms, sections.rest), (Ids{"gone", "plain"}));

  fixture.prefs.rooms["p"].pinned.reset();  // unpinned: into its folder
  sections = fixture.sections(RoomFilter::all);
  EXPECT_TRUE(sections.pinned.empty());
  // "p" comes first because it stands before "f1" in the room list, not because it was pinned
  // earlier.
  EXPECT_EQ(roomIds(fixture.rooms, sections.folders[0].rooms), (Ids{"p", "f1"}));
}

// Both rooms have lastSeq 0 and no mark, so neither is unread. The filter empties the folders and
// the rest but removes no folder, so the number of folders does not depend on the filter.
TEST(RoomFilterSections, EmptyFoldersAreKeptUnderAFilterThatListsNothing) {
  RoomListFixture fixture;
  fixture.rooms = {listRoom("a", "group", 0), listRoom("b", "group", 0)};
  fixture.prefs.folders = {{"F", "One"}, {"G", "Two"}};
  fixture.prefs.rooms["a"].folder = "F";
  const RoomSections sections = fixture.sections(RoomFilter::unread);
  EXPECT_TRUE(sections.pinned.empty());
  ASSERT_EQ(sections.folders.size(), 2u);
  EXPECT_TRUE(sections.folders[0].rooms.empty());
  EXPECT_TRUE(sections.folders[1].rooms.empty());
  EXPECT_TRUE(sections.rest.empty());
}

// Three keys decide the order: the manual order ascending, with rooms that have none after all
// that do; then the time of the newest message, latest first; then the place in the list.
TEST(RoomFilterOrder, ManualOrderThenNewestMessageThenListOrder) {
  RoomListFixture fixture;
  fixture.rooms = {listRoom("none-old"), listRoom("two"), listRoom("quiet1"), listRoom("one"),
                   listRoom("none-new"), listRoom("quiet2"), listRoom("reacted")};
  fixture.prefs.rooms["two"].order = 2;
  fixture.prefs.rooms["one"].order = 1;
  fixture.message("none-old", 1, 100);
  fixture.message("none-new", 1, 500);
  fixture.message("two", 1, 900);  // newer than anything, still after order 1
  // Only ordinary, undeleted messages count as activity.
  fixture.message("reacted", 1, 50);
  fixture.message("reacted", 2, 999, "reaction");
  // "reacted" sorts by its message at 50 seconds, not by its reaction at 999, which would have put
  // it before "none-new" at 500. The two quiet rooms have no messages and keep their list order
  // behind it.
  EXPECT_EQ(roomIds(fixture.rooms, fixture.sections(RoomFilter::all).rest),
            (Ids{"one", "two", "none-new", "none-old", "reacted", "quiet1", "quiet2"}));

  // Equal orders fall back to the message times; negative orders sort first.
  fixture.prefs.rooms["one"].order = 2;
  // "one" and "two" now share order 2, so "two" goes first for its message at 900 seconds, while
  // "one" has none. "quiet2" leads with -4 although it has no messages.
  fixture.prefs.rooms["quiet2"].order = -4;
  EXPECT_EQ(roomIds(fixture.rooms, fixture.sections(RoomFilter::all).rest),
            (Ids{"quiet2", "two", "one", "none-new", "none-old", "reacted", "quiet1"}));
}

TEST(RoomFilterOrder, EachRoomReadsItsOwnPreferencesAndLogWhateverTheOrderOfIds) {
  // Ids listed out of their sorted order, ids that begin others, a room listed twice, and
  // preferences and logs of rooms not listed sorting between them: none may lend its entry to a
  // listed room.
  RoomListFixture fixture;
  // The maps sort ids by bytes, where "aa" falls between "a" and "ab". A lookup that took the next
  // entry without comparing ids would give "a", which has no preferences, those of "aa" and pin
  // it.
  fixture.rooms = {listRoom("m"), listRoom("b"), listRoom("ab"), listRoom("a"),
                   listRoom("zz9"), listRoom("\u00e9"), listRoom("a")};
  fixture.message("m", 1, 10);
  fixture.message("b", 1, 50);
  fixture.message("ab", 1, 30);
  fixture.message("a", 1, 40);
  fixture.message("\u00e9", 1, 20);
  fixture.prefs.rooms["zz9"].order = 1;
  fixture.prefs.rooms["\u00e9"].pinned = true;
  fixture.prefs.rooms["aa"].pinned = true;
  fixture.prefs.rooms["abc"].order = -5;
  fixture.prefs.rooms["zzz"].order = 0;
  // The unlisted rooms have the latest times, so a log lent to a neighbour would move that room to
  // the front of the unordered ones and show in the expected order.
  fixture.message("aa", 1, 999);
  fixture.message("b0", 1, 998);
  fixture.message("zzzz", 1, 997);

  const RoomSections sections = fixture.sections(RoomFilter::all);
  EXPECT_EQ(roomIds(fixture.rooms, sections.pinned), Ids{"\u00e9"});
  // "zz9" leads by its manual order, then the message times decide: 50, 40, 40, 30, 10. The room
  // listed twice appears twice, with the same preferences and log for both entries.
  EXPECT_EQ(roomIds(fixture.rooms, sections.rest), (Ids{"zz9", "b", "a", "a", "ab", "m"}));
}

// Rooms of every kind in every section, for the kept index: pinned, filed (one folder listed
// twice), hidden, flagged, a manual order, a room listed twice, ties of equal activity.
RoomListFixture keptIndexFixture() {
  RoomListFixture fixture;
  // The test cases change rooms by index, so these positions matter: 0 is "p1", 3 is "hid", 4 is
  // "q1", and 9 is "old". "twice" stands at 6 and 8, on both sides of "o1".
  fixture.rooms = {listRoom("p1", "group", 4), listRoom("f1", "channel", 2), listRoom("f2", "dm", 3),
                   listRoom("hid", "group", 5), listRoom("q1", "group", 1), listRoom("q2", "dm", 1),
                   listRoom("twice", "group", 2), listRoom("o1", "channel", 6), listRoom("twice", "group", 2),
                   listRoom("old", "group", 3)};
  // The mark equals lastSeq 2, which makes "f1" a read room that the unread filter leaves out of
  // its folder.
  fixture.rooms[1].readSeq = 2;
  fixture.prefs.folders = {{"F", "Work"}, {"G", "Home"}, {"F", "Work again"}};
  fixture.prefs.rooms["p1"].pinned = true;
  fixture.prefs.rooms["f1"].folder = "F";
  fixture.prefs.rooms["f2"].folder = "G";
  // Equal to the room's lastSeq of 5, so the room starts hidden and a single newer number brings
  // it back.
  fixture.prefs.rooms["hid"].hidden = 5;
  fixture.prefs.rooms["o1"].order = 3;
  fixture.flags = {{"q2", std::string("m1"), "t"}};
  // "q1", "q2", "o1" and "hid" get no messages. So "q1" and "q2" tie on having no activity, and
  // the two entries of "twice" tie on the same time; only the list order settles both ties.
  fixture.message("p1", 1, 40);
  fixture.message("f1", 1, 30);
  fixture.message("f2", 1, 35);
  fixture.message("twice", 1, 20);
  fixture.message("old", 1, 10);
  return fixture;
}

// Flattens the sections to ids in a fixed order: pinned, rest, then each folder. Two results can
// then be compared as a whole, and a folder that comes or goes changes the length.
std::vector<Ids> allSections(const std::vector<RoomSummary>& rooms, const RoomSections& sections) {
  std::vector<Ids> all{roomIds(rooms, sections.pinned), roomIds(rooms, sections.rest)};
  for (const FolderSection& folder : sections.folders) all.push_back(roomIds(rooms, folder.rooms));
  return all;
}

// Guards the shortcut of updating one room in a kept index: after each change, the kept index must
// list the same as one built from nothing, under every filter.
TEST(RoomFilterOrder, AnIndexKeptByEachChangeListsWhatAFreshOneLists) {
  // Each change as the room list's holder hears of it: a change of a room's log or summary names
  // the room (roomChanged); a change of the preferences, the flags or the rooms listed gathers
  // everything again (rebuild).
  struct Case {
    const char* name;
    std::function<void(RoomListFixture&)> change;
    std::optional<std::string> named;  // none: everything is gathered again
    // False where the change cannot show: a reaction is not activity, and "f1" and "p1" are each
    // the only room of their section, so a new time has nothing to reorder.
    bool moves = true;                 // what is listed changes
  };
  // In "older message" seq 2 at 5 seconds takes over from seq 1 at 20, so both entries of "twice"
  // drop behind "old" at 10. In "tie broken" "q2" gets the time 20 that "twice" has, and goes
  // before it because it stands earlier in the list.
  const Case cases[] = {
      {"newest message", [](RoomListFixture& f) { f.message("q1", 2, 90); }, "q1"},
      {"older message, room listed twice", [](RoomListFixture& f) { f.message("twice", 2, 5); }, "twice"},
      {"reaction only", [](RoomListFixture& f) { f.message("old", 2, 95, "reaction"); }, "old", false},
      {"message in a folder", [](RoomListFixture& f) { f.message("f1", 2, 99); }, "f1", false},
      {"message in a pinned room", [](RoomListFixture& f) { f.message("p1", 2, 1); }, "p1", false},
      {"read to the end", [](RoomListFixture& f) { f.rooms[4].readSeq = 1; }, "q1"},
      {"news after hiding", [](RoomListFixture& f) { f.rooms[3].lastSeq = 6; }, "hid"},
      {"archived", [](RoomListFixture& f) { f.rooms[0].state = "archived"; }, "p1"},
      {"tie broken", [](RoomListFixture& f) { f.message("q2", 1, 20); }, "q2"},
      {"pinned", [](RoomListFixture& f) { f.prefs.rooms["old"].pin(true); }, std::nullopt},
      {"unpinned", [](RoomListFixture& f) { f.prefs.rooms["p1"].pinned.reset(); }, std::nullopt},
      {"ordered", [](RoomListFixture& f) { f.prefs.rooms["q2"].order = -1; }, std::nullopt},
      {"filed", [](RoomListFixture& f) { f.prefs.rooms["q1"].setFolder("G"); }, std::nullopt},
      {"folder gone", [](RoomListFixture& f) { f.prefs.folders.erase(f.prefs.folders.begin() + 1); }, std::nullopt},
      {"hidden", [](RoomListFixture& f) { f.prefs.rooms["o1"].setHidden(6); }, std::nullopt},
      {"flagged", [](RoomListFixture& f) { f.flags.push_back({"old", std::nullopt, "t"}); }, std::nullopt},
      {"unflagged", [](RoomListFixture& f) { f.flags.clear(); }, std::nullopt},
      {"room came", [](RoomListFixture& f) { f.rooms.push_back(listRoom("new", "dm", 1)); }, std::nullopt},
      {"room went", [](RoomListFixture& f) { f.rooms.erase(f.rooms.begin() + 4); }, std::nullopt},
  };
  for (const Case& c : cases) {
    RoomListFixture fixture = keptIndexFixture();
    // Built before the change, so it holds the old lists and has to be brought up to date by the
    // one call below.
    RoomListIndex kept(fixture.state());
    // Captures by reference, so the same call made after the change reads the changed fixture
    // through the updated index.
    const auto everyFilter = [&fixture, &kept] {
      std::vector<std::vector<Ids>> lists;
      for (const RoomFilter filter : kRoomFilters) lists.push_back(allSections(fixture.rooms, filterRooms(fixture.state(), kept, filter)));
      return lists;
    };
    const std::vector<std::vector<Ids>> before = everyFilter();
    c.change(fixture);
    // A named change reaches the index with the room's id only, which must also cover a room
    // listed twice: both entries have to move.
    if (c.named) {
      kept.roomChanged(*c.named, fixture.state());
    } else {
      kept.rebuild(fixture.state());
    }
    // Read, not passed over for a fresh one.
    ASSERT_TRUE(kept.describes(fixture.state())) << c.name;
    for (const RoomFilter filter : kRoomFilters) {
      const RoomSections fresh = filterRooms(fixture.state(), RoomListIndex(fixture.state()), filter);
      EXPECT_EQ(filterRooms(fixture.state(), kept, filter), fresh) << c.name << ", " << rawValue(filter);
      // The overload without an index must agree as well, so callers get the same sections whether
      // they hold an index or not.
      EXPECT_EQ(filterRooms(fixture.state(), filter), fresh) << c.name << ", " << rawValue(filter);
    }
    // Proves that the case tests something: if the lists were the same before and after, an index
    // that ignored the change would pass the comparisons above.
    if (c.moves) {
      EXPECT_NE(everyFilter(), before) << c.name;
    }
  }
}

// Spells the lists out, since the comparisons of kept and fresh indexes would still agree if both
// shared the same wrong order.
TEST(RoomFilterOrder, AKeptIndexListsInTheRoomListOrder) {
  const RoomListFixture fixture = keptIndexFixture();
  const RoomSections sections = filterRooms(fixture.state(), RoomListIndex(fixture.state()), RoomFilter::all);
  EXPECT_EQ(roomIds(fixture.rooms, sections.pinned), Ids{"p1"});
  // A manual order first; then newest first; rooms without messages keep their places.
  EXPECT_EQ(roomIds(fixture.rooms, sections.rest), (Ids{"o1", "twice", "twice", "old", "q1", "q2"}));
  ASSERT_EQ(sections.folders.size(), 3u);
  EXPECT_EQ(roomIds(fixture.rooms, sections.folders[0].rooms), Ids{"f1"});
  EXPECT_EQ(roomIds(fixture.rooms, sections.folders[1].rooms), Ids{"f2"});
  EXPECT_EQ(roomIds(fixture.rooms, sections.folders[2].rooms), Ids{"f1"});  // the same id lists the same rooms
  // "q2" is listed through a flag on one of its messages, and the filter applies when reading the
  // index, so one index serves every filter.
  EXPECT_EQ(roomIds(fixture.rooms, filterRooms(fixture.state(), RoomListIndex(fixture.state()), RoomFilter::flagged).rest),
            Ids{"q2"});
}

// An index holds places in the room list, so using one after the rooms have moved would show the
// wrong rooms. describes() has to notice this, and filterRooms must then give what it gives
// without an index.
TEST(RoomFilterOrder, AnIndexThatNoLongerDescribesTheListIsNotRead) {
  // Changes the holder was not told of: the sections come from the list as it is.
  struct Case {
    const char* name;
    std::function<void(RoomListFixture&)> change;
  };
  const Case cases[] = {
      {"rooms reordered", [](RoomListFixture& f) { std::swap(f.rooms[0], f.rooms[9]); }},
      {"a room replaced", [](RoomListFixture& f) { f.rooms[4] = listRoom("other", "channel", 9); }},
      {"a room more", [](RoomListFixture& f) { f.rooms.push_back(listRoom("new", "dm", 1)); }},
      {"folders renamed", [](RoomListFixture& f) { f.prefs.folders[1].id = "H"; }},
  };
  for (const Case& c : cases) {
    RoomListFixture fixture = keptIndexFixture();
    // Built before the change and told nothing, unlike the kept index of the test above.
    RoomListIndex stale(fixture.state());
    c.change(fixture);
    EXPECT_FALSE(stale.describes(fixture.state())) << c.name;
    for (const RoomFilter filter : kRoomFilters) {
      EXPECT_EQ(filterRooms(fixture.state(), stale, filter), filterRooms(fixture.state(), filter))
          << c.name << ", " << rawValue(filter);
    }
    // A room named after such a change gathers everything again.
    stale.roomChanged("old", fixture.state());
    // The replaced room is left out: there "old" is still at place 9 and the list still has 10
    // rooms, so nothing about the named room tells of the change.
    if (std::string(c.name) != "a room replaced") {
      EXPECT_TRUE(stale.describes(fixture.state())) << c.name;
    }
  }
}

// The model's side of finding a direct room: rooms, members and logs as set, member loads that fill
// in `membersFound`, and a room creation that answers `createAnswer`.
class FakeDirectRooms final : public DirectRoomHost {
 public:
  std::vector<RoomSummary> roomList;
  // What the search sees as members. A room without an entry has unknown members, which is what
  // makes the search load them.
  std::map<std::string, std::vector<RoomMember>> memberLists;
  std::map<std::string, std::vector<RoomMember>> membersFound;
  std::map<std::string, RoomLog> logMap;
  // Every load and creation in the order it started, as "load d1" or "create dm full cy"; " named"
  // follows the history mode if a name was given.
  std::vector<std::string> calls;
  // Reset it to make creation fail with a refusal.
  std::optional<std::string> createAnswer = std::string("new-room");
  bool gated = false;  // member loads wait until the test finishes them
  // One completion for each gated load, oldest first. Resolving one lets its load go on, once the
  // test drains the executor again.
  std::deque<async::Completion<void>> waitingLoads;

  const std::vector<RoomSummary>& rooms() const override { return roomList; }
  const std::map<std::string, std::vector<RoomMember>>& members() const override { return memberLists; }
  const std::map<std::string, RoomLog>& logs() const override { return logMap; }
  std::string ownUserId() const override { return "me"; }
  async::Task<void> loadMembers(std::string room) override {
    // Recorded before the wait, so a gated test can see that a load has started while it is still
    // unfinished.
    calls.push_back("load " + room);
    if (gated) {
      FakeDirectRooms* self = this;
      auto start = [self](async::Completion<void> done) { self->waitingLoads.push_back(done); };
      co_await async::callback<void>(std::move(start));
    }
    // A room without an entry in membersFound stays without members after its load, so the next
    // search loads it again.
    if (const auto found = membersFound.find(room); found != membersFound.end()) memberLists[room] = found->second;
  }
  async::Task<Outcome<std::string>> createRoom(RoomType kind, std::vector<std::string> members,
                                               std::optional<std::string> name, std::string historyMode) override {
    std::string call = "create " + std::string(kind.text()) + " " + historyMode + (name ? " named" : "");
    for (const std::string& member : members) call += " " + member;
    calls.push_back(call);
    if (!createAnswer) co_return std::unexpected(Failure{Failure::Kind::refused, "not allowed", 403, {}});
    co_return *createAnswer;
  }
};

// The room found or made; none when making it failed.
std::optional<std::string> directRoomOf(const std::shared_ptr<FakeDirectRooms>& host, const std::string& user) {
  kit::testing::ManualExecutor executor;
  std::optional<Outcome<std::string>> result;
  // The callback writes to the local `result`, so the search has to finish within the drain below.
  // A gated host would leave it waiting and must be driven by hand, as
  // MemberLoadsRunOneAfterAnother does.
  async::start<Outcome<std::string>>(executor, findOrCreateDirectRoom(host, user),
                                     [&](auto outcome) { result = outcome.value; });
  executor.drain();
  // Tells a search that never finished from one whose creation failed; both return none from here.
  EXPECT_TRUE(result.has_value());
  if (!result || !*result) return std::nullopt;
  return **result;
}

// Covers both ways to recognise a direct room: by its member list, or by a line the user wrote
// where the members are still unknown after the load. The group with "ana" in it does not count,
// as only "dm" rooms do.
TEST(RoomFilterDirectRoom, FoundThroughMembersOrLinesWithoutCreating) {
  auto host = std::make_shared<FakeDirectRooms>();
  host->roomList = {listRoom("g", "group"), listRoom("dead", "dm"), listRoom("d1", "dm"), listRoom("d2", "dm")};
  host->roomList[1].state = "deleted";
  host->memberLists["dead"] = {{"ana", "member"}, {"me", "owner"}};
  host->memberLists["g"] = {{"ana", "member"}};
  host->membersFound["d1"] = {{"me", "owner"}, {"ben", "member"}};
  host->logMap["d2"].insert(listLine(1, "ana", 10));
  host->logMap["d2"].insert(listLine(2, "me", 11));

  EXPECT_EQ(directRoomOf(host, "ana"), "d2");  // through its lines; the deleted one never
  // Loads one after another, in list order, for the "dm" rooms without members only.
  EXPECT_EQ(host->calls, (Ids{"load d1", "load d2"}));
  host->calls.clear();
  EXPECT_EQ(directRoomOf(host, "ben"), "d1");  // through the members the load brought
  // "d1" already has its members from the first search, yet "d2" is loaded again before the
  // answer: the loads for rooms without members come before the matching.
  EXPECT_EQ(host->calls, Ids{"load d2"});
}

TEST(RoomFilterDirectRoom, MemberLoadsRunOneAfterAnother) {
  auto host = std::make_shared<FakeDirectRooms>();
  host->gated = true;
  host->roomList = {listRoom("d1", "dm"), listRoom("d2", "dm")};
  host->membersFound["d2"] = {{"me", "owner"}, {"ana", "member"}};
  kit::testing::ManualExecutor executor;
  std::optional<Outcome<std::string>> result;
  async::start<Outcome<std::string>>(executor, findOrCreateDirectRoom(host, "ana"),
                                     [&](auto outcome) { result = outcome.value; });
  // Runs until the first load waits. A search that started its loads together would have recorded
  // "load d2" here too.
  executor.drain();
  EXPECT_EQ(host->calls, Ids{"load d1"});
  ASSERT_EQ(host->waitingLoads.size(), 1u);
  host->waitingLoads.front().resolve();
  host->waitingLoads.pop_front();
  executor.drain();
  EXPECT_EQ(host->calls, (Ids{"load d1", "load d2"}));
  // The second load is still open, so there is no answer yet and no room has been created.
  EXPECT_FALSE(result.has_value());
  host->waitingLoads.front().resolve();
  host->waitingLoads.pop_front();
  executor.drain();
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, "d2");  // found through the members the second load brought
}

// A known member list outweighs the lines: "colleague" holds a line by "bot:ai" but its members
// are "me" and "ben", so it is passed over although it comes first in the list.
TEST(RoomFilterDirectRoom, ADirectMessageWithSomeoneElseIsNotTheAssistants) {
  auto host = std::make_shared<FakeDirectRooms>();
  host->roomList = {listRoom("colleague", "dm"), listRoom("ai", "dm")};
  host->memberLists["colleague"] = {{"me", "owner"}, {"ben", "member"}};
  host->logMap["colleague"].insert(listLine(1, "bot:ai", 10));  // the assistant answered there
  host->memberLists["ai"] = {{"me", "owner"}, {"bot:ai", "member"}};
  EXPECT_EQ(directRoomOf(host, "bot:ai"), "ai");

  // Takes "ai" out of the room list while its member list stays behind. Members of an unlisted
  // room must not count, so a new room is made.
  host->roomList.pop_back();
  EXPECT_EQ(directRoomOf(host, "bot:ai"), "new-room");
  // The creation names only the other user, not the own id, and gives the room no name.
  EXPECT_EQ(host->calls.back(), "create dm full bot:ai");
}

TEST(RoomFilterDirectRoom, CreatesWhenNoneAndGivesNoneWhenCreationFails) {
  auto host = std::make_shared<FakeDirectRooms>();
  host->roomList = {listRoom("d1", "dm")};
  host->memberLists["d1"] = {{"me", "owner"}, {"ana", "member"}};
  // "d1" has known members without "cy", so nothing is loaded and the only call is the creation.
  EXPECT_EQ(directRoomOf(host, "cy"), "new-room");
  EXPECT_EQ(host->calls, Ids{"create dm full cy"});
  host->createAnswer.reset();
  EXPECT_EQ(directRoomOf(host, "cy"), std::nullopt);
  // The user's own id alone names nobody.
  host->roomList = {listRoom("self", "dm")};
  // The only member is the own user, so a search for "me" must not take this room as a match and
  // creates one instead.
  host->memberLists = {{"self", {{"me", "owner"}}}};
  host->createAnswer = "n2";
  EXPECT_EQ(directRoomOf(host, "me"), "n2");
}

}  // namespace
}  // namespace corvane::app::model
