#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "app/kit/http/JSONValue.h"

namespace corvane::app::platform {

// A notification payload with every value as text: text values unchanged, any other value as its
// compact JSON (3, 1.5, true, null, {"a":1}).
using FlatPayload = std::map<std::string, std::string>;

FlatPayload flattenPayload(const kit::JSONValue::Object& payload);

// Turns a received notification's payload into one of the caller's destinations: the route named
// by the payload's "type" gets the whole flattened payload. A payload without "type", or whose
// "type" names no route, gives nothing. The route functions must be safe to call from any thread.
template <class T>
class NotificationRouter {
 public:
  using Route = std::function<std::optional<T>(const FlatPayload&)>;

  explicit NotificationRouter(std::map<std::string, Route> routes) : routes_(std::move(routes)) {}

  std::optional<T> route(const kit::JSONValue::Object& payload) const {
    const FlatPayload flat = flattenPayload(payload);
    const auto type = flat.find("type");
    if (type == flat.end()) return std::nullopt;
    const auto found = routes_.find(type->second);
    if (found == routes_.end() || !found->second) return std::nullopt;
    return found->second(flat);
  }

  const std::map<std::string, Route>& routes() const noexcept { return routes_; }

 private:
  std::map<std::string, Route> routes_;
};

}  // namespace corvane::app::platform
