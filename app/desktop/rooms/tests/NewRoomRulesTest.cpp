/*
 * Runs the rules of the new-room sheet as plain functions, with no widget involved. One
 * NewRoomChoice holds the kind, the picked ids in order, the name and the history: a press or a
 * kind change edits it in place, while the confirm rule and the plan only read it. The plan turns
 * the finished choice into either an existing room to open or the fields of a room to create. Most
 * tests walk a table and print index and label, so that a failure points at its row.
 */
#include "app/desktop/rooms/NewRoomRules.h"

#include <gtest/gtest.h>

namespace corvane::app::desktop {
namespace {

using Ids = std::vector<std::string>;

TEST(NewRoomRules, TogglesAndKindChanges) {
  // A toggle reads only the user and a kind change reads only the kind; the loop below ignores the
  // other field, so its default value means nothing.
  enum class Step { toggle, kind };
  struct Action {
    Step step;
    std::string user;
    NewRoomKind kind = NewRoomKind::dm;
  };
  struct Case {
    const char* label;
    NewRoomKind start;
    std::vector<Action> actions;
    Ids picked;
  };
  const auto press = [](std::string user) { return Action{Step::toggle, std::move(user)}; };
  const auto to = [](NewRoomKind kind) { return Action{Step::kind, {}, kind}; };
  const std::vector<Case> cases = {
      {"a group of two to Message clears", NewRoomKind::group, {press("a"), press("b"), to(NewRoomKind::dm)}, {}},
      {"one stays", NewRoomKind::group, {press("a"), to(NewRoomKind::dm)}, {"a"}},
      {"one stays, even a webhook", NewRoomKind::channel, {press("hook:1"), to(NewRoomKind::dm)}, {"hook:1"}},
      {"the chosen person again clears", NewRoomKind::dm, {press("a"), press("a")}, {}},
      {"another moves the mark", NewRoomKind::dm, {press("a"), press("b")}, {"b"}},
      {"a group appends in order", NewRoomKind::group, {press("b"), press("a"), press("c")}, {"b", "a", "c"}},
      {"a group removes a chosen one", NewRoomKind::group, {press("a"), press("b"), press("a")}, {"b"}},
      {"to a group keeps the choice", NewRoomKind::dm, {press("a"), to(NewRoomKind::group)}, {"a"}},
  };
  // Each case replays its presses on a fresh choice. For example, a group given a, b and a again
  // goes {a}, {a, b}, {b}, while a direct message given a and then b goes {a}, {b}.
  for (std::size_t index = 0; index < cases.size(); ++index) {
    const Case& c = cases[index];
    NewRoomChoice choice;
    choice.kind = c.start;
    for (const Action& action : c.actions) {
      if (action.step == Step::toggle) {
        toggleNewRoomPerson(choice, action.user);
      } else {
        changeNewRoomKind(choice, action.kind);
      }
    }
    // The ids are compared as an ordered list: picking b, a, c must give exactly that order, not a
    // sorted one.
    EXPECT_EQ(choice.picked, c.picked) << "case " << index << ": " << c.label;
  }
}

TEST(NewRoomRules, AKindChangeKeepsNameAndHistory) {
  // Two people are picked so that the change to a direct message really empties the picks, as the
  // table above shows; the name and history must come through that same change.
  NewRoomChoice choice{NewRoomKind::group, {"a", "b"}, "Launch", "from-join"};
  changeNewRoomKind(choice, NewRoomKind::dm);
  changeNewRoomKind(choice, NewRoomKind::channel);
  EXPECT_EQ(choice.name, "Launch");
  EXPECT_EQ(choice.history, "from-join");
}

TEST(NewRoomRules, ConfirmRule) {
  struct Case {
    const char* label;
    NewRoomKind kind;
    Ids picked;
    QString name;
    bool busy;
    bool enabled;
  };
  // Busy overrules everything else. Otherwise a direct message and a group need at least one
  // person, and a channel needs a name that is not blank after trimming. A line break is not
  // trimmed, so it counts as a name.
  const std::vector<Case> cases = {
      {"dm with one", NewRoomKind::dm, {"a"}, "", false, true},
      {"dm with a webhook", NewRoomKind::dm, {"hook:1"}, "", false, true},
      {"dm with nobody", NewRoomKind::dm, {}, "", false, false},
      {"busy", NewRoomKind::dm, {"a"}, "", true, false},
      {"channel without people", NewRoomKind::channel, {}, "eng", false, true},
      {"channel of spaces", NewRoomKind::channel, {"a"}, "  ", false, false},
      {"channel of a no-break space and a tab", NewRoomKind::channel, {"a"}, QStringLiteral("\u00A0\t"), false, false},
      {"channel of a line break is named", NewRoomKind::channel, {}, "\n", false, true},
      {"busy channel", NewRoomKind::channel, {}, "eng", true, false},
      {"group without a name", NewRoomKind::group, {"a"}, "", false, true},
      {"group with nobody", NewRoomKind::group, {}, "Launch", false, false},
  };
  for (std::size_t index = 0; index < cases.size(); ++index) {
    const Case& c = cases[index];
    const NewRoomChoice choice{c.kind, c.picked, c.name, "full"};
    EXPECT_EQ(newRoomConfirmEnabled(choice, c.busy), c.enabled) << "case " << index << ": " << c.label;
  }
}

TEST(NewRoomRules, TrimsSpaceSeparatorsAndTabsButNotLineBreaks) {
  EXPECT_EQ(trimSpacesAndTabs(QStringLiteral("\u00A0eng\t")), "eng");
  // An em space in front and an ideographic space behind are removed, but the space between a and
  // b stays.
  EXPECT_EQ(trimSpacesAndTabs(QStringLiteral("\u2003 a b\u3000")), "a b");
  // QString::trimmed() would strip these line breaks too, so it cannot stand in for this function.
  EXPECT_EQ(trimSpacesAndTabs("\nx\n"), "\nx\n");
  EXPECT_EQ(trimSpacesAndTabs("   "), "");
}

model::RoomSummary room(std::string id, model::RoomType type, std::string state) {
  model::RoomSummary summary;
  summary.roomId = std::move(id);
  summary.type = type;
  summary.state = std::move(state);
  return summary;
}

TEST(NewRoomRules, PlanHandsOverAnActiveDirectMessageOrCreates) {
  // The order matters twice: the plan takes the first match, and rooms[1], the direct message
  // bob's partner left, is reused further down.
  const std::vector<model::RoomSummary> rooms = {
      room("g1", model::RoomType::group, "active"),       // not a dm, though bob is its partner
      room("d0", model::RoomType::dm, "left"),            // bob, not active
      room("d1", model::RoomType::dm, "active"),          // bob
      room("d2", model::RoomType::dm, "active"),          // bob again: the first wins
      room("d3", model::RoomType::dm, "active"),          // carol
  };
  // The lookup answers bob for the group g1 as well, so that only the check of the room's type can
  // keep g1 out of the result.
  const auto partner = [](const std::string& roomId) -> std::optional<std::string> {
    if (roomId == "d3") return "carol";
    if (roomId == "d0" || roomId == "d1" || roomId == "d2" || roomId == "g1") return "bob";
    return std::nullopt;
  };
  // For bob the plan passes over g1 (a group) and d0 (not active), and stops at d1 before it gets
  // to d2.
  EXPECT_EQ(planNewRoom({NewRoomKind::dm, {"bob"}, "", "full"}, rooms, partner), NewRoomPlan(ExistingRoom{"d1"}));
  // Nobody shares a direct message with dave, so one is created. The name and history given in the
  // choice are dropped, since a direct message carries neither.
  EXPECT_EQ(planNewRoom({NewRoomKind::dm, {"dave"}, "Ignored", "from-join"}, rooms, partner),
            NewRoomPlan(RoomToCreate{model::RoomType::dm, {"dave"}, std::nullopt, std::nullopt}));
  const std::vector<model::RoomSummary> onlyLeft = {rooms[1]};
  EXPECT_EQ(planNewRoom({NewRoomKind::dm, {"bob"}, "", "full"}, onlyLeft, partner),
            NewRoomPlan(RoomToCreate{model::RoomType::dm, {"bob"}, std::nullopt, std::nullopt}));
  // A group with the same one person is made anew, named after the trimmed text.
  EXPECT_EQ(planNewRoom({NewRoomKind::group, {"bob"}, " Launch ", "from-join"}, rooms, partner),
            NewRoomPlan(RoomToCreate{model::RoomType::group, {"bob"}, "Launch", "from-join"}));
  // A group name of spaces trims to nothing and is sent as no name at all rather than as an empty
  // string. The history is still sent.
  EXPECT_EQ(planNewRoom({NewRoomKind::group, {"bob", "carol"}, "   ", "full"}, rooms, partner),
            NewRoomPlan(RoomToCreate{model::RoomType::group, {"bob", "carol"}, std::nullopt, "full"}));
  EXPECT_EQ(planNewRoom({NewRoomKind::channel, {}, QStringLiteral("\u00A0eng\t"), "full"}, rooms, partner),
            NewRoomPlan(RoomToCreate{model::RoomType::channel, {}, "eng", "full"}));
}

TEST(NewRoomRules, KindTexts) {
  EXPECT_EQ(newRoomKindTexts(NewRoomKind::dm).confirm, "Start");
  EXPECT_EQ(newRoomKindTexts(NewRoomKind::dm).peopleHeader, "Who");
  // The empty header belongs to a direct message, which has no name to ask for.
  EXPECT_TRUE(newRoomKindTexts(NewRoomKind::dm).nameHeader.isEmpty());
  EXPECT_EQ(newRoomKindTexts(NewRoomKind::group).namePlaceholder, "Launch crew (optional)");
  EXPECT_EQ(newRoomKindTexts(NewRoomKind::channel).nameHeader, "Channel name");
  EXPECT_EQ(newRoomKindTexts(NewRoomKind::channel).confirm, "Create");
}

}  // namespace
}  // namespace corvane::app::desktop
