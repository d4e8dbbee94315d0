#include "app/desktop/shell/SingleInstance.h"

#include <string_view>

namespace corvane::app::desktop {

std::optional<std::string> schemeArgument(const std::vector<std::string>& arguments) {
  const std::string prefix = std::string(kAppScheme) + ":";
  for (std::size_t index = 1; index < arguments.size(); ++index) {
    if (arguments[index].starts_with(prefix)) return arguments[index];
  }
  return std::nullopt;
}

InstanceRole claimInstance(kit::CallbackListener& listener, const std::vector<std::string>& arguments,
                           const std::function<bool(const std::string& url)>& handOff) {
  if (const std::optional<std::string> address = schemeArgument(arguments)) {
    if (handOff(*address)) return InstanceRole::handedOff;
    // Nobody took it: this process becomes the running instance, and the address is dropped.
    listener.listen();
    return InstanceRole::primary;
  }
  if (listener.listen()) return InstanceRole::primary;
  return handOff(kShowRequest) ? InstanceRole::handedOff : InstanceRole::primary;
}

}  // namespace corvane::app::desktop
