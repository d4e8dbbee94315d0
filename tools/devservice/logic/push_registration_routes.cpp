// The push registrations the client posts for its device tokens: one record per person, platform
// and token, a repeat replacing the record. The service delivers no pushes; it only keeps them.
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "devservice/logic/service_state.h"
#include "json/read.h"

namespace corvane::devservice {
namespace {

constexpr const char* kRegistrationMembers[] = {"platform", "token", "environment", "appVersion", "bundleId"};

// The body's object when every named member is a string; nothing otherwise.
std::optional<json::Value::Object> text_members(const HttpRequest& request, std::span<const char* const> names) {
  auto body = json::parse_json_value(body_of(request));
  if (!body || !body->as_object()) return std::nullopt;
  json::Value::Object kept;
  for (const char* name : names) {
    const std::string* text = body->find_text(name);
    if (text == nullptr) return std::nullopt;
    kept.emplace(name, *text);
  }
  return kept;
}

std::string text_of(const json::Value::Object& object, const char* name) { return *object.at(name).as_text(); }

}  // namespace

HttpResponse route_push_registrations(const RouteContext& context, const HttpRequest& request,
                                      const std::vector<std::string_view>& parts) {
  if (parts.size() != 2 || parts[1] != "registrations") return not_found();
  if (request.method == "GET") {
    json::Value::Array listed;
    const auto found = context.state.push_registrations.find(context.user);
    if (found != context.state.push_registrations.end()) {
      for (const auto& [key, record] : found->second) listed.emplace_back(record);
    }
    return object_answer(200, {{"registrations", std::move(listed)}});
  }
  auto& mine = context.state.push_registrations[context.user];
  if (request.method == "POST") {
    auto record = text_members(request, kRegistrationMembers);
    if (!record) return refused(400, "a push registration needs platform, token, environment, appVersion and bundleId");
    mine[{text_of(*record, "platform"), text_of(*record, "token")}] = std::move(*record);
    return done();
  }
  if (request.method == "DELETE") {
    constexpr const char* kKeyMembers[] = {"platform", "token"};
    const auto key = text_members(request, kKeyMembers);
    if (!key) return refused(400, "removing a push registration needs platform and token");
    mine.erase({text_of(*key, "platform"), text_of(*key, "token")});
    return {204, ""};
  }
  return wrong_method();
}

}  // namespace corvane::devservice
