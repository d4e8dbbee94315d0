/*
 * Creates the HTTP transport and the socket tasks from a single reading of the extra CA file
 * setting, so both get the same value.
 */
#include "app/kit/service/ApplicationNetwork.h"

namespace corvane::app::kit {

ApplicationNetwork ApplicationNetwork::make(const UserDefaults& defaults) {
  const std::optional<std::string> extraCAFile = defaults.extraCAFile();
  return ApplicationNetwork{std::make_shared<URLSessionTransport>(requestTimeout, extraCAFile),
                            std::make_shared<QtSocketTasks>(extraCAFile)};
}

}  // namespace corvane::app::kit
