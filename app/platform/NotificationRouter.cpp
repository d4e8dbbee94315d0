#include "app/platform/NotificationRouter.h"

namespace corvane::app::platform {

FlatPayload flattenPayload(const kit::JSONValue::Object& payload) {
  FlatPayload flat;
  for (const auto& [key, value] : payload) {
    if (auto text = value.stringValue()) {
      flat.emplace(key, std::move(*text));
    } else {
      flat.emplace(key, value.dump());
    }
  }
  return flat;
}

}  // namespace corvane::app::platform
