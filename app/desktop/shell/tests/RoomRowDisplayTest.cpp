// What a room row shows, as a table of rooms, logs, loads and preferences.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/desktop/shell/RoomRowDisplay.h"

namespace corvane::app::desktop {
namespace {

using model::Instant;
using model::Line;
using model::Payload;
using model::RoomLoad;

// Builds a row's room, log, load and preferences from a small table entry, hands them to a row
// rule and compares what comes back. A case names only the fields that differ from the defaults;
// rowRuleOf turns it into the objects and sources the rule reads. The payload builders feed
// rowLine, and those lines fill the case's log. The sources point into objects that live for a
// single rowRuleOf call, so a rule's result has to stand on its own. The test of firstPreviewLine
// needs no row and calls the function directly.
Instant rowTime(int seconds) { return Instant{} + std::chrono::seconds(1'700'000'000 + seconds); }

// Id and time both follow from seq, so a later seq is also a later message: seq 4 gives "m4" at
// four seconds past the base. A deleted line keeps its payload, so a test that expects it skipped
// depends on the flag and not on a missing text.
Line rowLine(std::uint64_t seq, std::string user, std::optional<Payload> payload, bool deleted = false) {
  Line line;
  line.seq = seq;
  line.msgId = "m" + std::to_string(seq);
  line.user = std::move(user);
  line.at = rowTime(static_cast<int>(seq));
  line.payload = std::move(payload);
  line.deleted = deleted;
  return line;
}

// An absent text and an empty one stay distinct here: std::nullopt leaves the payload without
// text, "" gives it an empty text.
Payload rowMessage(std::optional<std::string> text) {
  Payload payload;
  payload.kind = model::MessageKind::message;
  payload.text = std::move(text);
  return payload;
}

model::FileRef rowFile(std::string name, std::string type) {
  model::FileRef file;
  // Copied before the next line moves the name away; in the other order the id would be read from
  // a moved-from string.
  file.fileId = name;
  file.name = std::move(name);
  file.type = std::move(type);
  return file;
}

// Starts from rowMessage, so a line with files is still of the message kind, and leaving out the
// text means none at all.
Payload rowFiles(std::vector<model::FileRef> files, std::optional<std::string> text = std::nullopt) {
  Payload payload = rowMessage(std::move(text));
  payload.files = std::move(files);
  return payload;
}

// The text is required, so that the GIF cases show which of the two wins in the preview.
Payload rowGif(std::string text) {
  Payload payload = rowMessage(std::move(text));
  payload.gif = model::GifRef{};
  return payload;
}

// One row's situation: the room, its log's lines and name, its load and its preferences.
struct RowCase {
  // Printed when a case fails. The tables use designated initializers, which C++ wants in
  // declaration order, so moving a field here breaks the cases that name it.
  const char* name = "";
  model::RoomType type = model::RoomType::group;
  // Set on its own, not counted from lines: the preview cases have lines while this stays 0.
  std::uint64_t lastSeq = 0;
  std::optional<std::uint64_t> record{};
  // Absent differs from a number: with nothing read, lastSeq 5 is unread and lastSeq 0 is not.
  std::optional<std::uint64_t> read{};
  std::vector<Line> lines{};
  // Used twice: as the name in the log and as the title in the sources.
  std::optional<std::string> logName{};
  // When false the lines still go into the run's log, but the sources get no pointer to it.
  bool hasLog = true;
  std::optional<RoomLoad::Status> load{};
  // Counts only together with load; without one it is ignored.
  std::int64_t attempts = 0;
  std::optional<model::UserPrefs::Room> prefs{};
  bool flagged = false;
  std::optional<std::string> partner{};
  std::optional<std::string> assistant{};
};

// Keeps the objects together with the sources that point at them. Once the pointers are set, a
// copy would still point into the first run, so it is filled and used in place.
struct RowRun {
  model::RoomSummary room;
  model::RoomLog log;
  RoomLoad load;
  RoomRowSources sources;
};

// What `rule` makes of the row's room and sources.
template <class Rule>
auto rowRuleOf(const RowCase& c, Rule rule) {
  RowRun run;
  run.room.roomId = "room";
  run.room.type = c.type;
  run.room.state = "active";
  run.room.lastSeq = c.lastSeq;
  run.room.lastRecordSeq = c.record;
  run.room.readSeq = c.read;
  for (const Line& line : c.lines) run.log.insert(line);
  if (c.logName) {
    // The name enters through a roomState payload and not as a line, so naming a room adds nothing
    // to the case's messages.
    Payload state;
    state.kind = model::MessageKind::roomState;
    state.name = c.logName;
    run.log.apply(state, 1);
  }
  if (c.hasLog) run.sources.log = &run.log;
  if (c.load) {
    run.load.status = *c.load;
    run.load.attempts = c.attempts;
    run.sources.load = &run.load;
  }
  // Points into the caller's case, which therefore has to outlive the rule's call.
  if (c.prefs) run.sources.prefs = &*c.prefs;
  run.sources.flagged = c.flagged;
  // The fallback tells the sources apart in the expected titles: "Bea" for a dm, "Group" for a
  // group and for a channel too.
  run.sources.roomTitle = c.logName.value_or(c.type == model::RoomType::dm ? "Bea" : "Group");
  run.sources.myUserId = "me";
  // Only the assistant's handle comes without the "@", which is why the previews expect "ai: done"
  // beside "@bo: older".
  run.sources.mentionHandle = [](const std::string& user) {
    return user == "bot:ai" ? std::string("ai") : "@" + user;
  };
  run.sources.dmPartner = c.partner;
  run.sources.aiMember = c.assistant;
  // Returned by value, as the run and all that its sources point to ends here.
  return rule(run.room, run.sources);
}

RoomRowDisplay rowDisplayOf(const RowCase& c) { return rowRuleOf(c, roomRowDisplay); }

// Unread and marker are checked apart because they can disagree: a load that failed five times
// takes the end slot, while the row still counts as unread.
TEST(RoomRowRule, UnreadAndTheEndSlot) {
  struct Case {
    RowCase row;
    bool unread;
    RowMarker marker;
  };
  // With record 3, lastSeq 7 and read 3 the row is read, so the record's number decides and not
  // lastSeq. Attempts 4 and 5 stand on both sides of the limit for the failure marker.
  const std::vector<Case> cases = {
      {{.name = "readSeq absent, lastSeq 0"}, false, RowMarker::none},
      {{.name = "readSeq absent, lastSeq 5", .lastSeq = 5}, true, RowMarker::unreadDot},
      {{.name = "record 3, lastSeq 7, read 3", .lastSeq = 7, .record = 3, .read = 3}, false, RowMarker::none},
      {{.name = "failed 4 times: no marker", .lastSeq = 5, .load = RoomLoad::Status::failed, .attempts = 4},
       true, RowMarker::unreadDot},
      {{.name = "failed 5 times: the marker, no dot", .lastSeq = 5, .load = RoomLoad::Status::failed, .attempts = 5},
       true, RowMarker::loadFailed},
      {{.name = "failed 5 times, read", .lastSeq = 5, .read = 5, .load = RoomLoad::Status::failed, .attempts = 5},
       false, RowMarker::loadFailed},
  };
  for (const Case& c : cases) {
    const RoomRowDisplay display = rowDisplayOf(c.row);
    EXPECT_EQ(display.unread, c.unread) << c.row.name;
    EXPECT_EQ(display.marker, c.marker) << c.row.name;
  }
}

// The loading title needs a group or channel, no name in the log, and a load that is queued or
// running. Each of the other cases lacks one of these and keeps its title.
TEST(RoomRowRule, LoadingTitle) {
  struct Case {
    RowCase row;
    std::string title;
    bool loading;
  };
  const std::vector<Case> cases = {
      {{.name = "group queued without a name", .load = RoomLoad::Status::queued}, "Loading\u2026", true},
      {{.name = "channel loading without a log",
        .type = model::RoomType::channel,
        .hasLog = false,
        .load = RoomLoad::Status::loading},
       "Loading\u2026",
       true},
      {{.name = "dm queued never loads", .type = model::RoomType::dm, .load = RoomLoad::Status::queued}, "Bea", false},
      {{.name = "named group keeps its name", .logName = "Design", .load = RoomLoad::Status::loading}, "Design", false},
      {{.name = "group done", .load = RoomLoad::Status::done}, "Group", false},
      {{.name = "group with no load"}, "Group", false},
  };
  for (const Case& c : cases) {
    const RoomRowDisplay display = rowDisplayOf(c.row);
    EXPECT_EQ(display.title, c.title) << c.row.name;
    EXPECT_EQ(display.loading, c.loading) << c.row.name;
  }
}

TEST(RoomRowRule, StateIcons) {
  // Takes pinned as an optional, since an absent value and false must both show no pin.
  const auto prefsWith = [](std::string notify, std::optional<bool> pinned) {
    model::UserPrefs::Room room;
    room.notify = std::move(notify);
    room.pinned = pinned;
    return room;
  };
  struct Case {
    RowCase row;
    bool pinned, muted, flagged;
  };
  // Of the values tried only "off" mutes. The last case sets flagged beside preferences that pin
  // and mute nothing, so the flag is seen to come from its own source.
  const std::vector<Case> cases = {
      {{.name = "no entry"}, false, false, false},
      {{.name = "mentions is not muted", .prefs = prefsWith("mentions", std::nullopt)}, false, false, false},
      {{.name = "off is muted", .prefs = prefsWith("off", true)}, true, true, false},
      {{.name = "pinned false", .prefs = prefsWith("all", false), .flagged = true}, false, false, true},
  };
  for (const Case& c : cases) {
    const RoomRowDisplay display = rowDisplayOf(c.row);
    EXPECT_EQ(display.pinned, c.pinned) << c.row.name;
    EXPECT_EQ(display.muted, c.muted) << c.row.name;
    EXPECT_EQ(display.flagged, c.flagged) << c.row.name;
  }
}

TEST(RoomRowRule, Preview) {
  struct Case {
    RowCase row;
    std::string preview;
  };
  const auto image = [](const char* name) { return rowFile(name, "image/jpeg"); };
  // The cases fix an order: a GIF wins over its text, and a text wins over files unless it is
  // empty. Images alone are counted, while a mix shows the first file's name. In a group the
  // sender comes first, even before a missing text ("@bo: "); in a dm only one's own line gets a
  // prefix.
  const std::vector<Case> cases = {
      {{.name = "dm without messages", .type = model::RoomType::dm}, "Say hello"},
      {{.name = "group without a log", .hasLog = false}, "No messages yet"},
      {{.name = "GIF with text", .lines = {rowLine(1, "bo", rowGif("look"))}}, "@bo: GIF"},
      {{.name = "GIF in a dm", .type = model::RoomType::dm, .lines = {rowLine(1, "bo", rowGif("look"))}}, "GIF"},
      {{.name = "one photo", .lines = {rowLine(1, "bo", rowFiles({image("a.jpg")}))}}, "@bo: Photo"},
      {{.name = "three photos, empty text",
        .lines = {rowLine(1, "bo", rowFiles({image("a"), image("b"), image("c")}, ""))}},
       "@bo: 3 photos"},
      {{.name = "an image then a PDF",
        .lines = {rowLine(1, "bo", rowFiles({image("a.jpg"), rowFile("b.pdf", "application/pdf")}))}},
       "@bo: a.jpg"},
      {{.name = "files with text", .lines = {rowLine(1, "bo", rowFiles({image("a.jpg")}, "see this"))}},
       "@bo: see this"},
      {{.name = "the other person in a dm",
        .type = model::RoomType::dm,
        .lines = {rowLine(1, "bea", rowMessage("hi"))}},
       "hi"},
      {{.name = "one's own in a dm", .type = model::RoomType::dm, .lines = {rowLine(1, "me", rowMessage("hi"))}},
       "You: hi"},
      {{.name = "the assistant in a group", .lines = {rowLine(1, "bot:ai", rowMessage("done"))}}, "ai: done"},
      {{.name = "a deleted newest line is skipped",
        .lines = {rowLine(1, "bo", rowMessage("older")), rowLine(2, "bo", rowMessage("gone"), true)}},
       "@bo: older"},
      {{.name = "only a deleted line: the greeting",
        .type = model::RoomType::dm,
        .lines = {rowLine(2, "bo", rowMessage("x"), true)}},
       "Say hello"},
      {{.name = "a text without text", .lines = {rowLine(1, "bo", rowMessage(std::nullopt))}}, "@bo: "},
      {{.name = "a preview of two lines shows the first",
        .type = model::RoomType::dm,
        .lines = {rowLine(1, "bea", rowMessage("a\nb"))}},
       "a\u2026"},
  };
  for (const Case& c : cases) EXPECT_EQ(rowDisplayOf(c.row).preview, c.preview) << c.row.name;
}

TEST(RoomRowRule, WhomTheRowShows) {
  struct Case {
    RowCase row;
    RoomRowPeople people;
  };
  const auto dm = model::RoomType::dm;
  // Partner and assistant belong to a dm, the sender to a group or channel. The last case gives a
  // group both dm fields and expects neither.
  const std::vector<Case> cases = {
      {{.name = "a dm: its partner and assistant", .type = dm, .partner = "bea", .assistant = "bot:ai"},
       {.partner = "bea", .assistant = "bot:ai"}},
      {{.name = "a dm's sender is not named",
        .type = dm,
        .lines = {rowLine(1, "cy", rowMessage("hi"))},
        .partner = "bea"},
       {.partner = "bea"}},
      {{.name = "a dm with nobody found", .type = dm}, {}},
      {{.name = "a group: the preview's sender", .lines = {rowLine(1, "bo", rowMessage("a"))}}, {.sender = "bo"}},
      {{.name = "a channel: the newest readable message's sender",
        .type = model::RoomType::channel,
        .lines = {rowLine(1, "bo", rowMessage("a")), rowLine(2, "cy", rowMessage("b"), true)}},
       {.sender = "bo"}},
      {{.name = "a group: one's own line reads You", .lines = {rowLine(1, "me", rowMessage("a"))}}, {}},
      {{.name = "a group without messages", .hasLog = false}, {}},
      {{.name = "a group names no partner or assistant", .partner = "bea", .assistant = "bot:ai"}, {}},
  };
  // Compares the whole value, so a field filled by mistake fails a case as much as a missing one.
  for (const Case& c : cases) EXPECT_EQ(rowRuleOf(c.row, roomRowPeople), c.people) << c.row.name;

  // Made by hand, since the questions below depend only on these fields. One match is enough:
  // "zed" is not shown, but "bot:ai" beside it is.
  const RoomRowPeople shown{.partner = "bea", .assistant = "bot:ai", .sender = std::nullopt};
  EXPECT_TRUE(shown.namesAnyOf({"zed", "bot:ai"}));
  EXPECT_FALSE(shown.namesAnyOf({"zed", "me"}));
  EXPECT_TRUE(shown.showsPresenceOfAnyOf({"bea"}));
  EXPECT_FALSE(shown.showsPresenceOfAnyOf({"bot:ai"})) << "an assistant shows no presence";
}

TEST(RoomRowRule, TimeOfTheLastMessage) {
  EXPECT_FALSE(rowDisplayOf({.name = "none"}).time.has_value());
  // Seqs 1 and 4 lie one and four seconds past the base, so the newest line's time cannot be
  // mistaken for the first one's.
  const RoomRowDisplay display = rowDisplayOf({.name = "two", .lines = {rowLine(1, "bo", rowMessage("a")),
                                                              rowLine(4, "bo", rowMessage("b"))}});
  EXPECT_EQ(display.time, rowTime(4));
}

TEST(RoomRowRule, FirstPreviewLine) {
  // The ellipsis says that a break was cut off, even with nothing before it ("\nb") or after it
  // ("tail\n"). A "\r\n" goes as a whole, leaving no "\r" behind, and U+2028 counts as a break as
  // well.
  const std::pair<const char*, const char*> cases[] = {
      {"", ""}, {"plain", "plain"}, {"a\nb", "a\u2026"}, {"a\r\nb", "a\u2026"}, {"\nb", "\u2026"},
      {"a\u2028b", "a\u2026"}, {"tail\n", "tail\u2026"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(firstPreviewLine(text), expected) << text;
}

}  // namespace
}  // namespace corvane::app::desktop
