#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/kit/http/SocketTask.h"

namespace corvane::app::kit {

// Web-socket connections over QWebSocket, all on one network thread of the factory's own. Each
// connection's incoming messages wait, in order, in a queue of its own until its reader takes
// them; nothing is called on the reader's behalf on the network thread.
class QtSocketTasks final : public SocketTaskFactory {
 public:
  // Trusts the system's CA certificates and those of the extra CA file (the setting's, else
  // CORVANE_EXTRA_CA_FILE's; see tlsConfiguration). Throws ExtraTrustError for an extra CA file
  // that cannot be used.
  explicit QtSocketTasks(const std::optional<std::string>& extraCAFileSetting = std::nullopt);
  ~QtSocketTasks() override;
  QtSocketTasks(const QtSocketTasks&) = delete;
  QtSocketTasks& operator=(const QtSocketTasks&) = delete;

  std::shared_ptr<SocketTask> make(HTTPRequest request, std::size_t maxMessageSize) override;

  struct Thread;

 private:
  std::shared_ptr<Thread> thread_;
};

}  // namespace corvane::app::kit
