#pragma once
// The rules of a conversation's details sheet: which sections it shows for the room, the user's
// role and what is loaded; the notification choices; the order of the members; what a member row
// offers; the alerts link's value; the security code's status; and the alert lists a toggle saves.
// Plain values, no widgets.
#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <QCollator>
#include <QCollatorSortKey>
#include <QString>

#include "app/model/values/MemberRole.h"
#include "app/model/values/RoomSummary.h"
#include "app/model/values/RoomType.h"

namespace corvane::app::desktop {

// ---- Sections
struct RoomInfoFacts {
  // The room's kind while it is in the room list.
  std::optional<model::RoomType> type;
  // A direct message's other party, when one is known.
  std::optional<std::string> dmPartner;
  bool membersLoaded = false;
  std::optional<model::MemberRole> myRole;
  bool settingsLoaded = false;
  bool trellanAvailable = false;
};

enum class RoomExit { none, hide, leave };

struct RoomInfoPlan {
  bool header = false;
  bool customize = false;
  std::string kindLine;
  // The person whose security code the sheet shows.
  std::optional<std::string> securityWith;
  bool membersProgress = false;
  bool addPeople = false;
  bool assistants = false;
  bool alerts = false;
  bool webhooks = false;
  RoomExit exit = RoomExit::none;
  bool deleteForEveryone = false;
  bool operator==(const RoomInfoPlan&) const = default;
};

// Owners and moderators manage a conversation; an unknown role manages nothing.
bool managesRoom(std::optional<model::MemberRole> role);
RoomInfoPlan roomInfoPlan(const RoomInfoFacts& facts);
// "Direct message · end-to-end encrypted", "Channel · …", else "Group · …".
std::string kindLine(const model::RoomType& type);

// ---- Notifications
struct NotifyChoice {
  std::string label;
  std::string value;
  bool operator==(const NotifyChoice&) const = default;
};
// "Default (…)" after the general level's words, then "Every message", "Mentions only", "Nothing".
std::vector<NotifyChoice> notifyChoices(std::string_view generalLevel);

// ---- Members
// "Members" until they are loaded, then "Members · N".
std::string membersHeader(const std::vector<model::RoomMember>* members);
// Owners, moderators, members, any other role; equal ranks by display name in the collator's order.
template <typename NameOf>
void sortMembers(std::vector<model::RoomMember>& members, const NameOf& nameOf, const QCollator& collator);
int roleRank(model::MemberRole role);

// ---- A member row
struct MemberRowFacts {
  std::string myUserId;  // empty without a session
  std::optional<model::MemberRole> myRole;
  std::optional<model::RoomType> type;  // none: the room is not in the room list
};

enum class MemberAction { makeOwner, makeModerator, makeMember, remove };
struct MemberMenuItem {
  std::string label;
  std::string symbol;  // none for the removal
  MemberAction action;
  bool operator==(const MemberMenuItem&) const = default;
};

struct MemberRowPlan {
  bool isMe = false;
  bool mayRemove = false;
  bool mayChangeRoles = false;
  // The row's context menu, in order.
  std::vector<MemberMenuItem> items;
  bool operator==(const MemberRowPlan&) const = default;
};
MemberRowPlan memberRowPlan(const model::RoomMember& member, const MemberRowFacts& facts);
// The role a "Make …" item gives, as it is sent.
std::string_view roleOf(MemberAction action);
// The badge: none for "member", else each word capitalised ("moderator" → "Moderator").
std::optional<std::string> roleBadge(std::string_view role);
// The row's name: the display name, then " (you)" on the user's own row unless the name already says
// so (someone without a name shows their id, and an id "you" read "you (you)").
std::string memberRowName(std::string_view name, bool isMe);
// "AI assistant" for an assistant, online or not; else the presence text; none while offline.
std::optional<std::string> memberSubtitle(std::string_view user, const std::optional<std::string>& presence);

// ---- Assistants and alerts
struct ContextChoice {
  std::string label;
  std::string value;
};
std::span<const ContextChoice> aiContextChoices();
// The choice the picker shows for a stored value: a room with none stored (an empty text) reads
// as the narrowest, "question"; any other value as it is (one the list lacks shows no choice).
std::string_view shownAiContext(std::string_view stored);
// "Off" for none or an empty list, else "N on".
std::string alertsValue(const std::optional<std::vector<std::string>>& trellan);

struct AlertTopic {
  std::string_view id;
  std::string_view label;
};
struct AlertGroup {
  std::string_view name;
  std::span<const AlertTopic> topics;
};
// The six groups of twenty alert types, in the order shown.
std::span<const AlertGroup> alertGroups();
// The list to save after switching one entry: the stored list with `id` added or removed, every
// other entry kept (those no toggle shows too), sorted and without repeats.
std::vector<std::string> toggledList(const std::optional<std::vector<std::string>>& stored, const std::string& id,
                                     bool on);

// ---- The security code
enum class SecurityStatus { unverified, verified, changed };
// No mark: unverified. A mark reads verified while the key is unknown or holds the same keys (by
// their bytes); otherwise changed.
SecurityStatus securityStatus(const std::optional<std::string>& mark, const std::optional<std::string>& keyText);
struct SecurityLabel {
  std::string symbol;
  std::string text;
  bool operator==(const SecurityLabel&) const = default;
};
SecurityLabel securityLabel(SecurityStatus status, const std::string& name);

template <typename NameOf>
void sortMembers(std::vector<model::RoomMember>& members, const NameOf& nameOf, const QCollator& collator) {
  // One rank and sort key per member: comparing keys is a byte compare, where the collator would
  // convert both names on each of the n log n comparisons.
  struct Keyed {
    int rank;
    QCollatorSortKey key;
    model::RoomMember member;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(members.size());
  for (model::RoomMember& member : members) {
    QCollatorSortKey key = collator.sortKey(QString::fromStdString(nameOf(member.userId)));
    keyed.push_back(Keyed{roleRank(model::memberRole(member.role)), std::move(key), std::move(member)});
  }
  std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    if (a.rank != b.rank) return a.rank < b.rank;
    return a.key.compare(b.key) < 0;
  });
  for (std::size_t at = 0; at < keyed.size(); ++at) members[at] = std::move(keyed[at].member);
}

}  // namespace corvane::app::desktop
