// The administration of one room: its shared settings, its webhooks, its members and their roles,
// its deletion, and the user's own role in it.
#include <algorithm>

#include "app/kit/service/APIError.h"
#include "app/kit/service/APIPath.h"
#include "app/model/FeatureAccess.h"

namespace corvane::app::model {

namespace {

// Sends the requests that administer one room and brings their answers back into the model. The
// AppModel methods at the end hand their anchor and arguments to free coroutines, which hold the
// model weakly and look it up again before they touch it after a wait. Settings are stored in the
// directory, a member change brings a reload of the members, and hooks go back to the caller
// without being stored. The session generation is noted before a request, so that a later step can
// tell whether the session is still the one that asked.
kit::JSONValue memberChangeBody(kit::JSONValue::Array add, kit::JSONValue::Array remove) {
  return kit::JSONValue::Object{{"add", std::move(add)}, {"remove", std::move(remove)}};
}

kit::JSONValue memberEntry(const std::string& user, const std::string& role) {
  return kit::JSONValue::Object{{"userId", user}, {"role", role}};
}

// Paths are built outside the coroutines' awaits: GCC 12 miscompiles a braced list there.
std::string settingsPathOf(const std::string& room) { return kit::apiPath("/rooms/{}/settings", {room}); }
std::string hooksPathOf(const std::string& room) { return kit::apiPath("/rooms/{}/hooks", {room}); }

// The common path of adding, removing and changing a role: the three differ only in the body they
// pass. The arguments are taken by value because they must live in the coroutine's frame across
// the waits.
async::Task<bool> changeRoomMembers(std::weak_ptr<ModelAnchor> anchor, std::string room, kit::JSONValue body) {
  // Each change has reloaded the room's members before it answers.
  auto reload = [room](AppModel& model) { return model.loadMembers(room); };
  std::vector<std::string> ids(1, room);
  co_return co_await FeatureAccess::reportedRequest(std::move(anchor), "POST", "/rooms/{}/members", std::move(ids),
                                                    std::move(body), std::move(reload));
}

async::Task<bool> addRoomMembers(std::weak_ptr<ModelAnchor> anchor, std::string room, std::vector<std::string> users) {
  // Nobody to add: nothing is sent and the members are not reloaded.
  if (users.empty()) co_return true;
  kit::JSONValue::Array add;
  // Each user becomes an object with the plain role: the users "a" and "b" give two "add" entries,
  // both with the role "member", and an empty "remove" list.
  for (const std::string& user : users) add.push_back(memberEntry(user, "member"));
  co_return co_await changeRoomMembers(std::move(anchor), std::move(room), memberChangeBody(std::move(add), {}));
}

// The answer as the room's settings record; a record that does not decode throws and stores nothing.
async::Task<void> storeRoomSettings(std::weak_ptr<ModelAnchor> anchor, std::string method, std::string room,
                                    std::optional<kit::JSONValue> body) {
  AppModel* model = FeatureAccess::alive(anchor);
  if (!model) co_return;
  // Noted before the wait and compared after it. The model can outlive a session, so finding it
  // alive does not prove that the answer still belongs to it.
  const std::uint64_t generation = model->sessionGeneration();
  std::string path = settingsPathOf(room);
  const kit::Bytes answer = co_await model->apiRequest(std::move(method), std::move(path), std::move(body));
  Decoded<RoomSettings> settings = decodeRoomSettings(featureBodyText(answer));
  // Thrown before the session is compared, so a record that does not decode reaches the caller
  // even when the session has changed meanwhile.
  if (!settings) throw kit::APIError::decoding(settings.error().message);
  model = FeatureAccess::alive(anchor);
  // The pointer from before the wait may be stale, hence the second lookup. An answer for an ended
  // session is dropped without an error.
  if (!model || model->sessionGeneration() != generation) co_return;
  model->directory().roomSettings.edit(
      [&](std::map<std::string, RoomSettings>& all) { all.insert_or_assign(room, std::move(*settings)); });
}

// Wraps the storing coroutine for reads that may fail unnoticed: a failed request and an
// unreadable record both end here, and the caller cannot tell them from success.
async::Task<void> loadRoomSettingsQuietly(std::weak_ptr<ModelAnchor> anchor, std::string room) {
  try {
    co_await storeRoomSettings(std::move(anchor), "GET", std::move(room), std::nullopt);
  } catch (...) {
    // The record shown stays as it was.
  }
}

// A dead model, a failed request and an unreadable list all give an empty list, so an empty result
// does not prove that the room has no hooks.
async::Task<std::vector<Hook>> fetchHooks(std::weak_ptr<ModelAnchor> anchor, std::string room) {
  AppModel* model = FeatureAccess::alive(anchor);
  if (!model) co_return std::vector<Hook>{};
  try {
    std::string path = hooksPathOf(room);
    const kit::Bytes answer = co_await model->apiRequest("GET", std::move(path));
    Decoded<std::vector<Hook>> hooks = decodeHookList(featureBodyText(answer));
    // A list that does not decode is not thrown; control falls through to the empty list at the
    // end.
    if (hooks) co_return std::move(*hooks);
  } catch (...) {
    // An empty list, without a banner.
  }
  co_return std::vector<Hook>{};
}

async::Task<std::optional<std::string>> createRoomHook(std::weak_ptr<ModelAnchor> anchor, std::string room,
                                                       std::string name) {
  AppModel* model = FeatureAccess::alive(anchor);
  if (!model) co_return std::nullopt;
  const std::uint64_t generation = model->sessionGeneration();
  // Hooks post to the service's API root itself, not to the chat base beneath it.
  const std::string root = FeatureAccess::services(*model).deployment.apiRoot;
  std::optional<std::string> address;
  // Carries the exception out of the handler, so that success and failure pass through the same
  // report call below.
  std::exception_ptr failure;
  try {
    std::string requestPath = hooksPathOf(room);
    kit::JSONValue body = kit::JSONValue::Object{{"name", std::move(name)}};
    const kit::Bytes answer = co_await model->apiRequest("POST", std::move(requestPath), std::move(body));
    Decoded<std::string> hookPath = decodeCreatedHookPath(featureBodyText(answer));
    if (!hookPath) throw kit::APIError::decoding(hookPath.error().message);
    // The two parts are joined as they are: the root "R" and the path "/h/1" give "R/h/1". No
    // slash is put between them.
    address = root + *hookPath;
  } catch (...) {
    failure = std::current_exception();
  }
  // Called after success too, with a null pointer. Whenever it answers false the caller gets no
  // address, even if the service has created the hook.
  if (!FeatureAccess::report(anchor, generation, failure)) co_return std::nullopt;
  co_return address;
}

async::Task<bool> deleteRoomEntry(std::weak_ptr<ModelAnchor> anchor, std::string room) {
  AppModel* model = FeatureAccess::alive(anchor);
  if (!model) co_return false;
  const std::uint64_t generation = model->sessionGeneration();
  std::exception_ptr failure;
  try {
    std::string path = kit::apiPath("/rooms/{}", std::vector<std::string>(1, room));
    // The content of the answer is not read; not throwing is what counts as success.
    co_await model->apiRequest("DELETE", std::move(path));
  } catch (...) {
    failure = std::current_exception();
  }
  if (!FeatureAccess::report(anchor, generation, failure)) co_return false;
  // Looked up again, since the pointer taken before the request may no longer be valid. No wait
  // lies between the report and this use.
  model = FeatureAccess::alive(anchor);
  // Only the list: the room's log, members and settings stay until they are refreshed.
  std::vector<RoomSummary> rooms = model->rooms();
  // Works on a copy of the list, which is then set once as a whole. If the room is already gone
  // from it, nothing is erased and the same list is set.
  std::erase_if(rooms, [&room](const RoomSummary& entry) { return entry.roomId == room; });
  model->directory().rooms.set(std::move(rooms));
  co_return true;
}

}  // namespace

async::Task<void> AppModel::loadRoomSettings(std::string room) {
  return loadRoomSettingsQuietly(anchor_, std::move(room));
}

// Unlike loading, saving does not swallow failures: whoever awaits this receives the exception.
// What is stored afterwards is the record in the service's answer, not the body sent.
async::Task<void> AppModel::saveRoomSettings(std::string room, kit::JSONValue::Object body) {
  return storeRoomSettings(anchor_, "PUT", std::move(room), kit::JSONValue(std::move(body)));
}

async::Task<std::vector<Hook>> AppModel::loadHooks(std::string room) { return fetchHooks(anchor_, std::move(room)); }

async::Task<std::optional<std::string>> AppModel::createHook(std::string room, std::string name) {
  return createRoomHook(anchor_, std::move(room), std::move(name));
}

async::Task<bool> AppModel::deleteHook(std::string room, std::string id) {
  // The ids fill the placeholders in order, room first. No reload is passed along, so a hook list
  // the caller already holds stays as it is.
  return FeatureAccess::reportedRequest(anchor_, "DELETE", "/rooms/{}/hooks/{}", {std::move(room), std::move(id)},
                                        std::nullopt);
}

async::Task<bool> AppModel::deleteRoom(std::string room) { return deleteRoomEntry(anchor_, std::move(room)); }

async::Task<bool> AppModel::addMembers(std::string room, std::vector<std::string> users) {
  return addRoomMembers(anchor_, std::move(room), std::move(users));
}

async::Task<bool> AppModel::removeMember(std::string room, std::string user) {
  // "remove" takes bare user ids, whereas "add" takes objects with an id and a role: removing "a"
  // sends an empty "add" and the list ["a"].
  return changeRoomMembers(anchor_, std::move(room), memberChangeBody({}, {kit::JSONValue(std::move(user))}));
}

async::Task<bool> AppModel::setRole(std::string room, std::string user, std::string role) {
  // A role change is an "add" of someone already there, with the new role.
  return changeRoomMembers(anchor_, std::move(room), memberChangeBody({memberEntry(user, role)}, {}));
}

std::optional<std::string> AppModel::myRole(const std::string& room) const {
  const auto found = members().find(room);
  // No entry means that the members have not been loaded. The result is then the same as for a
  // user who is not among them, so no role does not prove that the user is outside the room.
  if (found == members().end()) return std::nullopt;
  const std::string own = session_ ? session_->userId() : std::string();
  for (const RoomMember& member : found->second) {
    if (member.userId == own) return member.role;
  }
  return std::nullopt;
}

}  // namespace corvane::app::model
