/*
 * Turns facts about a room, its members and its settings into plain values that say what to show
 * or offer. The functions keep no state and change none of their input, so the same facts give the
 * same plan and plans can be compared with ==. Permissions start out false and are switched on
 * only when the facts support them, which makes a missing type or role withhold most actions. The
 * tables of alerts and context choices are constants that callers see through spans.
 */
#include "app/desktop/rooms/RoomInfoRules.h"

#include <array>
#include <set>

#include "app/desktop/components/AvatarRules.h"
#include "app/look/Presence.h"
#include "app/model/values/SecurityCode.h"

namespace corvane::app::desktop {
namespace {

using model::RoomTypeWords;

// A room without a known type counts as neither, which withholds the actions that depend on this.
bool isGroupOrChannel(const std::optional<model::RoomType>& type) {
  return type && (*type == RoomTypeWords::group || *type == RoomTypeWords::channel);
}

// substr stops at the end of a shorter text, so "bo" against "bot:" compares unequal instead of
// reading past the end.
bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool isBotOrHook(std::string_view user) { return startsWith(user, "bot:") || startsWith(user, "hook:"); }

constexpr std::array<AlertTopic, 7> kProduction{{
    {"pelmark.p1", "Critical production alerts (P1)"},
    {"pelmark.p2", "Production warnings (P2)"},
    {"incident.opened", "Incidents opened"},
    {"incident.resolved", "Incidents resolved"},
    {"infra.service_down", "Services down"},
    {"infra.backup_failed", "Backups failing"},
    {"infra.resource_expiring", "Domains and certificates expiring"},
}};
constexpr std::array<AlertTopic, 1> kSecurity{{{"security.alert", "Critical security alerts"}}};
constexpr std::array<AlertTopic, 5> kEngineering{{
    {"code.health", "Code health: gates and new critical findings"},
    {"qa.new_critical", "New critical QA issues"},
    {"insight.critical", "Critical insights"},
    {"sprint.blocked", "Sprints blocked"},
    {"sprint.completed", "Sprints completed"},
}};
constexpr std::array<AlertTopic, 1> kReleases{{{"app.release", "App Store and Google Play releases"}}};
constexpr std::array<AlertTopic, 2> kSupport{{
    {"support.new_ticket", "New support tickets"},
    {"support.reply", "Customer replies"},
}};
constexpr std::array<AlertTopic, 4> kFinance{{
    {"finance.invoice_overdue", "Overdue invoices"},
    {"finance.bill_due", "Bills due"},
    {"vendor.renewal_upcoming", "Vendor renewals"},
    {"ops.overdue", "Overdue ops tasks"},
}};
// Each group holds a span over one of the arrays above, not a copy. Those arrays must keep static
// storage, or alertGroups would hand out dangling views.
constexpr std::array<AlertGroup, 6> kAlertGroups{{
    {"Production", kProduction},
    {"Security", kSecurity},
    {"Engineering", kEngineering},
    {"Releases", kReleases},
    {"Support", kSupport},
    {"Finance and operations", kFinance},
}};

const std::array<ContextChoice, 3> kContextChoices{{
    {"Only the question", "question"},
    {"Recent messages", "recent"},
    {"More of the conversation", "more"},
}};

// Removal gives no role, so it leaves the switch and ends as other.
model::MemberRole roleGiven(MemberAction action) {
  switch (action) {
    case MemberAction::makeOwner: return model::MemberRole::owner;
    case MemberAction::makeModerator: return model::MemberRole::moderator;
    case MemberAction::makeMember: return model::MemberRole::member;
    case MemberAction::remove: break;
  }
  return model::MemberRole::other;
}

}  // namespace

bool managesRoom(std::optional<model::MemberRole> role) {
  // An empty optional equals no role, so an unknown role yields false without a separate test.
  return role == model::MemberRole::owner || role == model::MemberRole::moderator;
}

std::string kindLine(const model::RoomType& type) {
  if (type == RoomTypeWords::dm) return "Direct message · end-to-end encrypted";
  if (type == RoomTypeWords::channel) return "Channel · end-to-end encrypted";
  return "Group · end-to-end encrypted";
}

RoomInfoPlan roomInfoPlan(const RoomInfoFacts& facts) {
  RoomInfoPlan plan;
  // A role counts only once the members are loaded. With myRole set to owner but membersLoaded
  // false, adding people, alerts, webhooks and deletion all stay off.
  const bool manages = facts.membersLoaded && managesRoom(facts.myRole);
  if (facts.type) {
    const model::RoomType& type = *facts.type;
    plan.header = true;
    plan.customize = !(type == RoomTypeWords::linked);
    plan.kindLine = kindLine(type);
    // A direct message with a bot or hook gets no security code entry, nor does one whose partner
    // is unknown.
    if (type == RoomTypeWords::dm && facts.dmPartner && !isBotOrHook(*facts.dmPartner)) {
      plan.securityWith = facts.dmPartner;
    }
    if (type == RoomTypeWords::dm) {
      plan.exit = RoomExit::hide;
    } else if (!(type == RoomTypeWords::linked)) {
      plan.exit = RoomExit::leave;
      plan.deleteForEveryone = facts.membersLoaded && facts.myRole == model::MemberRole::owner;
    }
  }
  plan.membersProgress = !facts.membersLoaded;
  plan.addPeople = manages && isGroupOrChannel(facts.type);
  // Depends on the settings alone, so it shows whatever the user's role or the room's type.
  plan.assistants = facts.settingsLoaded;
  // The narrowest section: a manager of a group gets webhooks but no alerts, which need a channel.
  plan.alerts = facts.settingsLoaded && facts.trellanAvailable && manages && facts.type &&
                *facts.type == RoomTypeWords::channel;
  plan.webhooks = manages && isGroupOrChannel(facts.type);
  return plan;
}

std::vector<NotifyChoice> notifyChoices(std::string_view generalLevel) {
  // An unrecognised level reads as "every message", while "mentions" gives "Default (mentions
  // only)". Just the label varies; the value stays "default".
  const std::string words = generalLevel == "mentions" ? "mentions only"
                            : generalLevel == "off"    ? "nothing"
                                                       : "every message";
  return {{"Default (" + words + ")", "default"},
          {"Every message", "all"},
          {"Mentions only", "mentions"},
          {"Nothing", "off"}};
}

std::string membersHeader(const std::vector<model::RoomMember>* members) {
  // Null means not loaded yet. A loaded but empty list shows "Members · 0".
  if (members == nullptr) return "Members";
  return "Members · " + std::to_string(members->size());
}

// A lower rank sorts earlier; sortMembers compares these before it looks at names.
int roleRank(model::MemberRole role) {
  switch (role) {
    case model::MemberRole::owner: return 0;
    case model::MemberRole::moderator: return 1;
    case model::MemberRole::member: return 2;
    case model::MemberRole::other: break;
  }
  return 3;
}

MemberRowPlan memberRowPlan(const model::RoomMember& member, const MemberRowFacts& facts) {
  MemberRowPlan plan;
  // The empty check keeps a missing session from matching a member whose id is empty.
  plan.isMe = !facts.myUserId.empty() && member.userId == facts.myUserId;
  const model::MemberRole role = model::memberRole(member.role);
  const bool owner = facts.myRole == model::MemberRole::owner;
  // An owner may remove anyone else, whereas a moderator may remove plain members only: not
  // owners, fellow moderators or people with an unrecognised role.
  plan.mayRemove = !plan.isMe && isGroupOrChannel(facts.type) && managesRoom(facts.myRole) &&
                   (owner || role == model::MemberRole::member);
  // Differs from removal when the type is unknown: only a known direct message rules this out, so
  // an owner may still change roles then.
  plan.mayChangeRoles = owner && !plan.isMe && !isBotOrHook(member.userId) &&
                        !(facts.type && *facts.type == RoomTypeWords::dm);
  if (plan.mayChangeRoles) {
    for (const MemberAction action : {MemberAction::makeOwner, MemberAction::makeModerator, MemberAction::makeMember}) {
      const model::MemberRole given = roleGiven(action);
      // The current role is listed too, with a checkmark. For a moderator the three items carry
      // "person", "checkmark" and "person".
      plan.items.push_back({"Make " + std::string(model::roleWord(given)), role == given ? "checkmark" : "person", action});
    }
  }
  if (plan.mayRemove) plan.items.push_back({"Remove from conversation", {}, MemberAction::remove});
  return plan;
}

std::string_view roleOf(MemberAction action) { return model::roleWord(roleGiven(action)); }

std::optional<std::string> roleBadge(std::string_view role) {
  // Tested on the parsed role, not on the raw text.
  if (model::memberRole(role) == model::MemberRole::member) return std::nullopt;
  // Each word's first letter upper-case, the rest lower-case; the role is read as words of Unicode text.
  const QString text = QString::fromUtf8(role.data(), static_cast<qsizetype>(role.size())).toLower();
  QString out;
  bool wordStart = true;
  for (const QChar c : text) {
    out += wordStart ? c.toUpper() : c;
    // Anything but a letter or digit starts a new word, so "co-host" becomes "Co-Host".
    wordStart = !c.isLetterOrNumber();
  }
  return out.toStdString();
}

std::string memberRowName(std::string_view name, bool isMe) {
  std::string shown(name);
  const QString text = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())).trimmed();
  // Trimming and case matter to the comparison alone: " You " stays exactly as it is, while "Ana"
  // becomes "Ana (you)".
  if (isMe && text.compare(QStringLiteral("you"), Qt::CaseInsensitive) != 0) shown += " (you)";
  return shown;
}

