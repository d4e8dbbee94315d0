// The application endpoints of room administration and of the organisation's assistants: a
// room's shared settings, its webhooks and its deletion; assistants and AI provider connections.
// Ids come from counters and times from the request's clock, so the journal's replay rebuilds
// the same state.
#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "account/link_ids.h"
#include "devservice/logic/hook_address.h"
#include "devservice/logic/kept_requests.h"
#include "devservice/logic/service_state.h"
#include "devservice/logic/utc_text.h"
#include "json/read.h"
#include "json/write.h"

namespace corvane::devservice {
namespace {

// The built-in assistant every organisation has; it cannot be changed or removed here.
constexpr std::size_t kMaxHooksPerRoom = 10;

// Code points of UTF-8 text: every byte but a continuation byte starts one.
std::size_t hook_name_characters(std::string_view name) {
  // "é" is the bytes 0xC3 0xA9. Masked with 0xC0 they give 0xC0 and 0x80, so only the first is
  // counted and the name has one character.
  return static_cast<std::size_t>(
      std::ranges::count_if(name, [](char byte) { return (static_cast<unsigned char>(byte) & 0xC0U) != 0x80U; }));
}

// "aiContext" (text) by any member; "trellan" and "trellanProjects" (lists of text) by owners and
// moderators; anything else is refused.
std::optional<HttpResponse> settings_refusal(const json::Value::Object& given, bool manager) {
  // Runs over the whole object before anything is stored, so one bad key refuses the entire save.
  // Types are checked before the role: a plain member who sends a malformed list gets 400 and one
  // who sends a proper list gets 403. An empty list passes, which is how a choice is cleared.
  for (const auto& [key, value] : given) {
    if (key == "aiContext") {
      if (value.as_text() == nullptr) return refused_saying(400, "aiContext is text.");
      continue;
    }
    if (key != "trellan" && key != "trellanProjects") return refused_saying(400, "Unknown setting " + key + ".");
    const json::Value::Array* list = value.as_array();
    if (list == nullptr || !std::ranges::all_of(*list, [](const json::Value& item) { return item.as_text() != nullptr; })) {
      return refused_saying(400, key + " is a list of text.");
    }
    if (!manager) return refused_saying(403, "Only owners and moderators choose the alerts.");
  }
  return std::nullopt;
}

// The operations platform's projects, when the service names some: what a settings answer adds.
json::Value::Object with_platform(json::Value::Object settings, const ServiceOptions& options) {
  // Works on its own copy of the settings, so the added members appear in the answer and are never
  // stored. Clients can't save them either, as settings_refusal doesn't know their names.
  if (options.trellan_projects.empty()) return settings;
  json::Value::Array projects;
  for (const auto& [slug, name] : options.trellan_projects) {
    projects.emplace_back(json::Value::Object{{"name", name}, {"slug", slug}});
  }
  settings.insert_or_assign("trellanAvailable", true);
  settings.insert_or_assign("projects", std::move(projects));
  return settings;
}

// The id that assistants compares with the path to refuse changes to this entry.
constexpr std::string_view kBuiltInAssistant = "ai";

std::optional<json::Value::Object> body_object(const HttpRequest& request) {
  auto parsed = json::parse_json_value(body_of(request));
  if (!parsed) return std::nullopt;
  const json::Value::Object* object = parsed->as_object();
  if (object == nullptr) return std::nullopt;
  // Returned as a copy, because the object belongs to the parsed value, which ends with this
  // function.
  return *object;
}

// Null means either that the key is missing or that its value isn't text; callers treat both
// alike. The pointer leads into the object, so it is good only while that entry stays.
const std::string* text_field(const json::Value::Object& object, std::string_view key) {
  const auto found = object.find(std::string(key));
  return found == object.end() ? nullptr : found->second.as_text();
}

// A PUT merges the given keys into the stored settings and then goes on to the same answer as a
// GET, so the client sees the merged result.
HttpResponse room_settings(const RouteContext& context, const HttpRequest& request, const RoomEntry& room) {
  auto& all = context.state.app_admin.room_settings;
  if (request.method == "PUT") {
    // Refuses an oversized body before parsing it. The merged document is measured separately
    // below, since small saves of different keys can add up.
    if (body_of(request).size() > kMaxDocumentBytes) return refused(413, "settings are larger than 64 KiB");
    std::optional<json::Value::Object> given = body_object(request);
    if (!given) return refused(400, "settings are a JSON object");
    if (auto refusal = settings_refusal(*given, manages(context.state, room, context.user))) return *refusal;
    const auto found = all.find(room.id);
    // Merges into a copy, so a refusal for size leaves the stored settings as they were.
    json::Value::Object merged = found != all.end() ? found->second : json::Value::Object{};
    if (!merged.contains("aiContext")) merged.emplace("aiContext", std::string());
    // Keys not sent keep their values. With "aiContext": "x" and "trellan": ["a"] stored, a PUT of
    // "trellan": [] empties that list and leaves "x" alone.
    for (auto& [key, value] : *given) merged.insert_or_assign(key, std::move(value));
    // The whole document is capped, not only one save of it.
    if (json::json_text(json::Value(merged)).size() > kMaxDocumentBytes) {
      return refused(413, "settings are larger than 64 KiB");
    }
    all.insert_or_assign(room.id, std::move(merged));
  } else if (request.method != "GET") {
    return wrong_method();
  }
  // Looked up again because the PUT above may have just created the entry. A room with nothing
  // saved answers with an empty "aiContext", the same shape as after a first save.
  const auto found = all.find(room.id);
  json::Value::Object stored = found != all.end() ? found->second : json::Value::Object{{"aiContext", std::string()}};
  return object_answer(200, with_platform(std::move(stored), context.options));
}

// Leaves out the posting address. Only the answer to the request that makes a hook contains it, so
// it can't be read from the list later.
json::Value hook_json(const HookEntry& hook) {
  return json::Value::Object{{"botUser", hook_user(hook.id)},
                             {"createdAt", hook.created_at},
                             {"createdBy", hook.created_by},
                             {"id", hook.id},
                             {"name", hook.name}};
}

// The hook's sender leaves the room with it: its devices get the service's Remove proposals.
void remove_hook_member(const RouteContext& context, RoomEntry& room, const std::string& user) {
  std::erase(room.members, user);
  room.roles.erase(user);
  std::vector<std::string> devices;
  // Devices are found by their person, since a room's member list names people. They stay in the
  // service's state; only this room is asked to remove them.
  for (const auto& [id, device] : context.state.devices) {
    if (device.user == user) devices.push_back(id);
  }
  propose_removes(context.state, context.options, context.now, room, devices);
}

// Three path parts mean the room's hooks as a whole, to list or add to; a fourth is the id of one
// hook to delete. The role check comes before all of these, so plain members can't list the hooks
// either.
HttpResponse room_hooks(const RouteContext& context, const HttpRequest& request,
                        const std::vector<std::string_view>& parts, RoomEntry& room) {
  AppAdminState& admin = context.state.app_admin;
  const std::string type = room_type(context.state, room);
  if ((type != "group" && type != "channel") || !manages(context.state, room, context.user)) {
    return refused_saying(403, "Only owners and moderators of a group or channel manage its webhooks.");
  }
  if (parts.size() == 4) {
    if (request.method != "DELETE") return wrong_method();
    const auto found = admin.hooks.find(parts[3]);
    // A hook of another room is answered like one that doesn't exist. Managing one room gives no
    // way to delete the hooks of another by naming their ids.
    if (found == admin.hooks.end() || found->second.room != room.id) return not_found();
    // Worked out before the erase, which makes found unusable.
    const std::string user = hook_user(found->second.id);
    admin.hooks.erase(found);
    remove_hook_member(context, room, user);
    return {204, ""};
  }
  if (parts.size() != 3) return not_found();
  if (request.method == "GET") {
    json::Value::Array hooks;
    for (const auto& [id, hook] : admin.hooks) {
      if (hook.room == room.id) hooks.push_back(hook_json(hook));
    }
    return object_answer(200, json::Value::Object{{"hooks", std::move(hooks)}});
  }
  if (request.method != "POST") return wrong_method();
  std::optional<json::Value::Object> given = body_object(request);
  const std::string* name = given ? text_field(*given, "name") : nullptr;
  if (name == nullptr) return refused(400, "a hook needs a name");
  if (hook_name_characters(*name) > kMaxHookNameCharacters) {
    return refused_saying(400, "A webhook's name can be up to " + std::to_string(kMaxHookNameCharacters) + " characters.");
  }
  // Counts this room's hooks only; other rooms don't use up its allowance. With nine kept, a tenth
  // is allowed and the next is refused.
  const auto kept = std::ranges::count_if(admin.hooks, [&room](const auto& entry) { return entry.second.room == room.id; });
  if (static_cast<std::size_t>(kept) >= kMaxHooksPerRoom) {
    // The number is written out in this text, so it has to change together with kMaxHooksPerRoom.
    return refused_saying(409, "A conversation can have up to 10 webhooks.");
  }
  // Made before the counter moves, so a failure here leaves the state untouched. With next_hook at
  // 3, the token is made for "hook-3", the entry below takes that same id, and the counter goes to
  // 4. Both must use the same number, or the address would not lead to the hook.
  const std::string token_of_next = hook_token(context.state.hook_key.view(), "hook-" + std::to_string(admin.next_hook));
  if (token_of_next.empty()) return refused(500, "the hook's address could not be made");
  const std::string id = "hook-" + std::to_string(admin.next_hook++);
  admin.hooks.emplace(id, HookEntry{id, room.id, *name, context.user, utc_text(context.now)});
  // Its posts come from a member of the room of its own, encrypted like everyone else's.
  if (std::ranges::find(room.members, hook_user(id)) == room.members.end()) room.members.push_back(hook_user(id));
  // The posting address lies under the API root, outside the chat API.
  return object_answer(201, json::Value::Object{{"path", std::string(kHookPathPrefix) + token_of_next}});
}

// Being a moderator is not enough here, unlike for settings and hooks. The room's hook members
// need no removal of their own, as the member list goes with the room.
HttpResponse delete_room(const RouteContext& context, const RoomEntry& room) {
  if (authority_of(context.state, room, context.user) != "owner") return refused_saying(403, "Only an owner can delete the conversation.");
  // Copied because erasing the room destroys room.id, while the id is still needed for the
  // erasures. Nothing may use the room after that.
  const std::string id = room.id;
  AppAdminState& admin = context.state.app_admin;
  // Settings and hooks are kept outside the room and only refer to it by id, so they have to be
  // removed separately or they would outlive it.
  admin.room_settings.erase(id);
  std::erase_if(admin.hooks, [&id](const auto& entry) { return entry.second.room == id; });
  context.state.rooms.erase(id);
  return {204, ""};
}

// Built for each answer and not stored among admin.assistants, so it can't be found there for a
// change or a deletion.
json::Value::Object builtin_assistant() {
  return json::Value::Object{{"builtIn", true},
                             {"dailyLimit", std::uint64_t{0}},
                             {"enabled", true},
                             {"handle", "ai"},
                             {"id", std::string(kBuiltInAssistant)},
                             {"model", "@cf/deepseek-ai/deepseek-v4.1-flash-1017"},
                             {"name", "Corvane AI"},
                             {"provider", "workers-ai"},
                             {"userId", "bot:ai"}};
}

json::Value::Object assistant_json(const AppAdminState& admin, const AssistantEntry& assistant) {
  json::Value::Object out = assistant.fields;
  // These three are set after the kept fields are copied, so the service's own values win.
  out.insert_or_assign("id", assistant.id);
  out.insert_or_assign("userId", "bot:" + assistant.id);
  out.insert_or_assign("builtIn", false);
  if (const std::string* connection = text_field(out, "connection")) {
    const auto found = admin.ai_connections.find(*connection);
    // The connection may have been deleted since the assistant was saved. The assistant then still
    // names it, but is shown without a key hint.
    if (found != admin.ai_connections.end()) {
      out.insert_or_assign("keyHint", found->second.key_hint);
    }
  }
  return out;
}

// Takes the keys an assistant keeps from `given`; false when one has the wrong type.
bool take_assistant_fields(json::Value::Object& fields, const json::Value::Object& given) {
  // Stops at the first wrong type with the earlier keys already taken, so callers pass a working
  // copy and drop it on false. Unknown keys are skipped without an error, which keeps "id",
  // "userId" and "builtIn" from being set by a client. Keys that aren't sent keep the value
  // already in fields.
  for (const auto& [key, value] : given) {
    if (key == "name" || key == "handle" || key == "provider" || key == "model" || key == "connection") {
      if (value.as_text() == nullptr) return false;
    } else if (key == "enabled") {
      if (value.as_bool() == nullptr) return false;
    } else if (key == "dailyLimit") {
      if (value.as_unsigned() == nullptr && value.as_signed() == nullptr) return false;
    } else {
      continue;
    }
    fields.insert_or_assign(key, value);
  }
  return true;
}

// Whether the caller is one of the service's admins (none are named without --admin).
bool is_admin(const RouteContext& context) {
  const std::vector<std::string>& admins = context.options.admins;
  return std::find(admins.begin(), admins.end(), context.user) != admins.end();
}

// Whether the caller manages the organisation's assistants and AI connections: everyone while no
// admin is named.
bool can_manage(const RouteContext& context) { return context.options.admins.empty() || is_admin(context); }

// The list is open to everyone and comes before the permission check; "canManage" tells the client
// whether to offer changes. Everything after that check is for managers only.
HttpResponse assistants(const RouteContext& context, const HttpRequest& request,
                        const std::vector<std::string_view>& parts) {
  AppAdminState& admin = context.state.app_admin;
  if (parts.size() == 1 && request.method == "GET") {
    // The built-in assistant comes first, followed by the stored ones in the order of their ids.
    json::Value::Array list{json::Value(builtin_assistant())};
    for (const auto& [id, assistant] : admin.assistants) list.emplace_back(assistant_json(admin, assistant));
    return object_answer(200, json::Value::Object{{"assistants", std::move(list)}, {"canManage", can_manage(context)}});
  }
  if (!can_manage(context)) return refused(403, "only an admin manages assistants");
  // Filled only for POST and PUT. The uses below are each behind a method check, so it is never
  // read while empty.
  std::optional<json::Value::Object> given;
  if (request.method == "POST" || request.method == "PUT") {
    given = body_object(request);
    if (!given) return refused(400, "an assistant is a JSON object");
  }
  if (parts.size() == 1) {
    if (request.method != "POST") return wrong_method();
    // The defaults go in first, so that values sent by the client replace them.
    json::Value::Object fields{{"dailyLimit", std::uint64_t{0}}, {"enabled", true}};
    if (!take_assistant_fields(fields, *given)) return refused(400, "an assistant field has the wrong type");
    // Only making an assistant checks for these. A later PUT can replace them with other text but
    // has no way to remove them, so they stay present.
    for (const char* key : {"name", "handle", "provider", "model"}) {
      if (text_field(fields, key) == nullptr) return refused(400, std::string("an assistant needs a ") + key);
    }
    // The number is taken only once all checks have passed; a refused request uses none up.
    // Deleting an assistant doesn't free its number.
    const std::string id = "assistant-" + std::to_string(admin.next_assistant++);
    const AssistantEntry& made = admin.assistants.emplace(id, AssistantEntry{id, std::move(fields)}).first->second;
    return object_answer(201, assistant_json(admin, made));
  }
  if (parts.size() != 2) return not_found();
  // Tested before the lookup, which would not find it and would answer 404 instead of saying why.
  if (parts[1] == kBuiltInAssistant) return refused(403, "the built-in assistant stays as it is");
  const auto found = admin.assistants.find(parts[1]);
  if (found == admin.assistants.end()) return not_found();
  if (request.method == "DELETE") {
    admin.assistants.erase(found);
    return {204, ""};
  }
  if (request.method != "PUT") return wrong_method();
  // Changes are made on a copy and moved in only when every field is acceptable, so a refused PUT
  // leaves the assistant whole. Only the keys sent are replaced.
  json::Value::Object fields = found->second.fields;
  if (!take_assistant_fields(fields, *given)) return refused(400, "an assistant field has the wrong type");
  found->second.fields = std::move(fields);
  return object_answer(200, assistant_json(admin, found->second));
}

// With an id in the path it deletes one connection; without one it lists them or adds another.
// Listing shows the hint of each key and not who made the connection.
HttpResponse ai_connections(const RouteContext& context, const HttpRequest& request,
                            const std::vector<std::string_view>& parts) {
  AppAdminState& admin = context.state.app_admin;
  // The keys are the managers' business: others neither list nor change them.
  if (!can_manage(context)) return refused(403, "only an admin manages AI connections");
  if (parts.size() == 2) {
    if (request.method != "DELETE") return wrong_method();
    const auto found = admin.ai_connections.find(parts[1]);
    if (found == admin.ai_connections.end()) return not_found();
    // Another person's key is theirs: only its maker and the admins remove it.
    if (found->second.created_by != context.user && !is_admin(context)) {
      // When no admin is named, is_admin is false for everyone. All may then list and add
      // connections, but each can be deleted only by its maker.
      return refused(403, "only its maker or an admin deletes an AI connection");
    }
    admin.ai_connections.erase(found);
    return {204, ""};
  }
  if (parts.size() != 1) return not_found();
  if (request.method == "GET") {
    json::Value::Array list;
    for (const auto& [id, connection] : admin.ai_connections) {
      json::Value::Object entry{{"createdAt", connection.created_at},
                                {"id", connection.id},
                                {"keyHint", connection.key_hint},
                                {"label", connection.label},
                                {"provider", connection.provider}};
      // Left out, rather than null, for a connection that was made without an address.
      if (connection.base_url) entry.emplace("baseUrl", *connection.base_url);
      list.emplace_back(std::move(entry));
    }
    return object_answer(200, json::Value::Object{{"connections", std::move(list)}});
  }
  if (request.method != "POST") return wrong_method();
  std::optional<json::Value::Object> given = body_object(request);
  if (!given) return refused(400, "a connection is a JSON object");
  const std::string* provider = text_field(*given, "provider");
  const std::string* label = text_field(*given, "label");
  const std::string* api_key = text_field(*given, "apiKey");
  if (provider == nullptr || label == nullptr || api_key == nullptr || api_key->empty()) {
    return refused(400, "a connection needs a provider, a label and a key");
  }
  std::optional<std::string> base_url;
  // A "baseUrl" that isn't text is treated as absent, not refused.
  if (const std::string* given_base = text_field(*given, "baseUrl")) base_url = *given_base;
  const std::string id = "connection-" + std::to_string(admin.next_ai_connection++);
  // The key itself is not put in the entry, only what key_hint makes of it, so no later answer can
  // return it.
  admin.ai_connections.emplace(
      id, AiConnectionEntry{id, *provider, *label, base_url, key_hint(*api_key), utc_text(context.now), context.user});
  return object_answer(201, json::Value::Object{{"id", id}});
}

}  // namespace

// Needs at least two parts: exactly two mean the room itself, which is deleted, and only longer
// paths have a parts[2] to read. Anything but "settings" there is handled as hooks, so the caller
// must send only those names. After a deletion the caller's room reference is no longer valid.
HttpResponse route_room_admin(const RouteContext& context, const HttpRequest& request,
                              const std::vector<std::string_view>& parts, RoomEntry& room) {
  if (parts.size() == 2) return delete_room(context, room);
  if (parts[2] == "settings") return parts.size() == 3 ? room_settings(context, request, room) : not_found();
  return room_hooks(context, request, parts, room);
}

// An id that can't be a path id is turned away before either handler looks it up. Any first part
// other than "assistants" goes to the connections, so the caller decides which paths arrive here.
HttpResponse route_assistants(const RouteContext& context, const HttpRequest& request,
                              const std::vector<std::string_view>& parts) {
  if (parts.size() == 2 && !account::is_path_id(parts[1])) return not_found();
  if (parts[0] == "assistants") return assistants(context, request, parts);
  return ai_connections(context, request, parts);
}

// Hook entries keep no token. Making an address and recognising one both work from this key, so it
// has to be set before either, and a hook's address is matched against the key held at that
// moment.
void ChatService::set_hook_key(crypto::SecretBytes key) {
  const std::lock_guard lock(mutex_);
  state_->hook_key = std::move(key);
}

// Finds the hook that a posting address belongs to, or none. The result holds values rather than
// references into the state, so it can be used after the lock is released.
std::optional<HookTarget> ChatService::hook_at(std::string_view token) const {
  const std::lock_guard lock(mutex_);
  // Every hook is compared, in constant time, so the time taken says nothing about the token.
  std::optional<HookTarget> found;
  for (const auto& [id, hook] : state_->app_admin.hooks) {
    // The token check stands first in the condition on purpose: with !found in front, the
    // comparisons after a match would be skipped and the timing would depend on where the match
    // lies.
    if (is_hook_token(state_->hook_key.view(), id, token) && !found) {
      found = HookTarget{id, hook.room, hook_user(id), hook.name};
    }
  }
  return found;
}

}  // namespace corvane::devservice
