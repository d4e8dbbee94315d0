/*
 * Checks the rules behind the details sheet as plain functions: facts go in, and plans, labels or
 * sorted lists come out, with no widget or model needed. Most tests keep their cases in a table
 * and walk through it at the end. They use EXPECT, which carries on after a failure, and print a
 * label or the input, so one run names each failing row. Plans and menus are compared whole with
 * ==, so a flag that is wrongly on fails a case just like a missing one.
 */
#include "app/desktop/rooms/RoomInfoRules.h"

#include <gtest/gtest.h>

#include <map>

#include <QLocale>

namespace corvane::app::desktop {
namespace {

using model::RoomType;

RoomType typeOf(std::string_view text) { return RoomType::fromText(text); }

TEST(RoomInfoRules, SectionPlanFollowsTheRoomTheRoleAndWhatIsLoaded) {
  struct Case {
    const char* label;
    RoomInfoFacts facts;
    RoomInfoPlan expected;
  };
  // Leaving the type empty stands for a room that is not listed. Leaving the role empty stands for
  // a loaded member list without the user in it, which differs from a list that has not been
  // loaded.
  const auto loaded = [](std::optional<std::string> type, std::optional<std::string> role, bool settings = true,
                         bool trellan = false) {
    RoomInfoFacts facts;
    if (type) facts.type = typeOf(*type);
    facts.membersLoaded = true;
    if (role) facts.myRole = model::memberRole(*role);
    facts.settingsLoaded = settings;
    facts.trellanAvailable = trellan;
    return facts;
  };
  // Builds on a fully loaded room, so the partner is the one fact that differs between the direct
  // message cases.
  const auto dm = [&](std::optional<std::string> partner) {
    RoomInfoFacts facts = loaded("dm", "member");
    facts.dmPartner = std::move(partner);
    return facts;
  };
  const std::string dmLine = "Direct message · end-to-end encrypted";
  const std::string groupLine = "Group · end-to-end encrypted";
  const std::string channelLine = "Channel · end-to-end encrypted";
  // The other fields keep their defaults. A missing room gets nothing but this flag, although the
  // facts name an owner and the platform.
  RoomInfoPlan onlyAssistants;
  onlyAssistants.assistants = true;
  RoomInfoFacts notLoaded;
  notLoaded.type = typeOf("group");
  notLoaded.myRole = model::MemberRole::owner;  // stale: no members loaded
  // The plans are filled by position, so a field added in the middle of RoomInfoPlan shifts each
  // value after it. The three channel owner rows differ by one fact each: without the platform the
  // alerts go, and before the settings are loaded the assistants go as well. In the direct
  // messages a partner is named for a person alone, not for the assistant, a webhook or nobody.
  const std::vector<Case> cases{
      {"missing room: notifications, members, assistants only",
       loaded(std::nullopt, "owner", true, true),
       onlyAssistants},
      {"dm with a person", dm("anna"),
       {true, true, dmLine, "anna", false, false, true, false, false, RoomExit::hide, false}},
      {"dm with the assistant", dm("bot:ai"),
       {true, true, dmLine, std::nullopt, false, false, true, false, false, RoomExit::hide, false}},
      {"dm with a webhook", dm("hook:1"),
       {true, true, dmLine, std::nullopt, false, false, true, false, false, RoomExit::hide, false}},
      {"dm without a partner", dm(std::nullopt),
       {true, true, dmLine, std::nullopt, false, false, true, false, false, RoomExit::hide, false}},
      {"linked", loaded("linked", "owner", true, true),
       {true, false, groupLine, std::nullopt, false, false, true, false, false, RoomExit::none, false}},
      {"group moderator: add people and webhooks, no alerts", loaded("group", "moderator", true, true),
       {true, true, groupLine, std::nullopt, false, true, true, false, true, RoomExit::leave, false}},
      {"group member", loaded("group", "member"),
       {true, true, groupLine, std::nullopt, false, false, true, false, false, RoomExit::leave, false}},
      {"channel owner with the platform", loaded("channel", "owner", true, true),
       {true, true, channelLine, std::nullopt, false, true, true, true, true, RoomExit::leave, true}},
      {"channel owner without the platform", loaded("channel", "owner", true, false),
       {true, true, channelLine, std::nullopt, false, true, true, false, true, RoomExit::leave, true}},
      {"channel owner before the settings", loaded("channel", "owner", false, true),
       {true, true, channelLine, std::nullopt, false, true, false, false, true, RoomExit::leave, true}},
      {"members not loaded: no role controls", notLoaded,
       {true, true, groupLine, std::nullopt, true, false, false, false, false, RoomExit::leave, false}},
      {"loaded without the user: role unknown", loaded("channel", std::nullopt, true, true),
       {true, true, channelLine, std::nullopt, false, false, true, false, false, RoomExit::leave, false}},
  };
  for (const Case& c : cases) EXPECT_EQ(roomInfoPlan(c.facts), c.expected) << c.label;
}

TEST(RoomInfoRules, NotificationDefaultNamesTheGeneralLevel) {
  // The value "loud" is no known level and reads like "all", so a level the app does not know
  // leaves the user with every message and not with silence.
  const std::vector<std::pair<std::string, std::string>> cases{{"mentions", "Default (mentions only)"},
                                                               {"off", "Default (nothing)"},
                                                               {"all", "Default (every message)"},
                                                               {"loud", "Default (every message)"}};
  for (const auto& [level, label] : cases) {
    const std::vector<NotifyChoice> choices = notifyChoices(level);
    // Only the first label depends on the general level. Its value stays "default", so the room
    // goes on following that level when it changes.
    const std::vector<NotifyChoice> expected{
        {label, "default"}, {"Every message", "all"}, {"Mentions only", "mentions"}, {"Nothing", "off"}};
    EXPECT_EQ(choices, expected) << level;
  }
}

TEST(RoomInfoRules, MembersAreOrderedByRoleThenName) {
  const std::map<std::string, std::string> names{{"u1", "Zoe"}, {"u2", "Anna"}, {"u3", "Bea"}, {"u4", "Carl"}};
  // Falls back to the id for an unknown user, which is how "bob" takes part in the sorting below.
  const auto nameOf = [&](const std::string& user) {
    const auto found = names.find(user);
    return found == names.end() ? user : found->second;
  };
  // The locale is fixed so that the order does not depend on the machine. A collator ranks letters
  // before case, which puts "bob" between "Bea" and "Carl"; compared by bytes, the small b would
  // come after both.
  const QCollator collator(QLocale(QLocale::English, QLocale::UnitedStates));
  struct Case {
    const char* label;
    std::vector<model::RoomMember> members;
    std::vector<std::string> expected;
  };
  // In the first case the role outweighs the name: Zoe, a member, comes before Carl, whose role
  // "guest" is none of the three known ones and goes last.
  const std::vector<Case> cases{
      {"one of each role",
       {{"u1", "member"}, {"u2", "owner"}, {"u3", "moderator"}, {"u4", "guest"}},
       {"u2", "u3", "u1", "u4"}},
      {"two owners by name", {{"u1", "owner"}, {"u2", "owner"}}, {"u2", "u1"}},
      // The id stands in for a missing name: "Bea" < "bob" < "Carl".
      {"a name-less owner by its id", {{"u4", "owner"}, {"bob", "owner"}, {"u3", "owner"}}, {"u3", "bob", "u4"}},
  };
  // Each case is copied because sortMembers orders the list in place and the table is const.
  for (Case c : cases) {
    sortMembers(c.members, nameOf, collator);
    std::vector<std::string> ids;
    for (const model::RoomMember& member : c.members) ids.push_back(member.userId);
    EXPECT_EQ(ids, c.expected) << c.label;
  }
  // A null list means the members are not there yet, so no number is shown. An empty list is a
  // known result and gives 0.
  EXPECT_EQ(membersHeader(nullptr), "Members");
  const std::vector<model::RoomMember> none;
  EXPECT_EQ(membersHeader(&none), "Members · 0");
}

// The own row says " (you)" once: a name that already reads "you" (an id shown for want of a name)
// is not followed by it again; other rows never carry it.
TEST(RoomInfoRules, TheOwnRowSaysYouOnce) {
  struct Case {
    const char* name;
    bool isMe;
    const char* shown;
  };
  // The whole name is compared, without regard to case or outer blanks, but shown as it was given:
  // " you " keeps its blanks. "young" merely begins with the word and still gets the suffix.
  const Case cases[] = {
      {"Ada Lovelace", true, "Ada Lovelace (you)"},
      {"ada@example.org", true, "ada@example.org (you)"},
      {"you", true, "you"},
      {"You", true, "You"},
      {" you ", true, " you "},
      {"young", true, "young (you)"},
      {"you", false, "you"},
      {"Bo", false, "Bo"},
  };
  // The index is printed because "you" stands in the table twice, once as the own row and once as
  // somebody else's.
  for (std::size_t index = 0; index < std::size(cases); ++index) {
    EXPECT_EQ(memberRowName(cases[index].name, cases[index].isMe), cases[index].shown) << index;
  }
}

TEST(RoomInfoRules, MemberRowOffersWhatTheRolePermits) {
  // An empty type means that the room is not listed, which the plan treats differently from any
  // known type.
  const auto facts = [](std::string myRole, std::optional<std::string> type) {
    MemberRowFacts out{"me", model::memberRole(myRole), std::nullopt};
    if (type) out.type = typeOf(*type);
    return out;
  };
  const MemberMenuItem remove{"Remove from conversation", {}, MemberAction::remove};
  // Builds the three role entries with a checkmark at the current role. For "guest" none of them
  // matches, so all three show the person icon.
  const auto roles = [](std::string_view current) {
    std::vector<MemberMenuItem> items;
    for (const auto& [role, action] : {std::pair{"owner", MemberAction::makeOwner},
                                       std::pair{"moderator", MemberAction::makeModerator},
                                       std::pair{"member", MemberAction::makeMember}}) {
      items.push_back({std::string("Make ") + role, current == role ? "checkmark" : "person", action});
    }
    return items;
  };
  const auto with = [](std::vector<MemberMenuItem> items, const MemberMenuItem& last) {
    items.push_back(last);
    return items;
  };
  struct Case {
    const char* label;
    model::RoomMember member;
    MemberRowFacts facts;
    MemberRowPlan expected;
  };
  // The flags are, in order, the own row, may be removed, and may be given a role. A moderator can
  // remove plain members but neither moderators nor owners; an owner can remove other owners too.
  // Bots and webhooks can be removed but hold no roles. In a room that is not listed an owner can
  // still set roles but not remove. In the last case both ids are empty, and two equal empty ids
  // must not pass for the own row.
  const std::vector<Case> cases{
      {"own row", {"me", "owner"}, facts("owner", "group"), {true, false, false, {}}},
      {"dm: nothing", {"anna", "member"}, facts("owner", "dm"), {false, false, false, {}}},
      {"moderator, plain member", {"anna", "member"}, facts("moderator", "group"), {false, true, false, {remove}}},
      {"moderator, another moderator", {"anna", "moderator"}, facts("moderator", "channel"), {}},
      {"moderator, an owner", {"anna", "owner"}, facts("moderator", "channel"), {}},
      {"member, plain member", {"anna", "member"}, facts("member", "group"), {}},
      {"owner, moderator", {"anna", "moderator"}, facts("owner", "group"),
       {false, true, true, with(roles("moderator"), remove)}},
      {"owner, other owner", {"anna", "owner"}, facts("owner", "channel"),
       {false, true, true, with(roles("owner"), remove)}},
      {"owner, assistant: remove, no roles", {"bot:ai", "member"}, facts("owner", "group"), {false, true, false, {remove}}},
      {"owner, webhook: remove, no roles", {"hook:1", "member"}, facts("owner", "group"), {false, true, false, {remove}}},
      {"owner, room not listed: roles only", {"anna", "guest"}, facts("owner", std::nullopt),
       {false, false, true, roles("guest")}},
      {"no session: nobody is me", {"", "member"}, MemberRowFacts{"", model::MemberRole::owner, typeOf("group")},
       {false, true, true, with(roles("member"), remove)}},
  };
  for (const Case& c : cases) EXPECT_EQ(memberRowPlan(c.member, c.facts), c.expected) << c.label;
}

TEST(RoomInfoRules, BadgesAndSubtitles) {
  // A plain member gets no badge, as that is the usual case. Other roles are shown with a capital
  // at each word and small letters after it, whatever case they are stored in, even roles the app
  // does not know.
  EXPECT_EQ(roleBadge("member"), std::nullopt);
  EXPECT_EQ(roleBadge("owner"), "Owner");
  EXPECT_EQ(roleBadge("MODERATOR"), "Moderator");
  EXPECT_EQ(roleBadge("guest speaker"), "Guest Speaker");
  struct Case {
    std::string user;
    std::optional<std::string> presence;
    std::optional<std::string> expected;
  };
  // For the assistant the fixed text wins over the presence: "bot:ai-helper" with "auto" does not
  // read "Online". "bot:deploy" is a bot but not the assistant, so it is treated like a person.
  // Without a known presence there is no subtitle at all, rather than a guess such as offline.
  const std::vector<Case> cases{{"bot:ai", std::nullopt, "AI assistant"},
                                {"bot:ai-helper", "auto", "AI assistant"},
                                {"bot:deploy", "auto", "Online"},
                                {"anna", "auto", "Online"},
                                {"anna", "dnd", "Do not disturb"},
                                {"anna", std::nullopt, std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(memberSubtitle(c.user, c.presence), c.expected) << c.user;
}

TEST(RoomInfoRules, AlertsValueAndListsToSave) {
  // No list and an empty list read the same. Otherwise the stored codes are counted as they are,
  // even ones that are no known topic, like "a", "b" and "c" here.
  EXPECT_EQ(alertsValue(std::nullopt), "Off");
  EXPECT_EQ(alertsValue(std::vector<std::string>{}), "Off");
  EXPECT_EQ(alertsValue(std::vector<std::string>{"a", "b", "c"}), "3 on");

  // The alerts page test expects the same numbers, six sections and twenty switches, so a new
  // topic has to be counted in both.
  size_t topics = 0;
  for (const AlertGroup& group : alertGroups()) topics += group.topics.size();
  EXPECT_EQ(alertGroups().size(), 6u);
  EXPECT_EQ(topics, 20u);

  using List = std::vector<std::string>;
  struct Case {
    const char* label;
    std::optional<List> stored;
    std::string id;
    bool on;
    List expected;
  };
  // The result is the full list to store, not a change to it. Turning off the last topic gives an
  // empty list and not a missing one. The last case starts from a list that already holds "a"
  // twice, and switching it on leaves a single one, so saving also clears old repeats.
  const std::vector<Case> cases{
      {"sorted after adding", List{"pelmark.p1"}, "incident.opened", true, {"incident.opened", "pelmark.p1"}},
      {"the last off", List{"pelmark.p1"}, "pelmark.p1", false, {}},
      {"an unknown code survives", List{"zz.custom", "pelmark.p1"}, "pelmark.p1", false, {"zz.custom"}},
      {"none stored: a list of one", std::nullopt, "ops.overdue", true, {"ops.overdue"}},
      {"on twice: no repeat", List{"a", "a"}, "a", true, {"a"}},
  };
  for (const Case& c : cases) EXPECT_EQ(toggledList(c.stored, c.id, c.on), c.expected) << c.label;
}

TEST(RoomInfoRules, SecurityStatusComparesTheMarkWithTheKey) {
  struct Case {
    std::optional<std::string> mark;
    std::optional<std::string> key;
    SecurityStatus expected;
  };
  // A mark is two parts joined by one colon, and both parts must match the key. Without a key
  // there is nothing to contradict the mark, so it still counts as verified. A text of another
  // shape, with no colon or more than one, counts as changed even when both sides are equal.
  const std::vector<Case> cases{{std::nullopt, std::nullopt, SecurityStatus::unverified},
                                {std::nullopt, "pkA:skA", SecurityStatus::unverified},
                                {"pkA:skA", std::nullopt, SecurityStatus::verified},
                                {"pkA:skA", "pkA:skA", SecurityStatus::verified},
                                {"pkA:skA", "pkA:skE", SecurityStatus::changed},
                                {"pkA:skA", "pkE:skA", SecurityStatus::changed},
                                // Marks of the crafted texts one digest could not tell apart.
                                {"a:b:c", "a:b:c", SecurityStatus::changed},
                                {"pkA", "pkA", SecurityStatus::changed},
                                {"pkA:skA:", "pkA:skA:", SecurityStatus::changed}};
  for (const Case& c : cases) {
    // Prints "-" for a missing side, so that a failing row can be told from the others.
    EXPECT_EQ(securityStatus(c.mark, c.key), c.expected) << c.mark.value_or("-") << " " << c.key.value_or("-");
  }
  // The name is part of the text in all three states, while the icon depends on the state alone.
  EXPECT_EQ(securityLabel(SecurityStatus::unverified, "Anna"), (SecurityLabel{"shield", "Verify Anna"}));
  EXPECT_EQ(securityLabel(SecurityStatus::verified, "Anna"),
            (SecurityLabel{"checkmark.shield.fill", "You verified Anna"}));
  EXPECT_EQ(securityLabel(SecurityStatus::changed, "Anna"),
            (SecurityLabel{"exclamationmark.shield.fill", "Anna's key changed"}));
}

}  // namespace
}  // namespace corvane::app::desktop