std::optional<std::string> memberSubtitle(std::string_view user, const std::optional<std::string>& presence) {
  // Tested before presence, so an assistant keeps its subtitle with no presence at all.
  if (userKind(user) == UserKind::assistant) return "AI assistant";
  if (!presence) return std::nullopt;
  return *presence == "auto" ? std::string("Online") : look::presenceLabel(*presence);
}

std::span<const ContextChoice> aiContextChoices() { return kContextChoices; }

// The result may view the caller's own text, so that text must outlive it.
std::string_view shownAiContext(std::string_view stored) { return stored.empty() ? std::string_view("question") : stored; }

std::string alertsValue(const std::optional<std::vector<std::string>>& trellan) {
  if (!trellan || trellan->empty()) return "Off";
  return std::to_string(trellan->size()) + " on";
}

std::span<const AlertGroup> alertGroups() { return kAlertGroups; }

std::vector<std::string> toggledList(const std::optional<std::vector<std::string>>& stored, const std::string& id,
                                     bool on) {
  // The set does both the sorting and the removal of repeats. Stored "qa.new_critical",
  // "app.release", "app.release" with "code.health" switched on gives "app.release",
  // "code.health", "qa.new_critical". Switching off an id that is absent changes nothing.
  std::set<std::string> chosen;
  if (stored) chosen.insert(stored->begin(), stored->end());
  if (on) {
    chosen.insert(id);
  } else {
    chosen.erase(id);
  }
  return {chosen.begin(), chosen.end()};
}

SecurityStatus securityStatus(const std::optional<std::string>& mark, const std::optional<std::string>& keyText) {
  // The mark is tested first, so with neither mark nor key the status is unverified.
  if (!mark) return SecurityStatus::unverified;
  // By the keys' bytes: a mark whose text is not two key texts stands for no keys, and reads changed.
  if (!keyText || model::sameKeys(*mark, *keyText)) return SecurityStatus::verified;
  return SecurityStatus::changed;
}

SecurityLabel securityLabel(SecurityStatus status, const std::string& name) {
  switch (status) {
    case SecurityStatus::verified: return {"checkmark.shield.fill", "You verified " + name};
    case SecurityStatus::changed: return {"exclamationmark.shield.fill", name + "'s key changed"};
    // Leaves the switch for the plain shield below, which also serves as the fallback for a value
    // outside the enum.
    case SecurityStatus::unverified: break;
  }
  return {"shield", "Verify " + name};
}

}  // namespace corvane::app::desktop
