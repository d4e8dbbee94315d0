#pragma once
// A room's webhooks as the service lists them, and the answer to a hook's creation.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/values/DecodeError.h"

namespace corvane::app::model {

// The most characters (code points) of a webhook's name, as the service bounds it: a listed name
// is cut to them, and the name field takes no more.
inline constexpr std::size_t kMaxHookNameCharacters = 100;

struct Hook {
  std::string id;
  std::string name;
  std::string botUser;  // the user id its posts appear under
  std::optional<std::string> createdBy{};
  std::optional<std::string> createdAt{};
  bool operator==(const Hook&) const = default;
};

// The hook list: {"hooks": [Hook]}, the key required. Each name is cut to its first
// kMaxHookNameCharacters characters, so that a long one kept by the service lays out in no time.
Decoded<std::vector<Hook>> decodeHookList(std::string_view text);
// A creation's answer: {"path": text}, the key required; the path under the service's API root.
Decoded<std::string> decodeCreatedHookPath(std::string_view text);

}  // namespace corvane::app::model
