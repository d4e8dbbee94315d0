#include "app/desktop/shell/SingleInstance.h"

#include <string_view>

#include "app/desktop/components/DesktopLog.h"

namespace corvane::app::desktop {

std::optional<std::string> schemeArgument(const std::vector<std::string>& arguments) {
  const std::string prefix = std::string(kAppScheme) + ":";
  for (std::size_t index = 1; index < arguments.size(); ++index) {
    if (arguments[index].starts_with(prefix)) return arguments[index];
  }
  return std::nullopt;
}

InstanceRole claimInstance(kit::CallbackListener& listener, const std::vector<std::string>& arguments,
                           const std::function<bool(const std::string& url)>& handOff, bool holdsStores) {
  if (!holdsStores) {
    if (handOff(schemeArgument(arguments).value_or(kShowRequest))) return InstanceRole::handedOff;
    qCWarning(lcDesktop) << "another process holds this user's chat stores and took nothing of this launch";
    return InstanceRole::alreadyRunning;
  }
  if (const std::optional<std::string> address = schemeArgument(arguments)) {
    if (handOff(*address)) return InstanceRole::handedOff;
    // Nobody took it: this process becomes the running instance, and the address is dropped.
    qCWarning(lcDesktop) << "no running instance took the launch's address: it is dropped";
    if (!listener.listen()) qCWarning(lcDesktop) << "listening for later launches failed";
    return InstanceRole::primary;
  }
  if (listener.listen()) return InstanceRole::primary;
  if (handOff(kShowRequest)) return InstanceRole::handedOff;
  qCWarning(lcDesktop) << "listening for later launches failed, and no running instance took this one";
  return InstanceRole::primary;
}

}  // namespace corvane::app::desktop
