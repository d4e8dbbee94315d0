// The caller's own devices as the account's device list shows them, removing one of them, and the
// security activity the service records.
#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "account/link_ids.h"
#include "devservice/logic/service_state.h"
#include "devservice/logic/utc_text.h"
#include "json/write.h"

namespace corvane::devservice {

// In the order the devices were added ("device-10" comes after "device-9"), each with the time it
// was added.
HttpResponse list_devices(const RouteContext& context) {
  std::vector<const StoredDeviceEntry*> mine;
  for (const auto& [id, device] : context.state.devices) {
    if (device.user == context.user) mine.push_back(&device);
  }
  std::ranges::sort(mine, {}, &StoredDeviceEntry::registration);
  json::Value::Array devices;
  for (const StoredDeviceEntry* device : mine) {
    devices.emplace_back(json::Value::Object{
        {"createdAt", device->added_at}, {"device", device->id}, {"kind", device->certificate.cert.kind}});
  }
  return {200, json::json_text(json::Value(json::Value::Object{{"devices", std::move(devices)}}))};
}

// The device leaves the service: its registration, its key packages, its connections and its
// leaves in every room's group (through the service's Remove proposals). Its certificate and link
// stay readable, so that the history it wrote can still be checked.
HttpResponse remove_device(const RouteContext& context, std::string_view id) {
  if (!account::is_path_id(id)) return not_found();
  ServiceState& state = context.state;
  const auto found = state.devices.find(id);
  if (found == state.devices.end()) return not_found();
  if (found->second.user != context.user) return refused(403, "not your device");
  const std::string device = found->first;
  for (auto& [room_id, room] : state.rooms) {
    if (room.has_member(context.user)) propose_removes(state, context.options, context.now, room, {device});
  }
  for (auto& [connection_id, connection] : state.connections) {
    if (connection.device != device || !connection.open) continue;
    connection.open = false;
    connection.outgoing.clear();
    if (connection.wake) state.after_request.emplace_back(connection.wake);
  }
  state.removed_devices.insert_or_assign(device, RemovedDeviceEntry{found->second.certificate, found->second.link});
  state.devices.erase(found);
  note_security_event(state, context.now, context.user, "device.removed", device);
  return {204, ""};
}

void note_security_event(ServiceState& state, std::int64_t now, const std::string& user, std::string type,
                         std::optional<std::string> device) {
  const std::uint64_t id = state.security_events.size() + 1;
  state.security_events.push_back({id, utc_text(now), std::move(type), user, std::move(device)});
}

HttpResponse security_events(const RouteContext& context, const HttpRequest& request) {
  if (request.method != "GET") return wrong_method();
  const std::string scope = query_value(request.path, "scope").value_or("me");
  if (scope != "me" && scope != "org") return refused(400, "scope is me or org");
  json::Value::Array events;
  for (const SecurityEvent& event : context.state.security_events) {
    if (scope == "me" && event.user != context.user) continue;
    json::Value::Object entry{{"at", event.at}, {"id", event.id}, {"type", event.type}};
    if (scope == "org") entry.emplace("user", event.user);
    if (event.device) entry.emplace("device", *event.device);
    events.emplace_back(std::move(entry));
  }
  return {200, json::json_text(json::Value(json::Value::Object{{"events", std::move(events)}}))};
}

}  // namespace corvane::devservice
