// The small room tools: members from the service, a direct message's partner, the room's
// assistant, mention handles and suggestions, the message lookup, search and leaving a room.
#include <QRegularExpression>
#include <QString>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <cstdio>
#include <unordered_set>

#include "app/kit/service/APIPath.h"
#include "app/kit/service/UserMessage.h"
#include "app/model/AppModel.h"
#include "app/model/RefusalText.h"
#include "app/model/ModelLog.h"

namespace corvane::app::model {

namespace {

// Answers questions about a room from state already in memory, and makes two requests of its own:
// one for the members and one to leave. The lookups of a partner or an assistant share
// memberCandidates, which falls back on the authors in the log until members are loaded. The
// mention methods take other people only from the loaded members and compare handles from
// mentionHandle in lower case. Both requests look the model up again after the wait and compare
// the session generation before they change or report anything.
constexpr const char* kToolsAssistantId = "bot:ai";
constexpr const char* kFurtherAssistantPrefix = "bot:ai-";
constexpr const char* kRoomToolsContentType = "application/json";

bool isAssistantUserId(const std::string& user) {
  // The hyphen belongs to the prefix: "bot:ai" and "bot:ai-x" are assistants, "bot:aix" is not.
  return user == kToolsAssistantId || user.starts_with(kFurtherAssistantPrefix);
}

bool isBotOrHookUserId(const std::string& user) { return user.starts_with("bot:") || user.starts_with("hook:"); }

// Goes through QString so that letters outside ASCII are lowered as well, which a bytewise
// conversion of UTF-8 would not do.
std::string lowerCasedHandle(const std::string& text) { return QString::fromStdString(text).toLower().toStdString(); }

// Spaces and tabs only: a query may end in a line break that is part of what is sought.
// An at sign at the start or after white space (Unicode white space, so a no-break space counts),
// then the handle: letters, digits, "_", "." and "-".
const QRegularExpression& mentionPattern() {
  // Compiled once, on first use. In "hi @Ann, bob@site" only "Ann" is captured: the comma ends the
  // handle, and the second at sign has no white space before it.
  static const QRegularExpression pattern(QStringLiteral(R"((?:^|\s)@([\p{L}\p{N}_.\-]+))"),
                                          QRegularExpression::UseUnicodePropertiesOption);
  return pattern;
}

void printMembersFailure(const std::string& room, const std::string& sentence) {
  printChatLine("members " + room + ": " + sentence);
}

}  // namespace

async::Task<void> AppModel::loadMembers(std::string room) { return runLoadMembers(anchor_, std::move(room)); }

async::Task<void> AppModel::runLoadMembers(std::weak_ptr<ModelAnchor> anchor, std::string room) {
  AppModel* model = alive(anchor);
  if (!model || !model->transport_) co_return;
  // A copy of the shared pointer keeps the transport alive during the wait, even if the model lets
  // go of it meanwhile.
  const std::shared_ptr<kit::ChatTransport> transport = model->transport_;
  const std::uint64_t generation = model->sessionGeneration_;
  std::optional<kit::HTTPResponse> answer;
  std::exception_ptr failure;
  try {
    const std::string path = kit::apiPath("/rooms/{}/members", {room});
    answer = co_await transport->send("GET", path, std::nullopt, std::string(kRoomToolsContentType));
  } catch (...) {
    failure = std::current_exception();
  }
  model = alive(anchor);
  // Checked before the failure is looked at, so that an error from an ended session is not printed
  // either.
  if (!model || model->sessionGeneration_ != generation) co_return;
  if (failure) {
    // Failures of this load go to the chat log only; no error notice is set, and the members
    // loaded earlier stay.
    printMembersFailure(room, kit::userMessage(failure));
    co_return;
  }
  // Whatever the status: an error answer has no "members" and fails here.
  Decoded<RoomMembers> decoded =
      decodeRoomMembers(std::string_view(reinterpret_cast<const char*>(answer->body.data()), answer->body.size()));
  if (!decoded) {
    printMembersFailure(room, decoded.error().message);
    co_return;
  }
  model->directory_.members.edit([&room, &decoded](std::map<std::string, std::vector<RoomMember>>& members) {
    // Replaces the room's list as a whole, so people who have left disappear from it, and creates
    // the entry on the first load.
    members[room] = std::move(decoded->members);
  });
}

std::vector<std::string> AppModel::memberCandidates(const std::string& room) const {
  std::vector<std::string> ids;
  const auto& members = directory_.members.get();
  // What decides is whether the room has an entry, not whether the entry holds anyone: a loaded
  // but empty list gives no candidates and does not fall back on the log.
  if (const auto entry = members.find(room); entry != members.end()) {
    for (const RoomMember& member : entry->second) ids.push_back(member.userId);
    return ids;
  }
  const auto& logs = histories_.logs.get();
  if (const auto log = logs.find(room); log != logs.end()) {
    // One id per line, so an author of several lines appears several times. The callers here take
    // the first match, for which duplicates do no harm.
    for (const Line& entry : log->second.lines()) ids.push_back(entry.user);
  }
  return ids;
}

std::optional<std::string> AppModel::dmPartner(const std::string& room) const {
  const std::string me = ownUserId();
  for (const std::string& user : memberCandidates(room)) {
    // Bots and hooks are skipped, so in a room with only the user and an assistant there is no
    // partner.
    if (user != me && !isBotOrHookUserId(user)) return user;
  }
  return std::nullopt;
}

std::optional<std::string> AppModel::aiMember(const std::string& room) const {
  for (const std::string& user : memberCandidates(room)) {
    if (isAssistantUserId(user)) return user;
  }
  return std::nullopt;
}

std::string AppModel::mentionHandle(const std::string& user) const {
  const auto& people = directory_.people.get();
  // The assistant's own handle goes before everything else, including the fixed handle for the
  // plain assistant id below.
  if (const auto person = people.find(user); person != people.end() && person->second.assistant) {
    return *person->second.assistant;
  }
  if (user == kToolsAssistantId) return "ai";
  const std::string name = personName(user);
  // The handle is the first word of the name: " Ann Lee" starts at 1, ends at 4 and gives "Ann". A
  // name of spaces only has no first word, so the id stands in for it.
  const auto start = name.find_first_not_of(' ');
  if (start == std::string::npos) return user;
  const auto end = name.find(' ', start);
  return name.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

bool AppModel::isMemberHandle(const std::string& handle, const std::string& room) const {
  const std::string wanted = lowerCasedHandle(handle);
  const auto& members = directory_.members.get();
  if (const auto entry = members.find(room); entry != members.end()) {
    for (const RoomMember& member : entry->second) {
      if (lowerCasedHandle(mentionHandle(member.userId)) == wanted) return true;
    }
  }
  // The user's own handle counts even when the room's members are not loaded or do not include the
  // user.
  return lowerCasedHandle(mentionHandle(ownUserId())) == wanted;
}

std::vector<std::string> AppModel::mentionsIn(const std::string& text, const std::string& room) const {
  // Lower-cased handle to user id. When two members share a handle, as "Ann Lee" and "Ann Poe"
  // share "ann", the one earlier in the member list keeps it.
  std::map<std::string, std::string> byHandle;
  const auto& members = directory_.members.get();
  if (const auto entry = members.find(room); entry != members.end()) {
    for (const RoomMember& member : entry->second)
      byHandle.try_emplace(lowerCasedHandle(mentionHandle(member.userId)), member.userId);
  }
  std::vector<std::string> mentioned;
  if (byHandle.empty()) return mentioned;
  QRegularExpressionMatchIterator matches = mentionPattern().globalMatch(QString::fromStdString(text));
  while (matches.hasNext()) {
    const QRegularExpressionMatch match = matches.next();
    const auto user = byHandle.find(match.captured(1).toLower().toStdString());
    // A word after an at sign that is no member's handle is ordinary text.
    if (user == byHandle.end()) continue;
    // Someone mentioned twice is listed once, at the place of the first mention.
    if (std::find(mentioned.begin(), mentioned.end(), user->second) == mentioned.end())
      mentioned.push_back(user->second);
  }
  return mentioned;
}

std::vector<std::string> AppModel::mentionCandidates(const std::string& room, const std::string& prefix) const {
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
    // Assistants also carry the bot prefix, so they need this exception to remain mentionable
    // while other bots and hooks are left out.
    if (isBotOrHookUserId(user) && !isAssistantUserId(user)) continue;
    // With nothing typed yet, everyone who passed the checks above is offered.
    if (!typed.isEmpty()) {
      const auto person = people.find(user);
      const std::string& name =
          person != people.end() && person->second.name && !person->second.name->empty() ? *person->second.name : user;
      const bool byHandle = QString::fromStdString(mentionHandle(user)).toLower().startsWith(typed);
      // Both tests look at the beginning only: for "Ann Lee", "an" and "ann l" match, but "lee"
      // does not.
      const bool byName = QString::fromStdString(name).toLower().startsWith(typed);
      if (!byHandle && !byName) continue;
    }
    kept.push_back(user);
  }
  // Names compared as UTF-16 code units, case-sensitive; equal names keep member order.
  std::vector<std::pair<QString, std::string>> named;
  named.reserve(kept.size());
  // Moving the id in the same call is sound: std::move only casts, and the string is taken when
  // the pair is built, after personName has read it. Keeping the name beside the id spares the
  // sort repeated lookups.
  for (std::string& user : kept) named.emplace_back(QString::fromStdString(personName(user)), std::move(user));
  std::stable_sort(named.begin(), named.end(),
                   [](const auto& left, const auto& right) { return left.first < right.first; });
  std::vector<std::string> sorted;
  sorted.reserve(named.size());
  for (auto& candidate : named) sorted.push_back(std::move(candidate.second));
  return sorted;
}

std::optional<Line> AppModel::line(const std::string& room, const std::string& msgId) const {
  const auto& logs = histories_.logs.get();
  const auto log = logs.find(room);
  if (log == logs.end()) return std::nullopt;
  const auto& lines = log->second.lines();
  const auto found =
      std::find_if(lines.begin(), lines.end(), [&msgId](const Line& entry) { return entry.msgId == msgId; });
  if (found == lines.end()) return std::nullopt;
  // Returned as a copy, so the caller's line is not affected by later changes to the log.
  return *found;
}

std::vector<SearchHit> AppModel::searchMessages(const std::string& query) const {
  return searchLoadedMessages(histories_.logs.get(), query);
}

async::Task<bool> AppModel::leaveRoom(std::string room) { return runLeaveRoom(anchor_, std::move(room)); }

async::Task<bool> AppModel::runLeaveRoom(std::weak_ptr<ModelAnchor> anchor, std::string room) {
  AppModel* model = alive(anchor);
  if (!model) co_return false;
  const std::shared_ptr<kit::ChatTransport> transport = model->transport_;
  const std::uint64_t generation = model->sessionGeneration_;
  std::optional<kit::HTTPResponse> answer;
  std::exception_ptr failure;
  try {
    // Thrown inside the try so that a missing transport takes the same way to the error notice as
    // a failed request.
    if (!transport) throw bridge::NativeError::state("Not open");
    const std::string path = kit::apiPath("/rooms/{}/leave", {room});
    // The request carries an empty JSON object, not an absent body.
    std::optional<kit::Bytes> body = kit::Bytes{'{', '}'};
    answer = co_await transport->send("POST", path, std::move(body), std::string(kRoomToolsContentType));
  } catch (...) {
    failure = std::current_exception();
  }
  model = alive(anchor);
  // Returns false without a notice, although the service may have carried out the request: the
  // result no longer concerns the session on screen.
  if (!model || model->sessionGeneration_ != generation) co_return false;
  if (failure) {
    model->notices_.error.set(kit::userMessage(failure));
    co_return false;
  }
  // A refusal by the service arrives as an ordinary answer, not as an exception, so the status
  // needs its own check. The notice is worded from the status and the body.
  if (!isSuccessStatus(answer->status)) {
    const std::string_view body(reinterpret_cast<const char*>(answer->body.data()), answer->body.size());
    model->notices_.error.set(refusalText(answer->status, body));
    co_return false;
  }
  // Nothing is removed from the local state here; the refresh has to bring the list of rooms up to
  // date. The model pointer is not used after this wait.
  co_await model->refresh();
  co_return true;
}

}  // namespace corvane::app::model
