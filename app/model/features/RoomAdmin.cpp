/*
 * Sends the requests that administer a room (settings, hooks, members, deletion) and brings the
 * room directory in line with the answers. Settings reads and writes share `storeSettings`, which
 * counts the requests under way for a room so that overlapping ones end in one more read. Member
 * changes share `changeMembers`, which loads the members again afterwards. `myRole` sends nothing
 * and answers from the members already in the directory.
 */
#include "app/model/features/RoomAdmin.h"

#include <algorithm>

#include "app/model/IgnoringAnswer.h"
#include "app/model/ServiceRequest.h"
#include "app/model/SessionScope.h"

namespace corvane::app::model {

namespace {

// Both lists are part of the body even when one is empty. Adding u1 gives
// {"add":[{"userId":"u1","role":"member"}],"remove":[]}.
kit::JSONValue memberChangeBody(kit::JSONValue::Array add, kit::JSONValue::Array remove) {
  return kit::JSONValue::Object{{"add", std::move(add)}, {"remove", std::move(remove)}};
}

kit::JSONValue memberEntry(const std::string& user, const std::string& role) {
  return kit::JSONValue::Object{{"userId", user}, {"role", role}};
}

// Ids as vectors made outside the coroutines' awaits: GCC 12 miscompiles a braced list there.
std::vector<std::string> idsOf(std::string first) { return std::vector<std::string>(1, std::move(first)); }
std::vector<std::string> idsOf(std::string first, std::string second) {
  std::vector<std::string> ids = idsOf(std::move(first));
  ids.push_back(std::move(second));
  return ids;
}

}  // namespace

async::Task<Done> RoomAdmin::storeSettings(std::string method, std::string room, std::optional<kit::JSONValue> body) {
  const std::shared_ptr<SessionScope> scope = access_.scope;
  SettingsRequests& asked = settingsRequests_[room];
  // Requests of an ended session never came back to count themselves out.
  if (asked.scope != scope.get()) asked = SettingsRequests{scope.get()};
  // Answers may arrive in another order than the service handled the requests, so none of an
  // overlapping group can be taken as the newest. For a PUT and a GET, the second call raises the
  // count to 2 and sets the flag; the first to end leaves 1 and stores nothing; the last reaches 0
  // and reads again.
  if (++asked.inFlight > 1) asked.overlapped = true;
  Outcome<kit::Bytes> answer = co_await serviceRequest(scope, access_.transport, std::move(method),
                                                       "/rooms/{}/settings", idsOf(room), std::move(body));
  // The session ended meanwhile, perhaps with the model: nothing of it is touched.
  if (scope != nullptr && !scope->current()) co_return std::unexpected(Failure::cancelled());
  // A failed request and an answer that does not decode both become a failure here instead of
  // returning early, so the count below is taken back in either case.
  Outcome<RoomSettings> settings = answer ? decodedAnswer(decodeRoomSettings(answerText(*answer)))
                                          : Outcome<RoomSettings>(std::unexpected(std::move(answer.error())));
  SettingsRequests& requests = settingsRequests_[room];
  --requests.inFlight;
  // Another request still under way: the read after the last one stores what they left.
  if (requests.inFlight > 0) {
    if (!settings) co_return std::unexpected(std::move(settings.error()));
    co_return Done{};
  }
  const bool readAgain = requests.overlapped;
  // Cleared before the nested call, which would otherwise find the flag still set at its own end
  // and read again without stopping.
  requests.overlapped = false;
  if (readAgain) {
    Done read = co_await storeSettings("GET", room, std::nullopt);
    // The read failed: this answer is the newest the model has.
    if (!read && settings) store(room, std::move(*settings));
  } else if (settings) {
    store(room, std::move(*settings));
  }
  // The caller hears the result of its own request only: a second read that fails does not turn a
  // successful save into a failure.
  if (!settings) co_return std::unexpected(std::move(settings.error()));
  co_return Done{};
}

void RoomAdmin::store(const std::string& room, RoomSettings settings) {
  directory_.roomSettings.edit(
      [&](std::map<std::string, RoomSettings>& all) { all.insert_or_assign(room, std::move(settings)); });
}

async::Task<Done> RoomAdmin::loadSettings(std::string room) {
  return storeSettings("GET", std::move(room), std::nullopt);
}

// The answer to the PUT is decoded and stored like that of a GET, so the directory takes the
// settings the service returned, not the `body` that was sent.
async::Task<Done> RoomAdmin::saveSettings(std::string room, kit::JSONValue::Object body) {
  return storeSettings("PUT", std::move(room), kit::JSONValue(std::move(body)));
}

async::Task<Outcome<std::vector<Hook>>> RoomAdmin::hooks(std::string room) {
  const std::shared_ptr<SessionScope> scope = access_.scope;
  Outcome<kit::Bytes> answer =
      co_await serviceRequest(scope, access_.transport, "GET", "/rooms/{}/hooks", idsOf(std::move(room)));
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  co_return decodedAnswer(decodeHookList(answerText(*answer)));
}

async::Task<Outcome<std::string>> RoomAdmin::createHook(std::string room, std::string name) {
  const std::shared_ptr<SessionScope> scope = access_.scope;
  kit::JSONValue body = kit::JSONValue::Object{{"name", std::move(name)}};
  Outcome<kit::Bytes> answer = co_await serviceRequest(scope, access_.transport, "POST", "/rooms/{}/hooks",
                                                       idsOf(std::move(room)), std::move(body));
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  Outcome<std::string> hookPath = decodedAnswer(decodeCreatedHookPath(answerText(*answer)));
  if (!hookPath) co_return std::unexpected(std::move(hookPath.error()));
  // The service answers with a path only. It is appended to the root as it is, with no slash put
  // between them.
  co_return apiRoot_ + *hookPath;
}

async::Task<Done> RoomAdmin::deleteHook(std::string room, std::string hook) {
  const std::shared_ptr<SessionScope> scope = access_.scope;
  // The ids fill the placeholders in order, so the room has to come before the hook.
  Outcome<kit::Bytes> answer = co_await serviceRequest(scope, access_.transport, "DELETE", "/rooms/{}/hooks/{}",
                                                       idsOf(std::move(room), std::move(hook)));
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  co_return Done{};
}

async::Task<Done> RoomAdmin::deleteRoom(std::string room) {
  const std::shared_ptr<SessionScope> scope = access_.scope;
  Outcome<kit::Bytes> answer = co_await serviceRequest(scope, access_.transport, "DELETE", "/rooms/{}", idsOf(room));
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  // The list is copied after the await and written back with no other await between, so changes
  // made to it while the request ran are kept. A failed request has returned before this and
  // leaves the room listed.
  std::vector<RoomSummary> rooms = directory_.rooms.get();
  std::erase_if(rooms, [&room](const RoomSummary& entry) { return entry.roomId == room; });
  directory_.rooms.set(std::move(rooms));
  // `room` is moved only here, because the erase above still compares against it.
  directory_.noteRemoved(std::move(room));
  co_return Done{};
}

// The answer's content is not read: after a change that succeeded, the members come from a fresh
// load. A failed change returns before that load and its failure goes to the caller.
async::Task<Done> RoomAdmin::changeMembers(std::string room, kit::JSONValue body) {
  const std::shared_ptr<SessionScope> scope = access_.scope;
  Outcome<kit::Bytes> answer =
      co_await serviceRequest(scope, access_.transport, "POST", "/rooms/{}/members", idsOf(room), std::move(body));
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  // A reload that fails keeps the members shown: the change itself held.
  co_return co_await asOutcome(scope->guard(ignoringAnswer(membership_.load(std::move(room)))));
}

async::Task<Done> RoomAdmin::addMembers(std::string room, std::vector<std::string> users) {
  // Nobody to add counts as success and sends no request.
  if (users.empty()) co_return Done{};
  kit::JSONValue::Array add;
  for (const std::string& user : users) add.push_back(memberEntry(user, "member"));
  co_return co_await changeMembers(std::move(room), memberChangeBody(std::move(add), {}));
}

async::Task<Done> RoomAdmin::removeMember(std::string room, std::string user) {
  // A removal names the user by the bare id, while an entry to add is an object with id and role.
  return changeMembers(std::move(room), memberChangeBody({}, {kit::JSONValue(std::move(user))}));
}

async::Task<Done> RoomAdmin::setRole(std::string room, std::string user, std::string role) {
  // A role change travels as an add with the new role, so setting u1 to "member" sends the same
  // body as adding u1.
  return changeMembers(std::move(room), memberChangeBody({memberEntry(user, role)}, {}));
}

std::optional<MemberRole> RoomAdmin::myRole(const std::string& room) const {
  const auto& members = directory_.members.get();
  const auto found = members.find(room);
  // Members not loaded for this room and an own id missing among them both answer nullopt, so a
  // caller cannot take nullopt as proof that the user is not in the room.
  if (found == members.end()) return std::nullopt;
  const std::string own = access_.session ? access_.session->userId() : std::string();
  for (const RoomMember& member : found->second) {
    if (member.userId == own) return memberRole(member.role);
  }
  return std::nullopt;
}

}  // namespace corvane::app::model
