/*
 * Fetches member lists and leaves rooms over the session's transport, and answers questions about
 * a room's people from what is already in memory. A load decodes the service's answer and replaces
 * the room's list in the shared directory; the lookups read that list and never fetch. Partner,
 * assistant and candidate lookups fall back to the log's authors while a room has no list, whereas
 * mention parsing and suggestions then find nobody. Handles come from one method, so that
 * matching, parsing and suggesting agree on them, and are compared in lower case.
 */
#include "app/model/features/RoomMembership.h"

#include <QRegularExpression>
#include <QString>
#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <utility>

#include "app/bridge/SessionRecords.h"
#include "app/kit/service/APIPath.h"
#include "app/model/ModelLog.h"
#include "app/model/IgnoringAnswer.h"
#include "app/model/values/RefusalText.h"

namespace corvane::app::model {

namespace {

constexpr const char* kToolsAssistantId = "bot:ai";
constexpr const char* kFurtherAssistantPrefix = "bot:ai-";
constexpr const char* kMembershipContentType = "application/json";

// The hyphen belongs to the prefix: "bot:ai" and "bot:ai-x" are assistants, "bot:aid" is not.
bool isAssistantUserId(const std::string& user) {
  return user == kToolsAssistantId || user.starts_with(kFurtherAssistantPrefix);
}

// Assistants count as bots here, since their ids also start with "bot:"; a caller that wants to
// keep them has to test for them as well.
bool isBotOrHookUserId(const std::string& user) { return user.starts_with("bot:") || user.starts_with("hook:"); }

// Goes through QString because its lower-casing covers letters beyond ASCII, so "É" and "é" give
// the same handle.
std::string lowerCasedHandle(const std::string& text) { return QString::fromStdString(text).toLower().toStdString(); }

// The view points into the answer's body and copies nothing, so the answer has to outlive it.
std::string_view membershipAnswerText(const kit::HTTPResponse& answer) {
  return {reinterpret_cast<const char*>(answer.body.data()), answer.body.size()};
}

// An at sign at the start or after white space (Unicode white space, so a no-break space counts),
// then the handle: letters, digits, "_", "." and "-".
const QRegularExpression& mentionPattern() {
  // Compiled once, on the first call, and shared after that. In "a@b" nothing matches, as the at
  // sign follows a letter; in "@ann @bob" both do, since the first match ends before the space
  // that the second one needs.
  static const QRegularExpression pattern(QStringLiteral(R"((?:^|\s)@([\p{L}\p{N}_.\-]+))"),
                                          QRegularExpression::UseUnicodePropertiesOption);
  return pattern;
}

// The id becomes one path segment; one that cannot be fails here, before anything is sent.
async::Task<kit::HTTPResponse> askMembers(std::shared_ptr<kit::ChatTransport> transport, std::string room) {
  const std::string path = kit::apiPath("/rooms/{}/members", {room});
  co_return co_await transport->send("GET", path, std::nullopt, std::string(kMembershipContentType));
}

async::Task<kit::HTTPResponse> askToLeave(std::shared_ptr<kit::ChatTransport> transport, std::string room) {
  // Checked here rather than in `leave`, so that a closed session comes out through the same
  // outcome as a failed request.
  if (!transport) throw bridge::NativeError::state("Not open");
  const std::string path = kit::apiPath("/rooms/{}/leave", {room});
  std::optional<kit::Bytes> body = kit::Bytes{'{', '}'};
  co_return co_await transport->send("POST", path, std::move(body), std::string(kMembershipContentType));
}

Failure printedMembersFailure(const std::string& room, Failure failure) {
  return printedFailure("members " + room, std::move(failure));
}

}  // namespace

async::Task<Done> RoomMembership::load(std::string room) {
  const std::shared_ptr<SessionScope> scope = access_.scope;
  const std::shared_ptr<kit::ChatTransport> transport = access_.transport;
  if (!transport) co_return std::unexpected(Failure::cancelled());
  Outcome<kit::HTTPResponse> answer = co_await asOutcome(scope->guard(askMembers(transport, room)));
  if (!answer) co_return std::unexpected(printedMembersFailure(room, std::move(answer.error())));
  // Whatever the status: an error answer has no "members" and fails here.
  Decoded<RoomMembers> decoded = decodeRoomMembers(membershipAnswerText(*answer));
  // The directory is untouched on this path, so a list loaded earlier stays readable.
  if (!decoded) {
    co_return std::unexpected(
        printedMembersFailure(room, Failure{Failure::Kind::decoding, decoded.error().message, {}, {}}));
  }
  // Also creates the entry of a room not loaded before; from then on the lookups take the list and
  // no longer the log's authors.
  directory_.members.edit([&room, &decoded](std::map<std::string, std::vector<RoomMember>>& members) {
    members[room] = std::move(decoded->members);
  });
  co_return Done{};
}

async::Task<Done> RoomMembership::leave(std::string room) {
  const std::shared_ptr<SessionScope> scope = access_.scope;
  Outcome<kit::HTTPResponse> answer = co_await asOutcome(scope->guard(askToLeave(access_.transport, room)));
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  // An outcome without an error only means that an answer came; a refusal arrives as its status
  // and is turned into a failure here.
  if (!isSuccessStatus(answer->status)) {
    co_return std::unexpected(
        Failure{Failure::Kind::refused, refusalText(answer->status, membershipAnswerText(*answer)), answer->status, {}});
  }
  // The user has left whatever the refresh meets; it reports its own failures.
  (void)co_await asOutcome(scope->guard(ignoringAnswer(refreshRooms_())));
  co_return Done{};
}

namespace {

// The first of the room's member ids (else of the authors of its log's lines, in order) that
// `wanted` accepts; nothing is copied, so a long log costs only the look.
std::optional<std::string> firstCandidate(const std::map<std::string, std::vector<RoomMember>>& members,
                                          const std::map<std::string, RoomLog>& logs, const std::string& room,
                                          const std::function<bool(const std::string&)>& wanted) {
  // A loaded list decides alone, even when it is empty or nobody in it fits: if the user is the
  // only member and the log has a line by someone else, `dmPartner` answers none, not that author.
  if (const auto entry = members.find(room); entry != members.end()) {
    for (const RoomMember& member : entry->second) {
      if (wanted(member.userId)) return member.userId;
    }
    return std::nullopt;
  }
  if (const auto log = logs.find(room); log != logs.end()) {
    for (const Line& entry : log->second.lines()) {
      if (wanted(entry.user)) return entry.user;
    }
  }
  return std::nullopt;
}

}  // namespace

std::string RoomMembership::ownUserId() const { return access_.session ? access_.session->userId() : std::string(); }

std::vector<std::string> RoomMembership::candidates(const std::string& room) const {
  std::vector<std::string> ids;
  const auto& members = directory_.members.get();
  if (const auto entry = members.find(room); entry != members.end()) {
    for (const RoomMember& member : entry->second) ids.push_back(member.userId);
    return ids;
  }
  const auto& logs = histories_.logs.get();
  if (const auto log = logs.find(room); log != logs.end()) {
    // An author appears once for each of their lines; duplicates are left in.
    for (const Line& entry : log->second.lines()) ids.push_back(entry.user);
  }
  return ids;
}

std::optional<std::string> RoomMembership::dmPartner(const std::string& room) const {
  const std::string me = ownUserId();
  // Without a session `me` is empty and so rules out no non-empty id.
  return firstCandidate(directory_.members.get(), histories_.logs.get(), room,
                        [&me](const std::string& user) { return user != me && !isBotOrHookUserId(user); });
}

std::optional<std::string> RoomMembership::aiMember(const std::string& room) const {
  return firstCandidate(directory_.members.get(), histories_.logs.get(), room,
                        [](const std::string& user) { return isAssistantUserId(user); });
}

std::string RoomMembership::mentionHandle(const std::string& user) const {
  const auto& people = directory_.people.get();
  // Looked up first, so an assistant's own handle wins even over the fixed "ai" below.
  if (const auto person = people.find(user); person != people.end() && person->second.assistant) {
    return *person->second.assistant;
  }
  if (user == kToolsAssistantId) return "ai";
  const std::string name = directory_.personName(user);
  // For "  Ann Lee" the start is 2 and the end 5, which gives "Ann"; a single word runs to the end
  // of the string, and a name of nothing but spaces falls back to the id.
  const auto start = name.find_first_not_of(' ');
  if (start == std::string::npos) return user;
  const auto end = name.find(' ', start);
  return name.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

bool RoomMembership::isMemberHandle(const std::string& handle, const std::string& room) const {
  const std::string wanted = lowerCasedHandle(handle);
  const auto& members = directory_.members.get();
  if (const auto entry = members.find(room); entry != members.end()) {
    for (const RoomMember& member : entry->second) {
      if (lowerCasedHandle(mentionHandle(member.userId)) == wanted) return true;
    }
  }
  // Reached too when the room has no list yet, so the user's own handle is recognised in any room.
  return lowerCasedHandle(mentionHandle(ownUserId())) == wanted;
}

std::vector<std::string> RoomMembership::mentionsIn(const std::string& text, const std::string& room) const {
  std::map<std::string, std::string> byHandle;
  const auto& members = directory_.members.get();
  if (const auto entry = members.find(room); entry != members.end()) {
    // The first member to claim a handle keeps it: with "Ann Lee" before "Ann Roe", "@ann" means
    // Ann Lee.
    for (const RoomMember& member : entry->second)
      byHandle.try_emplace(lowerCasedHandle(mentionHandle(member.userId)), member.userId);
  }
  std::vector<std::string> mentioned;
  if (byHandle.empty()) return mentioned;
  QRegularExpressionMatchIterator matches = mentionPattern().globalMatch(QString::fromStdString(text));
  while (matches.hasNext()) {
    const QRegularExpressionMatch match = matches.next();
    const auto user = byHandle.find(match.captured(1).toLower().toStdString());
    if (user == byHandle.end()) continue;
    // Someone mentioned twice is listed once, at the first place: "@Bob @ann @bob" gives Bob, then
    // Ann.
    if (std::find(mentioned.begin(), mentioned.end(), user->second) == mentioned.end())
      mentioned.push_back(user->second);
  }
  return mentioned;
}

std::vector<std::string> RoomMembership::mentionCandidates(const std::string& room, const std::string& prefix) const {
  const QString typed = QString::fromStdString(prefix).toLower();
  const std::string me = ownUserId();
  const auto& people = directory_.people.get();
  std::vector<std::string> kept;
  const auto& members = directory_.members.get();
  const auto entry = members.find(room);
  if (entry == members.end()) return kept;
  for (const RoomMember& member : entry->second) {
    const std::string& user = member.userId;
    if (user == me) continue;
    if (isBotOrHookUserId(user) && !isAssistantUserId(user)) continue;
    // With nothing typed after the at sign yet, everyone left is offered.
    if (!typed.isEmpty()) {
      const auto person = people.find(user);
      const std::string& name =
          person != people.end() && person->second.name && !person->second.name->empty() ? *person->second.name : user;
      // Either may match, because a person's handle holds just the first word of the name: "ann l"
      // finds "Ann Lee" by name only, while an assistant can be found by a handle that its name
      // lacks.
      const bool byHandle = QString::fromStdString(mentionHandle(user)).toLower().startsWith(typed);
      const bool byName = QString::fromStdString(name).toLower().startsWith(typed);
      if (!byHandle && !byName) continue;
    }
    kept.push_back(user);
  }
  // Names compared as UTF-16 code units, case-sensitive; equal names keep member order.
  std::vector<std::pair<QString, std::string>> named;
  named.reserve(kept.size());
  for (std::string& user : kept) {
    // The name is looked up before the id is moved from, as the move happens inside
    // `emplace_back`, after both arguments are ready. Keeping the name beside the id spares the
    // sort a lookup for each comparison.
    named.emplace_back(QString::fromStdString(directory_.personName(user)), std::move(user));
  }
  std::stable_sort(named.begin(), named.end(),
                   [](const auto& left, const auto& right) { return left.first < right.first; });
  std::vector<std::string> sorted;
  sorted.reserve(named.size());
  for (auto& candidate : named) sorted.push_back(std::move(candidate.second));
  return sorted;
}

}  // namespace corvane::app::model
