/*
 * Holds failures in the order they were asked for and gives each out once, to the first request
 * whose path matches.
 */
#include "devservice/server/injected_failures.h"

#include <algorithm>
#include <utility>

#include "devservice/logic/chat_service.h"
#include "json/write.h"

namespace corvane::devservice::server {

void InjectedFailures::fail_next(std::string path, std::uint16_t status, std::optional<std::string> code) {
  pending_.push_back({std::move(path), status, std::move(code)});
}

std::optional<HttpResponse> InjectedFailures::take(std::string_view path) {
  // Without a '?' find() gives npos and substr() keeps the whole path; "/me/prefs?x=1" becomes
  // "/me/prefs".
  const std::string_view bare = path.substr(0, path.find('?'));
  const auto found = std::find_if(pending_.begin(), pending_.end(), [&](const Failure& f) { return f.path == bare; });
  if (found == pending_.end()) return std::nullopt;
  json::Value::Object body{{"error", json::Value(std::string(ChatService::kInjectedError))}};
  if (found->code) body.insert_or_assign("code", json::Value(*found->code));
  HttpResponse answer{found->status, json::json_text(json::Value(std::move(body)))};
  // Erased after status and code are copied, as found points into the vector.
  pending_.erase(found);
  return answer;
}

}  // namespace corvane::devservice::server
