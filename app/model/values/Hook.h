#pragma once
// A room's webhooks as the service lists them, and the answer to a hook's creation.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/values/DecodeError.h"

namespace corvane::app::model {

struct Hook {
  std::string id;
  std::string name;
  std::string botUser;  // the user id its posts appear under
  std::optional<std::string> createdBy{};
  std::optional<std::string> createdAt{};
  bool operator==(const Hook&) const = default;
};

// The hook list: {"hooks": [Hook]}, the key required.
Decoded<std::vector<Hook>> decodeHookList(std::string_view text);
// A creation's answer: {"path": text}, the key required; the path under the service's API root.
Decoded<std::string> decodeCreatedHookPath(std::string_view text);

}  // namespace corvane::app::model
